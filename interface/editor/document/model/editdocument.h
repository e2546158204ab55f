#pragma once

// The active document as the editor changes it: the document primitives, the undo and redo
// lists, and the edit operations of the tree (value and key edits, type changes, adding,
// duplicating, deleting and moving nodes). Every operation records one undo entry for the
// smallest container it touches (a deep copy of that container only), then changes the
// document in place, so every holder of the document's values sees the change.
// Widget-free; UI thread only (no other thread may read the document during a change).
//
// With an edit observer set, every change is also described as JSON Patch operations for
// the document's journal (see core/journal/journal.h), which replayOps applies again to
// the file as loaded.

#include "interface/core/journal/journal.h"
#include "interface/core/value.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voxtrel::editor {

class EditDocument {
public:
    static constexpr size_t kMaxUndo = 50;

    struct UndoEntry {
        // Container whose content the entry restores; "root" for all; empty for an entry
        // that is undone by the inverse of `ops` alone (a replayed change).
        std::string path;
        core::Value snapshot;
        bool reference = false; // the snapshot is a previous document itself, not a copy
        // The change as patch operations while an observer is set (else null): what undo
        // and redo report.
        core::Value ops;
    };

    // Installs a freshly loaded document (or none): empties both lists, not modified. The
    // edit observer stays.
    void reset(std::optional<core::Value> root);
    // Takes over the document and both lists of `other` (a document restored from its
    // journal off the UI thread), modified. The edit observer stays.
    void adopt(EditDocument&& other);
    const std::optional<core::Value>& root() const { return m_root; }

    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    // The size annotations (and sorted keys, unless preserved) are stale after a change.
    bool metadataDirty() const { return m_metadataDirty; }
    void clearMetadataDirty()
    {
        m_metadataDirty = false;
        m_changedSlots.clear();
        m_changedAll = false;
    }
    // The slots changed since the metadata was last clean, when they are known (a few
    // edits by path); null when the whole document must be looked at again.
    const std::vector<std::string>* changedSlots() const { return m_changedAll ? nullptr : &m_changedSlots; }

    // --- document primitives
    std::optional<core::Value> getValueAtPath(const std::string& path) const;
    // "root" replaces the document. Fails with "Pfad nicht gefunden" when an intermediate
    // member is missing; stops silently at an intermediate null or scalar.
    bool setValueAtPath(
        const std::string& path, core::Value value, bool preserveKeys = false, std::string* error = nullptr);
    bool deleteAtPath(const std::string& path);
    void markModified(bool preserveKeys = false);
    // markModified for a change at one slot (set, inserted, renamed or removed).
    void markChanged(const std::string& slotPath, bool preserveKeys = false);

    // --- undo
    void saveUndoState(const std::string& containerPath);
    // Whole-document entry whose snapshot is the given previous document, kept as it is.
    void pushReferenceUndo(core::Value previousDocument);
    // An ordinary entry that puts `previous` back at `path`, kept as it is (not copied): for
    // a value that the change about to be made replaces whole, so nothing changes it later.
    void recordPrevious(const std::string& path, core::Value previous);
    bool undo();
    bool redo();
    // Whether the last undo or redo put back a whole document kept by reference, whose size
    // annotations are still in place (nothing to recount); asking clears it.
    bool takePreparedSwap() { return std::exchange(m_preparedSwap, false); }
    // Whether the next undo (or redo) puts back exactly what `ops` describes: one "replace"
    // of the container a change made by name kept, with that container's content. How a
    // replay knows that the history holds the change an undo journaled as data. O(size of
    // the container).
    bool nextStepRestores(bool undoing, const core::Value& ops) const;
    const std::deque<UndoEntry>& undoStack() const { return m_undo; }
    const std::deque<UndoEntry>& redoStack() const { return m_redo; }

    // --- edit operations (each records its own undo entry)
    struct EditOutcome {
        bool changed = false;
        std::string message; // a notification to show ("Ungültige Zahl"), else empty
    };
    // Commits the text of the inline value editor by the type the value had.
    EditOutcome commitValueEdit(const std::string& path, const std::string& text);
    // Renames an object member (it moves to the end of the member order). An empty,
    // unchanged or taken name changes nothing.
    bool renameKey(const std::string& path, const std::string& newKey);
    bool duplicate(const std::string& path);
    enum class NewType { String, Number, True, False, Null, Object, Array };
    bool changeType(const std::string& path, NewType type);
    // Appends null to an array, or a null member "new_property"(_n) to an object; returns
    // the new child's path.
    std::optional<std::string> addChild(const std::string& containerPath);
    bool remove(const std::string& path);
    // Moves the node at `from` into the container at `to` (appended; in an object under its
    // last segment's text, made unique with 1, 2, ...). Records a whole-document entry.
    bool move(const std::string& from, const std::string& to);

