/*
 * Numbers the nodes of a value tree as display rows and converts between row indices and paths. In
 * list mode m_entries holds one entry per visible row, built by buildVisibleRows from m_expanded.
 * In expand-all mode no rows are stored: rows and walkIndex count through subtree sizes, the depth
 * limit and the corrections in m_adjust. After a change to m_collapsed, m_opened or m_depthLimit,
 * rebuildCollapseIndex has to run before rows are counted; a change to m_expanded shows once
 * buildVisibleRows has run again.
 */
#include "interface/editor/tree/model/rowmodel.h"

#include "interface/core/keycache.h"
#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/utf.h"

#include <algorithm>
#include <limits>

namespace voxtrel::editor {

using core::Value;

namespace {

    // Parent value of the root's entry, which has no parent row; no real row index reaches it.
    constexpr uint64_t kNoParent = std::numeric_limits<uint64_t>::max();

    // The "i:" and "n:" prefixes keep element 3 apart from a member named "3" in the keys of
    // m_adjust. collapsedDeltas reads the prefixes back, so both sides must agree on them.
    std::string indexKey(uint64_t i) { return "i:" + std::to_string(i); }
    std::string nameKey(std::string_view name) { return "n:" + std::string(name); }

    std::string segmentKey(const core::PathSegment& s) { return s.isIndex ? indexKey(s.index) : nameKey(s.name); }

    std::string elementLabel(uint64_t i) { return "[" + std::to_string(i) + "]"; }

    // Paths grow in place: appending a segment's suffix costs the segment, not the path,
    // which keeps deep documents (100,000 levels) linear.
    void appendIndex(std::string& path, uint64_t i) { path += core::appendPath(std::string_view(), i); }
    void appendName(std::string& path, std::string_view name) { path += core::appendPath(std::string_view(), name); }
    void appendSegment(std::string& path, const core::PathSegment& s)
    {
        path += core::appendPath(std::string_view(), s);
    }

    // A path lies inside another when it continues it with "." or "[".
    bool liesInside(const std::string& path, const std::string& outer)
    {
        // The check of the next character keeps siblings apart: "root.ab" starts with "root.a",
        // but continues it with 'b', so it is not inside. A path is not inside itself either.
        return path.size() > outer.size() && path.compare(0, outer.size(), outer) == 0
            && (path[outer.size()] == '.' || path[outer.size()] == '[');
    }

    // Position of a member name in an object's display order.
    std::optional<uint32_t> displayPosition(const core::KeyList& keys, std::string_view name)
    {
        // Binary search, so `keys` must be sorted by the same UTF-16 comparison. lower_bound gives
        // the first key not below `name`, which may be a different key, hence the equality test
        // after it.
        auto it = std::lower_bound(keys.begin(), keys.end(), name,
            [](const Value& k, std::string_view n) { return core::compareUtf16(k.str(), n) < 0; });
        if (it == keys.end() || it->str() != name)
            return std::nullopt;
        return static_cast<uint32_t>(it - keys.begin());
    }

} // namespace

// Depth counts nested containers: a root holding only leaves gives 0, and {"a":{"b":1}} gives 1.
// Only the first 20 children of a container are looked at, so the result can be lower than the
// real depth; it stays cheap on wide documents. An explicit stack replaces recursion, so deep
// nesting cannot exhaust the call stack.
int calculateMaxDepth(const Value& root, int maxLimit)
{
    if (!root.isContainer())
        return 0;
    struct Item {
        Value v;
        int depth;
    };
    std::vector<Item> stack { { root, 0 } };
    int deepest = 0;
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        deepest = std::max(deepest, item.depth);
        // Containers at the limit are counted but not entered, which caps the result at maxLimit.
        if (item.depth >= maxLimit)
            continue;
        uint32_t n = std::min<uint32_t>(item.v.size(), 20);
        for (uint32_t i = 0; i < n; ++i) {
            const Value& child = item.v.at(i);
            if (child.isContainer())
                stack.push_back({ child, item.depth + 1 });
        }
    }
    return deepest;
}

namespace {
    // Containers with more children than this get a prefix table for their walks.
    constexpr uint32_t kPrefixThreshold = 256;
} // namespace

// Returns a table where sums[j] is the number of rows taken by the first j children, in display
// order: children of 1, 4 and 2 rows give 0, 1, 5, 7. Rows closed or opened by hand are left out
// of account, so toggling a container does not invalidate the tables; collapsedDeltas supplies the
// difference.
const std::vector<uint64_t>& RowModel::childPrefix(const Value& node, int depth) const
{
    const int64_t budget = m_depthLimit == kUnlimited ? -1 : m_depthLimit - depth;
    Prefix& entry = m_prefix[node.identity()];
    // The same node needs other sums under another depth limit, so a cached table counts only when
    // its budget matches and it still has one slot more than the node has children.
    if (entry.budget == budget && entry.sums.size() == node.size() + 1u)
        return entry.sums;
    entry.budget = budget;
    if (node.isArray() && budget == -1) {
        entry.sums = core::expandedPrefix(node);
        return entry.sums;
    }
    entry.sums.assign(node.size() + 1u, 0);
    const uint32_t n = node.size();
    if (node.isArray()) {
        for (uint32_t j = 0; j < n; ++j)
            entry.sums[j + 1] = entry.sums[j] + static_cast<uint64_t>(visibleSize(node.at(j), depth + 1, nullptr));
    } else {
        // Sums of an object follow the sorted keys, the order in which its rows appear, not the
        // order in which members are stored.
        auto keys = core::sortedKeys(node);
        for (uint32_t j = 0; j < n; ++j)
            entry.sums[j + 1]
                = entry.sums[j] + static_cast<uint64_t>(visibleSize(*node.find((*keys)[j].str()), depth + 1, nullptr));
    }
    return entry.sums;
}

