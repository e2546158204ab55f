#pragma once

// The edit journals of open documents (journal_* commands): one file per source file in
// the journal folder, named by a hash of the source's path (no outside text becomes part of
// a file name), 0600 in a 0700 folder. The line format is common/journalframe.h's; the
// interface makes the entry lines, the store writes them.
//
// Appends never wait for the disk: a line is queued in memory and the store's own thread
// writes it at once (write(2); after a round of writes it rests 2 ms, so a burst of appends
// is written together) and flushes it to stable storage (fdatasync) within the sync
// delay, one flush for all lines written by then. journal_flush waits until every line
// appended before it is on stable storage. All methods may be called from any thread; the
// store's lock is never held during file I/O. Calls that create, rename, cut or delete one
// source's journal (begin, continue, rewrite, remove, find, set aside) run one at a time
// per source; appends and flushes never wait for them beyond a moment.
//
// Ownership. journal_begin and journal_continue open a source's journal for the caller and
// reply a token, a number no other opening in this process gets (tokens start at 1). The
// calls that write to or delete an open journal name it: once another session began or
// continued the journal, an old owner can neither append to it nor remove it.
//
// The commands. An identity is the object {path, size, mtime_ns, ctime_ns, hash} that
// SourceIdentity describes; replies that carry one have its members at their top level.
//
//   journal_begin {path}
//       -> {path, size, mtime_ns, ctime_ns, hash, token, bytes}
//   journal_continue {path, expect: identity object, bytes: u64}
//       -> {path, size, mtime_ns, ctime_ns, hash, token, bytes}
//   journal_append {path, token: u64, line}                -> null
//   journal_flush {path, token: u64}                       -> null
//   journal_rewrite {path, token: u64, text, bytes: u64}   -> {bytes}
//   journal_remove {path, token: u64 (0: none)}            -> {removed: bool}
//   journal_find {path}
//       -> {found, header, entries, last_seq, bytes, torn, matches, set_aside}
//   journal_read {path, offset: u64, max: u64}             -> {text, next, end}
//   journal_source {path}                                  -> identity
//   journal_set_aside {path}                               -> the new file name, or null
//   journal_pending {}                                     -> [{path, matches}]
//
// Each is described at its method below. Errors are German texts for the user.

#include "host/api/command.h"
#include "host/seededhash.h"

#include "common/filehandle.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace voxtrel::host::journal {

// $VOXTREL_JOURNAL_DIR when set; else "journal" in the product's state folder:
// $XDG_STATE_HOME/com.voxtrel.app (default ~/.local/state/com.voxtrel.app), on macOS
// ~/Library/Application Support/com.voxtrel.app.
std::string journalFolder();

// A source file as the journal names it: size, modification and status-change times
// (nanoseconds since the epoch) and the lower-case hex BLAKE2b-256 of the whole file when
// it is at most 64 MiB, else of its first MiB followed by its last MiB. The status-change
// time moves with every write, even one that sets the modification time back, and cannot
// be set by a program, so a change the hash does not cover still shows.
//
// `ctimeNs` is empty only for a source named by a header written before the change time
// was recorded: such an identity never equals that of a file.
struct SourceIdentity {
    std::string path;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    std::optional<int64_t> ctimeNs;
    std::string hash;
    bool operator==(const SourceIdentity&) const = default;
};

// The identity of a regular file, or nothing with `error` set to the command's error text
// ("Keine reguläre Datei" for a folder, a FIFO, a device: these are refused before any
// read, so a FIFO never blocks). Reads at most 64 MiB.
std::optional<SourceIdentity> identifySource(const std::string& path, std::string& error);

// The journal file of a source path inside `folder`: "<32 hex digits of a BLAKE2b hash of
// the path>.journal".
std::string journalFileFor(const std::string& folder, const std::string& sourcePath);

// The file operations the store makes in the journal folder, as its I/O hook sees them.
enum class JournalIo {
    OpenRead, // opening a journal to read it
    OpenWrite, // opening an existing journal to append to it (journal_continue)
    Create, // creating a new file (a journal's first or rewritten version)
    Write,
    DataSync, // fdatasync
    Rename, // `path` becomes `target`
    Unlink,
    Truncate, // ftruncate
    FolderSync, // fsync of the folder, which makes names, renames and deletions durable
};

struct JournalIoEvent {
    JournalIo op;
    std::string_view path; // the file (the folder for FolderSync)
    std::string_view target; // the new name of a Rename
    int fd = -1; // the descriptor operated on (Write, DataSync, Truncate, FolderSync), else -1
};

