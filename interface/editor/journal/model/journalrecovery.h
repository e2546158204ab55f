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
    std::string text; // the journal up to its last complete line; empty: none
    core::JournalContents contents; // its entries (none: nothing to recover)
    bool matches = false; // the file is still the one the journal names
    QString setAside; // a damaged or foreign journal was moved out of the way to this file
    QString error; // the journal could not be read
    bool hasEdits() const { return !contents.entries.empty(); }
};

// What the host finds of `path`'s journal (journal_find); a journal whose entries do not
// read is set aside. Reads the journal and at most 2 MiB of the file: any thread but the UI's.
JournalFound findJournal(const HostCall& call, const QString& path);

// Begins `path`'s journal afresh (replacing an earlier one) for the document just loaded
// from it or saved to it. Files that are not regular files get none; for others that cannot
// have one (a folder that cannot be written) `error` is set.
std::shared_ptr<EditJournal> beginJournal(const HostCall& call, const QString& path, QString* error = nullptr);

// Replays `found`'s edits into the document just loaded in `result` (which then carries the
// restored document with its history) and begins the journal anew with the same entries.
// On an error (the journal does not apply) the journal is set aside; the loaded values may
// then have been changed (load the file again). A journal without entries changes nothing. `progress` hears (entries
// done, entries).
core::Status restoreJournal(const HostCall& call, const QString& path, const JournalFound& found, LoadResult& result,
    const std::function<void(size_t, size_t)>& progress, const std::atomic<bool>* cancel);

// Where the edits of a journal whose source has changed go by default: beside the source,
// "<name>.recovered-patch.json" (numbered when that exists).
QString recoveredPatchPath(const QString& sourcePath);
// Writes those edits as a JSON Patch file to `target` (through the interface's text-write
// helper, which keeps to its folders). Returns the error text on failure; `skipped` counts
// edits that a patch cannot hold.
std::optional<QString> saveRecoveredPatch(const QString& target, const JournalFound& found, size_t* skipped);

} // namespace voxtrel::editor