// On entry `idx` is the first row of child `from`; on return it is the first row of the child
// returned. With children of 3, 5 and 2 rows, from 0, idx 10 and target 14, the search settles on
// child 1 and idx becomes 13. If all remaining children end at or before the target, the result is
// node.size(), which callers must check.
uint32_t RowModel::seekChild(const Value& node, int depth, const std::string& path,
    const std::shared_ptr<const core::KeyList>& keys, uint32_t from, int64_t& idx, int64_t target) const
{
    const auto& sums = childPrefix(node, depth);
    // This calls childPrefix again for the same node and depth, which finds the table just made,
    // so `sums` keeps its contents.
    const auto deltas = collapsedDeltas(node, depth, path, keys);
    auto rowsBefore = [&](uint32_t j) {
        int64_t r = static_cast<int64_t>(sums[j]);
        for (const auto& [pos, delta] : deltas) {
            // Relies on the deltas being sorted by child position.
            if (pos >= j)
                break;
            r += delta;
        }
        return r;
    };
    const int64_t base = rowsBefore(from);
    // The last j in [from, count] whose children before it end at or before the target.
    uint32_t lo = from, hi = node.size();
    while (lo < hi) {
        // Rounds up, so that `lo = mid` always makes progress; rounding down would loop forever
        // once hi is lo + 1.
        uint32_t mid = lo + (hi - lo + 1) / 2;
        if (idx + (rowsBefore(mid) - base) <= target)
            lo = mid;
        else
            hi = mid - 1;
    }
    idx += rowsBefore(lo) - base;
    return lo;
}

// Starts over in list mode with only the root open. Sizes have to exist before nodeSize is read,
// and the collapse index and rows come last because they depend on everything set above them.
void RowModel::setDocument(
    std::optional<Value> root, std::string rootName, std::shared_ptr<std::vector<uint64_t>> rootPrefix)
{
    m_prefix.clear();
    m_root = std::move(root);
    m_rootName = std::move(rootName);
    m_expandAll = false;
    m_depthLimit = kUnlimited;
    m_expanded = { "root" };
    m_collapsed.clear();
    clearOpened();
    m_level = 1;
    m_totalExpanded = 0;
    m_maxDepth = 0;
    if (m_root) {
        if (m_root->isContainer() && !core::hasNodeSize(*m_root))
            core::computeSubtreeSizes(*m_root);
        m_totalExpanded = core::nodeSize(*m_root);
        m_maxDepth = calculateMaxDepth(*m_root);
        // A prefix made beforehand is accepted only for an array root and with exactly one sum
        // more than it has elements. It spares childPrefix the first summing of the root.
        if (rootPrefix && m_root->isArray() && rootPrefix->size() == m_root->size() + size_t(1)) {
            Prefix& entry = m_prefix[m_root->identity()];
            entry.budget = -1; // no depth limit
            // Moves the sums out when no one else holds the vector and copies them otherwise, so
            // another holder never sees it emptied.
            entry.sums = rootPrefix.use_count() == 1 ? std::move(*rootPrefix) : *rootPrefix;
        }
    }
    rebuildCollapseIndex();
    buildVisibleRows();
}

// Keeps the expansion state and measures the new tree in full. m_entries is not touched, so in
// list mode buildVisibleRows has to follow before rows are read.
void RowModel::replaceRoot(Value root)
{
    m_root = std::move(root);
    refreshSizes();
}

void RowModel::refreshSizes(const std::vector<std::string>* changedSlots)
{
    // Paths shift under edits: what stepping opened stays open and is no longer closed again.
    m_stepped.clear();
    if (!m_root) {
        m_prefix.clear();
        return;
    }
    // Without a list of changed slots, any subtree may differ, so all sizes are computed again and
    // no prefix is kept.
    if (!changedSlots) {
        m_prefix.clear();
        m_totalExpanded = core::computeSubtreeSizes(*m_root);
        rebuildCollapseIndex();
        return;
    }
    // The root array's expanded prefix survives edits inside its elements: shifted by the
    // change of each such element's size. Every other prefix is summed again when needed.
    std::optional<Prefix> rootPrefix;
    // Taken out before m_prefix is cleared and put back only if every changed slot lies within an
    // element. An unlimited table with the element count still matching is required, since the
    // shifts below compare against full subtree sizes.
    if (auto it = m_prefix.find(m_root->identity()); it != m_prefix.end() && it->second.budget == -1
        && m_root->isArray() && it->second.sums.size() == m_root->size() + size_t(1))
        rootPrefix = std::move(it->second);
    m_prefix.clear();
    m_totalExpanded = core::refreshSubtreeSizes(*m_root, *changedSlots);
    if (rootPrefix) {
        std::vector<uint64_t>& sums = rootPrefix->sums;
        bool kept = true;
        for (const std::string& slot : *changedSlots) {
            auto segments = core::parsePath(slot);
            // A slot of the root itself may have been inserted or removed, which moves the
            // elements after it: then the prefix is summed again.
            if (!segments || segments.value().size() < 2 || !segments.value().front().isIndex
                || segments.value().front().index >= m_root->size()) {
                kept = false;
                break;
            }
            const auto j = static_cast<size_t>(segments.value().front().index);
            const auto now = static_cast<int64_t>(core::nodeSize(m_root->at(static_cast<uint32_t>(j))));
            // Compares the element's present size with the one recorded in the sums. If element 0
            // grows from 4 rows to 6, the sums 0, 4, 9 become 0, 6, 11. A second slot in the same
            // element then finds a delta of 0, so duplicates do no harm.
            const int64_t delta = now - static_cast<int64_t>(sums[j + 1] - sums[j]);
            if (delta)
                for (size_t k = j + 1; k < sums.size(); ++k)
                    sums[k] = static_cast<uint64_t>(static_cast<int64_t>(sums[k]) + delta);
        }
        if (kept)
            m_prefix.emplace(m_root->identity(), std::move(*rootPrefix));
    }
    rebuildCollapseIndex();
}

