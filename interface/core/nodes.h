#pragma once

// Internal to the core: node allocation, the per-document arena and the object look-up
// index. Not part of the editor's API.

#include "interface/core/value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace voxtrel::core::detail {

/// Bump allocator for the nodes of one parsed document. Memory comes in large regions
/// (huge pages where the kernel offers them), split into 64 KiB units that each start with
/// a pointer back to the arena, so a node finds its arena from its own address. The arena
/// counts its live nodes and frees all its regions when the last one dies.
/// One thread builds; afterwards any thread may release nodes.
class Arena {
public:
    static constexpr size_t kUnit = 64 * 1024;
    static constexpr size_t kMaxAlloc = 16 * 1024;

    Arena();
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    /// Memory for one node of at most kMaxAlloc bytes. Counts the node as live.
    void* allocate(size_t bytes, size_t align)
    {
        uintptr_t p = (reinterpret_cast<uintptr_t>(m_cur) + (align - 1)) & ~(uintptr_t(align) - 1);
        if (p + bytes > reinterpret_cast<uintptr_t>(m_end)) {
            nextUnit();
            p = (reinterpret_cast<uintptr_t>(m_cur) + (align - 1)) & ~(uintptr_t(align) - 1);
        }
        m_cur = reinterpret_cast<char*>(p + bytes);
        ++m_allocated;
        return reinterpret_cast<void*>(p);
    }

    /// Ends building: from now on the arena lives exactly as long as its nodes. Deletes
    /// the arena at once when no node is left.
    void finish();

    static Arena* owner(const void* p)
    {
        return *reinterpret_cast<Arena* const*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(kUnit) - 1));
    }
    void nodeDied()
    {
        if (m_live.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    size_t reservedBytes() const { return m_reserved; }

private:
    static constexpr int64_t kBuilding = int64_t(1) << 60;
    void nextUnit();

    std::atomic<int64_t> m_live { kBuilding };
    int64_t m_allocated = 0;
    char* m_cur = nullptr;
    char* m_end = nullptr;
    char* m_regionEnd = nullptr;
    size_t m_nextRegion = 256 * 1024;
    size_t m_reserved = 0;
    std::vector<std::pair<void*, size_t>> m_regions;
};

/// 64-bit hash of a member name's bytes.
inline uint64_t hashBytes(const char* p, size_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xff51afd7ed558ccdull);
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    return h;
}

/// Open-addressing table from member name to member position. Each slot keeps a byte of
/// the name's hash next to the position, so a probe only reads a member's name when that
/// byte matches: look-ups in huge objects stay within the table.
struct ObjectIndex {
    uint32_t mask;
    uint32_t used;
    uint32_t* positions; // position + 1; 0 = empty
    uint8_t* tags;

    static ObjectIndex* create(uint32_t expected);
    static void destroy(ObjectIndex* index);
    /// Position of `name`, or -1.
    int64_t find(const Member* members, std::string_view name, uint64_t hash) const;
    /// Adds position `pos` (whose name is not in the table yet). May reallocate.
    static void insert(ObjectIndex*& index, const Member* members, uint32_t pos);
    static ObjectIndex* build(const Member* members, uint32_t count);
    /// Index over members whose name hashes are given (hashes[i] for member i), built in
    /// slot order so that a huge table is written front to back. No duplicate names.
    static ObjectIndex* buildFromHashes(const uint64_t* hashes, uint32_t count);

    void place(uint64_t hash, uint32_t pos);
};

/// Table size bits ObjectIndex::create uses for `count` members.
uint32_t indexBits(uint32_t count);
/// Member positions ordered by the table slot of their name hash: each entry is the top 32
/// bits of the hash rotated right by `bits` (slot first) above the position, sorted by slot
/// only. Members with equal hashes sit in one run of equal slots.
void sortBySlot(const uint64_t* hashes, uint32_t count, uint32_t bits, std::vector<uint64_t>& out);
inline uint64_t rotr(uint64_t v, uint32_t r) { return r ? (v >> r) | (v << (64 - r)) : v; }
inline uint64_t rotl(uint64_t v, uint32_t r) { return r ? (v << r) | (v >> (64 - r)) : v; }

inline uint8_t hashTag(uint64_t h) { return static_cast<uint8_t>(h >> 56); }

/// Per-object extras that only large or displayed objects need.
struct ObjectExtra {
    std::atomic<ObjectIndex*> index { nullptr };
    std::shared_ptr<const std::vector<Value>> order; // cached display order
    uint64_t orderEpoch = 0;
};

/// Objects with more members than this get a look-up index on their first look-up.
constexpr uint32_t kIndexThreshold = 32;
/// Objects at least this large keep the index their parse built.
constexpr uint32_t kKeepParseIndex = 256;

void* allocateNode(Arena* arena, size_t bytes, size_t align, uint8_t& flags);
void* allocateItems(size_t capacity, size_t elementSize);
void freeItems(void* items);
inline uint64_t itemsCapacity(const void* items) { return static_cast<const uint64_t*>(items)[-1]; }

/// A string value from valid WTF-8; short strings stay inline. `ascii` and `utf16` (or
/// SIZE_MAX when unknown) describe the bytes.
Value makeString(Arena* arena, const char* data, size_t size, bool ascii, size_t utf16, uint8_t extraFlags = 0);
/// Containers taking ownership of `count` items (bitwise moved). `index`, when given, is
/// adopted as the object's look-up index and must match the member order.
Value makeArray(Arena* arena, const Value* items, uint32_t count);
Value makeObject(Arena* arena, const Member* members, uint32_t count, ObjectIndex* index);
/// The same, taking over an item block from allocateItems' layout (capacity header first).
Value adoptArray(Arena* arena, void* items, uint32_t count);
Value adoptObject(Arena* arena, void* members, uint32_t count, ObjectIndex* index);
Value makeExactNumber(Arena* arena, double value, std::string_view text);

ObjectExtra* objectExtra(ObjectNode* node, bool create);
ObjectIndex* objectIndex(const ObjectNode* node);
void dropObjectIndex(ObjectNode* node);

/// Sets nodeSize and nodeDepths of a container from its children's annotations (children
/// that are non-empty containers must carry theirs; empty ones get [1]). O(children).
void annotateFromChildren(ContainerNode* c);

inline uint32_t shortUtf16Length(uint64_t bits, size_t len)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&bits);
    uint32_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = p[i];
        if ((c & 0xC0) != 0x80)
            n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

} // namespace voxtrel::core::detail
