// A save that is killed at any point before its rename leaves the target exactly as it
// was. A child process runs the save commands and reports each step through a pipe; the
// parent kills it with SIGKILL at a chosen step and compares the target byte for byte.

#include "tests/hostfiles/hostfilestest.h"

#include "host/files/filecommands.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace voxtrel::host;

namespace {

class SaveKill : public voxtrel::test::TempDirTest {
protected:
    enum class Stop {
        Blocked, // the child waits after the step until it is killed
        Running, // the child goes on at once with the next step
    };

    // Forks a child that saves `chunks` to `target` (with CR LF conversion) and kills it
    // after `steps` steps have been reported (step 1 is the start, step 1+i the i-th
    // chunk, the last step the call of finish).
    void killSaveAfter(const std::string& target, const std::vector<std::string>& chunks, size_t steps, Stop stop,
        std::chrono::microseconds delay = {})
    {
        int report[2];
        int hold[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(hold), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            ChunkedSaveStore store;
            size_t step = 0;
            auto reached = [&] {
                ++step;
                char c = 's';
                (void)!::write(report[1], &c, 1);
                if (step == steps && stop == Stop::Blocked)
                    (void)!::read(hold[0], &c, 1); // never answered
            };
            if (!files::saveFileStart(store, target).isOk())
                ::_exit(2);
            reached();
            for (const auto& chunk : chunks) {
                if (!files::saveFileChunk(store, target, chunk, true).isOk())
                    ::_exit(3);
                reached();
            }
            reached();
            files::saveFileFinish(store, target);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        for (size_t seen = 0; seen < steps;) {
            char c;
            ASSERT_EQ(::read(report[0], &c, 1), 1) << "the child stopped early";
            ++seen;
        }
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(report[0]);
        ::close(hold[1]);
        m_killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    size_t hiddenFiles() const
    {
        size_t count = 0;
        DIR* d = ::opendir(dir().c_str());
        while (dirent* e = ::readdir(d))
            count += e->d_name[0] == '.' && std::string_view(e->d_name).ends_with(".tmp");
        ::closedir(d);
        return count;
    }

    bool m_killed = false;
};

std::vector<std::string> makeChunks(size_t count, size_t size)
{
    std::vector<std::string> chunks;
    for (size_t i = 0; i < count; ++i) {
        std::string chunk;
        while (chunk.size() < size)
            chunk += "{\"row\": " + std::to_string(i) + ", \"text\": \"new content\"},\n";
        chunks.push_back(chunk);
    }
    return chunks;
}

TEST_F(SaveKill, TargetUnchangedWhenKilledBeforeTheRename)
{
    std::string old;
    for (int i = 0; i < 100'000; ++i)
        old += "old line " + std::to_string(i) + "\r\n";
    const auto chunks = makeChunks(4, 3 * 1024 * 1024);
    struct Case {
        const char* name;
        size_t steps;
        Stop stop;
    };
    const std::vector<Case> cases = {
        { "after_start", 1, Stop::Blocked },
        { "after_first_chunk", 2, Stop::Blocked },
        { "between_chunks", 3, Stop::Blocked },
        { "after_last_chunk", chunks.size() + 1, Stop::Blocked },
        { "during_a_chunk", 2, Stop::Running },
    };
    for (const Case& c : cases) {
        for (bool existed : { true, false }) {
            const std::string target = path(std::string(c.name) + (existed ? "" : "_new") + ".json");
            if (existed)
                write(target, old);
            killSaveAfter(target, chunks, c.steps, c.stop);
            ASSERT_TRUE(m_killed) << c.name;
            if (existed)
                EXPECT_TRUE(read(target) == old) << c.name << ": the target changed";
            else
                EXPECT_FALSE(exists(target)) << c.name << ": a partial target appeared";
            // The next save of the target clears away what the killed one left behind.
            ChunkedSaveStore store;
            ASSERT_TRUE(files::saveFileStart(store, target).isOk());
            ASSERT_TRUE(files::saveFileFinish(store, target).isOk());
            EXPECT_EQ(hiddenFiles(), 0u) << c.name << ": a temporary file was left";
        }
    }
}

TEST_F(SaveKill, TargetIsOldOrCompleteWhenKilledDuringFinish)
{
    // Killed at varying moments around the commit: before the rename the old content is
    // kept, after it the whole new content is there; nothing in between.
    const std::string old = "old content\n";
    const auto chunks = makeChunks(2, 4 * 1024 * 1024);
    std::string expected;
    for (const auto& chunk : chunks) {
        for (char ch : chunk) {
            if (ch == '\n')
                expected += "\r\n";
            else
                expected += ch;
        }
    }
    int keptOld = 0;
    int replaced = 0;
    const int delaysUs[] = { 0, 200, 500, 1000, 2000, 5000, 10'000, 20'000, 50'000, 100'000, 200'000, 500'000 };
    for (int attempt = 0; attempt < 12; ++attempt) {
        const std::string target = path("finish" + std::to_string(attempt) + ".json");
        write(target, old);
        killSaveAfter(target, chunks, chunks.size() + 2, Stop::Running, std::chrono::microseconds(delaysUs[attempt]));
        const std::string now = read(target);
        if (now == old) {
            ++keptOld;
        } else {
            EXPECT_TRUE(now == expected) << "attempt " << attempt << ": " << now.size() << " bytes, a torn file";
            ++replaced;
        }
    }
    EXPECT_EQ(keptOld + replaced, 12);
    RecordProperty("kept_old_content", keptOld);
    RecordProperty("had_new_content", replaced);
}

} // namespace