// Rows a node takes, its own included. `adjust` carries the corrections for this node from
// m_adjust; null means there are none. A collapse is tested first because it outweighs whatever
// the node hides or opens inside.
int64_t RowModel::visibleSize(const Value& v, int depth, const ChildAdjust* adjust) const
{
    if (!v.isContainer())
        return 1;
    if (adjust && adjust->collapsed)
        return 1;
    // `hidden` is negative when containers inside were opened as well: an opened node with 5
    // children, one of them opened with 3 of its own, has hidden -3 and takes 1 + 5 + 3 = 9 rows.
    if (limited(depth)) // closed, or opened by hand one level: its children are closed unless opened too
        return adjust && adjust->opened ? 1 + static_cast<int64_t>(v.size()) - adjust->hidden : 1;
    int64_t base = m_depthLimit != kUnlimited ? core::nodeSizeAtDepth(v, m_depthLimit - depth) : core::nodeSize(v);
    return base - (adjust ? adjust->hidden : 0);
}

// Rebuilds m_adjust, which maps a parent path to the corrections of its children, so that a walk
// can size a child without visiting its subtree. Collapsed containers add the rows they hide to
// their ancestors; containers opened below the limit subtract the rows they add. List mode needs
// none of this and leaves the index empty.
void RowModel::rebuildCollapseIndex()
{
    m_adjust.clear();
    m_rootHidden = 0;
    m_rootCollapsed = false;
    if (!m_root || !m_expandAll)
        return;
    for (const std::string& path : m_collapsed) {
        // A container collapsed inside another collapsed one hides nothing more; counting both
        // would subtract its rows twice.
        bool outermost = std::none_of(
            m_collapsed.begin(), m_collapsed.end(), [&](const std::string& other) { return liesInside(path, other); });
        if (!outermost)
            continue;
        auto segments = core::parsePath(path);
        // Paths that no longer parse or lead to a container are passed over here but stay in
        // m_collapsed.
        if (!segments)
            continue;
        const Value* node = core::findAtPath(*m_root, segments.value());
        if (!node || !node->isContainer())
            continue;
        const auto& segs = segments.value();
        const auto depth = static_cast<int64_t>(segs.size());
        int64_t hidden = 0;
        // A container of 7 rows hides 6, since its own row remains. At or below the depth limit it
        // is closed already, so `hidden` stays 0.
        if (m_depthLimit == kUnlimited)
            hidden = core::nodeSize(*node) - 1;
        else if (depth < m_depthLimit)
            hidden = core::nodeSizeAtDepth(*node, m_depthLimit - depth) - 1;
        // A collapsed root has no parent to hold a correction; the flag makes rowCount answer 1.
        if (segs.empty()) {
            m_rootCollapsed = true;
            continue;
        }
        m_rootHidden += hidden;
        std::string parent = "root";
        // Every container on the way down to the collapsed one loses the same number of rows, so
        // each gets its share in the map of its parent.
        for (size_t j = 0; j < segs.size(); ++j) {
            ChildAdjust& adj = m_adjust[parent][segmentKey(segs[j])];
            adj.hidden += hidden;
            if (j + 1 == segs.size()) {
                adj.collapsed = true;
                adj.hidden -= hidden; // a collapsed child's own size is 1 whatever it hides
            }
            appendSegment(parent, segs[j]);
        }
    }
    // Opened below the limit: each adds its children's rows to every ancestor, when all its
    // ancestors are open themselves.
    for (const std::string& path : m_opened) {
        auto segments = core::parsePath(path);
        if (!segments)
            continue;
        const auto& segs = segments.value();
        // Above the limit containers are open by default, so an opened mark has no effect there.
        if (!limited(static_cast<int64_t>(segs.size())))
            continue;
        bool shown = true;
        std::string ancestor = "root";
        for (size_t j = 0; j < segs.size() && shown; ++j) {
            // Ancestors at limited depth must have been opened by hand, those above it must not be
            // collapsed. One closed ancestor is enough to keep the rows out of the count.
            shown = limited(static_cast<int64_t>(j)) ? m_opened.contains(ancestor) : !m_collapsed.contains(ancestor);
            appendSegment(ancestor, segs[j]);
        }
        const Value* node = shown ? core::findAtPath(*m_root, segs) : nullptr;
        if (!node || !node->isContainer())
            continue;
        const auto added = static_cast<int64_t>(node->size());
        // Subtracting from the hidden count adds rows. The opened container itself gets only the
        // flag, because visibleSize already adds its direct children when it sees `opened`.
        m_rootHidden -= added;
        std::string parent = "root";
        for (size_t j = 0; j < segs.size(); ++j) {
            ChildAdjust& adj = m_adjust[parent][segmentKey(segs[j])];
            if (j + 1 == segs.size())
                adj.opened = true;
            else
                adj.hidden -= added;
            appendSegment(parent, segs[j]);
        }
    }
}

