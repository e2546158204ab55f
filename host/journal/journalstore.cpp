#include "host/journal/journalstore.h"

#include "host/api/json.h"
#include "host/appfolders.h"
#include "host/oserror.h"
#include "host/supportedfile.h"

#include "common/filehandle.h"
#include "common/fileplatform.h"
#include "common/journalframe.h"
#include "common/utf8.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace voxtrel::host::journal {

using namespace voxtrel::files;
using voxtrel::journal::continueLineChecksum;
using voxtrel::journal::framedLine;
using voxtrel::journal::FramedLines;
using voxtrel::journal::isFramedLine;
using voxtrel::journal::kJournalFormatKey;
using voxtrel::journal::kJournalVersion;
using voxtrel::journal::kLineChecksumStart;
using voxtrel::journal::kMaxJournalSeq;
using voxtrel::journal::kSourceCtime;
using voxtrel::journal::kSourceHash;
using voxtrel::journal::kSourceKey;
using voxtrel::journal::kSourceMtime;
using voxtrel::journal::kSourcePath;
using voxtrel::journal::kSourceSize;
using voxtrel::journal::leadingSeq;
using voxtrel::journal::readFramedLines;

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr uint64_t kEdgeBytes = uint64_t(1) << 20;
    // Sources up to this size are hashed whole; beyond it, their first and last MiB.
    constexpr uint64_t kWholeHashBytes = uint64_t(64) << 20;
    // What a pass over a journal holds of it at a time.
    constexpr size_t kScanBuffer = size_t(64) << 10;
    // A header names one path; anything near this size is not one of ours.
    constexpr size_t kMaxHeaderBytes = size_t(1) << 20;
    // The most journal_read returns in one reply, unless one line is longer.
    constexpr uint64_t kMaxReadBytes = uint64_t(64) << 20;
    // How long the writer rests after writing before it writes again.
    constexpr auto kWriteRest = std::chrono::milliseconds(2);

    const char* const kNoJournal = "Kein Journal für diese Datei geöffnet";
    const char* const kNoJournalFile = "Kein Journal für diese Datei vorhanden";
    const char* const kForeignToken = "Journal gehört einer anderen Sitzung";
    const char* const kJournalInUse = "Das Journal ist in einer Sitzung geöffnet";
    const char* const kBadLine = "Ungültige Journalzeile";
    const char* const kOutOfOrder = "Journalzeile außer der Reihe";
    const char* const kSeqTooLarge = "Eintragsnummer zu groß";
    const char* const kBadText = "Ungültiger Journaltext: ";
    const char* const kBadExpect = "Ungültige Angabe der Quelldatei";
    const char* const kBadOffset = "Die Stelle liegt nicht am Anfang einer Journalzeile";
    const char* const kJournalChanged = "Das Journal wurde seit dem Lesen geändert";
    const char* const kSourceChanged = "Die Datei wurde seit dem Journal geändert";
    const char* const kNotAFile = "Keine reguläre Datei";
    const char* const kReadFailed = "Fehler beim Lesen: ";
    const char* const kCreateFailed = "Journal konnte nicht angelegt werden: ";
    const char* const kUnreadableKept = "Das vorhandene Journal kann nicht gelesen werden und bleibt erhalten: ";
    const char* const kWriteFailed = "Journal konnte nicht geschrieben werden: ";
    const char* const kRemoveFailed = "Journal konnte nicht gelöscht werden: ";
    const char* const kSetAsideFailed = "Journal konnte nicht beiseitegelegt werden: ";
    const char* const kForeignFolder = "Der Journalordner gehört nicht diesem Benutzer oder ist kein Ordner";

    // Tokens are unique in the process, across stores: a token never names two openings.
    std::atomic<uint64_t> g_nextToken { 1 };

    std::string hex(const unsigned char* data, size_t size)
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(size * 2);
        for (size_t i = 0; i < size; ++i) {
            out += digits[data[i] >> 4];
            out += digits[data[i] & 15];
        }
        return out;
    }

    int64_t nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

    int64_t mtimeNanos(const struct stat& st)
    {
#if defined(__APPLE__)
        return nanos(st.st_mtimespec);
#else
        return nanos(st.st_mtim);
#endif
    }

    int64_t ctimeNanos(const struct stat& st)
    {
#if defined(__APPLE__)
        return nanos(st.st_ctimespec);
#else
        return nanos(st.st_ctim);
#endif
    }

    // pread(2) until `size` bytes arrived or the file ended: the count read, or -1.
    ssize_t readAt(int fd, char* data, size_t size, uint64_t offset)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    void addMembers(JsonObject& out, const SourceIdentity& id)
    {
        out.emplace_back(std::string(kSourcePath), Json(id.path));
        out.emplace_back(std::string(kSourceSize), Json(id.size));
        out.emplace_back(std::string(kSourceMtime), Json(id.mtimeNs));
        if (id.ctimeNs)
            out.emplace_back(std::string(kSourceCtime), Json(*id.ctimeNs));
        out.emplace_back(std::string(kSourceHash), Json(id.hash));
    }

    Json identityJson(const SourceIdentity& id)
    {
        JsonObject members;
        addMembers(members, id);
        return Json(std::move(members));
    }

    std::optional<uint64_t> unsignedOf(const Json* v)
    {
        if (v && v->type() == Json::Type::UInt)
            return v->toUInt();
        if (v && v->type() == Json::Type::Int && v->toInt() >= 0)
            return static_cast<uint64_t>(v->toInt());
        return std::nullopt;
    }

    std::optional<int64_t> signedOf(const Json* v)
    {
        if (v && v->type() == Json::Type::Int)
            return v->toInt();
        if (v && v->type() == Json::Type::UInt && v->toUInt() <= uint64_t(INT64_MAX))
            return static_cast<int64_t>(v->toUInt());
        return std::nullopt;
    }

    // A source object ({path, size, mtime_ns[, ctime_ns], hash}), from a header or a
    // caller's copy of one; the change time is missing from headers written before it was
    // recorded.
    std::optional<SourceIdentity> sourceFrom(const Json& source)
    {
        const Json* path = source.find(kSourcePath);
        const Json* hash = source.find(kSourceHash);
        const auto size = unsignedOf(source.find(kSourceSize));
        const auto mtime = signedOf(source.find(kSourceMtime));
        if (!path || !path->isString() || !hash || !hash->isString() || !size || !mtime)
            return std::nullopt;
        SourceIdentity id { path->toString(), *size, *mtime, std::nullopt, hash->toString() };
        if (const Json* ctime = source.find(kSourceCtime); ctime && !(id.ctimeNs = signedOf(ctime)))
            return std::nullopt;
        return id;
    }

    // The source a journal's header names, when the header is one of this format.
    std::optional<SourceIdentity> sourceOfHeader(const Json& header)
    {
        const auto version = unsignedOf(header.find(kJournalFormatKey));
        const Json* source = header.find(kSourceKey);
        if (version != uint64_t(kJournalVersion) || !source)
            return std::nullopt;
        return sourceFrom(*source);
    }

    std::optional<SourceIdentity> headerSource(std::string_view json)
    {
        auto parsed = parseJson(json);
        return parsed.value ? sourceOfHeader(*parsed.value) : std::nullopt;
    }

    // Makes `folder` (and missing parents) and checks that it is ours alone: a real folder
    // of this user with mode 0700 (a wider one is narrowed). An empty string when it is.
    std::string ensurePrivateFolder(const std::string& folder)
    {
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return kCreateFailed + osErrorText();
            const size_t slash = folder.find_last_of('/');
            if (slash != std::string::npos && slash > 0) {
                const std::string parent = folder.substr(0, slash);
                struct stat pst;
                if (::stat(parent.c_str(), &pst) != 0) {
                    if (auto error = ensurePrivateFolder(parent); !error.empty())
                        return error;
                }
            }
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                return kCreateFailed + osErrorText();
            if (::lstat(folder.c_str(), &st) != 0)
                return kCreateFailed + osErrorText();
        }
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return kForeignFolder;
        if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
            return kCreateFailed + osErrorText();
        return {};
    }

    // "20260102T030405.123456789Z": when a journal was set aside.
    std::string utcStamp()
    {
        timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm {};
        ::gmtime_r(&ts.tv_sec, &tm);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%09ldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(ts.tv_nsec));
        return buf;
    }

    // A new file beside `file` that is to replace it: unique to this process and moment.
    std::string temporaryFor(const std::string& file)
    {
        timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return file + "." + std::to_string(::getpid()) + "." + std::to_string(nanos(ts)) + ".tmp";
    }

    // The process that made a temporary journal ("<32 hex>.journal.<pid>.<nanoseconds>.tmp").
    std::optional<pid_t> temporaryOwner(std::string_view name)
    {
        constexpr size_t kStem = 32 + 8 + 1;
        if (name.size() <= kStem + 4 || !name.ends_with(".tmp") || name.substr(32, 9) != ".journal.")
            return std::nullopt;
        const std::string_view rest = name.substr(kStem);
        const size_t dot = rest.find('.');
        long long pid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
        if (dot == std::string_view::npos || ec != std::errc() || end != rest.data() + dot || pid <= 0)
            return std::nullopt;
        return static_cast<pid_t>(pid);
    }

    // Checks a journal's lines as they are read, piece by piece, the way readFramedLines
    // checks a whole text, and each complete line's UTF-8 as well. It keeps the header's
    // JSON and the first bytes of the current line, never a whole entry: a journal of any
    // size, with lines of any length, is checked in the same memory.
    class LineChecker {
    public:
        // `header`: the first line is the header (reading from a journal's start).
        // `lastSeq`: entries must be numbered above it (reading on after a known entry).
        // `maxLines`: stop after that many complete lines.
        LineChecker(bool header, std::optional<uint64_t> lastSeq, uint64_t maxLines = UINT64_MAX)
            : m_headerFirst(header)
            , m_lastSeq(lastSeq)
            , m_maxLines(maxLines)
        {
        }

        // Takes the next bytes, up to where it stops: at damage, or after maxLines lines.
        void feed(std::string_view bytes)
        {
            while (!bytes.empty() && !stopped()) {
                const void* found = std::memchr(bytes.data(), '\n', bytes.size());
                const size_t piece
                    = found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
                takeLineBytes(bytes.substr(0, piece));
                bytes.remove_prefix(piece);
                if (found) {
                    bytes.remove_prefix(1);
                    endLine();
                }
            }
        }
        // The input ended: a journal read from its start has at least its header line.
        void finish()
        {
            if (m_headerFirst && m_lines == 0 && !m_damage)
                m_damage = "Keine Journal-Kopfzeile";
        }
        bool stopped() const { return m_damage.has_value() || m_lines >= m_maxLines; }

        // Why the lines are no journal's ("Zeile 3: Prüfsumme falsch"), if they are not.
        const std::optional<std::string>& damage() const { return m_damage; }
        const std::string& header() const { return m_header; }
        uint64_t lines() const { return m_lines; }
        uint64_t entries() const { return m_lines - (m_headerFirst && m_lines > 0 ? 1 : 0); }
        std::optional<uint64_t> lastSeq() const { return m_lastSeq; }
        // The bytes fed up to and including the last complete line's feed.
        uint64_t completeBytes() const { return m_complete; }
        // Whether bytes of a line without its feed followed them.
        bool torn() const { return m_linePos > 0; }

    private:
        static constexpr size_t kDigits = 16;
        static constexpr size_t kPrefix = kDigits + 1;
        // Enough of an entry to read its leading {"seq":<at most 16 digits>, .
        static constexpr size_t kHeadBytes = 32;

        bool inHeader() const { return m_headerFirst && m_lines == 0; }

        void takeLineBytes(std::string_view part)
        {
            m_fed += part.size();
            while (m_linePos < kPrefix && !part.empty()) {
                const char c = part.front();
                if (m_linePos < kDigits) {
                    const bool digit = c >= '0' && c <= '9';
                    const bool letter = c >= 'a' && c <= 'f';
                    m_prefixOk = m_prefixOk && (digit || letter);
                    m_sumRead = (m_sumRead << 4) | uint64_t(digit ? c - '0' : c - 'a' + 10);
                } else {
                    m_prefixOk = m_prefixOk && c == ' ';
                }
                ++m_linePos;
                part.remove_prefix(1);
            }
            if (part.empty())
                return;
            m_linePos += part.size();
            m_sum = continueLineChecksum(m_sum, part);
            if (inHeader()) {
                if (m_header.size() + part.size() <= kMaxHeaderBytes)
                    m_header.append(part);
                else
                    m_headerTooLong = true;
            } else if (m_head.size() < kHeadBytes) {
                m_head.append(part.substr(0, kHeadBytes - m_head.size()));
            }
            if (m_utf8Ok)
                checkUtf8(part);
        }

        void checkUtf8(std::string_view part)
        {
            for (const char ch : part) {
                const auto c = static_cast<unsigned char>(ch);
                if (m_utf8Need == 0) {
                    if (c < 0x80)
                        continue;
                    const auto lead = utf8Lead(c);
                    if (!lead) {
                        m_utf8Ok = false;
                        return;
                    }
                    m_utf8Need = lead->length - 1;
                    m_utf8Low = lead->low;
                    m_utf8High = lead->high;
                } else {
                    if (c < m_utf8Low || c > m_utf8High) {
                        m_utf8Ok = false;
                        return;
                    }
                    --m_utf8Need;
                    m_utf8Low = 0x80;
                    m_utf8High = 0xBF;
                }
            }
        }

        void endLine()
        {
            const uint64_t number = m_lines + 1;
            auto fail = [&](const char* why) { m_damage = "Zeile " + std::to_string(number) + ": " + why; };
            static const std::string headerStart = "{\"" + std::string(kJournalFormatKey) + "\":";
            if (m_linePos < kPrefix + 2 || !m_prefixOk || m_sumRead != m_sum) {
                fail("Prüfsumme falsch");
            } else if (!m_utf8Ok || m_utf8Need != 0) {
                fail("ungültiges UTF-8");
            } else if (inHeader()) {
                if (m_headerTooLong || !m_header.starts_with(headerStart))
                    fail("Keine Journal-Kopfzeile");
            } else {
                const auto seq = leadingSeq(m_head);
                if (!seq)
                    fail("Eintrag ohne Nummer");
                else if (m_lastSeq && *seq <= *m_lastSeq)
                    fail("Eintragsnummer nicht aufsteigend");
                else if (*seq > kMaxJournalSeq)
                    fail("Eintragsnummer zu groß");
                else
                    m_lastSeq = seq;
            }
            if (m_damage)
                return;
            ++m_lines;
            ++m_fed; // the feed
            m_complete = m_fed;
            m_linePos = 0;
            m_prefixOk = true;
            m_sumRead = 0;
            m_sum = kLineChecksumStart;
            m_head.clear();
            m_utf8Ok = true;
            m_utf8Need = 0;
        }

        const bool m_headerFirst;
        std::optional<uint64_t> m_lastSeq;
        const uint64_t m_maxLines;
        std::optional<std::string> m_damage;
        std::string m_header;
        bool m_headerTooLong = false;
        uint64_t m_lines = 0;
        uint64_t m_fed = 0;
        uint64_t m_complete = 0;
        // The current line.
        uint64_t m_linePos = 0;
        bool m_prefixOk = true;
        uint64_t m_sumRead = 0;
        uint64_t m_sum = kLineChecksumStart;
        std::string m_head;
        bool m_utf8Ok = true;
        unsigned m_utf8Need = 0;
        unsigned char m_utf8Low = 0x80;
        unsigned char m_utf8High = 0xBF;
    };

    // Feeds `checker` a file's bytes from `from` up to `to` or the file's end, stopping
    // early when the checker stops; `sink`, when given, sees each piece read. False with
    // errno set when a read fails, or the sink does (`sinkFailed` then).
    bool scanFile(int fd, uint64_t from, uint64_t to, LineChecker& checker,
        const std::function<bool(std::string_view)>& sink = {}, bool* sinkFailed = nullptr)
    {
        std::vector<char> buffer(kScanBuffer);
        for (uint64_t at = from; at < to && !checker.stopped();) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            const std::string_view piece(buffer.data(), static_cast<size_t>(n));
            checker.feed(piece);
            if (sink && !sink(piece)) {
                if (sinkFailed)
                    *sinkFailed = true;
                return false;
            }
            at += static_cast<uint64_t>(n);
        }
        return true;
    }

    // Whether a line feed lies in the file between `from` and its end: 1 yes, 0 no, -1 a
    // read failed (errno set). Reads with a fixed-size buffer.
    int feedAfter(int fd, uint64_t from)
    {
        std::vector<char> buffer(kScanBuffer);
        for (uint64_t at = from;;) {
            const ssize_t n = readAt(fd, buffer.data(), buffer.size(), at);
            if (n < 0)
                return -1;
            if (std::memchr(buffer.data(), '\n', static_cast<size_t>(n)))
                return 1;
            if (static_cast<size_t>(n) < buffer.size())
                return 0;
            at += static_cast<uint64_t>(n);
        }
    }

    // Where the line that ends at `end` (just after its feed) starts: after the feed before
    // it, which lies at or after `floor`. Nothing with errno set when a read fails.
    std::optional<uint64_t> lineStartBefore(int fd, uint64_t end, uint64_t floor)
    {
        std::vector<char> buffer(kScanBuffer);
        uint64_t stop = end - 1; // the line's own feed
        while (stop > floor) {
            const uint64_t start = std::max(floor, stop > buffer.size() ? stop - buffer.size() : 0);
            const size_t length = static_cast<size_t>(stop - start);
            const ssize_t n = readAt(fd, buffer.data(), length, start);
            if (n < 0)
                return std::nullopt;
            if (static_cast<size_t>(n) < length) {
                errno = EIO; // the file shrank under us
                return std::nullopt;
            }
            for (size_t i = length; i-- > 0;)
                if (buffer[i] == '\n')
                    return start + i + 1;
            stop = start;
        }
        return floor;
    }

} // namespace

