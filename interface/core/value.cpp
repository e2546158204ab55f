/*
 * Implements a tree of values in which a 64-bit word holds a double or short string directly, or a
 * tagged pointer to a reference-counted node. The make and adopt functions build nodes, and
 * destroy releases them once their count is zero. Edits call markChanged first; those that add
 * items then get room from makeItemsWritable and shift items as raw bytes. Lookups by name go
 * through indexOf, which scans small objects and uses a lazily built index for larger ones. The
 * edits keep array-index names first, in ascending order, and drop the index when members move.
 */
#include "interface/core/value.h"

#include "interface/core/nodes.h"
#include "interface/core/utf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace voxtrel::core {

using namespace detail;

namespace detail {

    namespace {
        void freeMemory(Node* n)
        {
            // An arena node has no heap block of its own, so its arena is told of the death
            // instead of calling free.
            if (n->flags & InArena)
                Arena::owner(n)->nodeDied();
            else
                std::free(n);
        }

        // Frees the storage around the items, not what the items refer to, so destroy has to
        // release the children first. Items stored inside the node lack ItemsHeap and go with the
        // node itself.
        void freeContainerParts(ContainerNode* c)
        {
            if (c->flags & ItemsHeap)
                freeItems(c->items);
            if (c->flags & DepthsHeap)
                std::free(c->depths.heap);
            if (c->kind == NodeObject) {
                auto* o = static_cast<ObjectNode*>(c);
                if (ObjectExtra* e = o->extra.load(std::memory_order_acquire)) {
                    if (ObjectIndex* idx = e->index.load(std::memory_order_acquire))
                        ObjectIndex::destroy(idx);
                    delete e;
                }
            }
        }
    } // namespace