// Null means that the child needs no correction. `key` is read only when the parent is an object;
// for arrays callers pass an empty Value. The pointer leads into m_adjust and must not be kept
// across rebuildCollapseIndex.
const RowModel::ChildAdjust* RowModel::adjustFor(
    const std::string& parentPath, const Value& parent, uint32_t child, const Value& key) const
{
    auto it = m_adjust.find(parentPath);
    if (it == m_adjust.end())
        return nullptr;
    auto found = it->second.find(parent.isArray() ? indexKey(child) : nameKey(key.str()));
    return found == it->second.end() ? nullptr : &found->second;
}

// Three sets decide, by mode and depth: m_opened names the exceptions below the limit, where
// containers are closed by default, m_collapsed those above it, and m_expanded lists the open
// containers in list mode.
bool RowModel::isExpanded(const std::string& path, int depth) const
{
    if (m_expandAll) {
        if (limited(depth))
            return m_opened.contains(path);
        return !m_collapsed.contains(path);
    }
    return m_expanded.contains(path);
}

// isObject is set for arrays too, so isArray has to tell them apart. An empty container never
// counts as expanded. `path` is moved last because isExpanded still reads it.
Row RowModel::makeRow(const Value& v, std::string key, std::string path, int depth, int64_t index) const
{
    Row r;
    r.key = std::move(key);
    r.value = v;
    r.depth = depth;
    r.index = index;
    r.isArray = v.isArray();
    r.isObject = v.isContainer();
    r.hasChildren = v.isContainer() && v.size() > 0;
    r.expanded = r.hasChildren && isExpanded(path, depth);
    r.path = std::move(path);
    return r;
}

// In expand-all mode the count comes from sizes alone: a tree of 100 rows with m_rootHidden 30 has
// 70. A negative m_rootHidden, from containers opened below the limit, raises the count.
int64_t RowModel::rowCount() const
{
    if (!m_root)
        return 0;
    if (!m_expandAll)
        return static_cast<int64_t>(m_entries.size());
    if (!m_root->isContainer() || m_rootCollapsed)
        return 1;
    int64_t base = m_depthLimit != kUnlimited ? core::nodeSizeAtDepth(*m_root, m_depthLimit)
                                              : static_cast<int64_t>(m_totalExpanded);
    return base - m_rootHidden;
}

// An index outside the rows gives an empty range and so std::nullopt.
std::optional<Row> RowModel::row(int64_t index) const
{
    auto r = rows(index, index + 1);
    if (r.empty())
        return std::nullopt;
    return std::move(r.front());
}

