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
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace voxtrel::editor {

// One document's open journal: the host began it (journal_begin) for `path`. Appending
// serialises the entry and queues it with the host, which writes it at once and flushes it
// to stable storage within a second; nothing here waits for the disk. Any thread, one at a
// time.
class EditJournal {
public:
    EditJournal(HostCall call, std::string path, uint64_t lastSeq = 0);

    const std::string& path() const { return m_path; }
    // Appends one change (its `seq` is set here). After a failed append the journal takes no
    // more entries; the error is returned once, for the user to hear of it.
    std::optional<std::string> append(core::JournalEntry entry);
    // Appends lines of an earlier journal of the same source as they stand (complete framed
    // lines with increasing "seq"), continuing after them.
    std::optional<std::string> appendLines(const std::vector<std::string_view>& lines, uint64_t lastSeq);
    // Deletes the journal: the document was saved elsewhere, closed or discarded.
    void remove();
    // Waits until everything appended is on stable storage.
    std::optional<std::string> flush();

private:
    std::optional<std::string> appendLine(std::string line);

    HostCall m_call;
    std::string m_path;
    uint64_t m_seq = 0;
    bool m_failed = false;
};

// Deletes the journal of the file `path` (journal_remove), open or left on disk.
void removeJournal(const HostCall& call, const std::string& path);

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
std::string recoveredPatchText(const std::vector<core::JournalEntry>& entries, size_t* skipped = nullptr);

} // namespace voxtrel::editor
