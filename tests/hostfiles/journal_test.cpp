// The journal store behind the journal_* commands: private files in a private folder,
// appends written at once and durable after a flush, whole lines from concurrent callers,
// journals cut short, damaged or left by a session that no longer owns them, sources that
// changed, FIFOs where files were expected, restarts, compaction, journals read in pieces,
// and the command rows themselves.

#include "tests/hostfiles/hostfilestest.h"

#include "host/host.h"
#include "host/journal/journalstore.h"

#include "common/journalframe.h"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace voxtrel::host;
using voxtrel::journal::framedLine;
using voxtrel::journal::kMaxJournalSeq;
using voxtrel::test::outcome;

namespace {

// The same arguments give the same bytes, so tests build the expected file content from this
// again. Each unit of padding makes the line one byte longer.
std::string entryLine(uint64_t seq, size_t padding = 0)
{
    return framedLine("{\"seq\":" + std::to_string(seq) + ",\"ops\":[{\"op\":\"add\",\"path\":\"/p\",\"value\":\""
        + std::string(padding, 'x') + "\"}]}");
}

// Works for failed results and replies that are not JSON too, giving an empty value for them, so a
// test fails in its comparison instead of crashing. The reference may point into the result, which
// has to live as long as it is used.
const Json& member(const CommandResult& result, std::string_view name)
{
    // Static, because a reference to it leaves the function.
    static const Json none;
    const Json* m
        = result.isOk() && result.reply().kind() == Reply::Kind::Json ? result.reply().json().find(name) : nullptr;
    return m ? *m : none;
}

uint64_t tokenOf(const CommandResult& opened) { return member(opened, "token").toUInt(); }

// Points the store at a folder inside the test's own one and provides a small source file. A
// restart is played by letting one store go out of scope and creating another on the same folder.
class Journal : public voxtrel::test::TempDirTest {
protected:
    void SetUp() override
    {
        // The base creates the folder that path() builds on, so it has to come first.
        TempDirTest::SetUp();
        m_folder = path("state/journal");
        ::setenv("VOXTREL_JOURNAL_DIR", m_folder.c_str(), 1);
        m_source = path("data.json");
        // These 13 bytes are the starting point of most cases; a changed digit keeps the size, an
        // added one does not.
        write(m_source, R"({"a":[1,2,3]})");
    }
    void TearDown() override
    {
        ::unsetenv("VOXTREL_JOURNAL_DIR");
        TempDirTest::TearDown();
    }

    // Uses the same function for the name as the store, so the tests hold no copy of the naming
    // rule.
    std::string journalFile() const { return journal::journalFileFor(m_folder, m_source); }
    static bool matches(const CommandResult& found) { return member(found, "matches").toBool(); }
    static bool isFound(const CommandResult& found) { return member(found, "found").toBool(); }
    static std::string setAsideFile(const CommandResult& found)
    {
        const Json& s = member(found, "set_aside");
        return s.isString() ? s.toString() : "";
    }
    // The journal's complete lines as journal_read gives them, `max` bytes a call.
    static std::string readAll(journal::JournalStore& store, const std::string& source, uint64_t max = 1 << 20)
    {
        std::string text;
        // Each call starts where the previous one said the next begins, so the pieces join without
        // gap or overlap if the store reports its offsets correctly.
        for (uint64_t offset = 0;;) {
            const CommandResult r = store.read(source, offset, max);
            EXPECT_EQ(outcome(r), "ok");
            // Without this a failing read would report no next offset and no end, and the loop
            // would not finish.
            if (!r.isOk())
                return text;
            text += member(r, "text").toString();
            offset = member(r, "next").toUInt();
            if (member(r, "end").toBool())
                return text;
        }
    }
    // Begins the source's journal and appends entries 1..count, flushed.
    uint64_t journalWith(journal::JournalStore& store, uint64_t count)
    {
        // Beginning replaces a journal the source already has, so the numbers can start at 1 again
        // on every call.
        const CommandResult begun = store.begin(m_source);
        EXPECT_EQ(outcome(begun), "ok");
        const uint64_t token = tokenOf(begun);
        for (uint64_t seq = 1; seq <= count; ++seq)
            EXPECT_EQ(outcome(store.append(m_source, token, entryLine(seq))), "ok");
        // Appends are queued; after the flush the file holds every line and can be compared or
        // altered.
        EXPECT_EQ(outcome(store.flush(m_source, token)), "ok");
        return token;
    }
    // Makes the journal's header one written before the change time was recorded.
    void downgradeHeader() const
    {
        const std::string text = read(journalFile());
        const size_t feed = text.find('\n');
        // The header's JSON starts at byte 17 of its line, behind the frame's prefix, and runs to
        // the line feed. The member is cut out of that text alone.
        const std::string header
            = std::regex_replace(text.substr(17, feed - 17), std::regex(",\"ctime_ns\":[0-9]+"), "");
        // If nothing was removed, the header did not have the member and the test would prove
        // nothing.
        ASSERT_NE(header.size(), feed - 17);
        // The changed header is framed again, so its sum is right and the journal counts as
        // undamaged. The entries behind it stay byte for byte.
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
        // readdir gives names in no fixed order.
        std::sort(names.begin(), names.end());
        return names;
    }
    void clearFolder() const
    {
        for (const std::string& f : files())
            ::unlink((m_folder + "/" + f).c_str());
    }

