#pragma once

// Internal to the core: the strict parser's engine, shared by parseJson, parseDocument
// (which parses several slices into one document) and parseNdjson (one slice per line).

#include "interface/core/nodes.h"
#include "interface/core/parser.h"

#include "common/utf8.h"

#include <atomic>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <vector>

namespace voxtrel::core::detail {

/// The parser's stack of pending values. Its memory has the layout of a container's item
/// block, so a huge container that spans the whole stack takes the memory over instead of
/// copying it.
class SlotStack {
public:
    SlotStack() = default;
    ~SlotStack() { std::free(m_block); }
    SlotStack(const SlotStack&) = delete;
    SlotStack& operator=(const SlotStack&) = delete;

    uint64_t* data() { return m_block ? m_block + 1 : nullptr; }
    const uint64_t* begin() const { return m_block ? m_block + 1 : nullptr; }
    const uint64_t* end() const { return begin() + m_size; }
    size_t size() const { return m_size; }
    uint64_t& operator[](size_t i) { return m_block[1 + i]; }
    uint64_t& back() { return m_block[m_size]; }
    void push_back(uint64_t v)
    {
        if (m_size == m_capacity)
            grow();
        m_block[1 + m_size++] = v;
    }
    void resize(size_t n) { m_size = n; } // shrinking only
    void clear() { m_size = 0; }
    /// Gives the whole stack away as an item block of `elementSize`-byte items.
    void* take(size_t elementSize);

private:
    void grow();
    uint64_t* m_block = nullptr; // [capacity header][slots...]
    size_t m_size = 0;
    size_t m_capacity = 0;
};

/// Shared by the two threads of a split parse.
struct SplitState {
    std::atomic<bool> cancel { false };
    /// The head parse went past the guessed boundary: the tail's work is void.
    std::atomic<bool> abandon { false };
    std::atomic<uint64_t> tailDone { 0 };
};

class StrictParser {
public:
    /// `text` is the whole input: error positions are counted from its start. All values
    /// parsed by one StrictParser share one arena and one table of member names.
    StrictParser(std::string_view text, const ParseOptions& options);
    ~StrictParser();
    StrictParser(const StrictParser&) = delete;
    StrictParser& operator=(const StrictParser&) = delete;

    /// Exactly one value in [begin, end), JSON white space around it allowed.
    bool parse(const char* begin, const char* end, Value& out);
    /// One value from `begin` on (white space before it allowed); `valueEnd` gets where it
    /// ends, and what follows is not read.
    bool parsePrefix(const char* begin, const char* end, Value& out, const char*& valueEnd);
    /// The failure a parse of one value meets when more than white space follows the value:
    /// `at` is the first character after the value and its white space.
    Error trailingError(const char* at);
    /// Takes part in a split parse. The head (tail == false) stops when, directly inside its
    /// root array, it meets the comma just before `stopAt`; the tail parses from there.
    void setSplit(SplitState* state, bool tail, const char* stopAt)
    {
        m_split = state;
        m_isTail = tail;
        m_stopAt = stopAt;
    }
    /// The rest of a root array or object: its elements or members from `begin` (just after
    /// a comma) on, up to its closing bracket and the end of the text.
    bool parseTail(const char* begin, const char* end, bool object, Value& out);
    /// Leaves a root object unsettled (repeated names, name order, index) for the join of a
    /// split parse; rootHasIndexName() tells whether it held array-index names.
    void keepRootRaw() { m_rawRoot = true; }
    bool rootHasIndexName() const { return m_rootHasIndexName; }
    bool stoppedAtSplit() const { return m_stopped; }
    /// After the root container closed: whether its text holds exactly its value, and (for
    /// a root closed at its bracket) the position just past that bracket.
    bool rootAltered() const { return m_rootAltered; }
    const char* rootEnd() const { return m_rootEnd; }
    /// Start of the text this parser is responsible for (for `consumed`); default: the
    /// start of its first parse.
    void setRangeBegin(const char* p) { m_rangeBegin = m_consumedTo = p; }
    /// The last failure, with line and column filled in.
    Error error() const;
    /// Invalid UTF-8 sequences read as U+FFFD so far, by every parse of this parser.
    size_t replacedSequences() const { return m_replaced; }
    Arena* arena() const { return m_arena; }

private:
    struct Frame {
        size_t start; // first slot of this container in m_slots
        bool object;
        bool hasIndexName;
        int64_t replaceAt;
        // Above kIndexThreshold members, repeated names are found when the object closes, by
        // sorting name hashes (kept per depth in m_hashes) instead of probing a table per name.
        bool deferred;
        // Records of one kind repeat their member names in the same order: names are first
        // checked against the previous object met in the same place (same depth, same
        // member name above). While every name matches, no repeat search is needed either.
        bool predicting;
        uint32_t shape;
        uint64_t context;
        // The opening bracket (null for the root of a tail), and whether the parse changed
        // something in the container's text on the way in (then it gets no source span).
        const char* open = nullptr;
        bool altered = false;
    };
    static constexpr uint32_t kShapeKeys = 32;
    static constexpr uint32_t kShapes = 512;
    struct Shape {
        uint64_t context;
        uint32_t count;
        uint64_t keys[kShapeKeys];
    };
    struct InternEntry {
        uint64_t hash;
        uint64_t bits;
    };

