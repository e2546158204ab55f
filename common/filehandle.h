#pragma once

// Thin POSIX file helpers for the file services: an owning descriptor and the loops that
// retry interrupted and partial reads and writes. Every failure leaves errno set, for
// osErrorText().

#include <sys/stat.h>
#include <sys/types.h>

#include "common/strfmt.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace voxtrel::files {

// The operating system's description of a failure: "No such file or directory (os error 2)".
inline std::string osErrorText(int err = errno) { return strfmt("{} (os error {})", std::strerror(err), err); }

// Owns one file descriptor and closes it on destruction. Move-only.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    FileHandle(FileHandle&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void reset();

private:
    int m_fd = -1;
};

// open(2) with O_CLOEXEC. A path holding a NUL byte is refused with EINVAL rather than
// silently cut short at that byte (which would name another file than the one checked).
FileHandle openFile(const std::string& path, int flags, mode_t mode = 0);

// stat(2) (symbolic links followed), with the same NUL rule. False and errno on failure.
bool statPath(const std::string& path, struct stat& st);

// Reads until `size` bytes arrived or the file ended. Returns the count read, or -1.
ssize_t readFull(int fd, char* data, size_t size);

// Writes all of `data`. False and errno on failure.
bool writeAll(int fd, const char* data, size_t size);

// The pieces of a target path that the save commands need: the directory part (as
// written, with its trailing separator; empty for a bare name) and the last component.
// Trailing separators and "." components after the name are ignored; a path whose last
// component is missing or ".." has no file name.
struct PathParts {
    std::string directory;
    std::string fileName;
    bool hasFileName = false;
};
PathParts splitPath(const std::string& path);

// The hidden sibling ".{name}.{pid}.{nanos}.tmp" in the directory of `parts`.
std::string temporarySibling(const PathParts& parts, long long nanos);

// Gives a temporary file that is about to replace `target` the target's owner (where this
// process may) and permission bits, so that rewriting a private file keeps it private. For
// a target that does not exist yet, what a new file gets: 0666 less the umask. False and
// errno on failure.
bool adoptPermissions(int fd, const std::string& target);

// Flushes a directory to stable storage ("" means the current directory), so that a
// rename inside it survives a crash. False and errno on failure.
bool syncDirectory(const std::string& directory);

} // namespace voxtrel::files
