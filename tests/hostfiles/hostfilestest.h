/*
 * Creates a folder under /tmp before a test body runs and deletes it with its contents afterwards,
 * so tests share no files. Fixtures derive from the folder class and build their file names
 * through it; one that overrides the set-up must call the base first, since names depend on the
 * folder. The file helpers report no errors: a missing file reads as empty and has mode 0. Command
 * results are reduced to plain strings for comparison.
 */
#pragma once

// Small helpers for the file service tests: a private temporary folder per test, and
// whole-file reads and writes.

#include "host/api/command.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace voxtrel::test {

inline std::string readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDirTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/voxtrel-hostfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // Tests may take permissions away, and rm could not empty such a folder, so they are given
        // back first.
        if (!m_dir.empty())
            std::system(("chmod -R u+rwx '" + m_dir + "' && rm -rf '" + m_dir + "'").c_str());
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& dir() const { return m_dir; }

    static void write(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& file) { return readFile(file); }
    static bool exists(const std::string& file)
    {
        struct stat st;
        return ::stat(file.c_str(), &st) == 0;
    }
    static mode_t mode(const std::string& file)
    {
        struct stat st { };
        ::stat(file.c_str(), &st);
        return st.st_mode & 07777;
    }
    static mode_t defaultMode(mode_t requested = 0666)
    {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 turns
        // 0666 into 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        return requested & ~mask;
    }

private:
    std::string m_dir;
};

// Makes writes beyond `bytes` fail with EFBIG, as a full disk would, for one scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal's default action ends the process. Ignored, it lets the write fail with EFBIG
        // instead.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered; with the hard one kept, the destructor may raise it
        // again.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old {};
    void (*m_handler)(int);
};

// The error text of a failed command, or "ok".
inline std::string outcome(const host::CommandResult& result)
{
    return result.isOk() ? std::string("ok") : result.error();
}

inline std::string bytesOf(const host::CommandResult& result)
{
    const QByteArray& bytes = result.reply().bytes();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace voxtrel::test