    std::string m_folder;
    std::string m_source;
};

TEST_F(Journal, PrivateFolderAndFileNamedByAHashOfThePath)
{
    journal::JournalStore store;
    // A source path that would leave the folder if it were part of the name.
    ASSERT_EQ(::mkdir(path("we ird\n").c_str(), 0700), 0);
    // The name holds a space, a line feed and an encoded slash, none of which may show up in the
    // journal's name.
    write(path("we ird\n/..%2f"), "[]");
    ASSERT_EQ(outcome(store.begin(m_source)), "ok");
    ASSERT_EQ(outcome(store.begin(path("we ird\n/..%2f"))), "ok");
    EXPECT_EQ(mode(m_folder), 0700u);
    EXPECT_EQ(mode(journalFile()), 0600u);
    // Two sources give two files: the hash keeps them apart, and nothing else is left in the
    // folder.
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
    // The link leads to the very folder accepted a moment ago, so it is refused for being a link
    // and not for its target.
    EXPECT_EQ(outcome(store.begin(m_source)), "Der Journalordner gehört nicht diesem Benutzer oder ist kein Ordner");
}

TEST_F(Journal, AppendsAreWrittenAtOnceAndDurableAfterAFlush)
{
    // With a sync delay of 30 seconds, whatever appears in the file or finishes sooner cannot have
    // waited for that delay.
    journal::JournalStore store(std::chrono::seconds(30));
    const CommandResult begun = store.begin(m_source);
    ASSERT_EQ(outcome(begun), "ok");
    const uint64_t token = tokenOf(begun);
    const std::string header = read(journalFile());
    // A new journal consists of its header line, so this number is also where the first entry
    // starts.
    EXPECT_EQ(member(begun, "bytes").toUInt(), header.size());
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(1))), "ok");
    // Written by the store's thread right away, not when the flush is due.
    for (int i = 0; i < 200 && read(journalFile()).size() == header.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above waits at most 200 times 5 ms, about one second, before this decides.
    EXPECT_EQ(read(journalFile()), header + entryLine(1));
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(2))), "ok");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)); // not the sync delay
    const std::string all = header + entryLine(1) + entryLine(2);
    EXPECT_EQ(read(journalFile()), all);

    const CommandResult found = store.find(m_source);
    ASSERT_EQ(outcome(found), "ok");
    EXPECT_TRUE(isFound(found));
    EXPECT_EQ(member(found, "entries").toUInt(), 2u);
    EXPECT_EQ(member(found, "last_seq").toUInt(), 2u);
    EXPECT_EQ(member(found, "bytes").toUInt(), all.size());
    EXPECT_FALSE(member(found, "torn").toBool());
    EXPECT_TRUE(matches(found));
    EXPECT_EQ(setAsideFile(found), "");
    // The header as an object, naming the source as journal_begin did.
    const Json* source = member(found, "header").find("source");
    // The header is given as a JSON object, and the loop below reads through this pointer.
    ASSERT_NE(source, nullptr);
    for (const char* key : { "path", "size", "mtime_ns", "ctime_ns", "hash" })
        EXPECT_EQ(toJsonText(*source->find(key)), toJsonText(member(begun, key))) << key;
    EXPECT_EQ(readAll(store, m_source), all);
}

TEST_F(Journal, WrittenLinesReachStableStorageWithinTheDelayInOneFlush)
{
    std::atomic<int> syncs { 0 };
    const std::string file = journalFile();
    // The store calls this function for its file operations. Returning 0 lets an operation go
    // ahead; another test returns an error number to make it fail. The counter is atomic because
    // the store's own thread may make the call.
    journal::JournalStore store(std::chrono::milliseconds(150), [&](const journal::JournalIoEvent& e) {
        // Counts syncs of the journal under its final name only; those of a temporary file, used
        // while a journal is put in place, do not matter here.
        if (e.op == journal::JournalIo::DataSync && e.path == file)
            ++syncs;
        return 0;
    });
    const uint64_t token = tokenOf(store.begin(m_source));
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t seq = 1; seq <= 3; ++seq)
        ASSERT_EQ(outcome(store.append(m_source, token, entryLine(seq))), "ok");
    // 60 ms is well inside the delay of 150 ms, so a sync by now would be one per line instead of
    // one for the group.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(syncs, 0); // not yet due
    // Polls until the sync is seen, with an end after 5 seconds so a missing one fails the test
    // instead of hanging it.
    while (syncs == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(syncs, 1); // the three lines together
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Nothing appended since: no more flushes; a flush asked for costs none either.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    EXPECT_EQ(syncs, 1);
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(4))), "ok");
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    // The fourth line made the journal unsynced again, so this flush cost exactly one more.
    EXPECT_EQ(syncs, 2);
}

TEST_F(Journal, ConcurrentAppendsKeepWholeLines)
{
    journal::JournalStore store(std::chrono::milliseconds(20));
    const std::string other = path("other.json");
    write(other, "[]");
    const uint64_t token = tokenOf(store.begin(m_source));
    const uint64_t otherToken = tokenOf(store.begin(other));
    // Two threads share one journal (numbering their entries under a lock, as one
    // document's recorder does); a third writes another journal meanwhile.
    std::mutex numbering;
    // Shared by two threads and read or changed only with the lock held.
    uint64_t next = 1;
    auto shared = [&] {
        for (int i = 0; i < 300; ++i) {
            // Held over the append as well as the counting. If a thread took number 7 and lost its
            // turn before appending, 8 could arrive first and 7 would be refused as out of order.
            std::lock_guard lock(numbering);
            // The padding jumps about between 0 and 19999 bytes, 7919 for entry 1 and 15838 for
            // entry 2, so lines of very different length meet in the queue.
            ASSERT_EQ(outcome(store.append(m_source, token, entryLine(next, (next * 7919) % 20000))), "ok");
            ++next;
        }
    };
    std::thread a(shared), b(shared), c([&] {
        for (uint64_t i = 1; i <= 300; ++i)
            ASSERT_EQ(outcome(store.append(other, otherToken, entryLine(i, i * 13))), "ok");
    });
    a.join();
    b.join();
    c.join();
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    ASSERT_EQ(outcome(store.flush(other, otherToken)), "ok");
    // Two threads with 300 entries each share the first journal, one thread fills the second.
    for (const auto& [file, count] :
        { std::pair { journalFile(), 600u }, { journal::journalFileFor(m_folder, other), 300u } }) {
        voxtrel::journal::FramedLines lines;
        const std::string content = read(file);
        // The reader returns an error if any line is damaged, so a false result means that every
        // sum is right.
        ASSERT_FALSE(voxtrel::journal::readFramedLines(content, lines)) << file;
        EXPECT_FALSE(lines.torn);
        // One line more than the entries, for the header.
        ASSERT_EQ(lines.json.size(), count + 1);
        EXPECT_EQ(voxtrel::journal::leadingSeq(lines.json.back()), count);
    }
}

