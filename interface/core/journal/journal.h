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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

/// Which file a journal belongs to, as it was when its document was loaded. `hash` is the
/// lower-case hex BLAKE2b-256 of the file (of its first and last MiB beyond 64 MiB);
/// `ctimeNs` the status-change time, which no program can set back after changing the
/// file. Journals written before it was recorded have none.
struct JournalSource {
    std::string path;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    std::string hash;
    std::optional<int64_t> ctimeNs;
    bool operator==(const JournalSource&) const = default;
};

/// Whether two identities name the same file in the same state: equal path, size, times
/// and hash, the status-change time known on both sides. A journal is applied only to the
/// file it names.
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

/// The source a header line's JSON names, or "Journal beschädigt: Zeile 1: …".
Result<JournalSource> readJournalHeader(std::string_view json);

/// The entries of complete entry lines (the JSON of each, as readFramedLines gives them;
/// `firstLine` is the 1-based line number of the first, for the messages). The same checks
/// as readJournal's, including entry numbers above the framing's bound. O(text).
Result<std::vector<JournalEntry>> readJournalEntries(const std::vector<std::string_view>& lines, size_t firstLine);

/// Reads a journal. Errors ("Journal beschädigt: Zeile {n}: {why}") for a complete line
/// whose checksum does not match, a missing or unreadable header, an unknown version, an
/// entry that is not one (no operations and no operation name, bad members) and entry
/// numbers that do not increase. A last line without its line feed is dropped (`torn`).
/// O(text).
Result<JournalContents> readJournal(std::string_view text);

/// The net change of a run of entries, for rewriting a journal that has grown well past
/// what its edits need. Value replacements (a "replace" with its "old") at one path merge
/// into one operation that keeps the first "old" and the last value, and drop out when
/// they end where they began; any other operation, and any replacement above or below a
/// path already held, ends the run that merges, so that applying the result in order to
/// the document as loaded gives what the entries give. Undo and redo entries count as the
/// operations they made; entries journaled by name (and undo or redo entries without
/// operations) are kept as they are. Entries are fed in order (streamed); memory grows with
/// the net change, not with the history.
class JournalCompactor {
public:
    JournalCompactor();
    ~JournalCompactor();
    JournalCompactor(const JournalCompactor&) = delete;
    JournalCompactor& operator=(const JournalCompactor&) = delete;

    void add(const JournalEntry& entry);
    /// The compacted entries, numbered from 1, at most `maxOps` operations each.
    std::vector<JournalEntry> finish(size_t maxOps = 4096);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace voxtrel::core