std::string journalFolder()
{
    if (const char* dir = std::getenv("VOXTREL_JOURNAL_DIR"); dir && *dir)
        return dir;
    return appFolder("XDG_STATE_HOME", ".local/state") + "/journal";
}

std::string journalFileFor(const std::string& folder, const std::string& sourcePath)
{
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(sourcePath.data()),
        sourcePath.size(), nullptr, 0);
    return folder + "/" + hex(digest, sizeof digest) + ".journal";
}

std::optional<SourceIdentity> identifySource(const std::string& path, std::string& error)
{
    if (sodium_init() < 0) {
        error = kReadFailed + std::string("libsodium");
        return std::nullopt;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly forever; the type is
    // checked before anything is read.
    FileHandle fd = openFile(path, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!fd.isOpen() || ::fstat(fd.fd(), &st) != 0) {
        error = kReadFailed + osErrorText();
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotAFile;
        return std::nullopt;
    }
    SourceIdentity id { path, static_cast<uint64_t>(st.st_size), mtimeNanos(st), ctimeNanos(st), {} };
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    std::vector<char> buffer(static_cast<size_t>(std::min(id.size, kEdgeBytes)));
    // The whole file, or its first MiB and its last MiB.
    const bool whole = id.size <= kWholeHashBytes;
    const std::pair<uint64_t, uint64_t> ranges[]
        = { { 0, whole ? id.size : kEdgeBytes }, { whole ? id.size : id.size - kEdgeBytes, whole ? 0 : kEdgeBytes } };
    for (auto [offset, length] : ranges) {
        while (length > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
            const ssize_t n = readAt(fd.fd(), buffer.data(), want, offset);
            if (n < 0) {
                error = kReadFailed + osErrorText();
                return std::nullopt;
            }
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), size_t(n));
            if (static_cast<size_t>(n) < want)
                break; // the file shrank meanwhile: its identity is what was there
            offset += static_cast<uint64_t>(n);
            length -= static_cast<uint64_t>(n);
        }
    }
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash_final(&state, digest, sizeof digest);
    id.hash = hex(digest, sizeof digest);
    return id;
}