// A restart: the journal left by a crash mid-append is found with its complete entries,
// and continued in place, losing nothing but the torn line.
TEST_F(Journal, AJournalCutShortIsFoundAndContinuedAfterItsLastCompleteEntry)
{
    {
        // The inner scope ends this store, as a finished process would, before the file is altered
        // behind its back.
        journal::JournalStore earlier;
        journalWith(earlier, 2);
    }
    const std::string complete = read(journalFile());
    // The first 30 bytes of a line have no line feed, which is what a crash in the middle of a
    // write leaves.
    const std::string torn = complete + entryLine(3).substr(0, 30);
    write(journalFile(), torn);
    journal::JournalStore store;
    const CommandResult found = store.find(m_source);
    ASSERT_EQ(outcome(found), "ok");
    EXPECT_EQ(member(found, "entries").toUInt(), 2u);
    EXPECT_EQ(member(found, "last_seq").toUInt(), 2u);
    // Only the complete lines count. This is also the length a caller passes back when continuing.
    EXPECT_EQ(member(found, "bytes").toUInt(), complete.size());
    EXPECT_TRUE(member(found, "torn").toBool());
    EXPECT_TRUE(matches(found));
    EXPECT_EQ(readAll(store, m_source), complete);
    // Copied out, because the identity is needed after this result and is changed in some of the
    // cases.
    const Json expect = *member(found, "header").find("source");

    // Refused, the journal untouched: what the caller read is not what is there, the file
    // changed, or the journal is already open here.
    const uint64_t shortBy = entryLine(2).size();
    // Each case alters one thing against the call that succeeds further down, either the length or
    // the identity.
    const struct Case {
        const char* name;
        uint64_t bytes;
        // A function, so each case builds its own changed copy and the original stays intact for
        // the rest.
        std::function<Json()> expect;
        const char* error;
    } refused[] = {
        { "longer than the journal", torn.size() + 1, [&] { return expect; },
            "Das Journal wurde seit dem Lesen geändert" },
        { "a complete entry after the bytes read", complete.size() - shortBy, [&] { return expect; },
            "Das Journal wurde seit dem Lesen geändert" },
        { "bytes inside a line", complete.size() - 3, [&] { return expect; },
            "Das Journal wurde seit dem Lesen geändert" },
        { "another header", complete.size(),
            [&] {
                Json other = expect;
                for (auto& [key, value] : other.toObject())
                    if (key == "hash")
                        value = Json(std::string(64, '0'));
                return other;
            },
            "Das Journal wurde seit dem Lesen geändert" },
        { "another file", complete.size(),
            [&] {
                Json other = expect;
                for (auto& [key, value] : other.toObject())
                    if (key == "path")
                        value = Json(path("other.json"));
                return other;
            },
            "Ungültige Angabe der Quelldatei" },
        { "not an identity", complete.size(), [] { return Json("x"); }, "Ungültige Angabe der Quelldatei" },
    };
    for (const Case& c : refused) {
        EXPECT_EQ(outcome(store.continueJournal(m_source, c.expect(), c.bytes)), c.error) << c.name;
        // Includes the torn tail: a refused call must not even tidy up.
        EXPECT_EQ(read(journalFile()), torn) << c.name;
    }

    const CommandResult continued = store.continueJournal(m_source, expect, complete.size());
    ASSERT_EQ(outcome(continued), "ok");
    // The torn bytes are cut off as part of continuing, so the reported length is that of the
    // complete lines, where the next entry goes.
    EXPECT_EQ(member(continued, "bytes").toUInt(), complete.size());
    EXPECT_TRUE(member(continued, "hash") == *expect.find("hash"));
    EXPECT_EQ(read(journalFile()), complete); // only the torn line is gone
    EXPECT_EQ(
        outcome(store.continueJournal(m_source, expect, complete.size())), "Das Journal ist in einer Sitzung geöffnet");
    const uint64_t token = tokenOf(continued);
    // The last number is taken over from the file: after entries 1 and 2, another 2 is refused and
    // 3 is the first accepted.
    EXPECT_EQ(outcome(store.append(m_source, token, entryLine(2))), "Journalzeile außer der Reihe");
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(3))), "ok");
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    EXPECT_EQ(read(journalFile()), complete + entryLine(3));
}

TEST_F(Journal, AContinuedJournalNeedsTheSourceItNames)
{
    journal::JournalStore store;
    // Runs one case: an earlier run journals the current source, the change is made, and a new
    // attempt to continue must fail without touching the journal. The identity passed is the one
    // in the journal itself, so the refusal can only come from comparing it with the file.
    auto continueAfter = [&](const std::function<void()>& change) {
        {
            // Begun anew for each case, so the identity recorded fits the source as the previous
            // case left it.
            journal::JournalStore earlier;
            journalWith(earlier, 1);
        }
        change();
        const CommandResult found = store.find(m_source);
        EXPECT_TRUE(isFound(found));
        // Found and matching are separate answers: the journal is intact and readable, but cannot
        // be confirmed for this file.
        EXPECT_FALSE(matches(found));
        const std::string before = read(journalFile());
        const CommandResult continued
            = store.continueJournal(m_source, *member(found, "header").find("source"), member(found, "bytes").toUInt());
        EXPECT_EQ(read(journalFile()), before);
        return outcome(continued);
    };
    // One digit differs, so the size is still 13 bytes.
    EXPECT_EQ(continueAfter([&] { write(m_source, R"({"a":[1,2,4]})"); }), "Die Datei wurde seit dem Journal geändert");
    // A journal written before the change time was recorded: read, never confirmed.
    EXPECT_EQ(continueAfter([&] { downgradeHeader(); }), "Die Datei wurde seit dem Journal geändert");
}

