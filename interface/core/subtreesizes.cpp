/*
 * Keeps row counts for partly and fully expanded trees inside the container nodes, so a lookup
 * rarely has to walk the tree. One routine, store(), writes a node's annotation, in the node or in
 * a heap block; fullSize() and entry() hide that choice from readers. A full computation visits
 * containers bottom-up, since annotateFromChildren() derives a list purely from the children's
 * stored lists. After an edit, the refresh rebuilds the changed slot's parent and then moves up
 * towards the root, adding only the difference where heights stayed the same.
 */
#include "interface/core/subtreesizes.h"

#include "interface/core/nodes.h"
#include "interface/core/path.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace voxtrel::core {

using detail::ContainerNode;

namespace {
    constexpr uint32_t K = kStoredDepths;
    constexpr uint32_t kSaturated = 0xFFFFFFFFu;

    // Lists of up to four entries whose sizes fit 32 bits live in the node itself: ds[0] is
    // always 1 and the last entry is nodeSize, so two words hold the rest. Longer lists, and
    // any list of a subtree with 2^32 - 1 rows or more, live in a heap block of 64-bit
    // entries followed by the full nodeSize; the node's own 32-bit field then saturates.
    void store(ContainerNode* c, uint64_t size, const uint64_t* ds, uint32_t stored, uint32_t trueLen)
    {
        c->nodeSize = size >= kSaturated ? kSaturated : static_cast<uint32_t>(size);
        c->aux = static_cast<uint16_t>(std::min<uint32_t>(trueLen, 0xFFFF));
        if (trueLen <= 4 && size < kSaturated) {
            if (c->flags & detail::DepthsHeap) {
                std::free(c->depths.heap);
                c->flags &= static_cast<uint8_t>(~detail::DepthsHeap);
            }
            c->depths.inl[0] = stored > 1 ? static_cast<uint32_t>(ds[1]) : 0;
            c->depths.inl[1] = stored > 2 ? static_cast<uint32_t>(ds[2]) : 0;
            return;
        }
        uint64_t* heap = (c->flags & detail::DepthsHeap) ? c->depths.heap : nullptr;
        heap = static_cast<uint64_t*>(std::realloc(heap, (size_t(stored) + 1) * sizeof(uint64_t)));
        if (!heap)
            throw std::bad_alloc();
        std::copy(ds, ds + stored, heap);
        // The size sits right behind the list: with a true length of 100, 64 entries are stored
        // and the size is heap[64].
        heap[stored] = size;
        c->depths.heap = heap;
        c->flags |= detail::DepthsHeap;
    }

    bool onHeap(const ContainerNode* c) { return (c->flags & detail::DepthsHeap) != 0; }

    uint64_t fullSize(const ContainerNode* c)
    {
        // A saturated field with a heap block means the real size is in the block. Otherwise the
        // 32-bit field is already exact.
        if (c->nodeSize != kSaturated || !onHeap(c))
            return c->nodeSize;
        return c->depths.heap[std::min<uint32_t>(c->aux, K)];
    }

    // `k` must be below min(aux, K), as no bounds are checked here. For an inline list of length
    // 4, k = 0 gives 1, k = 1 and 2 give inl[0] and inl[1], and k = 3 gives nodeSize.
    uint64_t entry(const ContainerNode* c, uint32_t k)
    {
        if (onHeap(c))
            return c->depths.heap[k];
        uint32_t len = c->aux;
        if (k == 0)
            return 1;
        if (k == len - 1)
            return c->nodeSize;
        return c->depths.inl[k - 1];
    }

    const Value& childAt(const ContainerNode* c, uint32_t i)
    {
        if (c->kind == detail::NodeArray)
            return static_cast<const Value*>(c->items)[i];
        return static_cast<const Member*>(c->items)[i].value;
    }