// Returns the rows in [start, end), clamped to those that exist. In expand-all mode it walks depth
// first with `idx` as the number of the next row, and steps over each subtree that ends before
// `start` by adding its size. The cost therefore depends on the window and the path to it rather
// than on the whole document.
std::vector<Row> RowModel::rows(int64_t start, int64_t end) const
{
    std::vector<Row> out;
    start = std::max<int64_t>(start, 0);
    end = std::min(end, rowCount());
    if (!m_root || start >= end)
        return out;
    if (!m_expandAll) {
        for (int64_t i = start; i < end; ++i)
            out.push_back(listedRow(static_cast<uint64_t>(i)));
        return out;
    }

    struct Frame {
        Value node;
        std::string key;
        size_t pathLength; // length of `path` below while this frame is on top
        int depth;
        const ChildAdjust* self;
        bool entered = false;
        uint32_t next = 0;
        std::shared_ptr<const core::KeyList> keys {};
        bool adjusted = false; // some collapsed container lies inside

        Frame(Value n, std::string k, size_t length, int d, const ChildAdjust* s)
            : node(std::move(n))
            , key(std::move(k))
            , pathLength(length)
            , depth(d)
            , self(s)
        {
        }
    };
    ChildAdjust rootAdjust { m_rootHidden, m_rootCollapsed };
    std::vector<Frame> stack;
    std::string path = "root"; // the path of the frame on top
    stack.emplace_back(*m_root, m_rootName.empty() ? std::string("root") : m_rootName, path.size(), 0, &rootAdjust);
    // Cutting the shared path back to the parent's length undoes what the child appended, without
    // building a new string.
    auto pop = [&] {
        stack.pop_back();
        if (!stack.empty())
            path.resize(stack.back().pathLength);
    };
    int64_t idx = 0;
    const auto wanted = static_cast<size_t>(end - start);
    while (!stack.empty() && out.size() < wanted) {
        Frame& f = stack.back();
        if (!f.entered) {
            // Still on its first visit the frame can be skipped whole. Otherwise it emits its own
            // row if that lies in the window, and later passes of the loop handle its children one
            // at a time.
            int64_t n = visibleSize(f.node, f.depth, f.self);
            if (idx + n <= start) {
                idx += n;
                pop();
                continue;
            }
            if (idx >= end)
                break;
            if (idx >= start)
                out.push_back(makeRow(f.node, f.key, path, f.depth, idx));
            ++idx;
            bool open = f.node.isContainer() && f.node.size() > 0 && !(f.self && f.self->collapsed)
                && (!limited(f.depth) || (f.self && f.self->opened));
            if (!open) {
                pop();
                continue;
            }
            f.entered = true;
            if (f.node.isObject())
                f.keys = core::sortedKeys(f.node);
            // Looked up once per container, so that children of an unaffected one skip the
            // adjustFor lookup and its key string.
            f.adjusted = !m_adjust.empty() && m_adjust.contains(path);
            continue;
        }
        const uint32_t count = f.node.size();
        if (f.next >= count) {
            pop();
            continue;
        }
        // Leaf jump: every remaining child takes exactly one row.
        uint32_t depthsLength = core::nodeDepthsLength(f.node);
        bool leavesOnly = (limited(f.depth + 1) && !f.adjusted) || (depthsLength > 0 && depthsLength <= 2);
        if (leavesOnly && idx < start) {
            // One row per child lets the index jump by plain arithmetic: with start 1000, idx 10
            // and 5,000 children left, the walk goes on 990 children further at idx 1000.
            auto jump = static_cast<uint32_t>(std::min<int64_t>(start - idx, count - f.next));
            idx += jump;
            f.next += jump;
            if (f.next >= count) {
                pop();
                continue;
            }
        }
        // Big containers: jump straight to the child that holds the first wanted row.
        if (idx < start && count - f.next > kPrefixThreshold) {
            // seekChild moves `idx` along with the child number; the two must stay in step, or
            // every later row gets a wrong index.
            f.next = seekChild(f.node, f.depth, path, f.keys, f.next, idx, start);
            if (f.next >= count) {
                pop();
                continue;
            }
        }
        uint32_t i = f.next++;
        const Value* child;
        Value key;
        if (f.node.isArray()) {
            child = &f.node.at(i);
        } else {
            // Objects are walked in sorted key order, so `i` is a display position and the child
            // must be looked up by name, not with at(i).
            key = (*f.keys)[i];
            child = f.node.find(key.str());
        }
        const ChildAdjust* adjust = f.adjusted ? adjustFor(path, f.node, i, key) : nullptr;
        int64_t cs = visibleSize(*child, f.depth + 1, adjust);
        // The child ends before the window, so it is passed over without a frame or a path.
        if (idx + cs <= start) {
            idx += cs;
            continue;
        }
        if (idx >= end) {
            pop();
            continue;
        }
        std::string childKey = f.node.isArray() ? elementLabel(i) : std::string(key.str());
        if (f.node.isArray())
            appendIndex(path, i);
        else
            appendName(path, key.str());
        Value childValue = *child;
        int childDepth = f.depth + 1;
        // `f` may dangle after the push.
        stack.emplace_back(std::move(childValue), std::move(childKey), path.size(), childDepth, adjust);
    }
    return out;
}

// Fills m_entries in display order for list mode. In expand-all mode the list stays empty, since
// rows are computed on demand.
void RowModel::buildVisibleRows()
{
    m_entries.clear();
    if (!m_root)
        return;
    // With only a very wide root open, expand-all mode with a depth limit of 1 shows the same rows
    // without an entry for each child. The index is rebuilt after the limit is set because it
    // depends on both.
    if (!m_expandAll && m_expanded.size() == 1 && m_expanded.contains("root") && m_root->isContainer()
        && m_root->size() > kAutoExpandAllChildren) {
        switchToExpandAll();
        m_depthLimit = 1;
        rebuildCollapseIndex();
    }
    if (m_expandAll)
        return;

    struct Item {
        Value value;
        Value key;
        uint64_t parent;
        uint32_t child;
        uint16_t depth;
        std::string path;
    };
    std::vector<Item> stack;
    stack.push_back({ *m_root, Value(), kNoParent, 0, 0, "root" });
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        const uint64_t row = m_entries.size();
        m_entries.push_back(Entry { item.value, item.key, item.parent, 1, item.child, item.depth });
        const Value& v = item.value;
        if (!v.isContainer() || v.size() == 0 || !m_expanded.contains(item.path))
            continue;
        const uint16_t depth = item.depth + 1;
        if (v.isArray()) {
            // Children are pushed last to first, so the stack hands them back in display order.
            for (uint32_t i = v.size(); i-- > 0;) {
                const Value& c = v.at(i);
                // Only containers with children are looked up in m_expanded, so other children get
                // no path string; entryPath can derive it from the parent links when it is needed.
                stack.push_back({ c, Value(), row, i, depth,
                    c.isContainer() && c.size() > 0 ? core::appendPath(item.path, uint64_t(i)) : std::string() });
            }
        } else {
            auto keys = core::sortedKeys(v);
            for (uint32_t i = static_cast<uint32_t>(keys->size()); i-- > 0;) {
                const Value& k = (*keys)[i];
                const Value* c = v.find(k.str());
                stack.push_back({ *c, k, row, i, depth,
                    c->isContainer() && c->size() > 0 ? core::appendPath(item.path, k.str()) : std::string() });
            }
        }
    }
    // Spans start at 1 and are summed backwards: descendants follow their parent, so a span is
    // complete before it is added upwards. For a root holding `a` with two leaves and then `b`,
    // the spans become 5, 3, 1, 1, 1. Row 0 is left out because it has no parent.
    for (size_t i = m_entries.size(); i-- > 1;)
        m_entries[m_entries[i].parent].span += m_entries[i].span;
}