// One open journal. Its descriptor is written and flushed by the store's thread only, and
// replaced by a rewrite while that thread leaves the journal alone.
struct JournalStore::Journal {
    std::string file;
    SourceIdentity source; // what the header names
    uint64_t token = 0;
    FileHandle fd;
    uint64_t size = 0; // the file's bytes: everything handed to write(2) so far
    std::string queued; // lines appended and not yet handed to the writer
    uint64_t appended = 0; // lines appended so far
    uint64_t written = 0; // of those, handed to write(2)
    uint64_t synced = 0; // of those, on stable storage
    std::optional<Clock::time_point> unsyncedSince; // the oldest append not yet flushed
    uint64_t lastSeq = 0;
    bool flushAsked = false;
    bool closed = false; // removed or begun afresh: nothing more is written
    bool writing = false; // the store's thread holds lines of it that it is writing
    bool rewriting = false; // a rewrite owns the file; appends queue meanwhile
    std::string error; // a failed write or flush: the journal takes no more lines
};

// Lets one call at a time create, rename, cut or delete a source's journal: two of them
// interleaved could delete or cut a journal the other just made.
class JournalStore::PathLock {
public:
    PathLock(JournalStore& store, std::string path)
        : m_store(store)
        , m_path(std::move(path))
    {
        std::unique_lock lock(m_store.m_mutex);
        m_store.m_pathFreed.wait(lock, [&] { return !m_store.m_busyPaths.contains(m_path); });
        m_store.m_busyPaths.insert(m_path);
    }
    ~PathLock()
    {
        {
            std::lock_guard lock(m_store.m_mutex);
            m_store.m_busyPaths.erase(m_path);
        }
        m_store.m_pathFreed.notify_all();
    }
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

private:
    JournalStore& m_store;
    const std::string m_path;
};

