/*
 * Provides the memory beneath the value tree: arenas for nodes, malloc blocks for item arrays, and
 * hash indexes for finding object members by name. An Arena hands out kUnit-sized, kUnit-aligned
 * units from growing regions and lives until finish has been called and its count has reached
 * zero. ObjectIndex is an open-addressing table that stores member positions, not names, so its
 * callers pass the matching member array each time. Large indexes are filled in slot order to keep
 * memory access sequential.
 */
#include "interface/core/nodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace voxtrel::core::detail {

namespace {
    constexpr size_t kMaxRegion = 8 * 1024 * 1024;

    // Maps `size` bytes aligned to `align`, trimming the over-mapped ends.
    void* mapAligned(size_t size, size_t align)
    {
        // The extra `align` bytes guarantee an aligned start within the mapping. With size 0x8000,
        // align 0x4000 and a mapping at 0x5000, the block starts at 0x8000; 0x3000 bytes before it
        // and 0x1000 after it are unmapped.
        size_t span = size + align;
        void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
        // Large regions are filled anyway: faulting them in with one call costs far less than
        // a page fault per 4 KiB.
        if (size >= (4u << 20) && !getenv("VX_NOPOP"))
            madvise(raw, span, MADV_POPULATE_WRITE);
#endif
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        uintptr_t base = reinterpret_cast<uintptr_t>(raw);
        // Rounds up to a multiple of `align`, which must be a power of two for the mask to work.
        uintptr_t aligned = (base + align - 1) & ~(uintptr_t(align) - 1);
        if (aligned > base)
            munmap(raw, aligned - base);
        uintptr_t tail = aligned + size;
        uintptr_t rawEnd = base + span;
        if (rawEnd > tail)
            munmap(reinterpret_cast<void*>(tail), rawEnd - tail);
        return reinterpret_cast<void*>(aligned);
    }
} // namespace

Arena::Arena() = default;

Arena::~Arena()
{
    for (auto& [p, size] : m_regions) {
        // The size alone tells the heap unit from the mappings, so a mapped region must never be
        // exactly kUnit long.
        if (size == kUnit)
            std::free(p);
        else
            munmap(p, size);
    }
}

// Moves on to a fresh unit, abandoning what is left of the current one. The region's next unit is
// taken if there is one, else a new region is added.
void Arena::nextUnit()
{
    if (m_end && m_end < m_regionEnd) {
        m_cur = m_end;
        m_end += kUnit;
    } else {
        size_t size = m_nextRegion;
        void* region;
        if (m_regions.empty()) {
            // Most parses are small (a path's quoted name, one line): the first unit comes
            // from the heap, without a system call.
            size = kUnit;
            region = std::aligned_alloc(kUnit, kUnit);
            if (!region)
                throw std::bad_alloc();
        } else {
            // No MADV_HUGEPAGE: measured here, the kernel's compaction for huge pages made
            // loads slower, not faster.
            region = mapAligned(size, kUnit);
            // Each mapping doubles the size of the next until it reaches 8 MiB, so large trees
            // need few system calls.
            if (m_nextRegion < kMaxRegion)
                m_nextRegion *= 2;
        }
        m_regions.emplace_back(region, size);
        m_reserved += size;
        m_cur = static_cast<char*>(region);
        m_end = m_cur + kUnit;
        m_regionEnd = m_cur + size;
    }
    *reinterpret_cast<Arena**>(m_cur) = this;
    // The unit starts with a pointer to its arena. As units are aligned to kUnit, clearing the low
    // bits of an address inside one finds that pointer. Skipping 16 bytes rather than 8 keeps the
    // first allocation 16-byte aligned.
    m_cur += 16;
}

void Arena::finish()
{
    // Adds m_allocated and removes kBuilding in one atomic step, so no other thread sees a state
    // between the two. fetch_add returns the old value, hence the second addition to get the new
    // one.
    int64_t left = m_live.fetch_add(m_allocated - kBuilding, std::memory_order_acq_rel) + (m_allocated - kBuilding);
    // Zero means nothing in the arena is in use any more. The caller must not touch the arena
    // after finish, as it may be gone.
    if (left == 0)
        delete this;
}