// Follows the parent links up to the root and then appends the segments from the top down. Paths
// start with "root" even if m_rootName is set, as that name is only a label.
std::string RowModel::entryPath(uint64_t i) const
{
    std::vector<uint64_t> chain;
    for (uint64_t r = i; r != 0 && r != kNoParent; r = m_entries[r].parent)
        chain.push_back(r);
    std::string path = "root";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Entry& e = m_entries[*it];
        if (m_entries[e.parent].value.isArray())
            appendIndex(path, e.child);
        else
            appendName(path, e.key.str());
    }
    return path;
}

Row RowModel::listedRow(uint64_t i) const
{
    const Entry& e = m_entries[i];
    std::string key;
    if (i == 0)
        key = m_rootName.empty() ? std::string("root") : m_rootName;
    else if (m_entries[e.parent].value.isArray())
        key = elementLabel(e.child);
    else
        key = std::string(e.key.str());
    return makeRow(e.value, std::move(key), entryPath(i), e.depth, i);
}

// Goes down one segment at a time and steps from sibling to sibling by span, never entering their
// subtrees. Returns -1 for a path without a listed row: a closed container has a span of 1, so the
// search among its children ends at once.
int64_t RowModel::listedIndex(const std::string& path) const
{
    auto segments = core::parsePath(path);
    if (!segments || m_entries.empty())
        return -1;
    uint64_t r = 0;
    for (const auto& seg : segments.value()) {
        const Value& node = m_entries[r].value;
        auto pos = core::childPosition(node, seg);
        if (!pos)
            return -1;
        uint32_t wanted = *pos;
        std::string_view wantedKey;
        // childPosition gives the stored position, whereas an object's entries hold display
        // positions in `child`; members are therefore matched by name.
        if (node.isObject())
            wantedKey = node.keyAt(*pos).str();
        uint64_t c = r + 1;
        const uint64_t endRow = r + m_entries[r].span;
        bool found = false;
        while (c < endRow) {
            const Entry& e = m_entries[c];
            if (node.isArray() ? e.child == wanted : e.key.str() == wantedKey) {
                found = true;
                break;
            }
            c += e.span;
        }
        if (!found)
            return -1;
        r = c;
    }
    return r;
}

// Counts the rows before `path` in expand-all mode. For a root array whose elements take 1, 4 and
// 1 rows, "root[2]" gives 1 + 1 + 4 = 6. When a closed container hides the path, the result is the
// row of the nearest visible ancestor. A path that does not resolve gives -1 and leaves *ownRow
// unset.
int64_t RowModel::walkIndex(const std::string& path, bool* ownRow) const
{
    if (!m_root)
        return 0;
    auto segments = core::parsePath(path);
    if (!segments)
        return -1;
    Value node = *m_root;
    std::string current = "root";
    int64_t idx = 0;
    int depth = 0;
    int64_t visibleAncestor = 0;
    bool visible = !m_rootCollapsed;
    for (const auto& seg : segments.value()) {
        auto pos = core::childPosition(node, seg);
        if (!pos)
            return -1;
        if (visible && limited(depth) && !m_opened.contains(current))
            visible = false;
        // Accounts for the container's own row, which comes before its children.
        idx += 1;
        const bool adjusted = m_adjust.contains(current);
        uint32_t target = *pos;
        Value key;
        if (node.isArray()) {
            uint32_t depthsLength = core::nodeDepthsLength(node);
            bool leavesOnly = (limited(depth + 1) && !adjusted) || (depthsLength > 0 && depthsLength <= 2);
            if (leavesOnly) {
                idx += target;
            } else if (node.size() > kPrefixThreshold) {
                // Wide containers take the count from the cached table; for narrow ones adding up
                // the siblings is cheap enough.
                idx += prefixRows(node, depth, current, nullptr, target);
            } else {
                for (uint32_t j = 0; j < target; ++j)
                    idx += visibleSize(
                        node.at(j), depth + 1, adjusted ? adjustFor(current, node, j, Value()) : nullptr);
            }
            appendIndex(current, target);
            // The child is copied into a temporary first, because the reference from at() points
            // into the container that this assignment replaces.
            node = Value(node.at(target));
        } else {
            key = node.keyAt(target);
            auto keys = core::sortedKeys(node);
            // `target` is the stored position; the siblings shown before the member depend on the
            // sorted order, so its display position is needed for the count.
            auto display = displayPosition(*keys, key.str());
            if (!display)
                return -1;
            if (node.size() > kPrefixThreshold) {
                idx += prefixRows(node, depth, current, keys, *display);
            } else {
                for (uint32_t j = 0; j < *display; ++j) {
                    const Value& k = (*keys)[j];
                    idx += visibleSize(
                        *node.find(k.str()), depth + 1, adjusted ? adjustFor(current, node, j, k) : nullptr);
                }
            }
            appendName(current, key.str());
            node = Value(node.at(target));
        }
        ++depth;
        if (visible) {
            visibleAncestor = idx;
            if (m_collapsed.contains(current))
                visible = false; // its children have no rows; it has one
        }
    }
    if (ownRow)
        *ownRow = visible;
    return visible ? idx : visibleAncestor;
}

