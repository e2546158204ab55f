#pragma once

// The document value: the one value type every part of the interface works on.
//
// A Value is an 8-byte handle (NaN-boxed). Numbers, booleans, null and strings of up to six
// bytes live inside the handle; longer strings, arrays, objects and numbers that keep their
// literal text live in reference-counted nodes. Copying a Value shares the node (documents,
// tabs, undo entries and views hold references into one tree); `deepCopy` makes an
// independent copy. Nodes made by the parser come from a per-document arena (few large
// allocations, freed when the last of its nodes dies); nodes made by edits come from the
// heap. Nothing in here recurses over nesting depth: destroying a 100,000-deep document
// walks an explicit stack.
//
// Strings are stored as WTF-8 (UTF-8 that keeps unpaired surrogates); every length and
// ordering the API reports counts UTF-16 code units.
//
// Objects keep their members in the defined member order: array-index names ("0" ..
// "4294967294" in canonical form) first in ascending order, then the other names in
// insertion order. Objects with many members get a hash index for name look-ups.
//
// Arrays and objects carry two hidden annotations, `nodeSize` and `nodeDepths` (see
// subtreesizes.h), which no enumeration, serialisation, comparison or copy sees.
//
// Thread-safety: reference counts are atomic, so Values may be copied and dropped on any
// thread. A container must not be mutated while another thread reads it.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace voxtrel::core {

static_assert(std::endian::native == std::endian::little, "short strings are stored little-endian");

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

/// Elements (or members) one array (or object) can hold: its item block alone would take
/// 32 GiB. Parsers refuse a container beyond it with kTooManyItems; counts of nodes, rows
/// and bytes elsewhere are 64-bit.
inline constexpr uint64_t kMaxContainerItems = 0xFFFFFFFFull;
inline constexpr const char* kTooManyItems = "Zu viele Elemente in einem Array oder Objekt (höchstens 4294967295)";

class Value;
struct Member;

namespace detail {
    enum NodeKind : uint8_t { NodeString = 1, NodeArray = 2, NodeObject = 3, NodeNumber = 4 };
    enum NodeFlag : uint8_t {
        InArena = 1, // memory belongs to an Arena; freeing it decrements the arena
        ItemsHeap = 2, // container items live in a separately allocated, growable block
        DepthsHeap = 4, // depth list lives in a heap array
        Ascii = 8, // string: all bytes below 0x80
        LongString = 16, // string: size and UTF-16 length stored after the header
        Interned = 32, // string: shared member name of a parsed document
    };

    struct Node {
        std::atomic<uint32_t> refs;
        uint8_t kind;
        uint8_t flags;
        uint16_t aux; // strings: byte size (short form); numbers: text size; containers: depth list length
    };

    struct ObjectExtra;

    struct ContainerNode : Node {
        uint32_t count; // elements, or members
        // 0 until computeSubtreeSizes ran; saturates at 0xFFFFFFFF, and then the full 64-bit
        // size is the last word of the heap depth list (see subtreesizes.cpp).
        uint32_t nodeSize;
        void* items; // arrays: Value[count]; objects: Member[count]
        union {
            uint32_t inl[2]; // ds[1], ds[2] while the list has at most 4 entries and fits 32 bits
            uint64_t* heap; // ds[0..min(len, kStoredDepths)-1], then the full nodeSize
        } depths;
        // Where the container's text lies in the source it was parsed from (sourcespan.h):
        // bits 0-47 the offset of its opening bracket, bits 48-62 its nesting depth there
        // plus one (0: no source text), bit 63 set once it or anything inside it changed.
        uint64_t span;
        uint64_t spanEnd; // the offset just past its closing bracket
    };
    inline constexpr uint64_t kSpanChanged = uint64_t(1) << 63;
    // Every edit primitive marks the container it changes.
    inline void markChanged(ContainerNode* c) noexcept
    {
        if (c->span)
            c->span |= kSpanChanged;
    }

    struct ObjectNode : ContainerNode {
        std::atomic<ObjectExtra*> extra; // look-up index and cached display order, on demand
    };

    struct NumberNode : Node {
        double value;
        uint32_t size;
        char text[4]; // size bytes, not terminated
    };

    void destroy(Node* node) noexcept;

    inline const char* stringData(const Node* n) noexcept
    {
        return reinterpret_cast<const char*>(n) + ((n->flags & LongString) ? 16 : 8);
    }
    inline uint32_t stringSize(const Node* n) noexcept
    {
        return (n->flags & LongString) ? reinterpret_cast<const uint32_t*>(n)[2] : n->aux;
    }
} // namespace detail