JournalStore::JournalStore(std::chrono::milliseconds syncDelay, JournalIoHook hook)
    : m_syncDelay(syncDelay)
    , m_hook(std::move(hook))
{
}

JournalStore::~JournalStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

bool JournalStore::permitted(JournalIo op, std::string_view path, int fd, std::string_view target) const
{
    if (!m_hook)
        return true;
    if (const int refused = m_hook(JournalIoEvent { op, path, target, fd }); refused != 0) {
        errno = refused;
        return false;
    }
    return true;
}

namespace {

    // fsync of a folder, so that the names made, changed and deleted in it survive a crash.
    template <typename Permitted> bool syncFolder(const std::string& folder, Permitted permitted)
    {
        FileHandle dir = openFile(folder, O_RDONLY | O_DIRECTORY);
        return dir.isOpen() && permitted(JournalIo::FolderSync, folder, dir.fd()) && syncToStorage(dir.fd());
    }

} // namespace

std::optional<std::string> JournalStore::setAside(const std::string& file, std::string& error) const
{
    // Renames a journal that must not be applied out of the way; never deletes it.
    std::string target = file + ".bad-" + utcStamp();
    struct stat st;
    for (int n = 1; ::lstat(target.c_str(), &st) == 0; ++n)
        target = file + ".bad-" + utcStamp() + "-" + std::to_string(n);
    if (!permitted(JournalIo::Rename, file, -1, target) || ::rename(file.c_str(), target.c_str()) != 0) {
        error = kSetAsideFailed + osErrorText();
        return std::nullopt;
    }
    return target;
}

void JournalStore::ensureWriter()
{
    // Called with m_mutex held.
    if (!m_writer.joinable())
        m_writer = std::thread([this] { run(); });
}

void JournalStore::run()
{
    std::unique_lock lock(m_mutex);
    // After a round of writes the writer rests a moment before the next: lines appended
    // meanwhile are written together, and a burst of edits does not pay a wake-up each.
    // A flush asked for or the store's end cut the rest short.
    std::optional<Clock::time_point> restUntil;
    for (;;) {
        if (restUntil) {
            auto flushAsked = [&] {
                return std::any_of(m_open.begin(), m_open.end(),
                    [](const auto& j) { return j.second->flushAsked && !j.second->rewriting; });
            };
            m_wake.wait_until(lock, *restUntil, [&] { return m_stop || flushAsked(); });
            restUntil.reset();
        }
        // Everything queued is written now; a journal is flushed when its oldest unflushed
        // line has waited the sync delay, when a flush waits for it, or when the store ends.
        // A journal being rewritten is left alone: its lines wait for the new file.
        struct Work {
            std::shared_ptr<Journal> journal;
            std::string data;
            uint64_t upTo = 0; // `appended` covered by data
            bool sync = false;
        };
        std::vector<Work> work;
        const auto now = Clock::now();
        std::optional<Clock::time_point> nextDeadline;
        for (auto& [path, j] : m_open) {
            if (!j->error.empty() || j->rewriting)
                continue;
            Work w { j, std::move(j->queued), j->appended, false };
            j->queued.clear();
            const bool due = j->unsyncedSince && (m_stop || j->flushAsked || now - *j->unsyncedSince >= m_syncDelay);
            w.sync = due && j->synced < j->appended;
            if (j->unsyncedSince && !due)
                nextDeadline
                    = std::min(nextDeadline.value_or(Clock::time_point::max()), *j->unsyncedSince + m_syncDelay);
            if (!w.data.empty() || w.sync) {
                j->writing = true;
                work.push_back(std::move(w));
            }
        }
        if (work.empty()) {
            if (m_stop)
                return;
            m_writerWaiting = true;
            if (nextDeadline)
                m_wake.wait_until(lock, *nextDeadline);
            else
                m_wake.wait(lock);
            m_writerWaiting = false;
            continue;
        }
        lock.unlock();
        std::vector<std::string> errors(work.size());
        for (size_t i = 0; i < work.size(); ++i) {
            Work& w = work[i];
            const Journal& j = *w.journal;
            if (!w.data.empty()
                && !(permitted(JournalIo::Write, j.file, j.fd.fd())
                    && writeAll(j.fd.fd(), w.data.data(), w.data.size())))
                errors[i] = kWriteFailed + osErrorText();
            else if (w.sync && !(permitted(JournalIo::DataSync, j.file, j.fd.fd()) && syncDataToStorage(j.fd.fd())))
                errors[i] = kWriteFailed + osErrorText();
        }
        const auto finished = Clock::now();
        lock.lock();
        for (size_t i = 0; i < work.size(); ++i) {
            Journal& j = *work[i].journal;
            j.writing = false;
            if (!errors[i].empty()) {
                j.error = errors[i];
                continue;
            }
            j.written = work[i].upTo;
            j.size += work[i].data.size();
            if (work[i].sync) {
                j.synced = work[i].upTo;
                j.flushAsked = false;
                // Lines appended during the flush wait from now on at the latest.
                j.unsyncedSince = j.synced < j.appended ? std::optional(finished) : std::nullopt;
            }
        }
        m_done.notify_all();
        restUntil = finished + kWriteRest;
    }
}