    // --- journal
    // Called after every change with one journal entry (seq 0) describing it: the patch
    // operations of an edit, with "old" values and position hints so that their inverse
    // gives the document back exactly; "undo" and "redo" with the operations they made; or
    // an operation recorded by name. Applying the entries' operations in order to the document as loaded gives the
    // document as it is. The undo or redo of a change made by name is reported as the data it
    // puts back (a "replace" of the container with its "old", both copied), since the
    // journal may have begun after that change.
    // The operations refer to values that nothing changes afterwards (values taken out of
    // the document, new scalars and empty containers, copies of containers set whole by
    // setValueAtPath), never to containers the document holds: an entry may be serialised
    // later, on any thread. Recording costs a few small allocations per edit; without an
    // observer nothing is recorded.
    using EditObserver = std::function<void(const core::JournalEntry& entry)>;
    void setEditObserver(EditObserver observer) { m_observer = std::move(observer); }
    bool hasEditObserver() const { return bool(m_observer); }

    // While one lives, the changes made are reported as one entry when the outermost scope
    // ends (a change made of several primitive calls, as a replace). Undo and redo report
    // their own entries.
    class RecordScope {
    public:
        explicit RecordScope(EditDocument& doc)
            : m_doc(doc)
        {
            ++m_doc.m_scopeDepth;
        }
        ~RecordScope()
        {
            if (--m_doc.m_scopeDepth == 0)
                m_doc.flushRecord();
        }
        RecordScope(const RecordScope&) = delete;
        RecordScope& operator=(const RecordScope&) = delete;

    private:
        EditDocument& m_doc;
    };

    // Runs `edit` (which records its own undo entry) and reports it as the operation `name`
    // with `params` instead of its patch operations: for changes too large to list, which
    // a replay computes again. Returns what `edit` returns.
    bool recordOperation(std::string name, core::Value params, const std::function<bool(EditDocument&)>& edit);

    // Describes a change that was just made to one slot by other means than the primitives
    // (after its undo entry was recorded), for the journal: `kind` "add" with the new
    // `value`, "remove" with the `old` one, "replace" with both. The value is copied when
    // it is a container the document now holds; without an observer nothing is recorded.
    // Without such a description, a change made that way is journaled as its whole
    // container.
    void recordSlotChange(const std::string& slotPath, const char* kind, std::optional<core::Value> value,
        std::optional<core::Value> old);

    // Applies journaled patch operations (an entry's ops) as one change with one undo entry,
    // which undoes it by their inverse (no snapshot is copied). Every operation that holds
    // the value it took out ("old") first tests that the document holds it there. All or
    // nothing: false, with `error` set ("Test fehlgeschlagen: {pointer}"), when an operation
    // does not apply. Reported to the observer like any edit. O(operations * depth + values
    // copied in and compared).
    bool replayOps(const core::Value& ops, std::string* error = nullptr);

private:
    void pushUndo(UndoEntry entry);
    // Takes the newest entry of `from`, records its counterpart in `to` and applies it.
    bool restore(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to, bool undoing);

    bool recording() const { return m_observer && m_muted == 0; }
    // Adds one operation to the change being recorded (and to the undo entry it made).
    void record(core::Value op, bool toEntry = true);
    void flushRecord();
    void report(core::JournalEntry entry);
    // markChanged for the slots the operations touched (markModified when unknown).
    void markOpsChanged(const core::Value& ops);

    EditObserver m_observer;
    core::Value m_recorded; // operations of the change being recorded
    int m_scopeDepth = 0;
    int m_muted = 0; // primitives called by undo, redo and move record nothing themselves
    bool m_entryOpen = false; // the newest undo entry takes the operations recorded now

    std::optional<core::Value> m_root;
    std::deque<UndoEntry> m_undo;
    std::deque<UndoEntry> m_redo;
    bool m_modified = false;
    bool m_metadataDirty = true;
    std::vector<std::string> m_changedSlots;
    bool m_changedAll = true;
    bool m_preparedSwap = false;
};

// The value a value-editor text commits to, given the type the value had: strings as typed;
// numbers read as a decimal number (nothing when unreadable); booleans true for "true" in
// any letter case; null from "" or "null", booleans from "true"/"false", a number from a
// leading decimal number, else a string.
std::optional<core::Value> valueFromEditText(const core::Value& old, const std::string& text);

} // namespace voxtrel::editor