    // Expects a node whose count has already dropped to zero.
    void destroy(Node* n) noexcept
    {
        if (n->kind != NodeArray && n->kind != NodeObject) {
            freeMemory(n);
            return;
        }
        // Containers whose count reached zero wait here, so that freeing a deep tree never
        // recurses.
        std::vector<ContainerNode*> pending;
        auto* c = static_cast<ContainerNode*>(n);
        for (;;) {
            Value* items = static_cast<Value*>(c->items);
            // A member is a key followed by a value, so an object's items are read as twice as
            // many Values.
            uint32_t slots = c->kind == NodeObject ? c->count * 2 : c->count;
            for (uint32_t i = 0; i < slots; ++i) {
                uint64_t bits = items[i].bits();
                // Node tags run from 0xFFF9 to 0xFFFC. The subtraction is unsigned, so a lower tag
                // such as 0xFFF1 wraps to a huge number and is skipped by the same test.
                if ((bits >> 48) - 0xFFF9 > 3)
                    continue;
                Node* child = reinterpret_cast<Node*>(bits & Value::kPayloadMask);
                // A previous count of 1 means this was the last reference. The acquire and release
                // order makes other threads' earlier work on the child visible before it is freed.
                if (child->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
                    continue;
                if (child->kind == NodeArray || child->kind == NodeObject)
                    pending.push_back(static_cast<ContainerNode*>(child));
                else
                    freeMemory(child);
            }
            // The parts come first, because their flags and pointers are read from the node that
            // the next call gives up.
            freeContainerParts(c);
            freeMemory(c);
            if (pending.empty())
                break;
            c = pending.back();
            pending.pop_back();
        }
    }

    Value makeString(Arena* arena, const char* data, size_t size, bool ascii, size_t utf16, uint8_t extraFlags)
    {
        if (size <= Value::kMaxShortString) {
            uint64_t bits = 0;
            // On a little-endian machine the text fills the low bytes, clear of the tag in the top
            // 16 bits: "ab" becomes 0x6261.
            std::memcpy(&bits, data, size);
            return Value::fromBits(Value::shortStringTag(size) | bits);
        }
        // Up to 65535 bytes the size fits the 16-bit aux field and the text starts at byte 8. A
        // longer string, say of 70000 bytes, has aux 0, its size in the third 32-bit word, its
        // UTF-16 length in the fourth, and text from byte 16.
        bool isLong = size > 0xFFFF;
        size_t header = isLong ? 16 : 8;
        uint8_t flags = extraFlags | (ascii ? Ascii : 0) | (isLong ? LongString : 0);
        void* mem = allocateNode(arena, header + size, 4, flags);
        auto* n = static_cast<Node*>(mem);
        // The memory is raw, so the counter has to be constructed. It starts at one for the Value
        // returned below.
        new (&n->refs) std::atomic<uint32_t>(1);
        n->kind = NodeString;
        n->flags = flags;
        n->aux = isLong ? 0 : static_cast<uint16_t>(size);
        if (isLong) {
            reinterpret_cast<uint32_t*>(n)[2] = static_cast<uint32_t>(size);
            // SIZE_MAX means that the caller does not know the length. ASCII text has one unit per
            // byte and needs no count.
            if (utf16 == SIZE_MAX)
                utf16 = ascii ? size : utf16Length(std::string_view(data, size));
            reinterpret_cast<uint32_t*>(n)[3] = static_cast<uint32_t>(utf16);
        }
        std::memcpy(reinterpret_cast<char*>(n) + header, data, size);
        return Value::fromNode(n, Value::kStringTag);
    }

    namespace {
        // Copies the items as raw bytes, so the references they hold pass to the new node and the
        // caller must not release them again.
        template <typename NodeT>
        NodeT* newContainer(Arena* arena, uint8_t kind, const void* items, uint32_t count, size_t elementSize)
        {
            size_t itemBytes = size_t(count) * elementSize;
            // In an arena, items that fit one allocation sit directly behind the node. Otherwise
            // they get their own block, marked ItemsHeap so that freeContainerParts frees it.
            bool inlineItems = arena && sizeof(NodeT) + itemBytes <= Arena::kMaxAlloc;
            uint8_t flags = 0;
            void* mem = allocateNode(arena, inlineItems ? sizeof(NodeT) + itemBytes : sizeof(NodeT), 8, flags);
            auto* c = static_cast<NodeT*>(mem);
            new (&c->refs) std::atomic<uint32_t>(1);
            c->kind = kind;
            c->aux = 0;
            c->count = count;
            c->nodeSize = 0;
            c->depths.heap = nullptr;
            if (inlineItems) {
                c->items = reinterpret_cast<char*>(c) + sizeof(NodeT);
            } else {
                c->items = allocateItems(count ? count : 1, elementSize);
                flags |= ItemsHeap;
            }
            c->flags = flags;
            c->span = 0;
            c->spanEnd = 0;
            // Empty containers are made with a null items pointer, which must not reach memcpy
            // even for zero bytes.
            if (count)
                std::memcpy(c->items, items, itemBytes);
            return c;
        }
    } // namespace

    namespace {
        // Takes over the items block instead of copying it. The block must come from
        // allocateItems, because freeItems and itemsCapacity are later used on it.
        template <typename NodeT> NodeT* adoptContainer(Arena* arena, uint8_t kind, void* items, uint32_t count)
        {
            uint8_t flags = ItemsHeap;
            auto* c = static_cast<NodeT*>(allocateNode(arena, sizeof(NodeT), 8, flags));
            new (&c->refs) std::atomic<uint32_t>(1);
            c->kind = kind;
            c->flags = flags;
            c->aux = 0;
            c->count = count;
            c->nodeSize = 0;
            c->depths.heap = nullptr;
            c->items = items;
            c->span = 0;
            c->spanEnd = 0;
            return c;
        }

        // A new object node as a value, with its member index (when it has one) attached.
        Value objectValue(ObjectNode* o, ObjectIndex* index)
        {
            // The shared container setup leaves this object-only field raw, so it is constructed
            // here before anything can load it.
            new (&o->extra) std::atomic<ObjectExtra*>(nullptr);
            if (index) {
                auto* e = new ObjectExtra;
                // Relaxed order is enough while no other thread can see the new node.
                e->index.store(index, std::memory_order_relaxed);
                o->extra.store(e, std::memory_order_relaxed);
            }
            return Value::fromNode(o, Value::kObjectTag);
        }
    } // namespace

    Value adoptArray(Arena* arena, void* items, uint32_t count)
    {
        return Value::fromNode(adoptContainer<ContainerNode>(arena, NodeArray, items, count), Value::kArrayTag);
    }

    // The object becomes owner of both the members and the index. An index passed in must match
    // the members' positions; with null, one is built when a lookup needs it.
    Value adoptObject(Arena* arena, void* members, uint32_t count, ObjectIndex* index)
    {
        return objectValue(adoptContainer<ObjectNode>(arena, NodeObject, members, count), index);
    }

    Value makeArray(Arena* arena, const Value* items, uint32_t count)
    {
        auto* c = newContainer<ContainerNode>(arena, NodeArray, items, count, sizeof(Value));
        return Value::fromNode(c, Value::kArrayTag);
    }

    Value makeObject(Arena* arena, const Member* members, uint32_t count, ObjectIndex* index)
    {
        return objectValue(newContainer<ObjectNode>(arena, NodeObject, members, count, sizeof(Member)), index);
    }

    Value makeExactNumber(Arena* arena, double value, std::string_view text)
    {
        uint8_t flags = 0;
        // The text follows the value and its 32-bit size. The block is never smaller than
        // NumberNode itself, even for a very short text.
        size_t bytes = sizeof(Node) + sizeof(double) + sizeof(uint32_t) + text.size();
        auto* n = static_cast<NumberNode*>(
            allocateNode(arena, bytes < sizeof(NumberNode) ? sizeof(NumberNode) : bytes, 8, flags));
        new (&n->refs) std::atomic<uint32_t>(1);
        n->kind = NodeNumber;
        n->flags = flags;
        n->aux = 0;
        n->value = value;
        n->size = static_cast<uint32_t>(text.size());
        std::memcpy(n->text, text.data(), text.size());
        return Value::fromNode(n, Value::kNumberTag);
    }

    // Returns null if there is no extra and create is false. Several readers may create one at
    // once: the first exchange wins, and a loser deletes its own and returns the winner's, which
    // the failed exchange has put in e.
    ObjectExtra* objectExtra(ObjectNode* o, bool create)
    {
        ObjectExtra* e = o->extra.load(std::memory_order_acquire);
        if (e || !create)
            return e;
        auto* fresh = new ObjectExtra;
        if (o->extra.compare_exchange_strong(e, fresh, std::memory_order_acq_rel))
            return fresh;
        delete fresh;
        return e;
    }

    // Builds the index on first use, even for a const object, since it is only a cache over the
    // members. Racing readers may each build one; the loser destroys its copy and uses the one
    // already stored. The members must not change meanwhile.
    ObjectIndex* objectIndex(const ObjectNode* o)
    {
        auto* self = const_cast<ObjectNode*>(o);
        ObjectExtra* e = objectExtra(self, true);
        ObjectIndex* idx = e->index.load(std::memory_order_acquire);
        if (idx)
            return idx;
        ObjectIndex* built = ObjectIndex::build(static_cast<const Member*>(o->items), o->count);
        if (e->index.compare_exchange_strong(idx, built, std::memory_order_acq_rel))
            return built;
        ObjectIndex::destroy(built);
        return idx;
    }

    // Needed after an edit that shifts or renames members, since the index stores their positions.
    // The exchange hands the pointer to one caller only, and the extra stays for the next index.
    // No lookup may still be using the old one.
    void dropObjectIndex(ObjectNode* o)
    {
        if (ObjectExtra* e = o->extra.load(std::memory_order_acquire))
            if (ObjectIndex* idx = e->index.exchange(nullptr, std::memory_order_acq_rel))
                ObjectIndex::destroy(idx);
    }

} // namespace detail

Value Value::number(double d) noexcept
{
    // Every NaN becomes one bit pattern. Otherwise a NaN whose top bits were 0xFFF9 would be taken
    // for a string node and its payload for a pointer.
    if (std::isnan(d))
        return fromBits(0x7FF8000000000000ull);
    return fromBits(std::bit_cast<uint64_t>(d));
}

Value Value::exactNumber(double value, std::string_view text) { return makeExactNumber(nullptr, value, text); }

Value Value::string(std::string_view s) { return makeString(nullptr, s.data(), s.size(), isAscii(s), SIZE_MAX); }

Value Value::fromUtf16(std::u16string_view text) { return string(core::fromUtf16(text)); }

Value Value::array() { return makeArray(nullptr, nullptr, 0); }

Value Value::object() { return makeObject(nullptr, nullptr, 0, nullptr); }

size_t Value::utf16Length() const noexcept
{
    uint64_t tag = m_bits >> 48;
    // These seven tags are short strings held in the word itself; tag 0xFFF3, for example, passes
    // on 2.
    if (tag >= 0xFFF1 && tag <= 0xFFF7)
        return shortUtf16Length(m_bits, tag - 0xFFF1);
    if (tag != 0xFFF9)
        return 0;
    const Node* n = node();
    // ASCII and long strings answer from stored sizes. Only non-ASCII text of at most 65535 bytes
    // is walked on each call.
    if (n->flags & Ascii)
        return stringSize(n);
    if (n->flags & LongString)
        return reinterpret_cast<const uint32_t*>(n)[3];
    return core::utf16Length(std::string_view(stringData(n), stringSize(n)));
}

std::u16string Value::toUtf16() const { return core::toUtf16(str()); }

// Accepts the canonical decimal form of 0 to 4294967294: "0" and "17" pass, while "", "01", "-1"
// and "4294967295" do not. The index is written only on success and may be null.
bool isArrayIndexName(std::string_view name, uint32_t* index)
{
    if (name.empty() || name.size() > 10)
        return false;
    if (name[0] == '0' && name.size() > 1)
        return false;
    // Ten digits reach at most 9999999999, which 64 bits hold without overflow, so the range test
    // can wait until the end.
    uint64_t v = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 4294967294ull)
        return false;
    if (index)
        *index = static_cast<uint32_t>(v);
    return true;
}