CommandResult JournalStore::opened(const std::string& path, std::shared_ptr<Journal> journal)
{
    journal->token = g_nextToken.fetch_add(1);
    JsonObject reply;
    addMembers(reply, journal->source);
    reply.emplace_back("token", Json(journal->token));
    reply.emplace_back("bytes", Json(journal->size));
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(path); it != m_open.end())
            it->second->closed = true;
        m_open[path] = std::move(journal);
        ensureWriter();
    }
    m_done.notify_all(); // flush waiters of a journal replaced here stop waiting
    return CommandResult::ok(Reply::json(Json(std::move(reply))));
}

FileHandle JournalStore::openJournalFile(
    JournalIo op, const std::string& file, int flags, struct stat& st, std::string& error) const
{
    FileHandle fd;
    if (permitted(op, file))
        fd = openFile(file, flags | O_NONBLOCK | O_NOFOLLOW);
    if (!fd.isOpen()) {
        error = errno == ENOENT ? std::string(kNoJournalFile)
            : errno == ELOOP    ? std::string(kNotAFile)
                                : kReadFailed + osErrorText();
        return fd;
    }
    if (::fstat(fd.fd(), &st) != 0) {
        error = kReadFailed + osErrorText();
        return FileHandle();
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotAFile;
        return FileHandle();
    }
    return fd;
}

CommandResult JournalStore::begin(const std::string& path)
{
    PathLock guard(*this, path);
    std::string error;
    auto id = identifySource(path, error);
    if (!id)
        return CommandResult::fail(error);
    const std::string folder = journalFolder();
    if (auto failed = ensurePrivateFolder(folder); !failed.empty())
        return CommandResult::fail(failed);
    const std::string file = journalFileFor(folder, path);
    // A journal left on disk that cannot be read now may hold edits nobody has seen: it is
    // never replaced unread. (One this process has open is its own.)
    bool ours = false;
    {
        std::lock_guard lock(m_mutex);
        ours = m_open.count(path) > 0;
    }
    if (!ours) {
        FileHandle existing;
        if (permitted(JournalIo::OpenRead, file))
            existing = openFile(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (!existing.isOpen() && errno != ENOENT && errno != ELOOP)
            return CommandResult::fail(kUnreadableKept + osErrorText());
    }
    // The header goes into a new file of ours, which then replaces any earlier journal.
    const std::string temporary = temporaryFor(file);
    FileHandle fd;
    if (permitted(JournalIo::Create, temporary))
        fd = openFile(temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND, 0600);
    if (!fd.isOpen())
        return CommandResult::fail(kCreateFailed + osErrorText());
    JsonObject source;
    addMembers(source, *id);
    const Json header(JsonObject { { std::string(kJournalFormatKey), Json(kJournalVersion) },
        { std::string(kSourceKey), Json(std::move(source)) } });
    const std::string line = framedLine(toJsonText(header));
    auto allowed = [this](JournalIo op, std::string_view p, int f) { return permitted(op, p, f); };
    if (::fchmod(fd.fd(), 0600) != 0 || !permitted(JournalIo::Write, temporary, fd.fd())
        || !writeAll(fd.fd(), line.data(), line.size()) || !permitted(JournalIo::DataSync, temporary, fd.fd())
        || !syncDataToStorage(fd.fd()) || !permitted(JournalIo::Rename, temporary, -1, file)
        || ::rename(temporary.c_str(), file.c_str()) != 0 || !syncFolder(folder, allowed)) {
        const std::string reason = osErrorText();
        if (permitted(JournalIo::Unlink, temporary))
            ::unlink(temporary.c_str());
        return CommandResult::fail(kCreateFailed + reason);
    }
    auto journal = std::make_shared<Journal>();
    journal->file = file;
    journal->source = std::move(*id);
    journal->fd = std::move(fd);
    journal->size = line.size();
    return opened(path, std::move(journal));
}

CommandResult JournalStore::continueJournal(const std::string& path, const Json& expect, uint64_t bytes)
{
    const auto expected = sourceFrom(expect);
    if (!expected || expected->path != path)
        return CommandResult::fail(kBadExpect);
    PathLock guard(*this, path);
    {
        std::lock_guard lock(m_mutex);
        if (m_open.contains(path))
            return CommandResult::fail(kJournalInUse);
    }
    const std::string folder = journalFolder();
    if (auto failed = ensurePrivateFolder(folder); !failed.empty())
        return CommandResult::fail(failed);
    const std::string file = journalFileFor(folder, path);
    struct stat st;
    std::string error;
    FileHandle fd = openJournalFile(JournalIo::OpenWrite, file, O_RDWR | O_APPEND, st, error);
    if (!fd.isOpen())
        return CommandResult::fail(error);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < bytes)
        return CommandResult::fail(kJournalChanged);

    // The header names what the caller read, and `bytes` ends a line after it.
    LineChecker header(true, std::nullopt, 1);
    if (!scanFile(fd.fd(), 0, bytes, header))
        return CommandResult::fail(kReadFailed + osErrorText());
    header.finish();
    if (header.damage() || header.completeBytes() > bytes || headerSource(header.header()) != expected)
        return CommandResult::fail(kJournalChanged);
    // Only a torn line may follow `bytes`: a complete one is an entry the caller did not
    // read, which cutting would lose.
    if (const int more = feedAfter(fd.fd(), bytes); more != 0)
        return CommandResult::fail(more < 0 ? kReadFailed + osErrorText() : std::string(kJournalChanged));
    // The last complete line gives the number the next entry has to exceed.
    uint64_t lastSeq = 0;
    if (bytes > header.completeBytes()) {
        char feed = 0;
        if (readAt(fd.fd(), &feed, 1, bytes - 1) != 1)
            return CommandResult::fail(kReadFailed + osErrorText());
        if (feed != '\n')
            return CommandResult::fail(kJournalChanged);
        const auto start = lineStartBefore(fd.fd(), bytes, header.completeBytes());
        if (!start)
            return CommandResult::fail(kReadFailed + osErrorText());
        LineChecker last(false, std::nullopt, 1);
        if (!scanFile(fd.fd(), *start, bytes, last))
            return CommandResult::fail(kReadFailed + osErrorText());
        if (last.damage() || last.lines() != 1 || last.completeBytes() != bytes - *start)
            return CommandResult::fail(kJournalChanged);
        lastSeq = last.lastSeq().value_or(0);
    }

    error.clear();
    const auto now = identifySource(path, error);
    if (!now)
        return CommandResult::fail(error);
    if (*now != *expected)
        return CommandResult::fail(kSourceChanged);

    if (size > bytes
        && !(permitted(JournalIo::Truncate, file, fd.fd()) && ::ftruncate(fd.fd(), static_cast<off_t>(bytes)) == 0
            && permitted(JournalIo::DataSync, file, fd.fd()) && syncDataToStorage(fd.fd())))
        return CommandResult::fail(kWriteFailed + osErrorText());
    auto journal = std::make_shared<Journal>();
    journal->file = file;
    journal->source = *expected;
    journal->fd = std::move(fd);
    journal->size = bytes;
    journal->lastSeq = lastSeq;
    return opened(path, std::move(journal));
}

