/*
 * Carries the POSIX steps around replacing a file: splitting the target path, naming a temporary
 * beside it, writing it, giving it the target's permissions and flushing the directory. openFile()
 * returns a FileHandle that owns the descriptor until reset() or a move, while the loops and
 * adoptPermissions() borrow a plain descriptor and leave it open.
 */
#include "common/filehandle.h"
#include "common/fileplatform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace voxtrel::files {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this test a self-move would close the descriptor and leave the handle at -1.
    if (this != &other) {
        reset();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void FileHandle::reset()
{
    if (m_fd >= 0) {
        // close() errors are not reported: the descriptor is gone either way, and every
        // write that matters is followed by an explicit fsync that reports them.
        const int saved = errno;
        ::close(m_fd);
        // A handle is often destroyed while a failure is being returned, and the caller still has
        // to read that failure's errno.
        errno = saved;
        m_fd = -1;
    }
}

FileHandle openFile(const std::string& path, int flags, mode_t mode)
{
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return FileHandle();
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileHandle(fd);
}

bool statPath(const std::string& path, struct stat& st)
{
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return ::stat(path.c_str(), &st) == 0;
}

ssize_t readFull(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes read before the error are not reported, though the file offset has moved past
            // them.
            return -1;
        }
        // End of file gives a short count, so a caller that needs `size` bytes must compare.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part: of 10 bytes with 4 taken, the next round offers the
        // remaining 6.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

PathParts splitPath(const std::string& path)
{
    PathParts parts;
    std::string_view rest(path);
    // Drop trailing separators and "." components: "/d/a.json/." names a.json.
    for (;;) {
        // "/" alone is kept, being the root. "/d/a.json/./" loses "/", then "/.", then "/", one
        // per round.
        if (rest.size() > 1 && rest.back() == '/') {
            rest.remove_suffix(1);
        } else if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "/.") {
            rest.remove_suffix(2);
        } else {
            break;
        }
    }
    const size_t slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // The separator stays so that directory and name join by plain concatenation: "/a" gives "/"
    // and "a".
    parts.directory = std::string(slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash + 1));
    if (name.empty() || name == "." || name == "..")
        return parts;
    parts.fileName = std::string(name);
    parts.hasFileName = true;
    return parts;
}

std::string temporarySibling(const PathParts& parts, long long nanos)
{
    return parts.directory + "." + parts.fileName + "." + std::to_string(::getpid()) + "." + std::to_string(nanos)
        + ".tmp";
}

bool adoptPermissions(int fd, const std::string& target)
{
    struct stat old;
    // A target that cannot be examined or is no regular file has no mode to copy.
    if (!statPath(target, old) || !S_ISREG(old.st_mode))
        return ::fchmod(fd, newFileMode()) == 0;
    struct stat mine;
    if (::fstat(fd, &mine) != 0)
        return false;
    if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
        // Only a privileged process can give a file away; the group may still be ours to
        // set. Either may fail without harm: the mode below is what protects it.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // Only the nine permission bits are carried over: 04755 becomes 0755.
    return ::fchmod(fd, old.st_mode & 0777) == 0;
}

bool syncDirectory(const std::string& directory)
{
    // open(2) refuses an empty path, which is what splitPath() yields for a bare name.
    FileHandle dir = openFile(directory.empty() ? std::string(".") : directory, O_RDONLY | O_DIRECTORY);
    if (!dir.isOpen())
        return false;
    return syncToStorage(dir.fd());
}

} // namespace voxtrel::files
