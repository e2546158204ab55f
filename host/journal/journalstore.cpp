#include "host/journal/journalstore.h"

#include "host/api/json.h"
#include "host/appfolders.h"
#include "host/files/filecommands.h"
#include "host/oserror.h"
#include "host/supportedfile.h"

#include "common/filehandle.h"
#include "common/fileplatform.h"
#include "common/journalframe.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace voxtrel::host::journal {

using namespace voxtrel::files;
using voxtrel::journal::framedLine;
using voxtrel::journal::FramedLines;
using voxtrel::journal::isFramedLine;
using voxtrel::journal::kJournalFormatKey;
using voxtrel::journal::kJournalVersion;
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
    // How long the writer rests after writing before it writes again.
    constexpr auto kWriteRest = std::chrono::milliseconds(2);

    const char* const kNoJournal = "Kein Journal für diese Datei geöffnet";
    const char* const kBadLine = "Ungültige Journalzeile";
    const char* const kOutOfOrder = "Journalzeile außer der Reihe";
    const char* const kSeqTooLarge = "Eintragsnummer zu groß";
    const char* const kNotAFile = "Keine reguläre Datei";
    const char* const kReadFailed = "Fehler beim Lesen: ";
    const char* const kCreateFailed = "Journal konnte nicht angelegt werden: ";
    const char* const kWriteFailed = "Journal konnte nicht geschrieben werden: ";
    const char* const kRemoveFailed = "Journal konnte nicht gelöscht werden: ";
    const char* const kSetAsideFailed = "Journal konnte nicht beiseitegelegt werden: ";
    const char* const kForeignFolder = "Der Journalordner gehört nicht diesem Benutzer oder ist kein Ordner";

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

    // A header's source object ({path, size, mtime_ns[, ctime_ns], hash}); the change time
    // is missing from headers written before it was recorded.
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
    std::optional<SourceIdentity> headerSource(std::string_view json)
    {
        auto parsed = parseJson(json);
        if (!parsed.value)
            return std::nullopt;
        const auto version = unsignedOf(parsed.value->find(kJournalFormatKey));
        const Json* source = parsed.value->find(kSourceKey);
        if (version != uint64_t(kJournalVersion) || !source)
            return std::nullopt;
        return sourceFrom(*source);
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

    // Renames a journal that must not be applied out of the way; never deletes it.
    std::optional<std::string> setAside(const std::string& file, std::string& error)
    {
        std::string target = file + ".bad-" + utcStamp();
        struct stat st;
        for (int n = 1; ::lstat(target.c_str(), &st) == 0; ++n)
            target = file + ".bad-" + utcStamp() + "-" + std::to_string(n);
        if (::rename(file.c_str(), target.c_str()) != 0) {
            error = kSetAsideFailed + osErrorText();
            return std::nullopt;
        }
        return target;
    }

    CommandResult foundReply(Json text, bool matches, Json setAsideFile)
    {
        return CommandResult::ok(Reply::json(Json(JsonObject {
            { "text", std::move(text) }, { "matches", Json(matches) }, { "set_aside", std::move(setAsideFile) } })));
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

// One open journal. Its descriptor is written and flushed by the store's thread only.
struct JournalStore::Journal {
    std::string file;
    FileHandle fd;
    std::string queued; // lines appended and not yet handed to the writer
    uint64_t appended = 0; // lines appended so far
    uint64_t written = 0; // of those, handed to write(2)
    uint64_t synced = 0; // of those, on stable storage
    std::optional<Clock::time_point> unsyncedSince; // the oldest append not yet flushed
    uint64_t lastSeq = 0;
    bool flushAsked = false;
    bool closed = false; // removed or begun afresh: nothing more is written
    std::string error; // a failed write or flush: the journal takes no more lines
};

JournalStore::JournalStore(std::chrono::milliseconds syncDelay, std::function<bool(int)> syncData)
    : m_syncDelay(syncDelay)
    , m_syncData(syncData ? std::move(syncData) : std::function<bool(int)>(syncDataToStorage))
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
                return std::any_of(m_open.begin(), m_open.end(), [](const auto& j) { return j.second->flushAsked; });
            };
            m_wake.wait_until(lock, *restUntil, [&] { return m_stop || flushAsked(); });
            restUntil.reset();
        }
        // Everything queued is written now; a journal is flushed when its oldest unflushed
        // line has waited the sync delay, when a flush waits for it, or when the store ends.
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
            if (!j->error.empty())
                continue;
            Work w { j, std::move(j->queued), j->appended, false };
            j->queued.clear();
            const bool due = j->unsyncedSince && (m_stop || j->flushAsked || now - *j->unsyncedSince >= m_syncDelay);
            w.sync = due && j->synced < j->appended;
            if (j->unsyncedSince && !due)
                nextDeadline
                    = std::min(nextDeadline.value_or(Clock::time_point::max()), *j->unsyncedSince + m_syncDelay);
            if (!w.data.empty() || w.sync)
                work.push_back(std::move(w));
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
            if (!w.data.empty() && !writeAll(w.journal->fd.fd(), w.data.data(), w.data.size()))
                errors[i] = kWriteFailed + osErrorText();
            else if (w.sync && !m_syncData(w.journal->fd.fd()))
                errors[i] = kWriteFailed + osErrorText();
        }
        const auto finished = Clock::now();
        lock.lock();
        for (size_t i = 0; i < work.size(); ++i) {
            Journal& j = *work[i].journal;
            if (!errors[i].empty()) {
                j.error = errors[i];
                continue;
            }
            j.written = work[i].upTo;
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

CommandResult JournalStore::begin(const std::string& path)
{
    std::string error;
    auto id = identifySource(path, error);
    if (!id)
        return CommandResult::fail(error);
    const std::string folder = journalFolder();
    if (auto failed = ensurePrivateFolder(folder); !failed.empty())
        return CommandResult::fail(failed);
    const std::string file = journalFileFor(folder, path);
    // The header goes into a new file of ours, which then replaces any earlier journal.
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::string temporary = file + "." + std::to_string(::getpid()) + "." + std::to_string(ts.tv_sec)
        + std::to_string(ts.tv_nsec) + ".tmp";
    FileHandle fd = openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND, 0600);
    if (!fd.isOpen())
        return CommandResult::fail(kCreateFailed + osErrorText());
    const Json header(JsonObject {
        { std::string(kJournalFormatKey), Json(kJournalVersion) }, { std::string(kSourceKey), identityJson(*id) } });
    const std::string line = framedLine(toJsonText(header));
    if (::fchmod(fd.fd(), 0600) != 0 || !writeAll(fd.fd(), line.data(), line.size()) || !syncDataToStorage(fd.fd())
        || ::rename(temporary.c_str(), file.c_str()) != 0 || !syncDirectory(folder)) {
        const std::string reason = osErrorText();
        ::unlink(temporary.c_str());
        return CommandResult::fail(kCreateFailed + reason);
    }
    auto journal = std::make_shared<Journal>();
    journal->file = file;
    journal->fd = std::move(fd);
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(path); it != m_open.end())
            it->second->closed = true;
        m_open[path] = std::move(journal);
        ensureWriter();
    }
    m_done.notify_all();
    return CommandResult::ok(Reply::json(identityJson(*id)));
}

