// get_file_size, read_file_fast, read_file_raw, read_file_chunk, get_file_stats.

#include "host/files/fastcompactor.h"
#include "host/files/filecommands.h"

#include "host/oserror.h"
#include "host/supportedfile.h"

#include "common/filehandle.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace voxtrel::files;

namespace voxtrel::host::files {

namespace {

    constexpr uint64_t kChunkLimit = 64ull * 1024 * 1024;
    constexpr uint64_t kCountLimit = 50ull * 1024 * 1024;
    constexpr size_t kReadStep = 8 * 1024 * 1024;
    const char* const kNotUtf8 = "stream did not contain valid UTF-8";

    // Maps the pages of a large new buffer in one step instead of one fault per page as
    // the read first writes them; where the system cannot, the faults happen as before.
    void prefault(QByteArray& bytes)
    {
#if defined(MADV_POPULATE_WRITE)
        constexpr size_t kPage = 4096;
        if (bytes.size() < static_cast<qsizetype>(16 * kPage))
            return;
        const auto begin = (reinterpret_cast<uintptr_t>(bytes.data()) + kPage - 1) & ~(kPage - 1);
        const auto end = (reinterpret_cast<uintptr_t>(bytes.data()) + static_cast<size_t>(bytes.size())) & ~(kPage - 1);
        if (end > begin)
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
        (void)bytes;
#endif
    }

    // Fills `out` (a std::string or a QByteArray) with the rest of the file, starting from
    // a capacity of `sizeHint` bytes, so that a file whose size is known is read in place
    // with no copy. Reads at most kReadStep bytes per call.
    template <class Buffer> bool readIntoBuffer(int fd, size_t sizeHint, Buffer& out)
    {
        out.resize(static_cast<decltype(out.size())>(sizeHint));
        size_t filled = 0;
        for (;;) {
            if (filled == static_cast<size_t>(out.size())) {
                // The announced size is reached: probe for more before growing, since
                // the file may have grown since its size was taken.
                char probe[16384];
                ssize_t n = readFull(fd, probe, sizeof probe);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                out.resize(static_cast<decltype(out.size())>(std::max(filled * 2, filled + kReadStep)));
                std::memcpy(out.data() + filled, probe, static_cast<size_t>(n));
                filled += static_cast<size_t>(n);
                continue;
            }
            const size_t step = std::min(static_cast<size_t>(out.size()) - filled, kReadStep);
            ssize_t n = readFull(fd, out.data() + filled, step);
            if (n < 0)
                return false;
            filled += static_cast<size_t>(n);
            if (static_cast<size_t>(n) < step)
                break;
        }
        out.resize(static_cast<decltype(out.size())>(filled));
        return true;
    }

} // namespace

bool readToEnd(int fd, size_t sizeHint, std::string& out) { return readIntoBuffer(fd, sizeHint, out); }

bool readToEnd(int fd, size_t sizeHint, QByteArray& out)
{
    // Uninitialised: the read fills it, so the memory is written once.
    out = QByteArray(static_cast<qsizetype>(sizeHint), Qt::Uninitialized);
    prefault(out);
    return readIntoBuffer(fd, sizeHint, out);
}

uint64_t countJsonValue(const Json& root)
{
    uint64_t count = 0;
    std::vector<const Json*> stack { &root };
    while (!stack.empty()) {
        const Json* value = stack.back();
        stack.pop_back();
        ++count;
        if (value->isArray()) {
            for (const Json& element : value->toArray())
                stack.push_back(&element);
        } else if (value->isObject()) {
            for (const JsonMember& member : value->toObject())
                stack.push_back(&member.second);
        }
    }
    return count;
}

CommandResult getFileSize(const std::string& path)
{
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotReadable);
    struct stat st;
    if (!statPath(path, st))
        return failOs("Fehler Metadaten: ");
    return CommandResult::ok(Reply::json(Json(static_cast<uint64_t>(st.st_size))));
}

