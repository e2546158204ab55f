#include "common/fileplatform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace voxtrel::files {

bool syncToStorage(int fd)
{
#if defined(__APPLE__)
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
    if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL)
        return false;
#endif
    return ::fsync(fd) == 0;
}

bool syncDataToStorage(int fd)
{
#if defined(__linux__)
    return ::fdatasync(fd) == 0;
#else
    return syncToStorage(fd);
#endif
}

mode_t newFileMode()
{
#if defined(__linux__)
    // Since Linux 4.7 the status file reports the umask; reading it leaves it alone.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(0666 & ~mask);
    }
#endif
    // Elsewhere the umask can only be read by setting it; the lock keeps our own readers
    // from seeing each other's temporary value.
    static std::mutex lock;
    std::lock_guard guard(lock);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

bool processRunning(pid_t pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace voxtrel::files