TEST_F(Journal, DamagedOrForeignJournalsAreSetAsideNeverDeleted)
{
    // A real journal with one entry. Most damaged cases are built from its bytes, so each differs
    // from an accepted file in one respect.
    const std::string good = [&] {
        journal::JournalStore s;
        journalWith(s, 1);
        return read(journalFile());
    }();
    const std::string header = good.substr(0, good.find('\n') + 1);
    std::string flipped = good;
    // One bit inside the last entry's text; the line still ends in its feed, so it is complete but
    // its sum no longer fits.
    flipped[good.size() - 5] ^= 1;
    // Undamaged in itself, but its header names another source than the file name it is stored
    // under.
    const std::string otherSource = [&] {
        const std::string other = path("other.json");
        write(other, "[]");
        journal::JournalStore s;
        s.begin(other);
        return read(journal::journalFileFor(m_folder, other));
    }();
    const std::pair<const char*, std::string> cases[] = {
        { "a flipped byte", flipped },
        { "a journal of another file", otherSource },
        { "not a journal", "hello\n" },
        { "empty", "" },
        { "invalid UTF-8", framedLine("{\"voxtrel-journal\":1,\"source\":\"\xff\"}") },
        { "invalid UTF-8 in an entry", header + framedLine("{\"seq\":1,\"ops\":\"\xe2\x82\"}") },
        { "an unknown version", framedLine(R"({"voxtrel-journal":9,"source":{}})") },
        { "an entry number beyond 2^53", good + framedLine(R"({"seq":18446744073709551615,"ops":[]})") },
        { "entry numbers not increasing", good + entryLine(1) },
    };
    journal::JournalStore store;
    for (const auto& [name, content] : cases) {
        // Leaves the journal under test as the only file, so copies set aside by earlier cases
        // cannot be mistaken for this one's.
        clearFolder();
        write(journalFile(), content);
        const CommandResult found = store.find(m_source);
        ASSERT_EQ(outcome(found), "ok") << name;
        // A file set aside counts as no journal, although the call itself succeeds.
        EXPECT_FALSE(isFound(found)) << name;
        EXPECT_FALSE(matches(found)) << name;
        const std::string aside = setAsideFile(found);
        EXPECT_TRUE(aside.starts_with(journalFile() + ".bad-")) << name << ": " << aside;
        // Moved as a whole: the bytes stay available to whoever wants to look at them.
        EXPECT_EQ(read(aside), content) << name;
        EXPECT_FALSE(exists(journalFile())) << name;
        // The interface's reader agrees about the entries.
        voxtrel::journal::FramedLines lines;
        // Applies to the last two cases, which are the good journal plus an entry with a forbidden
        // number. Their sums are right, so a reader has to check the numbers themselves.
        if (content.starts_with(good)) {
            EXPECT_TRUE(voxtrel::journal::readFramedLines(content, lines)) << name;
        }
        // Set aside once: the next look finds nothing.
        EXPECT_EQ(setAsideFile(store.find(m_source)), "") << name;
    }
    // A link where the journal should be is moved away, never followed.
    clearFolder();
    // The link points at the source, so a store that followed it would read or move the user's own
    // file.
    ASSERT_EQ(::symlink(m_source.c_str(), journalFile().c_str()), 0);
    const CommandResult found = store.find(m_source);
    EXPECT_FALSE(isFound(found));
    EXPECT_NE(setAsideFile(found), "");
    // The source kept its content; only the link was moved.
    EXPECT_EQ(read(m_source), R"({"a":[1,2,3]})");
}

// Reading a journal that is there but cannot be read now must not pass for "no journal":
// the caller would begin a new one over it.
TEST_F(Journal, AJournalThatCannotBeReadFailsFindAndStays)
{
    {
        journal::JournalStore earlier;
        journalWith(earlier, 1);
    }
    const std::string content = read(journalFile());
    // Two reasons that say nothing about the journal's content: missing permission and a failing
    // device. Neither may be treated as damage.
    for (const auto& [error, text] : { std::pair { EACCES, "Permission denied (os error 13)" },
             std::pair { EIO, "Input/output error (os error 5)" } }) {
        journal::JournalStore store(
            std::chrono::milliseconds(1000), [&, error = error](const journal::JournalIoEvent& e) {
                // Only opening for reading fails; every other operation goes ahead, so a store
                // that tried to replace or move the file could do it.
                return e.op == journal::JournalIo::OpenRead ? error : 0;
            });
        EXPECT_EQ(outcome(store.find(m_source)), std::string("Fehler beim Lesen: ") + text);
        EXPECT_EQ(outcome(store.read(m_source, 0, 100)), std::string("Fehler beim Lesen: ") + text);
        // The list leaves out what it cannot read instead of failing as a whole.
        EXPECT_EQ(toJsonText(store.pending().reply().json()), "[]");
        // Nor is a new journal begun over it.
        EXPECT_EQ(outcome(store.begin(m_source)),
            std::string("Das vorhandene Journal kann nicht gelesen werden und bleibt erhalten: ") + text);
        // Still a single file: nothing was set aside and no temporary file stayed behind.
        EXPECT_EQ(files().size(), 1u);
        EXPECT_EQ(read(journalFile()), content);
    }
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
    // The listing passes over the FIFO and returns; waiting for a writer would hang the test here.
    EXPECT_EQ(toJsonText(store.pending().reply().json()), "[]");
    EXPECT_EQ(outcome(store.read(m_source, 0, 100)), "Keine reguläre Datei");
    // Has every member an identity needs and names the right path, so the refusal comes from the
    // FIFO and not from a malformed argument.
    const Json expect(JsonObject { { "path", Json(m_source) }, { "size", Json(0) }, { "mtime_ns", Json(0) },
        { "ctime_ns", Json(0) }, { "hash", Json("") } });
    EXPECT_EQ(outcome(store.continueJournal(m_source, expect, 0)), "Keine reguläre Datei");
    // Finding treats the FIFO like any other thing that is no journal and moves it out of the way.
    const CommandResult found = store.find(m_source);
    EXPECT_FALSE(isFound(found));
    EXPECT_NE(setAsideFile(found), "");
}

