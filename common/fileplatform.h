#pragma once

// The few file-system facilities whose reliable form differs between operating systems.
// Everything else in the file services is plain POSIX.

#include <sys/types.h>

namespace voxtrel::files {

// Flushes a file's data and metadata to stable storage. On macOS fsync(2) only hands the
// data to the drive, whose cache may still lose it; there F_FULLFSYNC asks the drive to
// write it through (falling back to fsync where the file system does not support it).
// False and errno on failure.
bool syncToStorage(int fd);

// The same for a file's data and the metadata needed to read it back (its size), without
// waiting for other metadata such as times: fdatasync(2) where there is one.
bool syncDataToStorage(int fd);

// The permission bits a new file created with mode 0666 gets in this process (0666 less
// the umask), read without changing the umask, which other threads share.
mode_t newFileMode();

// Whether a process with this id exists (ours to signal or not). A process id that is not
// positive never runs.
bool processRunning(pid_t pid);

} // namespace voxtrel::files