// For each corrected child, gives its position and how far its real row count differs from the one
// in childPrefix. A child of 10 rows that is collapsed takes 1, so its delta is -9. `keys` must be
// the sorted keys for an object and may be null for an array.
std::vector<std::pair<uint32_t, int64_t>> RowModel::collapsedDeltas(
    const Value& node, int depth, const std::string& path, const std::shared_ptr<const core::KeyList>& keys) const
{
    std::vector<std::pair<uint32_t, int64_t>> deltas;
    auto it = m_adjust.find(path);
    if (it == m_adjust.end())
        return deltas;
    const auto& sums = childPrefix(node, depth);
    for (const auto& [childKey, adjust] : it->second) {
        std::optional<uint32_t> pos;
        if (node.isArray() && childKey.starts_with("i:")) {
            uint64_t i = std::stoull(childKey.substr(2));
            if (i < node.size())
                pos = static_cast<uint32_t>(i);
        } else if (node.isObject() && childKey.starts_with("n:") && keys) {
            pos = displayPosition(*keys, std::string_view(childKey).substr(2));
        }
        if (!pos)
            continue;
        const Value& child = node.isArray() ? node.at(*pos) : *node.find((*keys)[*pos].str());
        const auto base = static_cast<int64_t>(sums[*pos + 1] - sums[*pos]);
        deltas.emplace_back(*pos, visibleSize(child, depth + 1, &adjust) - base);
    }
    // m_adjust has no useful order, and seekChild stops at the first position past its child.
    std::sort(deltas.begin(), deltas.end());
    return deltas;
}

// Rows taken by the first `count` children, with corrections: for the table 0, 10, 12 and a delta
// of -9 on child 0, two children take 3 rows.
int64_t RowModel::prefixRows(const Value& node, int depth, const std::string& path,
    const std::shared_ptr<const core::KeyList>& keys, uint32_t count) const
{
    auto rows = static_cast<int64_t>(childPrefix(node, depth)[count]);
    for (const auto& [pos, delta] : collapsedDeltas(node, depth, path, keys)) {
        if (pos < count)
            rows += delta;
    }
    return rows;
}

int64_t RowModel::indexOfPath(const std::string& path) const
{
    if (m_expandAll)
        return walkIndex(path);
    return listedIndex(path);
}

int64_t RowModel::ownRowIndex(const std::string& path) const
{
    if (!m_expandAll)
        return listedIndex(path);
    // Starts as false because walkIndex returns early, without setting it, when the path does not
    // resolve.
    bool own = false;
    const int64_t index = walkIndex(path, &own);
    return own ? index : -1;
}

// Leaves m_depthLimit and m_adjust as they are, so callers set the limit they want and then run
// rebuildCollapseIndex.
void RowModel::switchToExpandAll()
{
    m_expandAll = true;
    m_collapsed.clear();
    if (m_root && m_root->isContainer() && !core::hasNodeSize(*m_root))
        m_totalExpanded = core::computeSubtreeSizes(*m_root);
    else if (m_root)
        m_totalExpanded = core::nodeSize(*m_root);
}

void RowModel::toggle(const std::string& path)
{
    if (m_expandAll) {
        auto segments = core::parsePath(path);
        int64_t depth = segments ? static_cast<int64_t>(segments.value().size()) : 0;
        // The user takes the container over: stepping no longer closes it.
        std::erase_if(m_stepped, [&](const RevealChange& c) { return c.path == path; });
        // A collapsed container is simply opened again. If it was not collapsed, the limit
        // decides: below it containers are closed by default, so the click flips the mark in
        // m_opened; above it they are open, so it goes into m_collapsed.
        if (m_collapsed.erase(path) == 0) {
            if (limited(depth)) {
                if (!m_opened.erase(path))
                    m_opened.insert(path);
            } else {
                m_collapsed.insert(path);
            }
        }
        rebuildCollapseIndex();
        return;
    }
    // Changes the set only; m_entries shows the old state until buildVisibleRows runs.
    if (!m_expanded.erase(path))
        m_expanded.insert(path);
}

// In list mode this opens the container at `path` as well as its ancestors, while the expand-all
// branch opens just the ancestors through reveal.
void RowModel::expandPathTo(const std::string& path)
{
    if (m_expandAll) {
        reveal(path);
        return;
    }
    m_expanded.insert("root");
    auto segments = core::parsePath(path);
    if (!segments)
        return;
    std::string current = "root";
    for (const auto& seg : segments.value()) {
        appendSegment(current, seg);
        m_expanded.insert(current);
    }
}

