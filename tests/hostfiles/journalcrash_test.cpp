// Crash consistency of the edit journal. A child process runs a fixed session against a
// JournalStore and is stopped at its N-th file operation in the journal folder, for every N
// until it gets through, in two ways: killed at once (what it wrote stays, as after a crash
// of the program), or by a simulated power cut (only what was flushed stays: a file's data
// as of its last fdatasync, the folder's names as of its last fsync). An edit counts as
// acknowledged once journal_flush returned for it. After every stop a fresh store must
// find a whole journal whose edits, replayed, give the state after some prefix of the
// session's edits that holds every acknowledged one; only while none was acknowledged may
// there be no journal at all.

#include "host/api/json.h"
#include "host/journal/journalstore.h"

#include "common/journalframe.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace voxtrel::host;
using voxtrel::host::journal::JournalIo;
using voxtrel::host::journal::JournalIoEvent;
using voxtrel::host::journal::JournalStore;

namespace {

constexpr int kStoppedStatus = 3; // the child's exit status when the hook stopped it
constexpr uint64_t kEdits = 14;
constexpr uint64_t kKeys = 3;

// Edit n sets key "k<n mod 3>" to n * 10.
std::string editLine(uint64_t seq, uint64_t key, uint64_t value)
{
    return voxtrel::journal::framedLine("{\"seq\":" + std::to_string(seq)
        + ",\"ops\":[{\"op\":\"replace\",\"path\":\"/k" + std::to_string(key) + "\",\"value\":" + std::to_string(value)
        + "}]}");
}
std::string editLine(uint64_t seq) { return editLine(seq, seq % kKeys, seq * 10); }

using State = std::map<std::string, uint64_t>; // "/k<n>" -> value

State stateAfter(uint64_t edits)
{
    State state;
    for (uint64_t seq = 1; seq <= edits; ++seq)
        state["/k" + std::to_string(seq % kKeys)] = seq * 10;
    return state;
}

// The compacted form of edits 1..upTo: one entry per key with its latest value, numbered
// as that edit, in their order.
std::string compaction(uint64_t upTo)
{
    std::map<uint64_t, uint64_t> latest; // seq -> key
    for (uint64_t seq = upTo; seq >= 1 && latest.size() < kKeys; --seq)
        latest.emplace(seq, seq % kKeys);
    std::string text;
    for (const auto& [seq, key] : latest)
        text += editLine(seq, key, seq * 10);
    return text;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

std::string contentOf(int fd)
{
    std::string out;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

// What a power cut would leave of the journal folder. File data and names become durable
// separately: data by the file's fdatasync, names (creations, renames, deletions) by the
// folder's fsync. Inode numbers link the two, so that a rename carries flushed data to its
// new name; every inode seen is kept open, so that no later file reuses its number.
class DurableFolder {
public:
    explicit DurableFolder(std::string folder)
        : m_folder(std::move(folder))
    {
    }

    // Before fdatasync(fd): what it makes durable.
    void dataSynced(int fd)
    {
        const int pin = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st { };
        if (pin < 0 || ::fstat(pin, &st) != 0)
            return;
        m_pins.push_back(pin);
        m_data[st.st_ino] = contentOf(pin);
    }
    // Before the folder's fsync: its names as they are.
    void folderSynced()
    {
        m_names.clear();
        for (const std::string& name : namesIn(m_folder)) {
            const int pin = ::open((m_folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            struct stat st { };
            if (pin < 0 || ::fstat(pin, &st) != 0)
                continue;
            m_pins.push_back(pin);
            m_names[name] = st.st_ino;
        }
    }
    // "<name>\n<size>\n<bytes>" per durable name; a file whose data was never flushed is
    // empty.
    void save(const std::string& file) const
    {
        std::ofstream out(file, std::ios::binary);
        for (const auto& [name, inode] : m_names) {
            const auto data = m_data.find(inode);
            const std::string bytes = data == m_data.end() ? std::string() : data->second;
            out << name << '\n' << bytes.size() << '\n' << bytes;
        }
    }
    // Makes `folder` what the saved state says.
    static void restore(const std::string& saved, const std::string& folder)
    {
        for (const std::string& name : namesIn(folder))
            ::unlink((folder + "/" + name).c_str());
        std::ifstream in(saved, std::ios::binary);
        std::string name;
        size_t size = 0;
        while (std::getline(in, name) && in >> size && in.get() == '\n') {
            std::string bytes(size, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(size));
            std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        }
    }

private:
    const std::string m_folder;
    std::map<std::string, ino_t> m_names;
    std::map<ino_t, std::string> m_data;
    std::vector<int> m_pins;
};

enum class Stop { Kill, PowerCut };

class JournalCrash : public testing::Test {
protected:
    void SetUp() override
    {
        // On a memory file system the thousands of flushes cost nothing.
        char pattern[] = "/dev/shm/voxtrel-crash-XXXXXX";
        char fallback[] = "/tmp/voxtrel-crash-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (!dir)
            dir = ::mkdtemp(fallback);
        ASSERT_NE(dir, nullptr);
        m_dir = dir;
        m_folder = m_dir + "/journal";
        m_source = m_dir + "/data.json";
        m_saved = m_dir + "/durable";
        std::ofstream(m_source) << R"({"k0":0,"k1":0,"k2":0})";
        ::setenv("VOXTREL_JOURNAL_DIR", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("VOXTREL_JOURNAL_DIR");
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    // The session, in the child. Reports each acknowledged edit's number on `ackFd`; the
    // hook ends the process at operation `stopAt`.
    [[noreturn]] void runSession(Stop stop, int stopAt, int ackFd)
    {
        std::mutex lock;
        int count = 0;
        DurableFolder durable(m_folder);
        auto hook = [&](const JournalIoEvent& e) {
            std::lock_guard guard(lock);
            if (++count == stopAt) {
                if (stop == Stop::PowerCut)
                    durable.save(m_saved);
                ::_exit(kStoppedStatus);
            }
            if (stop == Stop::PowerCut && e.op == JournalIo::DataSync)
                durable.dataSynced(e.fd);
            else if (stop == Stop::PowerCut && e.op == JournalIo::FolderSync)
                durable.folderSynced();
            return 0;
        };
        auto check = [](const CommandResult& r, const char* what) -> const CommandResult& {
            if (!r.isOk()) {
                std::fprintf(stderr, "%s: %s\n", what, r.error().c_str());
                ::_exit(2);
            }
            return r;
        };
        uint64_t seq = 0;
        auto edit = [&](JournalStore& store, uint64_t token, bool flush) {
            ++seq;
            check(store.append(m_source, token, editLine(seq)), "append");
            if (flush) {
                check(store.flush(m_source, token), "flush");
                // Every edit up to here is acknowledged.
                if (::write(ackFd, &seq, sizeof seq) != sizeof seq)
                    ::_exit(2);
            }
        };
        const auto delay = std::chrono::milliseconds(1);
        {
            JournalStore store(delay, hook);
            const CommandResult begun = check(store.begin(m_source), "begin");
            const uint64_t token = begun.reply().json().find("token")->toUInt();
            while (seq < 4)
                edit(store, token, true);
        }
        // A restart: the journal is found and continued where it ends.
        JournalStore store(delay, hook);
        const CommandResult found = check(store.find(m_source), "find");
        const Json header = *found.reply().json().find("header");
        uint64_t bytes = found.reply().json().find("bytes")->toUInt();
        const CommandResult continued
            = check(store.continueJournal(m_source, *header.find("source"), bytes), "continue");
        const uint64_t token = continued.reply().json().find("token")->toUInt();
        while (seq < 8) {
            edit(store, token, true);
            bytes += editLine(seq).size();
        }
        // Compaction of edits 1..8 while 9 and 10 wait to be written or flushed.
        edit(store, token, false);
        edit(store, token, false);
        const std::string text = voxtrel::journal::framedLine(toJsonText(header)) + compaction(8);
        check(store.rewrite(m_source, token, text, bytes), "rewrite");
        check(store.flush(m_source, token), "flush");
        if (::write(ackFd, &seq, sizeof seq) != sizeof seq)
            ::_exit(2);
        while (seq < kEdits)
            edit(store, token, true);
        ::_exit(0);
    }

    // What a fresh store finds after a stop, with `acked` edits acknowledged.
    void expectWholeJournal(uint64_t acked, const std::string& where)
    {
        JournalStore store;
        const CommandResult found = store.find(m_source);
        ASSERT_TRUE(found.isOk()) << where << found.error();
        const Json& reply = found.reply().json();
        EXPECT_TRUE(reply.find("set_aside")->isNull()) << where;
        if (!reply.find("found")->toBool()) {
            EXPECT_EQ(acked, 0u) << where << ": no journal";
            return;
        }
        EXPECT_TRUE(reply.find("matches")->toBool()) << where;
        std::string text;
        for (uint64_t offset = 0;;) {
            const CommandResult piece = store.read(m_source, offset, 512);
            ASSERT_TRUE(piece.isOk()) << where << piece.error();
            text += piece.reply().json().find("text")->toString();
            offset = piece.reply().json().find("next")->toUInt();
            if (piece.reply().json().find("end")->toBool())
                break;
        }
        voxtrel::journal::FramedLines lines;
        ASSERT_FALSE(voxtrel::journal::readFramedLines(text, lines)) << where;
        State state;
        for (size_t i = 1; i < lines.json.size(); ++i) {
            const auto entry = parseJson(lines.json[i]);
            ASSERT_TRUE(entry.value) << where;
            for (const Json& op : entry.value->find("ops")->toArray())
                state[op.find("path")->toString()] = op.find("value")->toUInt();
        }
        bool prefix = false;
        for (uint64_t edits = acked; edits <= kEdits && !prefix; ++edits)
            prefix = state == stateAfter(edits);
        EXPECT_TRUE(prefix) << where << ": the journal's edits are no prefix holding the " << acked
                            << " acknowledged ones:\n"
                            << text;
    }

    void stopEverywhere(Stop stop)
    {
        for (int stopAt = 1;; ++stopAt) {
            ASSERT_LT(stopAt, 1000) << "the session never ends";
            std::system(("rm -rf '" + m_folder + "' '" + m_saved + "'").c_str());
            int acks[2];
            ASSERT_EQ(::pipe(acks), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(acks[0]);
                runSession(stop, stopAt, acks[1]);
            }
            ::close(acks[1]);
            uint64_t acked = 0;
            for (uint64_t seq; ::read(acks[0], &seq, sizeof seq) == sizeof seq;)
                acked = std::max(acked, seq);
            ::close(acks[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << "stopped at " << stopAt;
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == kStoppedStatus) << "the session failed; stopped at " << stopAt;
            if (code == 0) {
                EXPECT_EQ(acked, kEdits);
            }
            if (code == kStoppedStatus && stop == Stop::PowerCut)
                DurableFolder::restore(m_saved, m_folder);
            expectWholeJournal(acked, "stopped at operation " + std::to_string(stopAt));
            if (code == 0 || HasFatalFailure())
                return;
        }
    }

    std::string m_dir, m_folder, m_source, m_saved;
};

TEST_F(JournalCrash, AKilledSessionLeavesAWholeJournalWithEveryAcknowledgedEdit) { stopEverywhere(Stop::Kill); }

TEST_F(JournalCrash, APowerCutLeavesAWholeJournalWithEveryAcknowledgedEdit) { stopEverywhere(Stop::PowerCut); }

} // namespace