    bool fail(const char* at, const char* what);
    // Whether the open container's items fit one container (kMaxContainerItems).
    bool fitsContainer() const;
    bool failUnexpected(const char* at, const char* expected = nullptr);
    void skipWs()
    {
        const char* p = m_p;
        if (p<m_end&& static_cast<unsigned char>(*p)> ' ')
            return;
#if defined(__SSE2__)
        // Indented text puts a line feed and a run of spaces before most tokens.
        while (m_end - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i ws = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
            unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
            if (other) {
                m_p = p + __builtin_ctz(other);
                return;
            }
            p += 16;
        }
#endif
        while (p < m_end) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!isJsonSpace(c))
                break;
            ++p;
        }
        m_p = p;
    }
    bool parseString(uint64_t& out, bool isKey);
    bool parseNumber(uint64_t& out);
    bool parseKey();
    uint64_t internKey(const char* data, size_t size, bool ascii);
    uint64_t keyFor(const char* data, size_t size, bool ascii);
    void pushFrame(bool object, const char* open = nullptr);
    // The source span of the container of the top frame, closing at m_p (just past its
    // bracket); or, when it has none, the mark on its parent's frame.
    void closeSpan(uint64_t bits);
    uint64_t closeObject();
    uint64_t closeArray();
    void abandon(uint64_t pending);
    bool reportProgress();
    bool run(Value& out);

    std::string_view m_text;
    const ParseOptions& m_options;
    Arena* m_arena;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    const char* m_nextCheck = nullptr;
    SlotStack m_slots; // owned values of the open containers, members as key, value
    std::vector<Frame> m_frames;
    std::vector<InternEntry> m_interned;
    uint32_t m_internedCount = 0;
    uint64_t m_internHits = 0;
    uint64_t m_internMisses = 0;
    bool m_internOff = false;
    std::string m_buf;
    std::vector<std::vector<uint64_t>> m_hashes;
    std::vector<uint64_t> m_order;
    std::vector<Shape> m_shapes;
    bool m_predicted = false;
    Error m_error;
    const char* m_errorAt = nullptr;
    const char* m_rangeBegin = nullptr;
    const char* m_consumedTo = nullptr;
    const char* m_stopAt = nullptr;
    bool m_rootAltered = false;
    const char* m_rootEnd = nullptr;
    const char** m_prefixEnd = nullptr;
    bool m_stopped = false;
    bool m_rawRoot = false;
    bool m_rootHasIndexName = false;
    bool m_isTail = false;
    SplitState* m_split = nullptr;
    bool m_errorHasPosition = true;
    size_t m_replaced = 0;
};

/// Settles the members of an object (pairs of key and value bits at `base`): repeated names
/// keep their first place and last value (when `dedupe`; `hashes` holds each name's hash),
/// array-index names go first, and large objects get `index`. Returns the new count.
uint32_t settleMembers(uint64_t* base, uint32_t count, bool dedupe, bool hasIndexName, const uint64_t* hashes,
    std::vector<uint64_t>& order, ObjectIndex*& index, bool* reordered = nullptr);

} // namespace voxtrel::core::detail