CommandResult JournalStore::append(const std::string& path, const std::string& line)
{
    const auto seq = isFramedLine(line) ? leadingSeq(std::string_view(line).substr(17)) : std::nullopt;
    if (!seq)
        return CommandResult::fail(kBadLine);
    if (*seq > kMaxJournalSeq)
        return CommandResult::fail(kSeqTooLarge);
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(path);
        if (it == m_open.end())
            return CommandResult::fail(kNoJournal);
        Journal& j = *it->second;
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

CommandResult JournalStore::flush(const std::string& path)
{
    std::shared_ptr<Journal> journal;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(path);
        if (it == m_open.end())
            return CommandResult::fail(kNoJournal);
        journal = it->second;
    }
    if (auto error = waitFlushed(journal); !error.empty())
        return CommandResult::fail(error);
    return CommandResult::ok();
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

CommandResult JournalStore::remove(const std::string& path)
{
    closeJournal(path);
    const std::string folder = journalFolder();
    if (::unlink(journalFileFor(folder, path).c_str()) != 0) {
        if (errno == ENOENT)
            return CommandResult::ok();
        return CommandResult::fail(kRemoveFailed + osErrorText());
    }
    // Once removed, a crash must not bring it back for a file that was saved meanwhile.
    if (!syncDirectory(folder))
        return CommandResult::fail(kRemoveFailed + osErrorText());
    return CommandResult::ok();
}

CommandResult JournalStore::find(const std::string& path)
{
    std::shared_ptr<Journal> open;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(path); it != m_open.end())
            open = it->second;
    }
    if (open)
        waitFlushed(open); // what this process appended is read back too
    const std::string file = journalFileFor(journalFolder(), path);
    // Not blocking on a FIFO there; anything but a regular file is set aside unread.
    FileHandle fd = openFile(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    std::string error;
    auto setAsideReply = [&]() -> CommandResult {
        auto target = setAside(file, error);
        if (!target)
            return CommandResult::fail(error);
        return foundReply(Json(), false, Json(*target));
    };
    if (!fd.isOpen()) {
        if (errno == ENOENT)
            return foundReply(Json(), false, Json());
        if (errno == ELOOP)
            return setAsideReply(); // a link where a journal should be is none of ours
        return CommandResult::fail(kReadFailed + osErrorText());
    }
    struct stat st;
    if (::fstat(fd.fd(), &st) != 0)
        return CommandResult::fail(kReadFailed + osErrorText());
    if (!S_ISREG(st.st_mode))
        return setAsideReply();
    std::string text;
    if (!voxtrel::host::files::readToEnd(fd.fd(), static_cast<size_t>(st.st_size), text))
        return CommandResult::fail(kReadFailed + osErrorText());
    FramedLines lines;
    std::optional<SourceIdentity> named;
    if (readFramedLines(text, lines) || !isValidUtf8(std::string_view(text).substr(0, lines.completeBytes))
        || !(named = headerSource(lines.json.front())) || named->path != path)
        return setAsideReply();
    text.resize(lines.completeBytes);
    auto now = identifySource(path, error);
    return foundReply(Json(std::move(text)), now && *now == *named, Json());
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
        if (name.size() != 32 + 8 || !name.ends_with(".journal"))
            continue;
        const std::string file = folder + "/" + name;
        if (std::find(open.begin(), open.end(), file) != open.end())
            continue;
        FileHandle fd = openFile(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        struct stat st;
        if (!fd.isOpen() || ::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The header and the start of the first entry are enough to know what it holds.
        std::string head(static_cast<size_t>(std::min<off_t>(st.st_size, 64 * 1024)), '\0');
        const ssize_t n = ::pread(fd.fd(), head.data(), head.size(), 0);
        if (n <= 0)
            continue;
        head.resize(static_cast<size_t>(n));
        const size_t end = head.find('\n');
        if (end == std::string::npos || end + 1 >= static_cast<size_t>(st.st_size) || end < 17
            || !isFramedLine(std::string_view(head).substr(0, end + 1)))
            continue; // no complete header, or nothing after it
        auto named = headerSource(std::string_view(head).substr(17, end - 17));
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