    // Rows of the subtree when expanded `depth` levels, by walking it (for budgets beyond the
    // stored part of a very deep list).
    uint64_t countToDepth(const Value& root, int64_t depth)
    {
        struct Item {
            const Value* v;
            int64_t d;
        };
        std::vector<Item> stack { { &root, 0 } };
        uint64_t n = 0;
        while (!stack.empty()) {
            Item it = stack.back();
            stack.pop_back();
            ++n;
            // A node at the depth limit is counted but not opened. For [[1,2],3], depth 1 gives 3
            // rows and depth 2 gives 5. The visiting order does not matter for a count.
            if (it.d < depth && it.v->isContainer())
                for (uint32_t i = 0; i < it.v->size(); ++i)
                    stack.push_back({ &it.v->at(i), it.d + 1 });
        }
        return n;
    }
} // namespace

namespace detail {
    // Works from the direct children only, so their annotations must be current. Take two
    // container children with lists [1,3] and [1,2,4]: acc becomes [2,5,4], tail[2] is 3 and
    // tail[3] is 4. The result is 1+2 = 3, 1+5 = 6 and 1+4+3 = 8, that is [1,3,6,8] with size 8.
    void annotateFromChildren(ContainerNode* c)
    {
        uint32_t n = c->count;
        if (n == 0) {
            uint64_t one = 1;
            store(c, 1, &one, 1, 1);
            return;
        }
        // acc[k] sums the container children's ds[k]; tail[k] the sizes of children whose
        // lists end at k (from there on they contribute their full size).
        uint64_t acc[K];
        uint64_t tail[K];
        uint32_t used = 0;
        uint64_t size = 1;
        uint64_t leaves = 0;
        uint32_t maxLen = 1;
        const Value* items = static_cast<const Value*>(c->items);
        // An object's items are key and value pairs, so the values are every second entry,
        // starting with the second.
        size_t stride = c->kind == NodeArray ? 1 : 2;
        const Value* v = items + (stride - 1);
        // A change inside a child is a change of this container's text too.
        bool childChanged = false;
        for (uint32_t i = 0; i < n; ++i, v += stride) {
            if (!v->isContainer()) {
                ++leaves;
                continue;
            }
            ContainerNode* cc = v->container();
            childChanged |= ((cc->span >> 48) & 0x7FFF) == 0 || (cc->span & kSpanChanged);
            // An empty container shows one row like a primitive, so it is counted as a leaf. Its
            // own list is written here because computeSubtreeSizes() does not visit empty
            // children.
            if (cc->count == 0) {
                uint64_t one = 1;
                store(cc, 1, &one, 1, 1);
                ++leaves;
                continue;
            }
            // A child without a list is treated as [1, s], where s is its nodeSize, or 1 if that
            // is 0.
            uint32_t len = cc->aux ? cc->aux : 2;
            uint32_t stored = std::min(len, K);
            uint64_t s = cc->nodeSize ? fullSize(cc) : 1;
            size += s;
            maxLen = std::max(maxLen, len);
            // One slot more than the child's list is zeroed, because tail[stored] is written
            // below. The arrays start uninitialised and only their first `used` entries may be
            // read.
            uint32_t need = std::min(stored + 1, K);
            if (need > used) {
                std::fill(acc + used, acc + need, uint64_t(0));
                std::fill(tail + used, tail + need, uint64_t(0));
                used = need;
            }
            if (cc->aux && !onHeap(cc)) {
                acc[0] += 1;
                if (stored > 1)
                    acc[1] += stored == 2 ? s : cc->depths.inl[0];
                if (stored > 2)
                    acc[2] += stored == 3 ? s : cc->depths.inl[1];
                if (stored > 3)
                    acc[3] += s;
            } else if (cc->aux) {
                const uint64_t* ds = cc->depths.heap;
                for (uint32_t k = 0; k < stored; ++k)
                    acc[k] += ds[k];
            } else {
                acc[0] += 1;
                acc[1] += s;
            }
            // A list that fills all K entries has no later index to contribute to, so it needs no
            // tail.
            if (stored < K)
                tail[stored] += s;
        }
        size += leaves;
        // A container is one level higher than its highest child. The 16-bit length stays at 65535
        // once reached, and a container with only leaves still gets two entries: [1, 1 + leaves].
        uint32_t trueLen = std::max<uint32_t>(2, maxLen == 0xFFFF ? maxLen : maxLen + 1);
        uint32_t stored = std::min(trueLen, K);
        uint64_t ds[K];
        ds[0] = 1;
        uint64_t tailSum = 0;
        for (uint32_t d = 1; d < stored; ++d) {
            uint32_t k = d - 1;
            uint64_t sum = 1 + leaves;
            // Without container children `used` is 0 and nothing in acc or tail is initialised;
            // the row itself and the leaves are then the whole sum.
            if (k < used) {
                tailSum += tail[k];
                sum += acc[k];
            }
            ds[d] = sum + tailSum;
        }
        store(c, size, ds, stored, trueLen);
        if (childChanged)
            markChanged(c);
    }
} // namespace detail

