#pragma once

// The active document as the editor changes it: the document primitives, the undo and redo
// lists, and the edit operations of the tree (value and key edits, type changes, adding,
// duplicating, deleting and moving nodes). Every operation records one undo entry for the
// smallest container it touches (a deep copy of that container only), then changes the
// document in place, so every holder of the document's values sees the change.
// Widget-free; UI thread only (no other thread may read the document during a change).

#include "interface/core/value.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voxtrel::editor {

class EditDocument {
public:
    static constexpr size_t kMaxUndo = 50;

    struct UndoEntry {
        std::string path; // container whose content the entry restores; "root" for all
        core::Value snapshot;
        bool reference = false; // the snapshot is a previous document itself, not a copy
    };

    // Installs a freshly loaded document (or none): empties both lists, not modified.
    void reset(std::optional<core::Value> root);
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

private:
    void pushUndo(UndoEntry entry);
    // Takes the newest entry of `from`, records its counterpart in `to` and applies it.
    bool restore(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to);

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
