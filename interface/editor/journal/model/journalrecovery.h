#pragma once

// Recovering a document's unsaved edits from its journal when the file is opened again:
// what the host found, the replay into the freshly loaded document, and the journal that
// takes the document's changes from then on. Runs on the loading thread; widget-free.

#include "interface/core/journal/journal.h"
#include "interface/core/result.h"
#include "interface/editor/io/model/loader.h"

#include "host/api/hostcall.h"

#include <QString>

#include <atomic>
#include <functional>
#include <string>

namespace voxtrel::editor {

struct JournalFound {
    core::JournalSource source; // the file the journal names
    host::Json sourceJson; // the same, as the header holds it (for journal_continue)
    size_t entries = 0; // its complete entries (none: nothing to recover)
    uint64_t lastSeq = 0;
    uint64_t bytes = 0; // its complete lines' bytes
    bool matches = false; // the file is still the one the journal names
    QString setAside; // a damaged or foreign journal was moved out of the way to this file
    // The journal could not be read (it stays where it is, untouched): why.
    QString error;
    bool hasEdits() const { return entries > 0; }
};

// What the host finds of `path`'s journal (journal_find), without reading it whole. Any
// thread but the UI's.
JournalFound findJournal(const HostCall& call, const QString& path);

// Begins `path`'s journal afresh (replacing an earlier one) for the document just loaded
// from it or saved to it. Files that are not regular files get none; for others that cannot
// have one (a folder that cannot be written) `error` is set.
std::shared_ptr<EditJournal> beginJournal(const HostCall& call, const QString& path, QString* error = nullptr);

// Why a restore did not happen.
enum class RestoreProblem {
    None,
    // The file is no longer the one the journal names (changed since the question): nothing
    // was replayed and the journal is as it was.
    SourceChanged,
    // The journal's edits do not apply (a recorded value differs, an entry does not read):
    // the journal was set aside; the loaded values may have been changed (load again).
    NotApplicable,
    // The journal could not be taken up or read: it stays as it was, and the document has
    // no journal.
    Unavailable,
};

// Replays `found`'s edits into the document just loaded in `result` (which then carries the
// restored document with its history and the journal, taken up where it ends). The file is
// first checked to be the one the journal names; the journal is read in chunks and applied
// as it is read, so memory follows the document and its history, not the journal. A
// journal without entries changes nothing. `progress` hears (entries done, entries).
core::Status restoreJournal(const HostCall& call, const QString& path, const JournalFound& found, LoadResult& result,
    const std::function<void(size_t, size_t)>& progress, const std::atomic<bool>* cancel,
    RestoreProblem* problem = nullptr);

// Whether `path` is now the very file `source` names (journal_source): what a restore
// checks before reading the file and again once it is read.
bool journalSourceIs(const HostCall& call, const QString& path, const core::JournalSource& source);

// Where the edits of a journal whose source has changed go by default: beside the source,
// "<name>.recovered-patch.json" (numbered when that exists).
QString recoveredPatchPath(const QString& sourcePath);
// Writes those edits as a JSON Patch file to `target` (through the interface's text-write
// helper, which keeps to its folders), readable by its owner only and no wider than the
// source. Returns the error text on failure; `skipped` counts edits that a patch cannot
// hold.
std::optional<QString> saveRecoveredPatch(
    const HostCall& call, const QString& target, const QString& sourcePath, size_t* skipped);

} // namespace voxtrel::editor