// For an array the name must be an index below the count; for an object the result is the member's
// position. Other kinds have no names and give nothing.
std::optional<uint32_t> Value::indexOf(std::string_view name) const
{
    if (isArray()) {
        uint32_t i;
        if (isArrayIndexName(name, &i) && i < container()->count)
            return i;
        return std::nullopt;
    }
    if (!isObject())
        return std::nullopt;
    auto* o = static_cast<const ObjectNode*>(node());
    const Member* m = static_cast<const Member*>(o->items);
    uint32_t n = o->count;
    // A short scan needs no index, so small objects never build one here.
    if (n <= kIndexThreshold) {
        for (uint32_t i = 0; i < n; ++i)
            if (m[i].key.str() == name)
                return i;
        return std::nullopt;
    }
    int64_t pos = objectIndex(o)->find(m, name, hashBytes(name.data(), name.size()));
    if (pos < 0)
        return std::nullopt;
    return static_cast<uint32_t>(pos);
}

// The pointer leads into the item storage, so an edit that grows or shifts the container makes it
// stale.
const Value* Value::find(std::string_view name) const
{
    auto i = indexOf(name);
    return i ? &at(*i) : nullptr;
}

// Makes sure the items are in a heap block with room for minCapacity. Callers must read the items
// pointer again afterwards, as the block may have moved.
void Value::makeItemsWritable(uint32_t minCapacity)
{
    auto* c = container();
    size_t elem = isObject() ? sizeof(Member) : sizeof(Value);
    // The capacity can be asked only of a heap block, so the flag is tested first. Items inside an
    // arena node are moved out even if their number stays the same.
    if ((c->flags & ItemsHeap) && itemsCapacity(c->items) >= minCapacity)
        return;
    // Doubling keeps repeated appends cheap: 10 items that need room for 11 get 20 slots, and an
    // empty container gets 4.
    uint64_t cap = std::max<uint64_t>({ minCapacity, uint64_t(c->count) * 2, 4 });
    void* fresh = allocateItems(cap, elem);
    // The Values move as bytes without touching reference counts, so the old block is freed
    // without destroying them.
    if (c->count)
        std::memcpy(fresh, c->items, size_t(c->count) * elem);
    if (c->flags & ItemsHeap)
        freeItems(c->items);
    c->items = fresh;
    c->flags |= ItemsHeap;
}

