// The chunked save (save_file_start, _chunk, _finish, _cancel) and the simpler writing
// services: write_file_fast, copy_file and validate_export_path.
//
// A save writes into a hidden sibling of the target and only a rename, after the data and
// then the directory reached stable storage, replaces the target: whenever the process
// stops, the target holds either all of its old or all of its new content. The store's
// lock is held only around the map, never during file I/O.

#include "host/files/bufferedfilewriter.h"
#include "host/files/crlfwriter.h"
#include "host/files/filecommands.h"

#include "host/oserror.h"
#include "host/supportedfile.h"

#include "common/filehandle.h"
#include "common/fileplatform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

using namespace voxtrel::files;

namespace voxtrel::host::files {

namespace {

    const char* const kNoSave = "Kein aktiver Speichervorgang für diese Datei.";
    const char* const kFailedSave
        = "Speichervorgang fehlgeschlagen: Ein Teil der Daten konnte nicht geschrieben werden. Die Datei bleibt "
          "unverändert.";
    const char* const kSameFile
        = "Bitte einen anderen Dateinamen wählen. Die Quelldatei bleibt unverändert. / Choose a "
          "different filename; the source is protected.";

    // Nanoseconds since the Unix epoch, or nothing when the clock is set before it.
    std::optional<long long> clockNanos()
    {
        timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        if (ts.tv_sec < 0)
            return std::nullopt;
        return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
    }

    std::optional<ChunkedSaveStore::Save> lookUp(ChunkedSaveStore& store, const std::string& path)
    {
        std::lock_guard lock(store.mutex);
        auto it = store.saves.find(path);
        if (it == store.saves.end())
            return std::nullopt;
        return it->second;
    }

    // The temporary file of the save of `path`, when it may take another step; else the
    // refusal: no writable name, no save begun, or a step that failed before (then the file
    // lacks a piece: nothing more may be appended and nothing committed).
    std::variant<std::string, CommandResult> nextStep(ChunkedSaveStore& store, const std::string& path)
    {
        if (!isSupportedFile(path))
            return CommandResult::fail(kNotWritable);
        const std::optional<ChunkedSaveStore::Save> save = lookUp(store, path);
        if (!save)
            return CommandResult::fail(kNoSave);
        if (save->failed)
            return CommandResult::fail(kFailedSave);
        return save->temporary;
    }

    // Marks the save of `path` failed, unless a new save of the target replaced it meanwhile.
    void markFailed(ChunkedSaveStore& store, const std::string& path, const std::string& temporary)
    {
        std::lock_guard lock(store.mutex);
        auto it = store.saves.find(path);
        if (it != store.saves.end() && it->second.temporary == temporary)
            it->second.failed = true;
    }

    bool allDigits(std::string_view text)
    {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    }

    // Removes the temporary files that saves (or copies) to this target left behind when
    // their process was killed: ".{name}.{pid}.{nanos}.tmp" whose process no longer runs.
    // Only our own regular files are touched; the files of running saves stay.
    void removeOrphanedTemporaries(const PathParts& parts)
    {
        const std::string directory = parts.directory.empty() ? std::string(".") : parts.directory;
        FileHandle dirHandle = openFile(directory, O_RDONLY | O_DIRECTORY);
        if (!dirHandle.isOpen())
            return;
        const int dirFd = dirHandle.fd();
        DIR* dir = ::fdopendir(::dup(dirFd));
        if (!dir)
            return;
        const std::string prefix = "." + parts.fileName + ".";
        const pid_t self = ::getpid();
        while (dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (!name.starts_with(prefix) || !name.ends_with(".tmp"))
                continue;
            const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
            const size_t dot = middle.find('.');
            if (dot == std::string_view::npos || !allDigits(middle.substr(0, dot))
                || !allDigits(middle.substr(dot + 1)))
                continue;
            long long pid = 0;
            const auto [end, ec] = std::from_chars(middle.data(), middle.data() + dot, pid);
            if (ec != std::errc() || pid <= 0 || pid == self || pid > std::numeric_limits<pid_t>::max()
                || processRunning(static_cast<pid_t>(pid)))
                continue;
            struct stat st;
            const std::string file(name);
            if (::fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
                || st.st_uid != ::geteuid())
                continue;
            ::unlinkat(dirFd, file.c_str(), 0);
        }
        ::closedir(dir);
    }

    bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

    bool copyContent(int from, int to)
    {
#if defined(__linux__)
        // In-kernel copy where the file systems allow it; plain reads and writes otherwise.
        for (;;) {
            ssize_t n = ::syscall(SYS_copy_file_range, from, nullptr, to, nullptr, size_t(1) << 30, 0u);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            break;
        }
        // Nothing was copied yet when the kernel refuses on the first call.
#endif
        std::unique_ptr<char[]> buffer(new char[1 << 20]);
        for (;;) {
            ssize_t n = readFull(from, buffer.get(), 1 << 20);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!writeAll(to, buffer.get(), static_cast<size_t>(n)))
                return false;
        }
    }