std::shared_ptr<JournalStore::Journal> JournalStore::owned(const std::string& path, uint64_t token, std::string& error)
{
    // Called with m_mutex held.
    auto it = m_open.find(path);
    if (it == m_open.end()) {
        error = kNoJournal;
        return nullptr;
    }
    if (it->second->token != token) {
        error = kForeignToken;
        return nullptr;
    }
    return it->second;
}

CommandResult JournalStore::append(const std::string& path, uint64_t token, const std::string& line)
{
    // A line the reader would take for damage must not make the journal unreadable: the
    // framing, and UTF-8 that the JSON reader of the interface accepts.
    const auto seq = isFramedLine(line) ? leadingSeq(std::string_view(line).substr(17)) : std::nullopt;
    if (!seq || !isValidUtf8(line))
        return CommandResult::fail(kBadLine);
    if (*seq > kMaxJournalSeq)
        return CommandResult::fail(kSeqTooLarge);
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        std::string error;
        const auto journal = owned(path, token, error);
        if (!journal)
            return CommandResult::fail(error);
        Journal& j = *journal;
        if (!j.error.empty())
            return CommandResult::fail(j.error);
        if (*seq <= j.lastSeq)
            return CommandResult::fail(kOutOfOrder);
        j.lastSeq = *seq;
        j.queued += line;
        ++j.appended;
        if (!j.unsyncedSince)
            j.unsyncedSince = Clock::now();
        // A writer at work takes this line with the next round; only a waiting one is woken,
        // which spares a burst of edits a wake-up each.
        wake = std::exchange(m_writerWaiting, false);
    }
    if (wake)
        m_wake.notify_all();
    return CommandResult::ok();
}

std::string JournalStore::waitFlushed(const std::shared_ptr<Journal>& journal)
{
    std::unique_lock lock(m_mutex);
    const uint64_t target = journal->appended;
    if (journal->synced < target)
        journal->flushAsked = true;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return journal->synced >= target || !journal->error.empty() || journal->closed; });
    return journal->error;
}

CommandResult JournalStore::flush(const std::string& path, uint64_t token)
{
    std::shared_ptr<Journal> journal;
    {
        std::lock_guard lock(m_mutex);
        std::string error;
        journal = owned(path, token, error);
        if (!journal)
            return CommandResult::fail(error);
    }
    if (auto error = waitFlushed(journal); !error.empty())
        return CommandResult::fail(error);
    return CommandResult::ok();
}