// Called before each file operation in the journal folder, on the thread about to make it.
// 0 lets the operation run; an errno value makes it fail with that error, as if the
// operating system had refused it. For tests: faults a test cannot provoke otherwise
// (unreadable files while running as root) and stops at every point of a crash test.
using JournalIoHook = std::function<int(const JournalIoEvent&)>;

class JournalStore {
public:
    // `syncDelay`: the longest time a written line waits for its flush to stable storage.
    explicit JournalStore(
        std::chrono::milliseconds syncDelay = std::chrono::milliseconds(1000), JournalIoHook hook = {});
    // Writes and flushes what is queued, then stops the store's thread.
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    // journal_begin: identifies the source and starts its journal afresh with a header
    // (written and flushed before the reply), replacing any journal of that source, open or
    // left on disk; a journal of it open in this process is closed (what it still had
    // queued is dropped, its token no longer counts). A journal left on disk that cannot be
    // opened for reading is never replaced: the call fails with the reason ("Das vorhandene
    // Journal kann nicht gelesen werden und bleibt erhalten: …"). Reply: the identity, the
    // new `token` and `bytes`, the size of the header line (where the first entry starts).
    CommandResult begin(const std::string& path);
    // journal_continue: reopens a journal left on disk for appending, without writing it
    // again: the restart of a session that read the journal (journal_find, journal_read)
    // and replayed it. `expect` is the "source" object of the header the caller read
    // (journal_find's header.source) and `bytes` the count of complete bytes it read
    // (journal_find's `bytes`). Fails, touching nothing:
    //   "Das Journal wurde seit dem Lesen geändert": the header does not name exactly
    //     `expect`, the journal is shorter than `bytes` or holds a complete line after it,
    //     or `bytes` does not end a line;
    //   "Die Datei wurde seit dem Journal geändert": the source file is no longer the one
    //     `expect` names (always for a header without the change time);
    //   "Das Journal ist in einer Sitzung geöffnet": it is open in this process;
    //   "Keine reguläre Datei", "Kein Journal für diese Datei vorhanden", read errors.
    // Then cuts what follows `bytes` (a torn last line; the cut is flushed) and appends
    // after the last complete line, whose "seq" the next entry must exceed. Reply: as
    // journal_begin's, with `bytes` the journal's size.
    CommandResult continueJournal(const std::string& path, const Json& expect, uint64_t bytes);
    // journal_append: queues one framed line ("<checksum> <json>\n", the entry's "seq"
    // above the previous one and at most kMaxJournalSeq). Fails for a source without an
    // open journal, a token that is not the open journal's ("Journal gehört einer anderen
    // Sitzung"), a malformed line, and after a write to this journal failed.
    CommandResult append(const std::string& path, uint64_t token, const std::string& line);
    // journal_flush: waits until the lines appended so far are on stable storage. Fails as
    // journal_append does for a missing journal or another token.
    CommandResult flush(const std::string& path, uint64_t token);
    // journal_rewrite: compaction. `text` is a whole journal that replaces the first
    // `bytes` bytes of the journal: a header naming the source exactly as the open
    // journal's does (all of path, size, mtime_ns, ctime_ns and hash as journal_begin or
    // journal_continue replied them), then framed entries with increasing "seq", ending
    // with a line feed. `bytes` counts from the journal's start, as the caller tracks it:
    // the `bytes` of journal_begin, journal_continue or the last rewrite's reply plus the
    // lines appended since; it must end a line. Every line appended after those bytes
    // (written or still queued) follows `text` unchanged, and the last "seq" of `text` must
    // be below the first of them and at most the last one appended. Refusals read
    // "Ungültiger Journaltext: <why>" or "Journalzeile außer der Reihe" and change nothing.
    // The new journal is written beside the old one, flushed and renamed over it, and the
    // folder flushed: a crash at any point leaves either the old or the new journal, both
    // whole. Appends meanwhile are queued and written to the new journal after it, in
    // their order; flushes wait for the rewrite. Reply: {bytes}, the new journal's size
    // counting every line appended before the reply (during the rewrite too): the caller's
    // new count. A failure before the rename leaves the old journal in use; one after it
    // (the folder flush) leaves the journal unable to take more lines, like a failed write.
    CommandResult rewrite(const std::string& path, uint64_t token, const std::string& text, uint64_t bytes);
    // journal_remove: with a token (not 0), closes the journal (dropping what is still
    // queued) and deletes its file when the token is the open journal's; otherwise does
    // nothing. With token 0, deletes the journal left on disk, and fails while a journal of
    // the source is open in this process ("Das Journal ist in einer Sitzung geöffnet").
    // Reply: {removed}, whether a file was deleted (nothing to delete is no error).
    CommandResult remove(const std::string& path, uint64_t token);
    // journal_find: the journal of a source on disk, checked in one pass with a fixed-size
    // buffer (its memory does not grow with the journal). Reply:
    //   found     whether there is a journal (false also when it was set aside)
    //   header    the header line's JSON object ({"voxtrel-journal": 1, "source": {...}}),
    //             or null
    //   entries   the count of complete entry lines
    //   last_seq  the last complete entry's "seq" (0 for none)
    //   bytes     the bytes up to and including the last complete line's feed
    //   torn      whether a line without its feed follows (a crash mid-append)
    //   matches   whether the source file is still the one the header names
    //   set_aside null, or the name a damaged or foreign journal was renamed to
    // A journal that is damaged (a complete line whose checksum or UTF-8 is wrong, entry
    // numbers not increasing or beyond kMaxJournalSeq, no header, an unknown version), is
    // not a regular file or names another source is renamed to "<file>.bad-<UTC time>"
    // (never deleted). A journal that cannot be read (permissions, I/O errors) fails the
    // command with the reason and stays as it is. What this process appended to an open
    // journal is flushed before it is read.
    CommandResult find(const std::string& path);
    // journal_read: complete lines of the source's journal, for reading one in bounded
    // memory: from byte `offset` (0 or the end of a line) the complete lines that fit in
    // `max` bytes (capped at 64 MiB), at least one however long, as {text, next, end}:
    // `next` the offset after them, `end` whether no complete line follows. Does not check
    // the lines (journal_find did). Fails for a journal that is missing ("Kein Journal für
    // diese Datei vorhanden") or not a regular file, and for an offset beyond the journal
    // or inside a line ("Die Stelle liegt nicht am Anfang einer Journalzeile").
    CommandResult read(const std::string& path, uint64_t offset, uint64_t max);
    // journal_source: the source's identity now, as journal_begin replies it.
    CommandResult source(const std::string& path);
    // journal_set_aside: closes the source's journal and renames its file to
    // "<file>.bad-<UTC time>" (a journal that could not be applied). Reply: the new name,
    // or null when there is no journal.
    CommandResult setAsideJournal(const std::string& path);
    // journal_pending: the journals on disk that this process has not opened and that hold
    // at least one entry, as [{path, matches}] (`matches`: the source file is still the one
    // the journal names), sorted by path. Reads each journal's header and first entry only.
    // Unreadable, damaged or foreign files are skipped here and set aside when their source
    // is opened. Temporary journals of processes that no longer run (a crash between
    // writing a new journal and renaming it over the old one, which stayed whole) are
    // deleted.
    CommandResult pending();

private:
    struct Journal;
    class PathLock;
    void run();
    void ensureWriter();
    // Closes the source's open journal, if any: what is still queued is dropped.
    void closeJournal(const std::string& path);
    // Waits until `journal` has flushed everything appended before the call.
    std::string waitFlushed(const std::shared_ptr<Journal>& journal);
    // The open journal of `path` when `token` is its own; else the command's error.
    std::shared_ptr<Journal> owned(const std::string& path, uint64_t token, std::string& error);
    // Registers a journal opened by begin or continue and makes its reply.
    CommandResult opened(const std::string& path, std::shared_ptr<Journal> journal);
    // Asks the hook about the next file operation: false, with errno set, when it refuses.
    bool permitted(JournalIo op, std::string_view path, int fd = -1, std::string_view target = {}) const;
    std::optional<std::string> setAside(const std::string& file, std::string& error) const;
    // Opens an existing journal (without blocking, never through a link) that must be a
    // regular file; else an empty handle with `error` set as the commands report it.
    voxtrel::files::FileHandle openJournalFile(
        JournalIo op, const std::string& file, int flags, struct stat& st, std::string& error) const;

    const std::chrono::milliseconds m_syncDelay;
    const JournalIoHook m_hook;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the writer: work arrived, a rewrite ended, or the store ends
    std::condition_variable m_done; // flush waiters and rewrites: a round of writes finished
    std::condition_variable m_pathFreed; // a source's journal calls: another one finished
    std::unordered_map<std::string, std::shared_ptr<Journal>, SeededStringHash> m_open; // source path -> journal
    std::unordered_set<std::string, SeededStringHash> m_busyPaths; // sources with a PathLock held
    bool m_stop = false;
    bool m_writerWaiting = false; // the writer sleeps until woken or its next flush is due
    std::thread m_writer;
};

} // namespace voxtrel::host::journal
