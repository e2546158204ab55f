// The journal store behind the journal_* commands: private files in a private folder,
// appends written at once and durable after a flush, whole lines from concurrent callers,
// journals cut short or damaged, sources that changed, and the command rows themselves.

#include "tests/hostfiles/hostfilestest.h"

#include "host/host.h"
#include "host/journal/journalstore.h"

#include "common/journalframe.h"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace voxtrel::host;
using voxtrel::journal::framedLine;
using voxtrel::journal::kMaxJournalSeq;
using voxtrel::test::outcome;

namespace {

std::string entryLine(uint64_t seq, size_t padding = 0)
{
    return voxtrel::journal::framedLine("{\"seq\":" + std::to_string(seq)
        + ",\"ops\":[{\"op\":\"add\",\"path\":\"/p\",\"value\":\"" + std::string(padding, 'x') + "\"}]}");
}

class Journal : public voxtrel::test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_folder = path("state/journal");
        ::setenv("VOXTREL_JOURNAL_DIR", m_folder.c_str(), 1);
        m_source = path("data.json");
        write(m_source, R"({"a":[1,2,3]})");
    }
    void TearDown() override
    {
        ::unsetenv("VOXTREL_JOURNAL_DIR");
        TempDirTest::TearDown();
    }

    std::string journalFile() const { return journal::journalFileFor(m_folder, m_source); }
    static std::string text(const CommandResult& found)
    {
        const Json* t = found.reply().json().find("text");
        return t && t->isString() ? t->toString() : "null";
    }
    static bool matches(const CommandResult& found) { return found.reply().json().find("matches")->toBool(); }
    static std::string setAsideFile(const CommandResult& found)
    {
        const Json* s = found.reply().json().find("set_aside");
        return s && s->isString() ? s->toString() : "";
    }
    // Makes the journal's header one written before the change time was recorded.
    void downgradeHeader() const
    {
        const std::string text = read(journalFile());
        const size_t feed = text.find('\n');
        const std::string header
            = std::regex_replace(text.substr(17, feed - 17), std::regex(",\"ctime_ns\":[0-9]+"), "");
        ASSERT_NE(header.size(), feed - 17);
        write(journalFile(), framedLine(header) + text.substr(feed + 1));
    }
    // The files in the journal folder.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(m_folder.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names.emplace_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_folder;
    std::string m_source;
};

TEST_F(Journal, PrivateFolderAndFileNamedByAHashOfThePath)
{
    journal::JournalStore store;
    // A source path that would leave the folder if it were part of the name.
    ASSERT_EQ(::mkdir(path("we ird\n").c_str(), 0700), 0);
    write(path("we ird\n/..%2f"), "[]");
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    ASSERT_EQ(outcome(store.begin(path("we ird\n/..%2f"))), "ok");
    EXPECT_EQ(mode(m_folder), 0700u);
    EXPECT_EQ(mode(journalFile()), 0600u);
    const auto names = files();
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names)
        EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}\\.journal"))) << name;

    // A folder that others may read is narrowed; one that is a link is refused.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    EXPECT_EQ(mode(m_folder), 0700u);
    ASSERT_EQ(::symlink(m_folder.c_str(), path("link").c_str()), 0);
    ::setenv("VOXTREL_JOURNAL_DIR", path("link").c_str(), 1);
    EXPECT_EQ(outcome(store.begin(m_source)), "Der Journalordner gehört nicht diesem Benutzer oder ist kein Ordner");
}

TEST_F(Journal, AppendsAreWrittenAtOnceAndDurableAfterAFlush)
{
    journal::JournalStore store(std::chrono::seconds(30));
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    const std::string header = read(journalFile());
    ASSERT_EQ(outcome(store.append(m_source, entryLine(1))), "ok");
    // Written by the store's thread right away, not when the flush is due.
    for (int i = 0; i < 200 && read(journalFile()).size() == header.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read(journalFile()), header + entryLine(1));
    ASSERT_EQ(outcome(store.append(m_source, entryLine(2))), "ok");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(outcome(store.flush(m_source)), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)); // not the sync delay
    EXPECT_EQ(read(journalFile()), header + entryLine(1) + entryLine(2));

    const CommandResult found = store.find(m_source);
    ASSERT_EQ(outcome(found), "ok");
    EXPECT_EQ(text(found), header + entryLine(1) + entryLine(2));
    EXPECT_TRUE(matches(found));
    EXPECT_EQ(setAsideFile(found), "");
}

