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
// store's lock is never held during file I/O.

#include "host/api/command.h"
#include "host/seededhash.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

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

class JournalStore {
public:
    // `syncDelay`: the longest time a written line waits for its flush to stable storage.
    // `syncData` flushes one descriptor (fdatasync; tests count the calls).
    explicit JournalStore(std::chrono::milliseconds syncDelay = std::chrono::milliseconds(1000),
        std::function<bool(int fd)> syncData = {});
    // Writes and flushes what is queued, then stops the store's thread.
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    // journal_begin: identifies the source and starts its journal afresh with a header
    // (written and flushed before the reply), replacing any journal of that source, open or
    // left on disk. Reply: the identity {path, size, mtime_ns, ctime_ns, hash}.
    CommandResult begin(const std::string& path);
    // journal_append: queues one framed line ("<checksum> <json>\n", the entry's "seq" above
    // the previous one and at most kMaxJournalSeq). Fails for a source without an open journal, a malformed line, and
    // after a write to this journal failed.
    CommandResult append(const std::string& path, const std::string& line);
    // journal_flush: waits until the lines appended so far are on stable storage.
    CommandResult flush(const std::string& path);
    // journal_remove: closes the journal (dropping what is still queued) and deletes its
    // file. Nothing to remove is no error.
    CommandResult remove(const std::string& path);
    // journal_find: the journal of a source on disk. Reply {text, matches, set_aside}:
    // `text` the journal up to its last complete line, or null when there is none;
    // `matches` whether the source file is still the one the journal names (never for a
    // header without the change time). A FIFO or other non-regular file there is set aside unread. A journal that
    // is damaged or names another source is renamed to "<file>.bad-<UTC time>" (never
    // deleted), and `set_aside` names it; `text` is then null.
    CommandResult find(const std::string& path);
    // journal_source: the source's identity now, as journal_begin replies it.
    CommandResult source(const std::string& path);
    // journal_set_aside: closes the source's journal and renames its file to
    // "<file>.bad-<UTC time>" (a journal that could not be applied). Reply: the new name,
    // or null when there is no journal.
    CommandResult setAsideJournal(const std::string& path);
    // journal_pending: the journals on disk that this process has not opened and that hold
    // at least one entry, as [{path, matches}] (`matches`: the source file is still the one
    // the journal names), sorted by path. Unreadable or foreign files are skipped here and
    // set aside when their source is opened.
    CommandResult pending();

private:
    struct Journal;
    void run();
    void ensureWriter();
    // Closes the source's open journal, if any: what is still queued is dropped.
    void closeJournal(const std::string& path);
    // Waits until `journal` has flushed everything appended before the call.
    std::string waitFlushed(const std::shared_ptr<Journal>& journal);

    const std::chrono::milliseconds m_syncDelay;
    const std::function<bool(int)> m_syncData;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the writer: work arrived or the store ends
    std::condition_variable m_done; // flush waiters: a flush finished
    std::unordered_map<std::string, std::shared_ptr<Journal>, SeededStringHash> m_open; // source path -> journal
    bool m_stop = false;
    bool m_writerWaiting = false; // the writer sleeps until woken or its next flush is due
    std::thread m_writer;
};

} // namespace voxtrel::host::journal