TEST_F(Journal, AChangedSourceNoLongerMatches)
{
    // Sets the access time too, since utimensat takes both.
    auto setMtime = [](const std::string& file, timespec when) {
        timespec times[2] = { when, when };
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    // A change keeping the modification time: the status-change time still moves, at the
    // clock's coarse step, which a pause lets pass.
    auto keepingMtime = [&](const std::function<void(const std::string&)>& change) {
        // Captures the change by copy, because the parameter is gone once this function has
        // returned.
        return [&, change](const std::string& f) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            struct stat st { };
            ::stat(f.c_str(), &st);
            change(f);
            // Puts back the time read just before the change, so the modification time gives
            // nothing away. Setting it moves the status-change time itself.
            setMtime(f, st.st_mtim);
        };
    };
    // 3 MiB: far below the size up to which a source is hashed whole, so a byte in the middle
    // counts.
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
             // Overwrites one byte at 1.5 MiB without changing the size.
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
        // Earlier cases grow, change or remove the source, so its content, mode and time are set
        // afresh before the journal records them.
        write(m_source, c.content);
        ::chmod(m_source.c_str(), 0600);
        setMtime(m_source, { 1700000000, 123456789 });
        // A new store for each case; the journal it begins replaces the one from the case before.
        journal::JournalStore store;
        ASSERT_EQ(outcome(store.begin(m_source)), "ok") << c.name;
        c.change(m_source);
        const CommandResult found = store.find(m_source);
        ASSERT_EQ(outcome(found), "ok") << c.name;
        // Whatever happened to the source, even its removal, the journal itself is still reported.
        EXPECT_TRUE(isFound(found)) << c.name;
        EXPECT_EQ(matches(found), c.matches) << c.name;
    }
}

TEST_F(Journal, SourceIdentityHashesFilesUpTo64MiBWholeAndLargerOnesByTheirEdges)
{
    ASSERT_GE(sodium_init(), 0);
    // An independent computation to compare with: an unkeyed BLAKE2b sum of 32 bytes, written as
    // 64 lower-case hex digits.
    auto blake = [](const std::string& bytes) {
        unsigned char digest[32];
        crypto_generichash(
            digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
        // One byte more than the digits, for the terminating zero snprintf writes after the last
        // pair.
        char hex[65];
        for (int i = 0; i < 32; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        return std::string(hex, 64);
    };
    const size_t mib = size_t(1) << 20;
    // One byte over the boundary; the shorter contents below are cut from its front.
    std::string big(64 * mib + 1, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    // A few bytes, a size that is no whole number of MiB, exactly the boundary, and one byte
    // beyond it, where the rule changes.
    for (const size_t size : { size_t(3), 3 * mib + 77, 64 * mib, 64 * mib + 1 }) {
        const std::string content = big.substr(0, size);
        write(m_source, content);
        std::string error;
        const auto id = journal::identifySource(m_source, error);
        ASSERT_TRUE(id) << error;
        EXPECT_EQ(id->size, content.size());
        struct stat st { };
        ASSERT_EQ(::stat(m_source.c_str(), &st), 0);
        // A missing change time becomes -1 and fails the comparison instead of passing unnoticed.
        EXPECT_EQ(id->ctimeNs.value_or(-1), int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
        // At 64 MiB the whole content is hashed; one byte more and only the first and the last MiB
        // are, joined without anything between them.
        const std::string covered
            = content.size() <= 64 * mib ? content : content.substr(0, mib) + content.substr(content.size() - mib);
        EXPECT_EQ(id->hash, blake(covered)) << content.size();
    }
}

TEST_F(Journal, OnlyTheOwningSessionAppendsToOrRemovesAJournal)
{
    journal::JournalStore store;
    // Used below as the token of a session that has lost its journal.
    const uint64_t stale = journalWith(store, 1);
    // Another session begins the same file's journal: the first one's token is void.
    const uint64_t owner = journalWith(store, 2);
    EXPECT_NE(owner, stale);
    // Taken after the second session's flush, so it can be compared once all the refused calls are
    // through.
    const std::string content = read(journalFile());
    EXPECT_EQ(outcome(store.append(m_source, stale, entryLine(3))), "Journal gehört einer anderen Sitzung");
    EXPECT_EQ(outcome(store.flush(m_source, stale)), "Journal gehört einer anderen Sitzung");
    EXPECT_EQ(outcome(store.rewrite(m_source, stale, content, content.size())), "Journal gehört einer anderen Sitzung");
    // For a session that has lost its journal, removing is not an error, but the reply says that
    // nothing was removed.
    EXPECT_EQ(toJsonText(store.remove(m_source, stale).reply().json()), R"({"removed":false})");
    // Token 0 stands for a caller without a session. It may not remove a journal that is open
    // here.
    EXPECT_EQ(outcome(store.remove(m_source, 0)), "Das Journal ist in einer Sitzung geöffnet");
    EXPECT_EQ(read(journalFile()), content);
    EXPECT_EQ(outcome(store.append(m_source, owner, entryLine(3))), "ok");

    EXPECT_EQ(toJsonText(store.remove(m_source, owner).reply().json()), R"({"removed":true})");
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(isFound(store.find(m_source)));
    // Removing also closes the journal: the owner's token is no longer good for appending, and a
    // second removal finds nothing.
    EXPECT_EQ(outcome(store.append(m_source, owner, entryLine(4))), "Kein Journal für diese Datei geöffnet");
    EXPECT_EQ(toJsonText(store.remove(m_source, owner).reply().json()), R"({"removed":false})");

    // Without a token: the journal another run left, which no session here has open.
    {
        journal::JournalStore earlier;
        journalWith(earlier, 1);
    }
    // The journal came from a store that is gone, so none of this store's sessions has it open and
    // token 0 is enough.
    EXPECT_EQ(toJsonText(store.remove(m_source, 0).reply().json()), R"({"removed":true})");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(toJsonText(store.remove(m_source, 0).reply().json()), R"({"removed":false})");
}

TEST_F(Journal, RefusedCalls)
{
    journal::JournalStore store;
    // The token does not matter here: with no journal open for the file, that is what gets
    // reported.
    EXPECT_EQ(outcome(store.append(m_source, 1, entryLine(1))), "Kein Journal für diese Datei geöffnet");
    EXPECT_EQ(outcome(store.flush(m_source, 1)), "Kein Journal für diese Datei geöffnet");
    EXPECT_EQ(outcome(store.begin(path("missing.json"))), "Fehler beim Lesen: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(store.begin(dir())), "Keine reguläre Datei");
    EXPECT_EQ(outcome(store.read(m_source, 0, 10)), "Kein Journal für diese Datei vorhanden");
    const uint64_t token = tokenOf(store.begin(m_source));
    std::string badSum = entryLine(1);
    // Changes the first character of the sum to a different digit, so the line is well formed and
    // only the sum is wrong.
    badSum[0] = badSum[0] == '0' ? '1' : '0';
    // One complete framed line per call: a fragment and two lines at once are both refused. The
    // number must also be the first member, so swapping "seq" and "ops" is enough to be refused.
    // Numbers are limited separately, with an error of their own.
    const std::pair<std::string, const char*> lines[] = {
        { entryLine(1).substr(0, 20), "Ungültige Journalzeile" },
        { entryLine(1) + entryLine(2), "Ungültige Journalzeile" },
        { badSum, "Ungültige Journalzeile" },
        { framedLine(R"({"ops":[],"seq":1})"), "Ungültige Journalzeile" },
        { framedLine("{\"seq\":1,\"ops\":\"\xff\"}"), "Ungültige Journalzeile" },
        { framedLine(R"({"seq":18446744073709551615,"ops":[]})"), "Eintragsnummer zu groß" },
        { framedLine("{\"seq\":" + std::to_string(kMaxJournalSeq + 1) + ",\"ops\":[]}"), "Eintragsnummer zu groß" },
    };
    for (const auto& [line, error] : lines)
        EXPECT_EQ(outcome(store.append(m_source, token, line)), error) << line;
    // The first entry has number 5: numbers have to rise, but they may start anywhere and leave
    // gaps.
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(5))), "ok");
    EXPECT_EQ(outcome(store.append(m_source, token, entryLine(5))), "Journalzeile außer der Reihe");
    EXPECT_EQ(outcome(store.append(m_source, token, entryLine(4))), "Journalzeile außer der Reihe");
    // The largest number still leaves the journal usable up to it.
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(kMaxJournalSeq))), "ok");
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    // The largest number comes back from the file unchanged.
    EXPECT_EQ(member(store.find(m_source), "last_seq").toUInt(), kMaxJournalSeq);
    // journal_read starts at a line's start within the journal.
    const uint64_t size = read(journalFile()).size();
    // Byte 5 is inside the header line, and size + 1 lies beyond the end.
    for (const uint64_t offset : { uint64_t(5), size + 1 })
        EXPECT_EQ(outcome(store.read(m_source, offset, 10)), "Die Stelle liegt nicht am Anfang einer Journalzeile");
}