// Opens what hides `path` and returns only what it really changed, so that revealStep can undo it.
// The flag records whether an entry left m_collapsed (true) or was newly opened (false). A path
// that leads nowhere changes nothing. The caller has to rebuild the collapse index.
std::vector<RowModel::RevealChange> RowModel::openAncestors(const std::string& path)
{
    std::vector<RevealChange> changes;
    auto segments = core::parsePath(path);
    if (!m_root || !segments || !core::findAtPath(*m_root, segments.value()))
        return changes;
    const auto& segs = segments.value();
    std::string current = "root";
    for (size_t j = 0; j < segs.size(); ++j) {
        if (!m_expandAll) {
            if (m_expanded.insert(current).second)
                changes.push_back({ current, false });
        } else if (m_collapsed.erase(current)) {
            changes.push_back({ current, true });
        } else if (limited(static_cast<int64_t>(j)) && m_opened.insert(current).second) {
            changes.push_back({ current, false });
        }
        // Appending after the checks means that `path` itself is never opened, only the containers
        // above it.
        appendSegment(current, segs[j]);
    }
    return changes;
}

void RowModel::reveal(const std::string& path)
{
    openAncestors(path);
    // What the path needs stays open for good.
    std::erase_if(m_stepped, [&](const RevealChange& c) { return liesInside(path, c.path); });
    rebuildCollapseIndex();
}

// Opens the way to `path` and closes again what earlier steps opened, unless the new path needs
// it. Stepping from "root.a.x" to "root.b.y" closes "root.a" if a step had opened it, then opens
// "root.b". In list mode nothing is recorded, so opened containers stay open.
void RowModel::revealStep(const std::string& path)
{
    if (!m_expandAll) {
        openAncestors(path);
        return;
    }
    std::vector<RevealChange> kept;
    // Undone from newest to oldest, each change put back into the set it came from. The reverse
    // below returns the kept ones to their original order.
    for (auto it = m_stepped.rbegin(); it != m_stepped.rend(); ++it) {
        if (liesInside(path, it->path)) {
            kept.push_back(std::move(*it));
        } else if (it->wasCollapsed) {
            m_collapsed.insert(it->path);
        } else {
            m_opened.erase(it->path);
        }
    }
    std::reverse(kept.begin(), kept.end());
    m_stepped = std::move(kept);
    for (RevealChange& change : openAncestors(path))
        m_stepped.push_back(std::move(change));
    rebuildCollapseIndex();
}

void RowModel::clearOpened()
{
    m_opened.clear();
    m_stepped.clear();
}

// Sizes must be present before nodeSize is read. The index is rebuilt last, once mode, limit and
// collapsed set are final.
void RowModel::expandAll()
{
    if (m_root && m_root->isContainer() && !core::hasNodeSize(*m_root))
        core::computeSubtreeSizes(*m_root);
    m_totalExpanded = m_root ? core::nodeSize(*m_root) : 0;
    m_expandAll = true;
    m_depthLimit = kUnlimited;
    m_expanded = { "root" };
    m_collapsed.clear();
    m_level = m_maxDepth;
    rebuildCollapseIndex();
}

void RowModel::goToLineMode()
{
    if (!m_expandAll)
        switchToExpandAll();
    m_collapsed.clear();
    m_level = m_maxDepth;
    rebuildCollapseIndex();
}

// Back to list mode with only the root open. rebuildCollapseIndex just empties the index here, and
// m_entries needs buildVisibleRows.
void RowModel::collapseAll()
{
    m_expandAll = false;
    m_depthLimit = kUnlimited;
    m_collapsed.clear();
    clearOpened();
    m_expanded = { "root" };
    m_level = 1;
    rebuildCollapseIndex();
}

void RowModel::expandLevel()
{
    if (m_level >= m_maxDepth)
        return;
    ++m_level;
    if (!m_expandAll)
        switchToExpandAll();
    // At the last level the limit is lifted altogether: m_maxDepth comes from a sample of the
    // children, so a limit of that number could leave deeper containers closed. With m_maxDepth 3,
    // going from level 1 to 2 sets the limit 2, and the next step removes it.
    m_depthLimit = m_level >= m_maxDepth ? kUnlimited : m_level;
    m_collapsed.clear();
    clearOpened();
    rebuildCollapseIndex();
}

// Restores a saved view. collapseAll or expandAll first clears the earlier state, so the given
// paths are added to a known start. List mode still needs buildVisibleRows afterwards.
void RowModel::applyView(const std::vector<std::string>& expanded, bool expandAllMode, int64_t depthLimit,
    const std::vector<std::string>& collapsed, const std::vector<std::string>& opened)
{
    if (!expandAllMode) {
        collapseAll();
        m_expanded.insert(expanded.begin(), expanded.end());
        return;
    }
    expandAll();
    // A limit of zero or less is ignored and the tree stays unlimited. The level is capped at the
    // measured depth: limit 5 with m_maxDepth 3 gives level 3, while the limit itself stays 5.
    if (depthLimit != kUnlimited && depthLimit > 0) {
        m_depthLimit = depthLimit;
        m_level = static_cast<int>(std::min<int64_t>(depthLimit, m_maxDepth));
    }
    m_collapsed.insert(collapsed.begin(), collapsed.end());
    clearOpened();
    m_opened.insert(opened.begin(), opened.end());
    rebuildCollapseIndex();
}

// Stops at level 1, so the root's children remain visible. Containers opened or collapsed by hand
// are forgotten, and the new level alone decides what is open.
void RowModel::collapseLevel()
{
    if (m_level <= 1)
        return;
    --m_level;
    if (!m_expandAll)
        switchToExpandAll();
    m_depthLimit = m_level;
    m_collapsed.clear();
    clearOpened();
    rebuildCollapseIndex();
}

} // namespace voxtrel::editor