TEST_F(Journal, WrittenLinesReachStableStorageWithinTheDelayInOneFlush)
{
    std::atomic<int> syncs { 0 };
    journal::JournalStore store(std::chrono::milliseconds(150), [&](int fd) {
        ++syncs;
        return ::fdatasync(fd) == 0;
    });
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t seq = 1; seq <= 3; ++seq)
        ASSERT_EQ(outcome(store.append(m_source, entryLine(seq))), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(syncs, 0); // not yet due
    while (syncs == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(syncs, 1); // the three lines together
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Nothing appended since: no more flushes; a flush asked for costs none either.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(outcome(store.flush(m_source)), "ok");
    EXPECT_EQ(syncs, 1);
    ASSERT_EQ(outcome(store.append(m_source, entryLine(4))), "ok");
    ASSERT_EQ(outcome(store.flush(m_source)), "ok");
    EXPECT_EQ(syncs, 2);
}

TEST_F(Journal, ConcurrentAppendsKeepWholeLines)
{
    journal::JournalStore store(std::chrono::milliseconds(20));
    const std::string other = path("other.json");
    write(other, "[]");
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    ASSERT_EQ(outcome(store.begin(other)), "ok");
    // Two threads share one journal (numbering their entries under a lock, as one
    // document's recorder does); a third writes another journal meanwhile.
    std::mutex numbering;
    uint64_t next = 1;
    auto shared = [&] {
        for (int i = 0; i < 300; ++i) {
            std::lock_guard lock(numbering);
            ASSERT_EQ(outcome(store.append(m_source, entryLine(next, (next * 7919) % 20000))), "ok");
            ++next;
        }
    };
    std::thread a(shared), b(shared), c([&] {
        for (uint64_t i = 1; i <= 300; ++i)
            ASSERT_EQ(outcome(store.append(other, entryLine(i, i * 13))), "ok");
    });
    a.join();
    b.join();
    c.join();
    ASSERT_EQ(outcome(store.flush(m_source)), "ok");
    ASSERT_EQ(outcome(store.flush(other)), "ok");
    for (const auto& [file, count] :
        { std::pair { journalFile(), 600u }, { journal::journalFileFor(m_folder, other), 300u } }) {
        voxtrel::journal::FramedLines lines;
        const std::string content = read(file);
        ASSERT_FALSE(voxtrel::journal::readFramedLines(content, lines)) << file;
        EXPECT_FALSE(lines.torn);
        ASSERT_EQ(lines.json.size(), count + 1);
        EXPECT_EQ(voxtrel::journal::leadingSeq(lines.json.back()), count);
    }
}

TEST_F(Journal, AJournalCutShortIsFoundWithItsCompleteEntries)
{
    std::string complete;
    {
        journal::JournalStore store;
        ASSERT_EQ(outcome(store.begin(m_source)), "ok");
        ASSERT_EQ(outcome(store.append(m_source, entryLine(1))), "ok");
        ASSERT_EQ(outcome(store.append(m_source, entryLine(2))), "ok");
        ASSERT_EQ(outcome(store.flush(m_source)), "ok");
        complete = read(journalFile());
    }
    // A crash in the middle of the third append.
    write(journalFile(), complete + entryLine(3).substr(0, 30));
    journal::JournalStore store;
    const CommandResult found = store.find(m_source);
    ASSERT_EQ(outcome(found), "ok");
    EXPECT_EQ(text(found), complete);
    EXPECT_TRUE(matches(found));
}

TEST_F(Journal, DamagedOrForeignJournalsAreSetAsideNeverDeleted)
{
    const std::string good = [&] {
        journal::JournalStore s;
        s.begin(m_source);
        s.append(m_source, entryLine(1));
        s.flush(m_source);
        return read(journalFile());
    }();
    std::string flipped = good;
    flipped[good.size() - 5] ^= 1;
    const std::string otherSource = [&] {
        const std::string other = path("other.json");
        write(other, "[]");
        journal::JournalStore s;
        s.begin(other);
        s.flush(other);
        return read(journal::journalFileFor(m_folder, other));
    }();
    const std::pair<const char*, std::string> cases[] = {
        { "a flipped byte", flipped },
        { "a journal of another file", otherSource },
        { "not a journal", "hello\n" },
        { "invalid UTF-8", voxtrel::journal::framedLine("{\"voxtrel-journal\":1,\"source\":\"\xff\"}") },
        { "an unknown version", voxtrel::journal::framedLine(R"({"voxtrel-journal":9,"source":{}})") },
        { "an entry number beyond 2^53",
            good + voxtrel::journal::framedLine(R"({"seq":18446744073709551615,"ops":[]})") },
    };
    journal::JournalStore store;
    for (const auto& [name, content] : cases) {
        for (const std::string& f : files())
            ::unlink((m_folder + "/" + f).c_str());
        write(journalFile(), content);
        const CommandResult found = store.find(m_source);
        ASSERT_EQ(outcome(found), "ok") << name;
        EXPECT_EQ(text(found), "null") << name;
        EXPECT_FALSE(matches(found)) << name;
        const std::string aside = setAsideFile(found);
        EXPECT_TRUE(aside.starts_with(journalFile() + ".bad-")) << name << ": " << aside;
        EXPECT_EQ(read(aside), content) << name;
        EXPECT_FALSE(exists(journalFile())) << name;
        // Set aside once: the next look finds nothing.
        EXPECT_EQ(setAsideFile(store.find(m_source)), "") << name;
    }
    // A link where the journal should be is moved away, never followed.
    for (const std::string& f : files())
        ::unlink((m_folder + "/" + f).c_str());
    ASSERT_EQ(::symlink(m_source.c_str(), journalFile().c_str()), 0);
    const CommandResult found = store.find(m_source);
    EXPECT_EQ(text(found), "null");
    EXPECT_NE(setAsideFile(found), "");
    EXPECT_EQ(read(m_source), R"({"a":[1,2,3]})");
}

TEST_F(Journal, FifosAreRefusedWithoutBlocking)
{
    // Opening a FIFO for reading would wait for a writer that never comes.
    const std::string fifo = path("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    journal::JournalStore store;
    EXPECT_EQ(outcome(store.source(fifo)), "Keine reguläre Datei");
    EXPECT_EQ(outcome(store.begin(fifo)), "Keine reguläre Datei");
    // A FIFO where a journal should be.
    ASSERT_EQ(::mkdir(path("state").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(m_folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(journalFile().c_str(), 0600), 0);
    EXPECT_EQ(toJsonText(store.pending().reply().json()), "[]");
    const CommandResult found = store.find(m_source);
    EXPECT_EQ(text(found), "null");
    EXPECT_NE(setAsideFile(found), "");
}

TEST_F(Journal, AChangedSourceNoLongerMatches)
{
    auto setMtime = [](const std::string& file, timespec when) {
        timespec times[2] = { when, when };
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    // A change keeping the modification time: the status-change time still moves, at the
    // clock's coarse step, which a pause lets pass.
    auto keepingMtime = [&](const std::function<void(const std::string&)>& change) {
        return [&, change](const std::string& f) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            struct stat st { };
            ::stat(f.c_str(), &st);
            change(f);
            setMtime(f, st.st_mtim);
        };
    };
    std::string large(3 << 20, 'x');
    const struct Case {
        const char* name;
        std::string content;
        std::function<void(const std::string&)> change;
        bool matches;
    } cases[] = {
        { "unchanged", R"({"a":[1,2,3]})", [](const std::string&) {}, true },
        { "grown", R"({"a":[1,2,3]})", [](const std::string& f) { std::ofstream(f, std::ios::app) << " "; }, false },
        { "touched", R"({"a":[1,2,3]})",
            [&](const std::string& f) {
                setMtime(f, { 1000, 5 });
            },
            false },
        { "same size and time, other content", R"({"a":[1,2,3]})",
            keepingMtime([&](const std::string& f) { write(f, R"({"a":[1,2,4]})"); }), false },
        { "a byte in the middle of 3 MiB, same time", large, keepingMtime([&](const std::string& f) {
             std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).seekp(large.size() / 2) << 'y';
         }),
            false },
        { "only the permissions", R"({"a":[1,2,3]})",
            keepingMtime([](const std::string& f) { ::chmod(f.c_str(), 0640); }), false },
        { "removed", R"({"a":[1,2,3]})", [](const std::string& f) { ::unlink(f.c_str()); }, false },
        { "a journal from before change times were recorded", R"({"a":[1,2,3]})",
            [&](const std::string&) { downgradeHeader(); }, false },
    };
    for (const Case& c : cases) {
        write(m_source, c.content);
        ::chmod(m_source.c_str(), 0600);
        setMtime(m_source, { 1700000000, 123456789 });
        journal::JournalStore store;
        ASSERT_EQ(outcome(store.begin(m_source)), "ok") << c.name;
        c.change(m_source);
        const CommandResult found = store.find(m_source);
        ASSERT_EQ(outcome(found), "ok") << c.name;
        EXPECT_NE(text(found), "null") << c.name;
        EXPECT_EQ(matches(found), c.matches) << c.name;
    }
}

TEST_F(Journal, SourceIdentityHashesFilesUpTo64MiBWholeAndLargerOnesByTheirEdges)
{
    ASSERT_GE(sodium_init(), 0);
    auto blake = [](const std::string& bytes) {
        unsigned char digest[32];
        crypto_generichash(
            digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
        char hex[65];
        for (int i = 0; i < 32; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        return std::string(hex, 64);
    };
    const size_t mib = size_t(1) << 20;
    std::string big(64 * mib + 1, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (const size_t size : { size_t(3), 3 * mib + 77, 64 * mib, 64 * mib + 1 }) {
        const std::string content = big.substr(0, size);
        write(m_source, content);
        std::string error;
        const auto id = journal::identifySource(m_source, error);
        ASSERT_TRUE(id) << error;
        EXPECT_EQ(id->size, content.size());
        struct stat st { };
        ASSERT_EQ(::stat(m_source.c_str(), &st), 0);
        EXPECT_EQ(id->ctimeNs.value_or(-1), int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
        const std::string covered
            = content.size() <= 64 * mib ? content : content.substr(0, mib) + content.substr(content.size() - mib);
        EXPECT_EQ(id->hash, blake(covered)) << content.size();
    }
}

TEST_F(Journal, RemoveDeletesTheJournal)
{
    journal::JournalStore store;
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    ASSERT_EQ(outcome(store.append(m_source, entryLine(1))), "ok");
    ASSERT_EQ(outcome(store.remove(m_source)), "ok");
    EXPECT_FALSE(exists(journalFile()));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(text(store.find(m_source)), "null");
    EXPECT_EQ(outcome(store.append(m_source, entryLine(2))), "Kein Journal für diese Datei geöffnet");
    EXPECT_EQ(outcome(store.remove(m_source)), "ok"); // nothing left to remove
}

TEST_F(Journal, RefusedCalls)
{
    journal::JournalStore store;
    EXPECT_EQ(outcome(store.append(m_source, entryLine(1))), "Kein Journal für diese Datei geöffnet");
    EXPECT_EQ(outcome(store.flush(m_source)), "Kein Journal für diese Datei geöffnet");
    EXPECT_EQ(outcome(store.begin(path("missing.json"))), "Fehler beim Lesen: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(store.begin(dir())), "Keine reguläre Datei");
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    std::string twoLines = entryLine(1) + entryLine(2);
    std::string badSum = entryLine(1);
    badSum[0] = badSum[0] == '0' ? '1' : '0';
    for (const std::string& line :
        { entryLine(1).substr(0, 20), twoLines, badSum, voxtrel::journal::framedLine(R"({"ops":[],"seq":1})") })
        EXPECT_EQ(outcome(store.append(m_source, line)), "Ungültige Journalzeile") << line;
    for (const std::string& line : { voxtrel::journal::framedLine(R"({"seq":18446744073709551615,"ops":[]})"),
             voxtrel::journal::framedLine("{\"seq\":" + std::to_string(kMaxJournalSeq + 1) + ",\"ops\":[]}") })
        EXPECT_EQ(outcome(store.append(m_source, line)), "Eintragsnummer zu groß") << line;
    ASSERT_EQ(outcome(store.append(m_source, entryLine(5))), "ok");
    EXPECT_EQ(outcome(store.append(m_source, entryLine(5))), "Journalzeile außer der Reihe");
    EXPECT_EQ(outcome(store.append(m_source, entryLine(4))), "Journalzeile außer der Reihe");
    // The largest number still leaves the journal usable up to it.
    ASSERT_EQ(outcome(store.append(m_source, entryLine(kMaxJournalSeq))), "ok");
    ASSERT_EQ(outcome(store.flush(m_source)), "ok");
    EXPECT_TRUE(text(store.find(m_source)).ends_with(entryLine(kMaxJournalSeq)));
}

TEST_F(Journal, CommandRows)
{
    Host host({ "voxtrel" }, nullptr);
    auto call = [&](const char* name, JsonObject args) { return host.call(name, Json(std::move(args))); };
    const CommandResult begun = call("journal_begin", { { "path", Json(m_source) } });
    ASSERT_EQ(outcome(begun), "ok");
    const CommandResult identity = call("journal_source", { { "path", Json(m_source) } });
    EXPECT_TRUE(begun.reply().json() == identity.reply().json());
    EXPECT_EQ(identity.reply().json().find("path")->toString(), m_source);
    EXPECT_EQ(identity.reply().json().find("size")->toUInt(), 13u);
    EXPECT_EQ(identity.reply().json().find("hash")->toString().size(), 64u);
    EXPECT_EQ(outcome(call("journal_append", { { "path", Json(m_source) }, { "line", Json(entryLine(1)) } })), "ok");
    EXPECT_EQ(outcome(call("journal_flush", { { "path", Json(m_source) } })), "ok");
    const CommandResult found = call("journal_find", { { "path", Json(m_source) } });
    EXPECT_TRUE(text(found).ends_with(entryLine(1)));
    EXPECT_TRUE(matches(found));
    EXPECT_EQ(outcome(call("journal_remove", { { "path", Json(m_source) } })), "ok");
    EXPECT_EQ(outcome(call("journal_append", { { "path", Json(m_source) } })),
        "invalid args `line` for command `journal_append`: command journal_append missing required key line");
}

} // namespace

TEST_F(Journal, PendingListsJournalsWithEntriesLeftByAnotherRunAndSetAsideMovesOneAway)
{
    const std::string other = path("other.json");
    write(other, "[]");
    {
        // An earlier run: one journal with an entry, one with its header only.
        journal::JournalStore earlier;
        ASSERT_EQ(outcome(earlier.begin(m_source)), "ok");
        ASSERT_EQ(outcome(earlier.append(m_source, entryLine(1))), "ok");
        ASSERT_EQ(outcome(earlier.flush(m_source)), "ok");
        ASSERT_EQ(outcome(earlier.begin(other)), "ok");
    }
    journal::JournalStore store;
    auto pending = [&] { return toJsonText(store.pending().reply().json()); };
    EXPECT_EQ(pending(), "[{\"path\":\"" + m_source + "\",\"matches\":true}]");
    // A changed file is still listed, as changed; one this run has open is not.
    write(m_source, R"({"a":[1,2,3,4]})");
    EXPECT_EQ(pending(), "[{\"path\":\"" + m_source + "\",\"matches\":false}]");
    ASSERT_EQ(outcome(store.begin(other)), "ok");
    ASSERT_EQ(outcome(store.append(other, entryLine(1))), "ok");
    ASSERT_EQ(outcome(store.flush(other)), "ok");
    EXPECT_EQ(pending(), "[{\"path\":\"" + m_source + "\",\"matches\":false}]");

    const std::string aside = store.setAsideJournal(m_source).reply().json().toString();
    EXPECT_EQ(aside.rfind(journalFile() + ".bad-", 0), 0u) << aside;
    EXPECT_EQ(pending(), "[]");
    EXPECT_EQ(store.setAsideJournal(m_source).reply().kind(), Reply::Kind::Null); // nothing left to move
}