// Compaction: the interface replaces the entries it has folded together; lines appended
// after them, written or still queued, and lines appended while the rewrite runs follow
// the new text in their order, and those appends never wait for the rewrite's disk work.
TEST_F(Journal, ARewriteKeepsTheLinesAppendedAfterItsBytesAndMeanwhile)
{
    std::mutex lock;
    std::condition_variable changed;
    // Both are read and written under the lock, and together they fix the order: the rewrite
    // reaches its sync, then the append is made, then the rewrite goes on.
    bool inRewrite = false, appended = false;
    // Off until the rewrite under test starts, so earlier syncs of temporary files, such as the
    // one from beginning the journal, do not wait.
    std::atomic<bool> armed { false };
    journal::JournalStore store(std::chrono::milliseconds(1000), [&](const journal::JournalIoEvent& e) {
        // The new text is written to a temporary file first; its sync is the disk work during
        // which appends must still get through.
        if (armed && e.op == journal::JournalIo::DataSync && e.path.ends_with(".tmp")) {
            std::unique_lock guard(lock);
            inRewrite = true;
            changed.notify_all();
            // The predicate covers spurious wake-ups, and the limit of 10 seconds lets the rewrite
            // go on even if the append never comes.
            changed.wait_for(guard, std::chrono::seconds(10), [&] { return appended; });
        }
        return 0;
    });
    const uint64_t token = journalWith(store, 5);
    // The header and entries 1 to 5. Its length is what the rewrite replaces; everything behind it
    // has to be kept.
    const std::string before = read(journalFile());
    const std::string header = before.substr(0, before.find('\n') + 1);
    // 6 is written by now; 7 may still be queued.
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(6))), "ok");
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(7))), "ok");

    // Refused texts leave the journal as it was.
    const std::string text = header + entryLine(2) + entryLine(5);
    // Well formed and correctly framed, so it is refused for the file it names alone.
    const std::string otherHeader = framedLine(R"({"voxtrel-journal":1,"source":{"path":"/x","size":1,)"
                                               R"("mtime_ns":1,"ctime_ns":1,"hash":"00"}})");
    const struct Case {
        const char* name;
        std::string text;
        uint64_t bytes;
        const char* error;
    } refused[] = {
        { "a line without its feed", text.substr(0, text.size() - 1), before.size(),
            "Ungültiger Journaltext: letzte Zeile ohne Zeilenende" },
        { "a flipped byte", header + entryLine(2).replace(40, 1, "y") + entryLine(5), before.size(),
            "Ungültiger Journaltext: Zeile 2: Prüfsumme falsch" },
        { "another file's header", otherHeader + entryLine(5), before.size(),
            "Ungültiger Journaltext: die Kopfzeile nennt eine andere Datei" },
        { "numbers reaching into the lines kept", header + entryLine(6), before.size(),
            "Ungültiger Journaltext: folgende Zeile 1: Eintragsnummer nicht aufsteigend" },
        { "numbers beyond those appended", header + entryLine(9), before.size(), "Journalzeile außer der Reihe" },
        { "bytes inside a line", text, before.size() - 4,
            "Ungültiger Journaltext: die ersetzte Länge endet nicht mit einer Zeile" },
        { "bytes beyond the journal", text, 1 << 20,
            "Ungültiger Journaltext: die ersetzte Länge liegt nicht im Journal" },
    };
    for (const Case& c : refused)
        EXPECT_EQ(outcome(store.rewrite(m_source, token, c.text, c.bytes)), c.error) << c.name;
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    // Entry 7, which may have been queued during the refusals, was written too, so none of them
    // dropped a waiting line.
    EXPECT_EQ(read(journalFile()), before + entryLine(6) + entryLine(7));

    // Not flushed, so it may still be queued when the rewrite starts.
    ASSERT_EQ(outcome(store.append(m_source, token, entryLine(8))), "ok");
    armed = true;
    // Overwritten by the thread. Should the call not take place, the check below shows this text.
    CommandResult rewritten = CommandResult::fail("not run");
    std::thread rewriter([&] { rewritten = store.rewrite(m_source, token, text, before.size()); });
    {
        std::unique_lock guard(lock);
        // Continues only once the rewrite is held inside its sync, so the append that follows is
        // sure to fall into it.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return inRewrite; }));
    }
    // The rewrite waits inside its flush; an append now is queued at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(store.append(m_source, token, entryLine(9))), "ok");
    // The rewrite stays blocked for up to 10 seconds unless released, so an append that waited for
    // it would take far longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    {
        std::lock_guard guard(lock);
        appended = true;
    }
    changed.notify_all();
    // The result is written by the other thread and may be read only after the join.
    rewriter.join();
    ASSERT_EQ(outcome(rewritten), "ok");
    const std::string after = text + entryLine(6) + entryLine(7) + entryLine(8) + entryLine(9);
    // The length covers the kept lines and the one appended meanwhile, not just the text passed
    // in.
    EXPECT_EQ(member(rewritten, "bytes").toUInt(), after.size());
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    EXPECT_EQ(read(journalFile()), after);
    EXPECT_EQ(mode(journalFile()), 0600u);
    EXPECT_EQ(files().size(), 1u); // no temporary file left
    const CommandResult found = store.find(m_source);
    // Entries 2 and 5 from the new text and 6 to 9 behind it.
    EXPECT_EQ(member(found, "entries").toUInt(), 6u);
    EXPECT_TRUE(matches(found));
}

