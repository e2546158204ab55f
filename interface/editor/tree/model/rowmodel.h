#pragma once

// The tree's rows: which nodes are visible, in which order, how many there are, which row
// has an index and which index a path has. Widget-free; the tree view paints what it gives.
//
// Two modes. Listed mode: `expandedPaths` names the open containers and the visible rows
// are kept as compact entries (value handle, parent row, child position, subtree span), so
// even a million listed rows cost a few dozen bytes each and no strings. Expand-all mode:
// every container is open except those collapsed by hand and those at or below the depth
// limit; nothing is materialised, the row count comes from the per-node size annotations
// and a window of rows is found by a walk that skips whole subtrees by their sizes.
//
// Object members appear in the display order of sortedKeys(). Paths are the canonical path
// strings. Not thread-safe: one owner (the editor) calls it; the document must not change
// while a call runs.

#include "interface/core/value.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace voxtrel::editor {

struct Row {
    std::string key; // the root's display name, "[i]" for elements, the member name
    core::Value value;
    std::string path;
    int depth = 0;
    int64_t index = 0; // the row's index
    bool hasChildren = false;
    bool isArray = false;
    bool isObject = false; // arrays count as objects here too, as a container flag
    bool expanded = false; // drawn with an open toggle
};

class RowModel {
public:
    static constexpr int64_t kUnlimited = -1;
    static constexpr uint32_t kAutoExpandAllChildren = 10000;

    // Installs a document (or none) with its display name; resets every expansion state to
    // the first view (root open). Computes size annotations when the root has none.
    // `rootPrefix`, when given for a root array, is the rows before each element with
    // everything expanded (as LoadResult::rootRowPrefix); it is taken over, not summed again.
    void setDocument(std::optional<core::Value> root, std::string rootName,
        std::shared_ptr<std::vector<uint64_t>> rootPrefix = nullptr);
    bool hasDocument() const { return m_root.has_value(); }
    const std::optional<core::Value>& document() const { return m_root; }

    // Recomputes the size annotations after edits (the editor's "metadata dirty"): along
    // `changedSlots` only when given, else over the whole tree.
    void refreshSizes(const std::vector<std::string>* changedSlots = nullptr);
    // After an edit that replaced the whole document: the new root, expansion kept.
    void replaceRoot(core::Value root);
    uint64_t totalExpandedCount() const { return m_totalExpanded; }

    // --- state
    bool expandAllMode() const { return m_expandAll; }
    int64_t depthLimit() const { return m_depthLimit; }
    const std::unordered_set<std::string>& expandedPaths() const { return m_expanded; }
    const std::unordered_set<std::string>& collapsedInExpandAll() const { return m_collapsed; }
    // Containers at or below the depth limit opened by hand (or by a reveal), expand-all mode.
    const std::unordered_set<std::string>& openedBelowLimit() const { return m_opened; }
    int currentExpandLevel() const { return m_level; }
    int maxDepth() const { return m_maxDepth; }

    // --- queries
    int64_t rowCount() const;
    std::optional<Row> row(int64_t index) const;
    // Rows with start <= index < end.
    std::vector<Row> rows(int64_t start, int64_t end) const;
    // The row index of a path, or -1 when it has no row (or does not parse or exist).
    int64_t indexOfPath(const std::string& path) const;
    // The row index of a path only when the node has a row of its own: -1 also for a node
    // inside a container collapsed by hand or below the depth limit in expand-all mode, where
    // indexOfPath gives the row of its nearest visible ancestor (for scrolling and selection).
    int64_t ownRowIndex(const std::string& path) const;
    bool isExpanded(const std::string& path, int depth) const;