/// A document value (8 bytes). Default-constructed it is null.
class Value {
public:
    Value() noexcept = default;
    ~Value()
    {
        if (isNode())
            decRef();
    }
    Value(const Value& other) noexcept
        : m_bits(other.m_bits)
    {
        if (isNode())
            node()->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Value(Value&& other) noexcept
        : m_bits(std::exchange(other.m_bits, kNullBits))
    {
    }
    Value& operator=(const Value& other) noexcept
    {
        Value copy(other);
        std::swap(m_bits, copy.m_bits);
        return *this;
    }
    Value& operator=(Value&& other) noexcept
    {
        Value moved(std::move(other));
        std::swap(m_bits, moved.m_bits);
        return *this;
    }

    static Value null() noexcept { return Value(); }
    static Value boolean(bool b) noexcept { return fromBits(b ? kTrueBits : kFalseBits); }
    /// Any binary64 value; NaN is stored in one canonical form.
    static Value number(double d) noexcept;
    /// A number that keeps its literal text for serialisation (large ids, long decimals);
    /// `value` is its binary64 reading. `text` must be a valid JSON number.
    static Value exactNumber(double value, std::string_view text);
    /// A string from WTF-8 (UTF-8, unpaired surrogates allowed). O(n) copy.
    static Value string(std::string_view wtf8);
    static Value fromUtf16(std::u16string_view text);
    static Value array();
    static Value object();

    Kind kind() const noexcept
    {
        uint64_t tag = m_bits >> 48;
        if (tag <= 0xFFF0)
            return Kind::Number;
        if (tag <= 0xFFF7)
            return Kind::String;
        switch (tag) {
        case 0xFFF8:
            return m_bits == kNullBits ? Kind::Null : Kind::Bool;
        case 0xFFF9:
            return Kind::String;
        case 0xFFFA:
            return Kind::Array;
        case 0xFFFB:
            return Kind::Object;
        default:
            return Kind::Number;
        }
    }
    bool isNull() const noexcept { return m_bits == kNullBits; }
    bool isBool() const noexcept { return m_bits == kTrueBits || m_bits == kFalseBits; }
    bool isNumber() const noexcept { return (m_bits >> 48) <= 0xFFF0 || (m_bits >> 48) == 0xFFFC; }
    bool isString() const noexcept
    {
        uint64_t tag = m_bits >> 48;
        return (tag >= 0xFFF1 && tag <= 0xFFF7) || tag == 0xFFF9;
    }
    bool isArray() const noexcept { return (m_bits >> 48) == 0xFFFA; }
    bool isObject() const noexcept { return (m_bits >> 48) == 0xFFFB; }
    bool isContainer() const noexcept { return isArray() || isObject(); }

    bool toBool() const noexcept { return m_bits == kTrueBits; }
    /// The binary64 value of a number (0 for other kinds).
    double toNumber() const noexcept
    {
        if ((m_bits >> 48) <= 0xFFF0)
            return std::bit_cast<double>(m_bits);
        if ((m_bits >> 48) == 0xFFFC)
            return static_cast<const detail::NumberNode*>(node())->value;
        return 0;
    }
    /// The literal text a number keeps because its binary64 value would write it as a
    /// different number; empty for every other value.
    std::string_view exactText() const noexcept
    {
        if ((m_bits >> 48) != 0xFFFC)
            return {};
        auto* n = static_cast<const detail::NumberNode*>(node());
        return std::string_view(n->text, n->size);
    }

    /// The string's WTF-8 bytes (empty for other kinds). A short string lives inside this
    /// handle: the view is valid while this Value object exists unchanged.
    std::string_view str() const& noexcept
    {
        uint64_t tag = m_bits >> 48;
        if (tag >= 0xFFF1 && tag <= 0xFFF7)
            return std::string_view(reinterpret_cast<const char*>(&m_bits), tag - 0xFFF1);
        if (tag == 0xFFF9)
            return std::string_view(detail::stringData(node()), detail::stringSize(node()));
        return {};
    }
    std::string_view str() const&& = delete;
    /// Length in UTF-16 code units. O(1) for ASCII and long strings, else O(n).
    size_t utf16Length() const noexcept;
    std::u16string toUtf16() const;

    /// Elements of an array or members of an object; 0 for every other value.
    uint32_t size() const noexcept { return isContainer() ? container()->count : 0; }
    /// Element i of an array, or the value of member i (in member order) of an object.
    /// Precondition: i < size(). O(1).
    const Value& at(uint32_t i) const noexcept;
    /// The name of member i of an object. Precondition: isObject() and i < size(). O(1).
    const Value& keyAt(uint32_t i) const noexcept;
    std::span<const Value> elements() const noexcept;
    std::span<const Member> members() const noexcept;

    /// `own`: the position of the member named `name` of an object (hash look-up above 32
    /// members, O(1) expected), or of the element whose index is exactly the decimal text
    /// `name` of an array. Absent for other values and missing names.
    std::optional<uint32_t> indexOf(std::string_view name) const;
    /// The value found by indexOf, or nullptr.
    const Value* find(std::string_view name) const;

    // Edit primitives. Each changes this container in place, so every holder of the
    // container sees the change. Not thread-safe against readers of the same container.

    /// Appends an element (arrays). Amortised O(1).
    void push(Value v);
    /// Inserts an element before position i (arrays). O(n).
    void insert(uint32_t i, Value v);
    /// Replaces element i of an array or the value of member i of an object.
    void set(uint32_t i, Value v);
    /// Removes element i of an array or member i of an object. O(n).
    void erase(uint32_t i);
    /// `define`: creates or replaces an ordinary member (place kept when replacing; a new
    /// array-index name goes to its ascending place, any other new name to the end). On an
    /// array with a name that is an element's index text, replaces that element. Returns
    /// false when nothing could be written (not a container, or no such element).
    bool define(std::string_view name, Value v);
    /// `define` that puts a new ordinary member at position `position` of the member order
    /// (clamped to the ordinary names, after the array-index names), so that a member taken
    /// out can come back where it stood. Array-index names, existing names and arrays are
    /// handled exactly as define does. O(n).
    bool defineAt(uint32_t position, std::string_view name, Value v);
    /// Removes the named member of an object. Returns whether it existed.
    bool remove(std::string_view name);
    /// Renames member i, keeping its place when the new name is an ordinary name.
    /// Fails (false) when another member already has the new name.
    bool renameMember(uint32_t i, std::string_view name);

    /// Address of the node of a container (its identity), else nullptr.
    const void* identity() const noexcept { return isContainer() ? node() : nullptr; }
    bool sameAs(const Value& other) const noexcept { return m_bits == other.m_bits; }
    uint32_t refCount() const noexcept { return isNode() ? node()->refs.load(std::memory_order_relaxed) : 0; }

    // Raw access for the core's own parser, writer and walkers.
    uint64_t bits() const noexcept { return m_bits; }
    static Value fromBits(uint64_t bits) noexcept
    {
        Value v;
        v.m_bits = bits;
        return v;
    }
    /// Gives up ownership of the node without releasing it.
    uint64_t release() noexcept { return std::exchange(m_bits, kNullBits); }
    bool isNode() const noexcept { return (m_bits >> 48) - 0xFFF9 <= 3; }
    detail::Node* node() const noexcept { return reinterpret_cast<detail::Node*>(m_bits & kPayloadMask); }
    detail::ContainerNode* container() const noexcept { return static_cast<detail::ContainerNode*>(node()); }

    static constexpr uint64_t kPayloadMask = 0x0000FFFFFFFFFFFFull;
    static constexpr uint64_t kNullBits = 0xFFF8000000000000ull;
    static constexpr uint64_t kFalseBits = 0xFFF8000000000001ull;
    static constexpr uint64_t kTrueBits = 0xFFF8000000000002ull;
    static constexpr uint64_t kStringTag = 0xFFF9ull << 48;
    static constexpr uint64_t kArrayTag = 0xFFFAull << 48;
    static constexpr uint64_t kObjectTag = 0xFFFBull << 48;
    static constexpr uint64_t kNumberTag = 0xFFFCull << 48;
    static constexpr uint64_t shortStringTag(size_t len) { return (0xFFF1ull + len) << 48; }
    static constexpr size_t kMaxShortString = 6;

    static Value fromNode(detail::Node* n, uint64_t tag) noexcept
    {
        return fromBits(tag | reinterpret_cast<uint64_t>(n));
    }

private:
    void decRef() noexcept
    {
        detail::Node* n = node();
        if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            detail::destroy(n);
    }
    void makeItemsWritable(uint32_t minCapacity);

    uint64_t m_bits = kNullBits;
};
static_assert(sizeof(Value) == 8);

/// One object member as stored: its name (a string Value) and its value.
struct Member {
    Value key;
    Value value;
};
static_assert(sizeof(Member) == 16);

inline const Value& Value::at(uint32_t i) const noexcept
{
    auto* c = container();
    if (isArray())
        return static_cast<const Value*>(c->items)[i];
    return static_cast<const Member*>(c->items)[i].value;
}

inline const Value& Value::keyAt(uint32_t i) const noexcept
{
    return static_cast<const Member*>(container()->items)[i].key;
}

inline std::span<const Value> Value::elements() const noexcept
{
    if (!isArray())
        return {};
    return { static_cast<const Value*>(container()->items), container()->count };
}

inline std::span<const Member> Value::members() const noexcept
{
    if (!isObject())
        return {};
    return { static_cast<const Member*>(container()->items), container()->count };
}

/// An independent copy of a value: new containers all the way down (strings, which never
/// change, are shared), without the hidden annotations. Iterative; O(nodes).
Value deepCopy(const Value& v);

/// Structural equality: same kinds, numbers equal as binary64, strings equal, arrays
/// element-wise, objects with the same names (in any order) mapping to equal values.
/// Iterative; O(nodes).
bool equals(const Value& a, const Value& b);

/// True when `name` is an array-index name: canonical decimal of 0..4294967294.
bool isArrayIndexName(std::string_view name, uint32_t* index = nullptr);

} // namespace voxtrel::core