CommandResult readFileFast(const std::string& path)
{
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotReadable);
    struct stat st;
    if (!statPath(path, st))
        return failOs("Fehler beim Lesen der Metadaten: ");
    FileHandle file = openFile(path, O_RDONLY);
    if (!file.isOpen())
        return failOs("Fehler beim Öffnen: ");
    std::string text;
    if (!readToEnd(file.fd(), static_cast<size_t>(st.st_size), text))
        return failOs("Fehler beim Lesen: ");
    if (!isValidUtf8(text))
        return CommandResult::fail(std::string("Fehler beim Lesen: ") + kNotUtf8);
    return CommandResult::ok(Reply::json(Json(std::move(text))));
}

CommandResult readFileRaw(const std::string& path)
{
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotReadable);
    // No metadata step: a missing file is a read failure here.
    FileHandle file = openFile(path, O_RDONLY);
    struct stat st;
    if (!file.isOpen() || ::fstat(file.fd(), &st) != 0)
        return failOs("Fehler beim Lesen: ");
    QByteArray bytes;
    if (!readToEnd(file.fd(), static_cast<size_t>(std::max<off_t>(st.st_size, 0)), bytes))
        return failOs("Fehler beim Lesen: ");
    return CommandResult::ok(Reply::bytes(std::move(bytes)));
}

CommandResult readFileChunk(const std::string& path, uint64_t offset, uint64_t length)
{
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotReadable);
    if (length > kChunkLimit)
        return CommandResult::fail("Ein Lese-Chunk darf höchstens 64 MB groß sein");
    struct stat st;
    if (!statPath(path, st))
        return failOs("Fehler beim Lesen der Metadaten: ");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (offset > size)
        return CommandResult::fail("Der Lese-Offset liegt hinter dem Dateiende");
    FileHandle file = openFile(path, O_RDONLY);
    if (!file.isOpen())
        return failOs("Fehler beim Öffnen: ");
    const uint64_t count = std::min(length, size - offset);
    if (::lseek(file.fd(), static_cast<off_t>(offset), SEEK_SET) < 0)
        return failOs("Fehler beim Seek: ");
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    prefault(bytes);
    ssize_t n = readFull(file.fd(), bytes.data(), static_cast<size_t>(count));
    if (n < 0)
        return failOs("Fehler beim Lesen: ");
    // Shorter when the file shrank after its size was taken.
    if (static_cast<uint64_t>(n) < count)
        bytes.resize(n);
    return CommandResult::ok(Reply::bytes(std::move(bytes)));
}

CommandResult getFileStats(const std::string& path)
{
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotReadable);
    struct stat st;
    if (!statPath(path, st))
        return failOs("Fehler Metadaten: ");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    auto stats = [size](uint64_t nodes) {
        return CommandResult::ok(Reply::json(Json(JsonObject {
            { "size_bytes", Json(size) },
            { "node_count", Json(nodes) },
        })));
    };
    if (size > kCountLimit)
        return stats(0);
    FileHandle file = openFile(path, O_RDONLY);
    if (!file.isOpen())
        return failOs("Fehler beim Lesen: ");
    std::string text;
    if (!readToEnd(file.fd(), static_cast<size_t>(size), text))
        return failOs("Fehler beim Lesen: ");
    file.reset();
    if (!isValidUtf8(text))
        return CommandResult::fail(std::string("Fehler beim Lesen: ") + kNotUtf8);
    // Counting through the compactor needs a fraction of the memory of a value tree; it
    // gives up on anything unusual (an error, a repeated member name), and the reader
    // then settles the count or the error text.
    if (auto nodes = countJsonValuesFast(text))
        return stats(*nodes);
    JsonParseResult parsed = parseJson(text);
    if (!parsed.value)
        return CommandResult::fail("JSON-Parse-Fehler: " + parsed.error);
    text = std::string();
    return stats(countJsonValue(*parsed.value));
}

} // namespace voxtrel::host::files