    // --- operations (each leaves the model ready for a full render)
    // Rebuilds the listed rows; switches a root with more than 10,000 children to
    // expand-all mode with depth limit 1.
    void buildVisibleRows();
    void toggle(const std::string& path);
    // Listed mode: expands every container on the path, the path's own included. Expand-all
    // mode: reveals the path (see reveal).
    void expandPathTo(const std::string& path);
    // Makes the path's node a row of its own: in expand-all mode, opens its ancestors that
    // are collapsed by hand or closed by the depth limit; in listed mode, expands them. What
    // is opened is kept.
    void reveal(const std::string& path);
    // A reveal for stepping through many targets (search matches): what the previous
    // stepped reveal opened is closed again, except what the new target needs and what the
    // user has toggled since, so stepping through any number of matches leaves at most one
    // path's worth of containers open.
    void revealStep(const std::string& path);
    void expandAll();
    void collapseAll();
    // Puts back a stored expansion: in expand-all mode with its depth limit (kUnlimited for
    // none), the paths collapsed in it and those opened below the limit, else the expanded
    // paths.
    void applyView(const std::vector<std::string>& expanded, bool expandAllMode, int64_t depthLimit,
        const std::vector<std::string>& collapsed, const std::vector<std::string>& opened = {});
    void expandLevel();
    void collapseLevel();
    // The level shown as the current expand level (a saved view's), 1 up to the maximum
    // depth when that is known.
    void setExpandLevel(int level) { m_level = std::max(1, m_maxDepth > 0 ? std::min(level, m_maxDepth) : level); }
    // Go-to-line's view: expand-all mode with no hand-collapsed containers, the level at its
    // maximum, the depth limit kept.
    void goToLineMode();
    bool canLevelUp() const { return m_level < m_maxDepth; }
    bool canLevelDown() const { return m_level > 1; }

private:
    struct Entry {
        core::Value value;
        core::Value key; // member name (object children), else null
        uint64_t parent; // row of the parent; UINT64_MAX for the root
        uint64_t span; // rows of this entry's listed subtree, itself included
        uint32_t child; // element index (array children)
        uint16_t depth;
    };
    struct ChildAdjust {
        // Rows hidden by collapsed containers inside this child, less the rows shown by
        // containers opened below the depth limit inside it (so it may be negative).
        int64_t hidden = 0;
        bool collapsed = false; // the child itself is collapsed by hand
        bool opened = false; // the child lies at or below the depth limit and is opened by hand
    };
    // One container a stepped reveal changed: opened below the limit, or taken out of the
    // collapsed set.
    struct RevealChange {
        std::string path;
        bool wasCollapsed;
    };

    int64_t visibleSize(const core::Value& v, int depth, const ChildAdjust* adjust) const;
    const ChildAdjust* adjustFor(
        const std::string& parentPath, const core::Value& parent, uint32_t child, const core::Value& key) const;
    void rebuildCollapseIndex();
    Row makeRow(const core::Value& v, std::string key, std::string path, int depth, int64_t index) const;
    Row listedRow(uint64_t i) const;
    std::string entryPath(uint64_t i) const;
    int64_t walkIndex(const std::string& path, bool* ownRow = nullptr) const;
    int64_t listedIndex(const std::string& path) const;
    void switchToExpandAll();
    bool limited(int64_t depth) const { return m_depthLimit != kUnlimited && depth >= m_depthLimit; }
    // Opens what hides the path's row; the changes made, in order from the root.
    std::vector<RevealChange> openAncestors(const std::string& path);
    void clearOpened();
    // Cumulative visible sizes of a big container's children (without hand-collapsed
    // adjustments), built on first use and kept until the document, its sizes or the depth
    // limit change: prefix[j] = rows of children 0..j-1. Lets a walk find the child that
    // holds a row by binary search instead of visiting every sibling before it.
    const std::vector<uint64_t>& childPrefix(const core::Value& node, int depth) const;
    // The first child position j >= from whose subtree holds row `target`, given that child
    // `from` starts at row `idx`; `idx` is advanced to child j's first row.
    // Size changes of the hand-collapsed children of a container: (position, change), sorted.
    std::vector<std::pair<uint32_t, int64_t>> collapsedDeltas(const core::Value& node, int depth,
        const std::string& path, const std::shared_ptr<const std::vector<core::Value>>& keys) const;
    // Rows of the first `count` children (display order), collapsed adjustments included.
    int64_t prefixRows(const core::Value& node, int depth, const std::string& path,
        const std::shared_ptr<const std::vector<core::Value>>& keys, uint32_t count) const;
    uint32_t seekChild(const core::Value& node, int depth, const std::string& path,
        const std::shared_ptr<const std::vector<core::Value>>& keys, uint32_t from, int64_t& idx, int64_t target) const;

    std::optional<core::Value> m_root;
    std::string m_rootName;
    uint64_t m_totalExpanded = 0;
    bool m_expandAll = false;
    int64_t m_depthLimit = kUnlimited;
    std::unordered_set<std::string> m_expanded;
    std::unordered_set<std::string> m_collapsed;
    std::unordered_set<std::string> m_opened;
    std::vector<RevealChange> m_stepped; // what the last stepped reveal changed
    std::vector<Entry> m_entries;
    int m_level = 1;
    int m_maxDepth = 0;
    // Collapsed containers, indexed by the path of each of their ancestors: for each
    // ancestor, which child leads to them and how many rows they hide there.
    std::unordered_map<std::string, std::unordered_map<std::string, ChildAdjust>> m_adjust;
    struct Prefix {
        int64_t budget;
        std::vector<uint64_t> sums;
    };
    mutable std::unordered_map<const void*, Prefix> m_prefix;
    int64_t m_rootHidden = 0;
    bool m_rootCollapsed = false;
};

// The sampled depth of a document: the deepest container reached when only the first 20
// children of each container are looked at, at most maxLimit.
int calculateMaxDepth(const core::Value& root, int maxLimit = 50);

} // namespace voxtrel::editor