uint64_t computeSubtreeSizes(const Value& root)
{
    if (!root.isContainer())
        return 1;
    // Post-order with an explicit stack: a container is annotated once all its children are.
    struct Frame {
        ContainerNode* node;
        uint32_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({ root.container(), 0 });
    while (!stack.empty()) {
        Frame& f = stack.back();
        ContainerNode* c = f.node;
        bool descended = false;
        while (f.next < c->count) {
            const Value& child = childAt(c, f.next++);
            if (child.isContainer() && child.container()->count) {
                // push_back may move the frames and leave `f` dangling, so the loop is left at
                // once. The advanced `next` is already stored in the frame, and the scan resumes
                // there later.
                stack.push_back({ child.container(), 0 });
                descended = true;
                break;
            }
        }
        if (descended)
            continue;
        detail::annotateFromChildren(c);
        stack.pop_back();
    }
    ContainerNode* rc = root.container();
    if (rc->count == 0) {
        // Replaces the [1] just written by annotateFromChildren(): an empty root has a list of two
        // entries.
        uint64_t ds[2] = { 1, 1 };
        store(rc, 1, ds, 2, 2);
    }
    return fullSize(rc);
}

uint64_t refreshSubtreeSizes(const Value& root, const std::vector<std::string>& changedPaths)
{
    if (!root.isContainer())
        return 1;
    if (!hasNodeSize(root))
        return computeSubtreeSizes(root);
    for (const std::string& path : changedPaths) {
        auto segments = parsePath(path);
        if (!segments)
            continue;
        // The containers from the root down to the slot's parent (or to the deepest one
        // the path still reaches), with their lists as stored before this change.
        std::vector<Value> chain { root };
        for (const PathSegment& s : segments.value()) {
            const Value& last = chain.back();
            auto pos = last.isContainer() ? childPosition(last, s) : std::nullopt;
            if (!pos || !last.at(*pos).isContainer())
                break;
            chain.push_back(last.at(*pos));
        }
        // The chain holds the root plus one container per segment followed. For a path of two
        // segments, three entries mean that the slot itself holds a container.
        if (chain.size() > segments.value().size())
            chain.pop_back(); // the path names a container itself: its parent is what changed
        // The old lists must be copied before anything below is rewritten, since the shift needs
        // old and new side by side. An empty entry marks a container without annotations and rules
        // the shift out.
        std::vector<std::vector<uint64_t>> before;
        before.reserve(chain.size());
        for (const Value& c : chain)
            before.push_back(hasNodeSize(c) ? nodeDepths(c) : std::vector<uint64_t> {});
        // The parent: new subtrees first, then its own lists from its children.
        const Value& parent = chain.back();
        for (uint32_t i = 0; i < parent.size(); ++i) {
            const Value& child = parent.at(i);
            // annotateFromChildren() would take an unannotated subtree for a list of two entries,
            // so new ones are computed beforehand.
            if (child.isContainer() && !hasNodeSize(child))
                computeSubtreeSizes(child);
        }
        detail::annotateFromChildren(parent.container());
        // The ancestors: shifted by their child's change while the heights stay.
        for (size_t i = chain.size() - 1; i-- > 0;) {
            const Value& a = chain[i];
            const detail::ContainerNode* below = chain[i + 1].container();
            // The shift does not go through annotateFromChildren(), so the change mark has to be
            // passed up here.
            if (((below->span >> 48) & 0x7FFF) == 0 || (below->span & detail::kSpanChanged))
                detail::markChanged(a.container());
            const std::vector<uint64_t>& childOld = before[i + 1];
            const std::vector<uint64_t> childNew = nodeDepths(chain[i + 1]);
            const std::vector<uint64_t>& aOld = before[i];
            const uint32_t aLen = nodeDepthsLength(a);
            // The shift needs complete lists on both levels: below K entries nothing was cut off
            // and the last entry is the full size. If the child's length changed, the ancestor's
            // height may have changed too, and only its children can tell.
            const bool shiftable = !aOld.empty() && !childOld.empty() && childOld.size() == childNew.size()
                && aLen == aOld.size() && aLen < K && nodeDepthsLength(chain[i + 1]) < K
                && aOld.size() > childOld.size();
            if (!shiftable) {
                detail::annotateFromChildren(a.container());
                continue;
            }
            std::vector<uint64_t> ds(aOld);
            const size_t last = childOld.size() - 1;
            // Entry d of the ancestor contains entry d-1 of the child, or the child's last entry
            // beyond its end. If the child goes from [1,3] to [1,4], an ancestor with [1,3,5]
            // becomes [1,3,6]. A shrinking child works as well, because unsigned arithmetic wraps
            // back to the right sum.
            for (size_t d = 1; d < ds.size(); ++d) {
                const size_t k = std::min(d - 1, last);
                ds[d] = ds[d] + childNew[k] - childOld[k];
            }
            setNodeSizes(a, ds.back(), ds);
        }
    }
    return fullSize(root.container());
}

std::vector<uint64_t> expandedPrefix(const Value& array)
{
    // Element sizes 3, 1 and 5 give [0, 3, 4, 9]; an empty array gives [0].
    std::vector<uint64_t> prefix(size_t(array.size()) + 1, 0);
    uint64_t rows = 0;
    size_t j = 0;
    for (const Value& element : array.elements()) {
        rows += nodeSize(element);
        prefix[++j] = rows;
    }
    return prefix;
}

uint64_t nodeSize(const Value& v) noexcept
{
    if (!v.isContainer())
        return 1;
    uint64_t n = fullSize(v.container());
    return n ? n : 1;
}

bool hasNodeSize(const Value& v) noexcept { return v.isContainer() && v.container()->aux != 0; }

uint32_t nodeDepthsLength(const Value& v) noexcept { return v.isContainer() ? v.container()->aux : 0; }

uint64_t nodeSizeAtDepth(const Value& v, int64_t budget)
{
    if (!v.isContainer() || budget <= 0)
        return 1;
    const ContainerNode* c = v.container();
    uint32_t len = c->aux;
    // This must come before len - 1, which would wrap around for a length of 0.
    if (!len)
        return c->nodeSize ? fullSize(c) : 1;
    int64_t idx = std::min<int64_t>(budget, len - 1);
    // With a true length of 100, a budget of 10 is read from the list, while a budget of 70 lies
    // beyond the 64 stored entries and is counted by walking.
    if (idx < std::min<uint32_t>(len, K))
        return entry(c, static_cast<uint32_t>(idx));
    return countToDepth(v, budget);
}

std::vector<uint64_t> nodeDepths(const Value& v)
{
    std::vector<uint64_t> out;
    if (!v.isContainer())
        return out;
    const ContainerNode* c = v.container();
    uint32_t stored = std::min<uint32_t>(c->aux, K);
    for (uint32_t k = 0; k < stored; ++k)
        out.push_back(entry(c, k));
    return out;
}

// The values are stored unchecked. For up to four entries the inline form keeps neither the first
// nor the last, so depths must start with 1 and end with `size` to read back the same. An empty
// list leaves the container without annotations as hasNodeSize() sees it, though its size is kept.
void setNodeSizes(const Value& v, uint64_t size, std::span<const uint64_t> depths)
{
    if (!v.isContainer())
        return;
    uint32_t len = static_cast<uint32_t>(std::min<size_t>(depths.size(), 0xFFFFFFFFu));
    store(v.container(), size, depths.data(), std::min(len, K), len);
}

} // namespace voxtrel::core
