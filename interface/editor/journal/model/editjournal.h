#pragma once

// The interface's side of a document's edit journal (see core/journal/journal.h for the
// format and host/journal/ for the files): writing the entries of a document's changes,
// replaying a journal into the document as loaded, and turning the edits of a journal whose
// source has changed into a JSON Patch file.
//
// Edits too large to list as patch operations (a replace-all, a transformation applied)
// are journaled by name with their parameters. Replaying one runs the same code the editor
// ran, registered under that name by the layer that owns the edit
// (registerJournalOperation), on the document as it is at that point of the replay.

#include "interface/core/journal/journal.h"
#include "interface/core/result.h"
#include "interface/editor/document/model/editdocument.h"

#include "host/api/hostcall.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::editor {

// One document's open journal: the host began it (journal_begin) or took it up again after
// a restore (journal_continue) for `path`, and `token` names this opening, so that nothing
// this object does reaches a journal that another session has begun since. Appending
// serialises the entry and queues it with the host, which writes it at once and flushes it
// to stable storage within a second; nothing here waits for the disk. Any thread, one at a
// time.
//
// A journal that has grown well past what its edits need (the same values edited again and
// again) is compacted: a worker thread reads it back in chunks, folds it into its net
// change (core::JournalCompactor) and has the host replace it crash-consistently
// (journal_rewrite), while appends go on.
class EditJournal {
public:
    // `bytes`: the journal's size on disk (its header alone for a new one).
    EditJournal(HostCall call, std::string path, host::Json token, uint64_t lastSeq = 0, uint64_t bytes = 0);
    // Waits for a compaction under way.
    ~EditJournal();
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    const std::string& path() const { return m_path; }
    const host::Json& token() const { return m_token; }
    // Appends one change (its `seq` is set here). After a failed append the journal takes no
    // more entries; the error is returned once, for the user to hear of it.
    std::optional<std::string> append(core::JournalEntry entry);
    // Counts an entry already in the journal (one replayed from it) for the compaction's
    // estimate of the net change.
    void account(const core::JournalEntry& entry, size_t lineBytes);
    // Deletes the journal, when it is still this opening's: the document was saved
    // elsewhere, closed or discarded.
    void remove();
    // Waits until everything appended is on stable storage.
    std::optional<std::string> flush();

    // Journals smaller than this are never compacted, nor those whose estimated net change
    // is above a third of their size.
    static constexpr uint64_t kCompactFrom = 8u << 20;
    // Compacts now, on the calling thread (tests and benchmarks; the journal compacts itself
    // when needed). An error text when the host refused it.
    std::optional<std::string> compact();
    // Waits for a compaction started by append().
    void waitForCompaction();
    uint64_t bytes() const;

private:
    std::optional<std::string> appendLine(std::string line);
    host::Json args() const;
    void maybeCompact();

    struct Estimate;
    HostCall m_call;
    std::string m_path;
    host::Json m_token;
    uint64_t m_seq = 0;
    bool m_failed = false;
    std::shared_ptr<Estimate> m_estimate;
};

// Deletes the journal the file `path` left on disk (journal_remove). The host refuses while
// a session of this process has that journal open; false then.
bool removeJournal(const HostCall& call, const std::string& path);

// The whole number a host reply holds under `name` (0 when absent or not one).
uint64_t replyNumber(const host::Json& json, std::string_view name);

// Rewrites the open journal of `path` (opened as `token`) as its net change when that is
// well smaller, crash-consistently: its size on disk afterwards, or the host's error.
core::Result<uint64_t> compactJournalFile(const HostCall& call, const std::string& path, const host::Json& token);

// A large edit journaled by name: applies it to `doc` with `params` as the editor did,
// recording its undo entry. An error when it cannot be applied.
using JournalOperation = std::function<core::Status(EditDocument& doc, const core::Value& params)>;
// Registers (or replaces) the replay of the operation `name`. Thread-safe.
void registerJournalOperation(const std::string& name, JournalOperation operation);

// Applies a journal's entries, in order, to `doc`, which holds the document as loaded from
// the journal's source with no history. Undo and redo entries step through the history
// where it holds the change they name, and apply their operations otherwise, so the result
// is the journaled document exactly and its undo history walks back through the changes.
// `progress` (may be null) hears (entries done, entries); `cancel` stops between entries.
// Errors: "Journal nicht anwendbar: Eintrag {n}: {why}".
core::Status replayJournal(EditDocument& doc, const std::vector<core::JournalEntry>& entries,
    const std::function<void(size_t, size_t)>& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The changes of a journal as one JSON Patch (RFC 6902) for a source that has changed
// since: the operations in order, each "replace" and "remove" preceded by a "test" of the
// value it took out, so that the patch applies only where the file still holds what was
// edited. Entries journaled by name cannot be listed; `skipped` counts them.
// Compact, one operation per line, so that its size follows the values' size at any depth.
std::string recoveredPatchText(const std::vector<core::JournalEntry>& entries, size_t* skipped = nullptr);

// The same, streamed: appends the operations of `entries` to `out` (after "[\n" and each
// before the next), counting named entries in `skipped`; `first` is true until the first
// operation was written. recoveredPatchText is "[\n" + these + "\n]\n".
void appendRecoveredPatch(
    std::string& out, const std::vector<core::JournalEntry>& entries, size_t& skipped, bool& first);

// Reads a journal on disk in chunks (journal_read), from after its header: each call gives
// the next entries, with the bytes they took, until `done`. Memory follows the chunk size,
// not the journal's.
class JournalReader {
public:
    JournalReader(HostCall call, std::string path, size_t chunkBytes = 256u << 10);
    // The next entries (none at the end); an error for a journal that does not read.
    core::Result<std::vector<core::JournalEntry>> next();
    bool done() const { return m_done; }
    // Bytes read so far, and the header line's JSON once read.
    uint64_t offset() const { return m_offset; }
    const std::string& header() const { return m_header; }
    // Line bytes of the entries next() gave last, in order.
    const std::vector<size_t>& lineBytes() const { return m_lineBytes; }

private:
    HostCall m_call;
    std::string m_path;
    size_t m_chunk;
    uint64_t m_offset = 0;
    size_t m_line = 1;
    bool m_done = false;
    std::string m_header;
    std::vector<size_t> m_lineBytes;
};

} // namespace voxtrel::editor