void* allocateNode(Arena* arena, size_t bytes, size_t align, uint8_t& flags)
{
    // InArena is set only on this path and records how the node must be freed. Larger nodes, and
    // those without an arena, come from malloc, where `align` plays no part.
    if (arena && bytes <= Arena::kMaxAlloc) {
        flags |= InArena;
        return arena->allocate(bytes, align);
    }
    void* p = std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* allocateItems(size_t capacity, size_t elementSize)
{
    // The capacity sits in the 8 bytes before the returned pointer: 4 items of 16 bytes take 72
    // bytes. Such a block must go back through freeItems, which steps back to the true start.
    auto* block = static_cast<uint64_t*>(std::malloc(8 + capacity * elementSize));
    if (!block)
        throw std::bad_alloc();
    block[0] = capacity;
    return block + 1;
}

void freeItems(void* items)
{
    if (items)
        std::free(static_cast<uint64_t*>(items) - 1);
}

ObjectIndex* ObjectIndex::create(uint32_t expected)
{
    uint32_t cap = uint32_t(1) << indexBits(expected);
    // One block: header, positions, tags.
    size_t bytes = sizeof(ObjectIndex) + size_t(cap) * (sizeof(uint32_t) + 1);
    // The zeroed memory is what makes every slot empty, since position 0 means free. For 20
    // expected members there are 64 slots, with 4 bytes of position and 1 of tag each.
    void* mem = std::calloc(1, bytes);
    if (!mem)
        throw std::bad_alloc();
    auto* idx = static_cast<ObjectIndex*>(mem);
    idx->mask = cap - 1;
    idx->positions = reinterpret_cast<uint32_t*>(idx + 1);
    idx->tags = reinterpret_cast<uint8_t*>(idx->positions + cap);
    return idx;
}

void ObjectIndex::destroy(ObjectIndex* index) { std::free(index); }

// Probes linearly from the slot given by the hash's low bits. Since the table is kept at most half
// full, a free slot always ends the search.
int64_t ObjectIndex::find(const Member* members, std::string_view name, uint64_t hash) const
{
    uint32_t i = static_cast<uint32_t>(hash) & mask;
    uint8_t tag = hashTag(hash);
    for (;;) {
        uint32_t s = positions[i];
        if (!s)
            return -1;
        // The tag rules out most other names without reading the member. Positions are stored plus
        // one, hence s - 1.
        if (tags[i] == tag && members[s - 1].key.str() == name)
            return s - 1;
        i = (i + 1) & mask;
    }
}

// Neither grows the table nor looks for an equal name; the caller must leave room, or the probe
// would not end.
void ObjectIndex::place(uint64_t hash, uint32_t pos)
{
    uint32_t j = static_cast<uint32_t>(hash) & mask;
    while (positions[j])
        j = (j + 1) & mask;
    positions[j] = pos + 1;
    tags[j] = hashTag(hash);
    ++used;
}

void ObjectIndex::insert(ObjectIndex*& index, const Member* members, uint32_t pos)
{
    // Grows before the table would be more than half full: with 32 slots the 17th entry moves it
    // to 64. The members before `pos` must be exactly those already indexed, and `index` may point
    // to a new block afterwards.
    if ((index->used + 1) * 2 > index->mask + 1) {
        // Rehash in member order: the names are read front to back instead of at random.
        ObjectIndex* bigger = create(index->mask + 1);
        for (uint32_t i = 0; i < pos; ++i) {
            std::string_view k = members[i].key.str();
            bigger->place(hashBytes(k.data(), k.size()), i);
        }
        destroy(index);
        index = bigger;
    }
    std::string_view k = members[pos].key.str();
    index->place(hashBytes(k.data(), k.size()), pos);
}

// Smallest power of two with at least twice `count` slots, and no less than 32: 16 members get 32
// slots, 17 get 64. The 64-bit product cannot overflow.
uint32_t indexBits(uint32_t count)
{
    uint32_t bits = 5;
    while ((uint64_t(1) << bits) < uint64_t(count) * 2)
        ++bits;
    return bits;
}

void sortBySlot(const uint64_t* hashes, uint32_t count, uint32_t bits, std::vector<uint64_t>& out)
{
    out.resize(count);
    // The rotation brings the low `bits` bits, which are the slot, to the top; the low half is
    // replaced by the member's position. Sorting these numbers therefore orders by slot and
    // carries the position along.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = (rotr(hashes[i], bits) & 0xFFFFFFFF00000000ull) | i;
    if (count < 4096) {
        std::sort(out.begin(), out.end());
        return;
    }
    // LSD radix sort of the upper halves, 11 bits per pass: a few sequential passes instead
    // of a random probe per member.
    std::vector<uint64_t> tmp(count);
    // Starts at the lowest slot bit, so only the slot is sorted; 13 bits take two passes, at
    // shifts 51 and 62. Each pass must keep the order of equal digits for the next one to build
    // on.
    for (int shift = 64 - static_cast<int>(bits); shift < 64; shift += 11) {
        static constexpr uint32_t kBuckets = 2048;
        std::vector<size_t> counts(kBuckets + 1, 0);
        // Counting one bucket higher makes the running sum below give each bucket's first output
        // place.
        for (uint64_t h : out)
            ++counts[((h >> shift) & (kBuckets - 1)) + 1];
        for (uint32_t b = 0; b < kBuckets; ++b)
            counts[b + 1] += counts[b];
        for (uint64_t h : out)
            tmp[counts[(h >> shift) & (kBuckets - 1)]++] = h;
        out.swap(tmp);
    }
}

ObjectIndex* ObjectIndex::buildFromHashes(const uint64_t* hashes, uint32_t count)
{
    ObjectIndex* idx = create(count);
    std::vector<uint64_t> order;
    // Must use the same bit count as create, or the order would not match the table's slots.
    sortBySlot(hashes, count, indexBits(count), order);
    for (uint64_t e : order) {
        // The cast keeps the low 32 bits, where sortBySlot put the member's position.
        uint32_t pos = static_cast<uint32_t>(e);
        idx->place(hashes[pos], pos);
    }
    return idx;
}

ObjectIndex* ObjectIndex::build(const Member* members, uint32_t count)
{
    if (count >= 4096) {
        std::vector<uint64_t> hashes(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::string_view k = members[i].key.str();
            hashes[i] = hashBytes(k.data(), k.size());
        }
        return buildFromHashes(hashes.data(), count);
    }
    ObjectIndex* idx = create(count);
    for (uint32_t pos = 0; pos < count; ++pos) {
        std::string_view k = members[pos].key.str();
        idx->place(hashBytes(k.data(), k.size()), pos);
    }
    return idx;
}

} // namespace voxtrel::core::detail