    // Path components for a lexical comparison: repeated separators, trailing separators
    // and "." components do not count, except a leading "." of a relative path; ".." and
    // letter case do.
    std::vector<std::string_view> components(std::string_view path)
    {
        std::vector<std::string_view> parts;
        const bool rooted = path.starts_with('/');
        if (rooted)
            parts.push_back("/");
        size_t start = 0;
        bool first = true;
        while (start <= path.size()) {
            size_t slash = path.find('/', start);
            if (slash == std::string_view::npos)
                slash = path.size();
            const std::string_view piece = path.substr(start, slash - start);
            if (!piece.empty() && (piece != "." || (first && !rooted)))
                parts.push_back(piece);
            first = false;
            start = slash + 1;
        }
        return parts;
    }

} // namespace

CommandResult saveFileStart(ChunkedSaveStore& store, const std::string& path)
{
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotWritable);
    const PathParts parts = splitPath(path);
    if (!parts.hasFileName || !isValidUtf8(parts.fileName))
        return CommandResult::fail("Ungültiger Dateiname");
    const std::optional<long long> nanos = clockNanos();
    if (!nanos)
        return CommandResult::fail("Systemzeit-Fehler: second time provided was later than self");
    removeOrphanedTemporaries(parts);
    const std::string temporary = temporarySibling(parts, *nanos);
    {
        // Owner-only from the start: the new content of a private file is never readable
        // by others while it is written. The target's bits come at finish.
        FileHandle created = openFile(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!created.isOpen())
            return failOs("Temporäre Datei konnte nicht erstellt werden: ");
    }
    std::optional<std::string> replaced;
    {
        std::lock_guard lock(store.mutex);
        auto [it, inserted] = store.saves.try_emplace(path, ChunkedSaveStore::Save { temporary });
        if (!inserted)
            replaced = std::exchange(it->second, ChunkedSaveStore::Save { temporary }).temporary;
    }
    // An unfinished earlier save of the same target is abandoned with its file.
    if (replaced)
        ::unlink(replaced->c_str());
    return CommandResult::ok();
}