// Does nothing on other kinds. The node is changed in place, so each Value that points to it sees
// the new item.
void Value::push(Value v)
{
    if (!isArray())
        return;
    auto* c = container();
    markChanged(c);
    makeItemsWritable(c->count + 1);
    // The slot is raw memory. An assignment would try to release whatever bits lie there, so the
    // Value is constructed instead.
    new (static_cast<Value*>(c->items) + c->count) Value(std::move(v));
    ++c->count;
}

void Value::insert(uint32_t i, Value v)
{
    if (!isArray())
        return;
    auto* c = container();
    markChanged(c);
    // A position beyond the end appends.
    if (i > c->count)
        i = c->count;
    makeItemsWritable(c->count + 1);
    Value* items = static_cast<Value*>(c->items);
    std::memmove(static_cast<void*>(items + i + 1), items + i, size_t(c->count - i) * sizeof(Value));
    // After the shift, slot i still holds the bits of the item now at i + 1. Constructing over
    // them avoids releasing that item's reference.
    new (items + i) Value(std::move(v));
    ++c->count;
}

// For an object, i is a member position and only the value changes. Names and positions stay, so
// the index remains valid. An index out of range is ignored.
void Value::set(uint32_t i, Value v)
{
    if (!isContainer() || i >= container()->count)
        return;
    markChanged(container());
    Value& slot
        = isArray() ? static_cast<Value*>(container()->items)[i] : static_cast<Member*>(container()->items)[i].value;
    slot = std::move(v);
}