CommandResult JournalStore::rewrite(const std::string& path, uint64_t token, const std::string& text, uint64_t bytes)
{
    FramedLines lines;
    if (auto bad = readFramedLines(text, lines))
        return CommandResult::fail(kBadText + std::string("Zeile ") + std::to_string(bad->line) + ": " + bad->message);
    if (lines.torn || !isValidUtf8(text))
        return CommandResult::fail(
            kBadText + std::string(lines.torn ? "letzte Zeile ohne Zeilenende" : "ungültiges UTF-8"));
    const auto named = headerSource(lines.json.front());
    const auto textLast = lines.json.size() > 1 ? leadingSeq(lines.json.back()) : std::nullopt;

    PathLock guard(*this, path);
    std::shared_ptr<Journal> journal;
    std::string pending; // lines appended before the rewrite that the writer had not taken
    uint64_t end = 0; // the old file's size, which stays so while the rewrite runs
    uint64_t upTo = 0; // `appended` that the new file holds
    {
        std::unique_lock lock(m_mutex);
        std::string error;
        journal = owned(path, token, error);
        if (!journal)
            return CommandResult::fail(error);
        if (!journal->error.empty())
            return CommandResult::fail(journal->error);
        if (named != journal->source)
            return CommandResult::fail(kBadText + std::string("die Kopfzeile nennt eine andere Datei"));
        if (textLast && *textLast > journal->lastSeq)
            return CommandResult::fail(kOutOfOrder);
        // From here the writer leaves the journal alone; the round it is writing ends first.
        journal->rewriting = true;
        m_done.wait(lock, [&] { return !journal->writing; });
        pending = std::exchange(journal->queued, {});
        end = journal->size;
        upTo = journal->appended;
    }
    Journal& j = *journal;
    // Until the rename, a failure leaves the old file as it was and gives the lines taken
    // back to the writer, ahead of those appended meanwhile.
    auto giveBack = [&] {
        {
            std::lock_guard lock(m_mutex);
            j.queued.insert(0, pending);
            j.rewriting = false;
        }
        m_wake.notify_all();
    };
    auto fail = [&](std::string error) {
        giveBack();
        return CommandResult::fail(std::move(error));
    };

    // What follows `bytes`: the old file's lines after it, then the lines taken.
    const uint64_t total = end + pending.size();
    if (bytes == 0 || bytes > total)
        return fail(kBadText + std::string("die ersetzte Länge liegt nicht im Journal"));
    char before = 0;
    if (bytes > end)
        before = pending[static_cast<size_t>(bytes - end - 1)];
    else if (readAt(j.fd.fd(), &before, 1, bytes - 1) != 1)
        return fail(kReadFailed + osErrorText());
    if (before != '\n')
        return fail(kBadText + std::string("die ersetzte Länge endet nicht mit einer Zeile"));

    const std::string temporary = temporaryFor(j.file);
    FileHandle fd;
    if (permitted(JournalIo::Create, temporary))
        fd = openFile(temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND, 0600);
    if (!fd.isOpen())
        return fail(kCreateFailed + osErrorText());
    auto write = [&](std::string_view data) {
        return permitted(JournalIo::Write, temporary, fd.fd()) && writeAll(fd.fd(), data.data(), data.size());
    };
    auto failRemoving = [&](std::string error) {
        if (permitted(JournalIo::Unlink, temporary))
            ::unlink(temporary.c_str());
        return fail(std::move(error));
    };
    if (::fchmod(fd.fd(), 0600) != 0 || !write(text))
        return failRemoving(kWriteFailed + osErrorText());
    // The lines carried over are checked as they are copied: whole lines whose numbers
    // continue those of `text`.
    LineChecker carried(false, textLast);
    if (bytes < end) {
        bool writeFailed = false;
        if (!scanFile(j.fd.fd(), bytes, end, carried, write, &writeFailed))
            return failRemoving((writeFailed ? kWriteFailed : kReadFailed) + osErrorText());
    }
    const std::string_view taken = std::string_view(pending).substr(bytes > end ? size_t(bytes - end) : 0);
    carried.feed(taken);
    if (carried.damage() || carried.torn())
        return failRemoving(kBadText
            + (carried.damage() ? "folgende " + *carried.damage() : std::string("folgende Zeile unvollständig")));
    if (!write(taken) || !permitted(JournalIo::DataSync, temporary, fd.fd()) || !syncDataToStorage(fd.fd()))
        return failRemoving(kWriteFailed + osErrorText());
    if (!permitted(JournalIo::Rename, temporary, -1, j.file) || ::rename(temporary.c_str(), j.file.c_str()) != 0)
        return failRemoving(kWriteFailed + osErrorText());

    // The new file has the journal's name. Without the folder flush the rename might not
    // survive a crash, and lines flushed into the new file then with it: the journal takes
    // no more lines, as after a failed write.
    const size_t slash = j.file.rfind('/');
    auto allowed = [this](JournalIo op, std::string_view p, int f) { return permitted(op, p, f); };
    std::string error;
    if (!syncFolder(slash == std::string::npos ? std::string(".") : j.file.substr(0, slash), allowed))
        error = kWriteFailed + osErrorText();
    uint64_t newBytes = 0;
    {
        std::lock_guard lock(m_mutex);
        j.fd = std::move(fd);
        j.size = text.size() + (bytes < end ? end - bytes : 0) + taken.size();
        j.written = std::max(j.written, upTo);
        j.synced = std::max(j.synced, upTo);
        if (j.synced >= j.appended) {
            j.unsyncedSince.reset();
            j.flushAsked = false;
        }
        j.rewriting = false;
        if (!error.empty())
            j.error = error;
        newBytes = j.size + j.queued.size();
    }
    m_wake.notify_all();
    m_done.notify_all();
    if (!error.empty())
        return CommandResult::fail(error);
    return CommandResult::ok(Reply::json(Json(JsonObject { { "bytes", Json(newBytes) } })));
}

void JournalStore::closeJournal(const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(path); it != m_open.end()) {
            it->second->closed = true;
            m_open.erase(it);
        }
    }
    m_done.notify_all(); // flush waiters of a closed journal stop waiting
}

CommandResult JournalStore::remove(const std::string& path, uint64_t token)
{
    PathLock guard(*this, path);
    auto removed = [](bool yes) {
        return CommandResult::ok(Reply::json(Json(JsonObject { { "removed", Json(yes) } })));
    };
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(path);
        if (token == 0 && it != m_open.end())
            return CommandResult::fail(kJournalInUse);
        // A session that no longer owns the journal leaves it to the one that does.
        if (token != 0 && (it == m_open.end() || it->second->token != token))
            return removed(false);
    }
    closeJournal(path);
    const std::string folder = journalFolder();
    const std::string file = journalFileFor(folder, path);
    if (!permitted(JournalIo::Unlink, file) || ::unlink(file.c_str()) != 0) {
        if (errno == ENOENT)
            return removed(false);
        return CommandResult::fail(kRemoveFailed + osErrorText());
    }
    // Once removed, a crash must not bring it back for a file that was saved meanwhile.
    auto allowed = [this](JournalIo op, std::string_view p, int f) { return permitted(op, p, f); };
    if (!syncFolder(folder, allowed))
        return CommandResult::fail(kRemoveFailed + osErrorText());
    return removed(true);
}

namespace {

    CommandResult foundReply(Json header, const LineChecker* lines, bool matches, Json setAsideFile)
    {
        const bool found = lines != nullptr;
        return CommandResult::ok(Reply::json(Json(JsonObject {
            { "found", Json(found) },
            { "header", std::move(header) },
            { "entries", Json(found ? lines->entries() : uint64_t(0)) },
            { "last_seq", Json(found ? lines->lastSeq().value_or(0) : uint64_t(0)) },
            { "bytes", Json(found ? lines->completeBytes() : uint64_t(0)) },
            { "torn", Json(found && lines->torn()) },
            { "matches", Json(matches) },
            { "set_aside", std::move(setAsideFile) },
        })));
    }

} // namespace