CommandResult saveFileChunk(
    ChunkedSaveStore& store, const std::string& path, const std::string& content, std::optional<bool> crlf)
{
    auto step = nextStep(store, path);
    if (auto* refused = std::get_if<CommandResult>(&step))
        return std::move(*refused);
    const std::string& temporary = std::get<std::string>(step);
    // Appends to the file as it is: a temporary file that vanished is not made anew.
    FileHandle file = openFile(temporary, O_WRONLY | O_APPEND);
    if (!file.isOpen())
        return failOs("Fehler beim Öffnen: ");
    BufferedFileWriter writer(file.fd());
    if (crlf.value_or(false)) {
        CrlfWriter<BufferedFileWriter> converter(writer);
        converter.append(content.data(), content.size());
    } else {
        writer.append(content.data(), content.size());
    }
    if (writer.failed()) {
        markFailed(store, path, temporary);
        return failOs("Schreibfehler: ", writer.error());
    }
    if (!writer.flush()) {
        markFailed(store, path, temporary);
        return failOs("Flush-Fehler: ", writer.error());
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Start writing the new pages to storage now, while the next chunk is made: the sync
    // at the finish then waits for the last few only, not for the whole file at once.
    ::sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return CommandResult::ok();
}

CommandResult saveFileCopyRange(
    ChunkedSaveStore& store, const std::string& path, const std::string& source, uint64_t offset, uint64_t length)
{
    auto step = nextStep(store, path);
    if (auto* refused = std::get_if<CommandResult>(&step))
        return std::move(*refused);
    const std::string& temporary = std::get<std::string>(step);
    FileHandle from = openFile(source, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!from.isOpen() || fstat(from.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return failOs("Quelle konnte nicht gelesen werden: ");
    if (offset > static_cast<uint64_t>(st.st_size) || length > static_cast<uint64_t>(st.st_size) - offset)
        return CommandResult::fail("Die Quelldatei ist kürzer als beim Laden");
    // Not O_APPEND: an in-kernel copy refuses such a target; the end is sought instead.
    FileHandle file = openFile(temporary, O_WRONLY);
    if (!file.isOpen() || ::lseek(file.fd(), 0, SEEK_END) < 0)
        return failOs("Fehler beim Öffnen: ");
    auto in = static_cast<off_t>(offset);
    uint64_t left = length;
    bool kernel = true;
    std::vector<char> buffer;
    while (left) {
        if (kernel) {
            const ssize_t n = ::copy_file_range(from.fd(), &in, file.fd(), nullptr, static_cast<size_t>(left), 0);
            if (n > 0) {
                left -= static_cast<uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                kernel = false; // another file system, or no such copy here: through a buffer
                continue;
            }
            if (n == 0) {
                markFailed(store, path, temporary);
                return CommandResult::fail("Die Quelldatei ist kürzer als beim Laden");
            }
            markFailed(store, path, temporary);
            return failOs("Schreibfehler: ");
        }
        buffer.resize(size_t(1) << 20);
        const ssize_t got = ::pread(from.fd(), buffer.data(), std::min<uint64_t>(left, buffer.size()), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            markFailed(store, path, temporary);
            return got == 0 ? CommandResult::fail("Die Quelldatei ist kürzer als beim Laden")
                            : failOs("Quelle konnte nicht gelesen werden: ");
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t w = ::write(file.fd(), buffer.data() + done, static_cast<size_t>(got - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                markFailed(store, path, temporary);
                return failOs("Schreibfehler: ");
            }
            done += w;
        }
        in += got;
        left -= static_cast<uint64_t>(got);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return CommandResult::ok();
}

CommandResult saveFileFinish(ChunkedSaveStore& store, const std::string& path)
{
    auto step = nextStep(store, path);
    if (auto* refused = std::get_if<CommandResult>(&step))
        return std::move(*refused);
    const std::string& temporary = std::get<std::string>(step);
    {
        FileHandle file = openFile(temporary, O_WRONLY);
        if (!file.isOpen() || !adoptPermissions(file.fd(), path) || !syncToStorage(file.fd()))
            return failOs("Temporäre Datei konnte nicht synchronisiert werden: ");
    }
    // (A path with a NUL byte never gets here: its temporary file could not be created.)
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return failOs("Temporäre Datei konnte nicht übernommen werden: ");
    if (!syncDirectory(splitPath(path).directory))
        return failOs("Verzeichnis konnte nicht synchronisiert werden: ");
    {
        std::lock_guard lock(store.mutex);
        // A save of the same target started meanwhile keeps its own entry.
        auto it = store.saves.find(path);
        if (it != store.saves.end() && it->second.temporary == temporary)
            store.saves.erase(it);
    }
    return CommandResult::ok();
}

CommandResult saveFileCancel(ChunkedSaveStore& store, const std::string& path)
{
    std::optional<std::string> temporary;
    {
        std::lock_guard lock(store.mutex);
        auto it = store.saves.find(path);
        if (it != store.saves.end()) {
            temporary = std::move(it->second.temporary);
            store.saves.erase(it);
        }
    }
    if (temporary && ::unlink(temporary->c_str()) != 0)
        return failOs("Temporäre Datei konnte nicht entfernt werden: ");
    return CommandResult::ok();
}

CommandResult writeFileFast(const std::string& path, const std::string& content)
{
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotWritable);
    FileHandle file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file.isOpen() || !writeAll(file.fd(), content.data(), content.size()))
        return failOs("Fehler beim Schreiben: ");
    return CommandResult::ok();
}

CommandResult copyFile(const std::string& source, const std::string& dest)
{
    if (!isSupportedFile(source))
        return CommandResult::fail(kNotReadable);
    if (!isSupportedFile(dest))
        return CommandResult::fail(kNotWritable);
    if (source == dest)
        return CommandResult::ok();
    struct stat from, to;
    if (statPath(source, from) && statPath(dest, to) && sameFile(from, to))
        return CommandResult::ok();

    // The copy goes to a hidden sibling of dest that replaces it only when complete and on
    // stable storage, so that a failed copy (a full disk) leaves dest as it was.
    const char* const prefix = "Fehler beim Kopieren: ";
    FileHandle input = openFile(source, O_RDONLY);
    if (!input.isOpen() || ::fstat(input.fd(), &from) != 0)
        return failOs(prefix);
    const PathParts parts = splitPath(dest);
    if (!parts.hasFileName)
        return failOs(prefix, EISDIR);
    const std::string temporary = temporarySibling(parts, clockNanos().value_or(0));
    FileHandle output = openFile(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!output.isOpen())
        return failOs(prefix);
    auto abandon = [&](int err) {
        output.reset();
        ::unlink(temporary.c_str());
        return failOs(prefix, err);
    };
    if (!copyContent(input.fd(), output.fd()))
        return abandon(errno);
    // As a copy does, dest gets the source's permission bits.
    if (::fchmod(output.fd(), from.st_mode & 0777) != 0 || !syncToStorage(output.fd()))
        return abandon(errno);
    output.reset();
    if (::rename(temporary.c_str(), dest.c_str()) != 0)
        return abandon(errno);
    if (!syncDirectory(parts.directory))
        return failOs(prefix);
    return CommandResult::ok();
}

CommandResult validateExportPath(const std::string& path, const std::vector<std::string>& sources)
{
    if (!isSupportedFile(path))
        return CommandResult::fail("Nur JSON/TXT-Dateien können exportiert werden");
    const auto target = components(path);
    struct stat targetStat;
    const bool targetExists = statPath(path, targetStat);
    for (const std::string& source : sources) {
        if (components(source) == target)
            return CommandResult::fail(kSameFile);
        // A missing path or source cannot be the same file; hard and symbolic links to a
        // source are caught by the file's identity.
        struct stat sourceStat;
        if (targetExists && statPath(source, sourceStat) && sameFile(targetStat, sourceStat))
            return CommandResult::fail(kSameFile);
    }
    return CommandResult::ok();
}

} // namespace voxtrel::host::files