// A journal far larger than the buffer find and read hold: counted right, with a line
// longer than the buffer among them, and read back whole in pieces.
TEST_F(Journal, LargeJournalsAreCountedAndReadInPieces)
{
    journal::JournalStore store;
    const uint64_t token = tokenOf(store.begin(m_source));
    // Up to 499 bytes of padding a line, and 300000 for entry 2000. Together this comes to more
    // than 1 MiB, which is checked below.
    for (uint64_t seq = 1; seq <= 4000; ++seq)
        ASSERT_EQ(outcome(store.append(m_source, token, entryLine(seq, seq == 2000 ? 300000 : seq % 500))), "ok");
    ASSERT_EQ(outcome(store.flush(m_source, token)), "ok");
    const std::string content = read(journalFile());
    ASSERT_GT(content.size(), size_t(1) << 20);
    // Adds the start of an entry without its end, so the count has to stop before it in a large
    // file as well.
    write(journalFile(), content + entryLine(4001).substr(0, 50));
    const CommandResult found = store.find(m_source);
    EXPECT_EQ(member(found, "entries").toUInt(), 4000u);
    EXPECT_EQ(member(found, "last_seq").toUInt(), 4000u);
    EXPECT_EQ(member(found, "bytes").toUInt(), content.size());
    EXPECT_TRUE(member(found, "torn").toBool());
    // With max 1 each call returns a single line, since a line is never split; 70000 takes many
    // short lines at once but is still less than the long one.
    for (const uint64_t max : { uint64_t(1), uint64_t(100), uint64_t(70000) })
        EXPECT_EQ(readAll(store, m_source, max), content) << max;
    // At least one whole line per call, however long.
    const size_t longLine = content.find(entryLine(2000, 300000));
    const CommandResult piece = store.read(m_source, longLine, 10);
    EXPECT_EQ(member(piece, "text").toString(), entryLine(2000, 300000));
    // More lines follow entry 2000, so the end is not reached yet.
    EXPECT_FALSE(member(piece, "end").toBool());
    // Entry 4000 is the last complete line, so its start lies its own length before the end of the
    // complete content.
    const CommandResult last = store.read(m_source, content.size() - entryLine(4000, 4000 % 500).size(), 10);
    EXPECT_EQ(member(last, "text").toString(), entryLine(4000, 4000 % 500));
    // The torn bytes behind it do not count: for a reader the journal ends with its last complete
    // line.
    EXPECT_TRUE(member(last, "end").toBool());
}

