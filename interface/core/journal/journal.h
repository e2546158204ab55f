#pragma once

// The edit journal of one document: what recovers unsaved edits after a crash. A journal
// names its source file (path, size, modification time, a hash of its first and last MiB)
// and then lists the document's edits since it was loaded, one entry per change: either
// JSON Patch operations (RFC 6902) that carry what undoing them needs ("old" and the
// position hints of applyPatchInPlace), or, for edits too large to list (a replace-all, a
// transformation), the name and parameters of the operation, which replay recomputes.
// Undo and redo are entries named "undo" and "redo" that carry the operations they made.
//
// The text is framed as common/journalframe.h describes: one checksummed line per entry,
// written whole, so that a journal cut short by a crash reads up to its last complete
// entry. Source files themselves are read by the host (journal_begin, journal_source).
//
// Pure functions, reentrant.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

/// Which file a journal belongs to, as it was when its document was loaded. `hash` is the
/// lower-case hex BLAKE2b-256 of the file's first MiB followed by its last MiB (the whole
/// file once when it is at most 2 MiB).
struct JournalSource {
    std::string path;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    std::string hash;
    bool operator==(const JournalSource&) const = default;
};

/// Whether two identities name the same file in the same state: equal path, size,
/// modification time and hash. A journal is applied only to the file it names.
bool sameSource(const JournalSource& a, const JournalSource& b);

/// One change of the document. `ops` is an array of patch operations, or null for an
/// operation entry; `operation` is empty for a plain edit, "undo" or "redo" (with the
/// operations made, or null when the undone change was itself an operation entry), or the
/// name of a large edit with its `params`.
struct JournalEntry {
    uint64_t seq = 0;
    Value ops;
    std::string operation;
    Value params;
};

struct JournalContents {
    JournalSource source;
    std::vector<JournalEntry> entries;
    /// The text ended inside an entry (a crash mid-append); that entry was left out.
    bool torn = false;
};

/// The header line (with its line feed) naming the format version and the source.
std::string journalHeaderLine(const JournalSource& source);

/// One entry as a line with its line feed: {"seq":…,"ops":[…]} or {"seq":…,"operation":…,
/// "params":…[,"ops":[…]]}, compact. O(size of the entry's values). The values are only
/// read: a line can be made on any thread while nothing changes them.
std::string journalEntryLine(const JournalEntry& entry);

/// Reads a journal. Errors ("Journal beschädigt: Zeile {n}: {why}") for a complete line
/// whose checksum does not match, a missing or unreadable header, an unknown version, an
/// entry that is not one (no operations and no operation name, bad members) and entry
/// numbers that do not increase. A last line without its line feed is dropped (`torn`).
/// O(text).
Result<JournalContents> readJournal(std::string_view text);

} // namespace voxtrel::core