CommandResult JournalStore::find(const std::string& path)
{
    PathLock guard(*this, path);
    std::shared_ptr<Journal> open;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(path); it != m_open.end())
            open = it->second;
    }
    if (open)
        waitFlushed(open); // what this process appended is read back too
    const std::string file = journalFileFor(journalFolder(), path);
    std::string error;
    auto setAsideReply = [&]() -> CommandResult {
        auto target = setAside(file, error);
        if (!target)
            return CommandResult::fail(error);
        return foundReply(Json(), nullptr, false, Json(*target));
    };
    FileHandle fd;
    if (permitted(JournalIo::OpenRead, file))
        fd = openFile(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!fd.isOpen()) {
        if (errno == ENOENT)
            return foundReply(Json(), nullptr, false, Json());
        if (errno == ELOOP)
            return setAsideReply(); // a link where a journal should be is none of ours
        // A journal there that cannot be read now may well be read later: it stays.
        return CommandResult::fail(kReadFailed + osErrorText());
    }
    struct stat st;
    if (::fstat(fd.fd(), &st) != 0)
        return CommandResult::fail(kReadFailed + osErrorText());
    if (!S_ISREG(st.st_mode))
        return setAsideReply();
    LineChecker lines(true, std::nullopt);
    if (!scanFile(fd.fd(), 0, UINT64_MAX, lines))
        return CommandResult::fail(kReadFailed + osErrorText());
    lines.finish();
    if (lines.damage())
        return setAsideReply();
    auto header = parseJson(lines.header());
    const auto named = header.value ? sourceOfHeader(*header.value) : std::nullopt;
    if (!named || named->path != path)
        return setAsideReply();
    const auto now = identifySource(path, error);
    return foundReply(std::move(*header.value), &lines, now && *now == *named, Json());
}

CommandResult JournalStore::read(const std::string& path, uint64_t offset, uint64_t max)
{
    const std::string file = journalFileFor(journalFolder(), path);
    struct stat st;
    std::string error;
    FileHandle fd = openJournalFile(JournalIo::OpenRead, file, O_RDONLY, st, error);
    if (!fd.isOpen())
        return CommandResult::fail(error);
    if (offset > static_cast<uint64_t>(st.st_size))
        return CommandResult::fail(kBadOffset);
    if (offset > 0) {
        char feed = 0;
        if (readAt(fd.fd(), &feed, 1, offset - 1) != 1)
            return CommandResult::fail(kReadFailed + osErrorText());
        if (feed != '\n')
            return CommandResult::fail(kBadOffset);
    }
    // Reads up to `want` bytes, then on until a line ends when none did within them.
    const size_t want = static_cast<size_t>(std::clamp<uint64_t>(max, 1, kMaxReadBytes));
    std::string text;
    bool atEnd = false;
    auto readMore = [&](size_t count) {
        const size_t old = text.size();
        text.resize(old + count);
        const ssize_t n = readAt(fd.fd(), text.data() + old, count, offset + old);
        text.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        atEnd = n >= 0 && static_cast<size_t>(n) < count;
        return n >= 0;
    };
    while (text.size() < want && !atEnd)
        if (!readMore(std::min(kScanBuffer, want - text.size())))
            return CommandResult::fail(kReadFailed + osErrorText());
    size_t cut = text.rfind('\n', want - 1);
    for (size_t searched = text.size(); cut == std::string::npos && !atEnd; searched = text.size()) {
        if (!readMore(kScanBuffer))
            return CommandResult::fail(kReadFailed + osErrorText());
        cut = text.find('\n', searched);
    }
    cut = cut == std::string::npos ? 0 : cut + 1;
    // `end`: no complete line follows. What was read beyond the cut tells, else the rest
    // of the file.
    bool end = false;
    if (text.find('\n', cut) != std::string::npos) {
        end = false;
    } else if (atEnd) {
        end = true;
    } else {
        const int more = feedAfter(fd.fd(), offset + text.size());
        if (more < 0)
            return CommandResult::fail(kReadFailed + osErrorText());
        end = more == 0;
    }
    text.resize(cut);
    return CommandResult::ok(Reply::json(
        Json(JsonObject { { "text", Json(std::move(text)) }, { "next", Json(offset + cut) }, { "end", Json(end) } })));
}

CommandResult JournalStore::source(const std::string& path)
{
    std::string error;
    auto id = identifySource(path, error);
    if (!id)
        return CommandResult::fail(error);
    return CommandResult::ok(Reply::json(identityJson(*id)));
}

CommandResult JournalStore::setAsideJournal(const std::string& path)
{
    PathLock guard(*this, path);
    closeJournal(path);
    const std::string file = journalFileFor(journalFolder(), path);
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0)
        return CommandResult::ok();
    std::string error;
    auto target = setAside(file, error);
    if (!target)
        return CommandResult::fail(error);
    return CommandResult::ok(Reply::json(Json(*target)));
}

CommandResult JournalStore::pending()
{
    const std::string folder = journalFolder();
    std::vector<std::string> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [path, journal] : m_open)
            open.push_back(journal->file);
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return CommandResult::ok(Reply::json(Json(JsonArray {})));
    std::vector<std::pair<std::string, bool>> found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (const auto pid = temporaryOwner(name); pid && ::kill(*pid, 0) != 0 && errno == ESRCH) {
            // Left by a process that died between writing a new journal and renaming it
            // over the old one, which is still whole: nothing in it is lost.
            const std::string file = folder + "/" + name;
            if (permitted(JournalIo::Unlink, file))
                ::unlink(file.c_str());
            continue;
        }
        if (name.size() != 32 + 8 || !name.ends_with(".journal"))
            continue;
        const std::string file = folder + "/" + name;
        if (std::find(open.begin(), open.end(), file) != open.end())
            continue;
        FileHandle fd;
        if (permitted(JournalIo::OpenRead, file))
            fd = openFile(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        struct stat st;
        if (!fd.isOpen() || ::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The header and the first entry are enough to know what it holds.
        LineChecker lines(true, std::nullopt, 2);
        if (!scanFile(fd.fd(), 0, UINT64_MAX, lines) || lines.damage() || lines.entries() == 0)
            continue;
        auto named = headerSource(lines.header());
        if (!named || journalFileFor(folder, named->path) != file)
            continue;
        std::string error;
        auto now = identifySource(named->path, error);
        found.emplace_back(named->path, now && *now == *named);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    JsonArray list;
    for (auto& [path, matches] : found)
        list.push_back(Json(JsonObject { { "path", Json(path) }, { "matches", Json(matches) } }));
    return CommandResult::ok(Reply::json(Json(std::move(list))));
}

} // namespace voxtrel::host::journal