// Goes through the host's command table by name, with JSON arguments, to check that each row reads
// its arguments and reaches the right call. The rules themselves are tested above on the store.
TEST_F(Journal, CommandRows)
{
    Host host({ "voxtrel" }, nullptr);
    auto call = [&](const char* name, JsonObject args) { return host.call(name, Json(std::move(args))); };
    const CommandResult begun = call("journal_begin", { { "path", Json(m_source) } });
    ASSERT_EQ(outcome(begun), "ok");
    // Kept as JSON and passed back as it came, as a caller on the interface side would do.
    const Json token = member(begun, "token");
    const CommandResult identity = call("journal_source", { { "path", Json(m_source) } });
    // Asking for the identity alone gives the same members as beginning a journal does.
    for (const char* key : { "path", "size", "mtime_ns", "ctime_ns", "hash" })
        EXPECT_TRUE(member(begun, key) == member(identity, key)) << key;
    EXPECT_EQ(member(identity, "path").toString(), m_source);
    EXPECT_EQ(member(identity, "size").toUInt(), 13u);
    EXPECT_EQ(member(identity, "hash").toString().size(), 64u);
    EXPECT_EQ(outcome(call("journal_append",
                  { { "path", Json(m_source) }, { "token", token }, { "line", Json(entryLine(1)) } })),
        "ok");
    EXPECT_EQ(outcome(call("journal_flush", { { "path", Json(m_source) }, { "token", token } })), "ok");
    const CommandResult found = call("journal_find", { { "path", Json(m_source) } });
    EXPECT_EQ(member(found, "entries").toUInt(), 1u);
    EXPECT_TRUE(matches(found));
    const CommandResult piece
        = call("journal_read", { { "path", Json(m_source) }, { "offset", Json(0) }, { "max", Json(1 << 20) } });
    EXPECT_TRUE(member(piece, "text").toString().ends_with(entryLine(1)));
    // The length from journal_begin is that of the header line, so this cuts the header off the
    // front of the text.
    const std::string header = member(piece, "text").toString().substr(0, member(begun, "bytes").toUInt());
    // Replaces the whole journal with the same content; the length comes from journal_find, where
    // it covers all complete lines.
    EXPECT_EQ(outcome(call("journal_rewrite",
                  { { "path", Json(m_source) }, { "token", token }, { "text", Json(header + entryLine(1)) },
                      { "bytes", member(found, "bytes") } })),
        "ok");
    EXPECT_EQ(outcome(call("journal_remove", { { "path", Json(m_source) }, { "token", token } })), "ok");
    EXPECT_FALSE(isFound(call("journal_find", { { "path", Json(m_source) } })));
    // The journal is removed by now, yet the missing argument is what gets reported: arguments are
    // checked before the store is asked.
    EXPECT_EQ(outcome(call("journal_append", { { "path", Json(m_source) }, { "token", token } })),
        "invalid args `line` for command `journal_append`: command journal_append missing required key line");
    {
        // A store outside the host leaves this journal, so for the host it comes from another run
        // and can be continued.
        journal::JournalStore earlier;
        journalWith(earlier, 1);
    }
    const CommandResult left = call("journal_find", { { "path", Json(m_source) } });
    // The identity and the length are handed on exactly as journal_find gave them, which is how a
    // caller shows what it has read.
    const CommandResult continued = call("journal_continue",
        { { "path", Json(m_source) }, { "expect", *member(left, "header").find("source") },
            { "bytes", member(left, "bytes") } });
    ASSERT_EQ(outcome(continued), "ok");
    // Continuing opened the journal in a session, so removing it without a token is refused, as
    // after a begin.
    EXPECT_EQ(outcome(call("journal_remove", { { "path", Json(m_source) }, { "token", Json(0) } })),
        "Das Journal ist in einer Sitzung geöffnet");
    EXPECT_EQ(
        outcome(call("journal_append",
            { { "path", Json(m_source) }, { "token", member(continued, "token") }, { "line", Json(entryLine(2)) } })),
        "ok");
}

} // namespace

TEST_F(Journal, PendingListsJournalsWithEntriesLeftByAnotherRunAndSetAsideMovesOneAway)
{
    const std::string other = path("other.json");
    write(other, "[]");
    {
        // An earlier run: one journal with an entry, one with its header only.
        journal::JournalStore earlier;
        // This journal has an entry and is to be listed. The one begun next has none, so there
        // would be nothing to recover from it.
        journalWith(earlier, 1);
        ASSERT_EQ(outcome(earlier.begin(other)), "ok");
    }
    journal::JournalStore store;
    auto pending = [&] { return toJsonText(store.pending().reply().json()); };
    // The complete text of the list, so a journal with its header alone would show up here as a
    // second element.
    EXPECT_EQ(pending(), "[{\"path\":\"" + m_source + "\",\"matches\":true}]");
    // A changed file is still listed, as changed; one this run has open is not.
    write(m_source, R"({"a":[1,2,3,4]})");
    EXPECT_EQ(pending(), "[{\"path\":\"" + m_source + "\",\"matches\":false}]");
    // Beginning makes the other journal this run's own. It gets an entry below, so only being open
    // can keep it off the list.
    const uint64_t token = tokenOf(store.begin(other));
    ASSERT_EQ(outcome(store.append(other, token, entryLine(1))), "ok");
    ASSERT_EQ(outcome(store.flush(other, token)), "ok");
    EXPECT_EQ(pending(), "[{\"path\":\"" + m_source + "\",\"matches\":false}]");

    // The reply is the new path as a plain string.
    const std::string aside = store.setAsideJournal(m_source).reply().json().toString();
    EXPECT_EQ(aside.rfind(journalFile() + ".bad-", 0), 0u) << aside;
    // A journal set aside no longer ends in the usual name and is not offered again.
    EXPECT_EQ(pending(), "[]");
    EXPECT_EQ(store.setAsideJournal(m_source).reply().kind(), Reply::Kind::Null); // nothing left to move
}

TEST_F(Journal, TemporaryJournalsOfProcessesThatEndedAreCleanedUp)
{
    // A process that ended, and this one, each left a new journal unrenamed.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    // The child leaves at once through _exit, so it neither goes on with the tests nor runs the
    // parent's exit handlers.
    if (ended == 0)
        ::_exit(0);
    // Waiting also frees the process number. Until then the ended child would still exist as a
    // zombie and could pass for a running process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    {
        journal::JournalStore earlier;
        journalWith(earlier, 1);
    }
    // The name of a temporary journal carries the number of the process that wrote it, which is
    // how a leftover can be told from a file still in use.
    const std::string stale = journalFile() + "." + std::to_string(ended) + ".1.tmp";
    // Carries this process's own number, so a rewrite could be working on it at this moment.
    const std::string live = journalFile() + "." + std::to_string(::getpid()) + ".2.tmp";
    write(stale, "x");
    write(live, "x");
    journal::JournalStore store;
    // Asking for the list is what triggers the cleaning, and neither temporary file appears in it.
    EXPECT_EQ(toJsonText(store.pending().reply().json()), "[{\"path\":\"" + m_source + "\",\"matches\":true}]");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(journalFile()));
}