void Value::erase(uint32_t i)
{
    if (!isContainer() || i >= container()->count)
        return;
    auto* c = container();
    markChanged(c);
    if (isArray()) {
        Value* items = static_cast<Value*>(c->items);
        // The removed value is held until the function returns, so it is released only after the
        // gap is closed and the count lowered.
        Value gone(std::move(items[i]));
        std::memmove(static_cast<void*>(items + i), items + i + 1, size_t(c->count - i - 1) * sizeof(Value));
        --c->count;
        return;
    }
    Member* m = static_cast<Member*>(c->items);
    Member gone { std::move(m[i].key), std::move(m[i].value) };
    std::memmove(static_cast<void*>(m + i), m + i + 1, size_t(c->count - i - 1) * sizeof(Member));
    --c->count;
    // Members behind the removed one have moved down by one, so the indexed positions no longer
    // hold.
    dropObjectIndex(static_cast<ObjectNode*>(c));
}

namespace {
    // Position at which a new array-index name goes: after the index names below it.
    uint32_t indexNamePosition(const Member* m, uint32_t count, uint32_t index)
    {
        uint32_t lo = 0, hi = 0;
        uint32_t k;
        // First finds the end of the leading index names, then searches that sorted run. For names
        // 1, 5, 9, a and new index 7, hi starts at 3 and the result is 2, between 5 and 9.
        while (hi < count && isArrayIndexName(m[hi].key.str(), &k))
            ++hi;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            isArrayIndexName(m[mid].key.str(), &k);
            if (k < index)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
} // namespace

// Sets an existing name in place or adds a new one. It returns false for values that are not
// containers and for an array name that is no index. On a one-item array, "2" first pushes null at
// 1, then v at 2.
bool Value::define(std::string_view name, Value v)
{
    if (isArray()) {
        uint32_t i;
        if (!isArrayIndexName(name, &i))
            return false;
        auto* c = container();
        if (i < c->count) {
            set(i, std::move(v));
            return true;
        }
        // Like a script engine's element write: the gap reads (and serialises) as null.
        while (c->count < i)
            push(Value());
        push(std::move(v));
        return true;
    }
    if (!isObject())
        return false;
    if (auto pos = indexOf(name)) {
        set(*pos, std::move(v));
        return true;
    }
    auto* o = static_cast<ObjectNode*>(node());
    markChanged(o);
    makeItemsWritable(o->count + 1);
    Member* m = static_cast<Member*>(o->items);
    uint32_t index;
    // An index name goes into the sorted front part, which shifts the members behind it, so the
    // index is dropped.
    if (isArrayIndexName(name, &index)) {
        uint32_t at = indexNamePosition(m, o->count, index);
        std::memmove(static_cast<void*>(m + at + 1), m + at, size_t(o->count - at) * sizeof(Member));
        new (m + at) Member { Value::string(name), std::move(v) };
        ++o->count;
        dropObjectIndex(o);
        return true;
    }
    new (m + o->count) Member { Value::string(name), std::move(v) };
    ++o->count;
    // An appended member moves no other, so an existing index is extended rather than rebuilt. The
    // pointer is stored again in case the insert changed idx.
    if (ObjectExtra* e = objectExtra(o, false)) {
        if (ObjectIndex* idx = e->index.load(std::memory_order_acquire)) {
            ObjectIndex::insert(idx, m, o->count - 1);
            e->index.store(idx, std::memory_order_release);
        }
    }
    return true;
}

// Inserts a new ordinary name at a position. In the other cases define decides: an existing name
// keeps its place, an index name is sorted in, and a position at or past the end appends.
bool Value::defineAt(uint32_t position, std::string_view name, Value v)
{
    if (!isObject() || position >= container()->count || isArrayIndexName(name) || indexOf(name))
        return define(name, std::move(v));
    auto* o = static_cast<ObjectNode*>(node());
    markChanged(o);
    makeItemsWritable(o->count + 1);
    Member* m = static_cast<Member*>(o->items);
    // Array-index names form the front of the order; an ordinary name goes after them.
    uint32_t at = position;
    // With names 1, 2, a, b and position 0, this stops at 2, so the new member lands between 2 and
    // a.
    while (at < o->count && isArrayIndexName(m[at].key.str()))
        ++at;
    std::memmove(static_cast<void*>(m + at + 1), m + at, size_t(o->count - at) * sizeof(Member));
    new (m + at) Member { Value::string(name), std::move(v) };
    ++o->count;
    dropObjectIndex(o);
    return true;
}

bool Value::remove(std::string_view name)
{
    if (!isObject())
        return false;
    auto pos = indexOf(name);
    if (!pos)
        return false;
    erase(*pos);
    return true;
}

// Succeeds without a change if member i already has this name, and fails if another member has it,
// which keeps names unique.
bool Value::renameMember(uint32_t i, std::string_view name)
{
    if (!isObject() || i >= container()->count)
        return false;
    auto existing = indexOf(name);
    if (existing)
        return *existing == i;
    auto* o = static_cast<ObjectNode*>(node());
    markChanged(o);
    Member* m = static_cast<Member*>(o->items);
    bool wasIndex = isArrayIndexName(m[i].key.str());
    bool isIndex = isArrayIndexName(name);
    if (!wasIndex && !isIndex) {
        // An ordinary name replacing another keeps its position. The items are read again below,
        // since this call may have moved them.
        makeItemsWritable(o->count);
        static_cast<Member*>(o->items)[i].key = Value::string(name);
        dropObjectIndex(o);
        return true;
    }
    // The member changes group: it goes where a rebuilt object would put it.
    Value value = at(i);
    // The copy made above keeps the value alive while erase removes the member.
    erase(i);
    if (isIndex)
        return define(name, std::move(value));
    // An index name turned ordinary goes right behind the remaining index names: renaming 1 to b
    // in 1, 2, a gives 2, b, a.
    makeItemsWritable(o->count + 1);
    m = static_cast<Member*>(o->items);
    uint32_t at = 0;
    while (at < o->count && isArrayIndexName(m[at].key.str()))
        ++at;
    std::memmove(static_cast<void*>(m + at + 1), m + at, size_t(o->count - at) * sizeof(Member));
    new (m + at) Member { Value::string(name), std::move(value) };
    ++o->count;
    dropObjectIndex(o);
    return true;
}

// Gives each container a new node and copies other values as plain Values. An explicit stack
// replaces recursion, so deep trees do not exhaust the call stack.
Value deepCopy(const Value& root)
{
    if (!root.isContainer())
        return root;
    struct Frame {
        const Value* src;
        Value* dst;
    };
    auto shell = [](const Value& src) {
        const bool array = src.isArray();
        Value out = array ? Value::array() : Value::object();
        auto* c = out.container();
        // The empty container comes with a small heap block, which is swapped for one of the exact
        // size. ItemsHeap is already set, and the count stays 0 until slots are filled.
        if (uint32_t n = src.size()) {
            freeItems(c->items);
            c->items = allocateItems(n, array ? sizeof(Value) : sizeof(Member));
        }
        // Same content, same source text: an undo that puts a copy back keeps it clean.
        c->span = src.container()->span;
        c->spanEnd = src.container()->spanEnd;
        return out;
    };
    Value out = shell(root);
    std::vector<Frame> stack;
    stack.push_back({ &root, &out });
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        auto* dc = f.dst->container();
        uint32_t n = f.src->size();
        bool isObj = f.src->isObject();
        for (uint32_t i = 0; i < n; ++i) {
            const Value& child = f.src->at(i);
            Value* slot;
            if (isObj) {
                Member* m = static_cast<Member*>(dc->items) + i;
                new (&m->key) Value(f.src->keyAt(i));
                slot = &m->value;
            } else {
                slot = static_cast<Value*>(dc->items) + i;
            }
            if (child.isContainer()) {
                new (slot) Value(shell(child));
                // The slot's address stays valid, because the destination block already has its
                // full size and is not moved while copying.
                stack.push_back({ &child, slot });
            } else {
                new (slot) Value(child);
            }
            // The count covers only slots that are already constructed, so cleanup after a failed
            // allocation does not read raw memory.
            dc->count = i + 1;
        }
    }
    return out;
}

bool equals(const Value& a, const Value& b)
{
    struct Pair {
        const Value* a;
        const Value* b;
    };
    std::vector<Pair> stack;
    stack.push_back({ &a, &b });
    while (!stack.empty()) {
        Pair p = stack.back();
        stack.pop_back();
        // Equal bits mean the same node or the same direct value, which skips whole shared
        // subtrees. It also makes NaN equal to itself.
        if (p.a->bits() == p.b->bits())
            continue;
        Kind k = p.a->kind();
        if (k != p.b->kind())
            return false;
        switch (k) {
        case Kind::Null:
        case Kind::Bool:
            return false;
        case Kind::Number:
            // Different bits can still be the same number, as with 0.0 and -0.0.
            if (p.a->toNumber() != p.b->toNumber())
                return false;
            break;
        case Kind::String:
            if (p.a->str() != p.b->str())
                return false;
            break;
        case Kind::Array:
            if (p.a->size() != p.b->size())
                return false;
            for (uint32_t i = 0; i < p.a->size(); ++i)
                stack.push_back({ &p.a->at(i), &p.b->at(i) });
            break;
        // Member order does not matter. With equal sizes and unique names, finding each name of a
        // in b is enough.
        case Kind::Object:
            if (p.a->size() != p.b->size())
                return false;
            for (uint32_t i = 0; i < p.a->size(); ++i) {
                const Value* other = p.b->find(p.a->keyAt(i).str());
                if (!other)
                    return false;
                stack.push_back({ &p.a->at(i), other });
            }
            break;
        }
    }
    return true;
}

} // namespace voxtrel::core
