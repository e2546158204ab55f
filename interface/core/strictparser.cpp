/*
 * Turns JSON text into a tree of Value nodes without recursion. run() alternates between reading
 * the value at m_p and handing it to the innermost open container. A Frame marks where that
 * container's items begin on the shared stack m_slots, where an object member takes two slots, its
 * name and then its value. Closing a container makes a node of its slots, which is in turn a
 * complete value for the container around it. Slots own the references they hold, so a failed
 * parse releases the whole stack before it returns false. In a split parse, head and tail parser
 * signal each other through m_split.
 */
#include "interface/core/strictparser.h"

#include "interface/core/numbers.h"
#include "interface/core/sourcespan.h"
#include "interface/core/utf.h"

#include "common/strfmt.h"
#include "common/utf8.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voxtrel::core::detail {

namespace {
    // The most distinct names the table takes in, 65536. Later names are still looked up, but a
    // new one becomes a plain string that is not shared.
    constexpr uint32_t kInternLimit = 1u << 16;
    // A container this large that spans the whole value stack takes the stack's memory.
    constexpr uint32_t kAdoptItems = 4096;
    constexpr const char* kTrailingText = "Weitere Zeichen nach dem JSON-Wert";

    // The bytes of a member name held in a slot (short names live in the slot itself).
    inline std::string_view keyView(const uint64_t& bits)
    {
        // The top 16 bits give the length: 0xFFF1 is the empty name, 0xFFF4 a name of 3 bytes,
        // 0xFFF7 one of 6. The view of a short name points into `bits` itself, hence the reference
        // parameter; it holds only as long as that slot is neither moved nor overwritten.
        uint64_t tag = bits >> 48;
        if (tag >= 0xFFF1 && tag <= 0xFFF7)
            return std::string_view(reinterpret_cast<const char*>(&bits), tag - 0xFFF1);
        // The payload is used as a pointer without a check, so anything but a short name must be a
        // string node.
        const Node* n = reinterpret_cast<const Node*>(bits & Value::kPayloadMask);
        return std::string_view(stringData(n), stringSize(n));
    }

    inline bool sameKey(uint64_t a, uint64_t b)
    {
        // Equal bits mean the same short text or the same node.
        if (a == b)
            return true;
        // internKey puts every name that is short enough into the slot, so a short and a long name
        // cannot have the same text, and two short names with the same text would have had equal
        // bits.
        if ((a >> 48) != 0xFFF9 || (b >> 48) != 0xFFF9)
            return false;
        const Node* na = reinterpret_cast<const Node*>(a & Value::kPayloadMask);
        const Node* nb = reinterpret_cast<const Node*>(b & Value::kPayloadMask);
        // The table keeps one node for each text, so two different interned nodes are different
        // names. Names made after the table was full lack the flag and must be compared by their
        // bytes.
        if ((na->flags & Interned) && (nb->flags & Interned))
            return false;
        return keyView(a) == keyView(b);
    }

    // The temporary Value takes over the reference in `bits` and drops it when it goes out of
    // scope. Bits released here must not stay in a slot that is released later.
    inline void releaseBits(uint64_t bits) { Value v = Value::fromBits(bits); }

    // Nodes made by a parse are seen by no other thread until it returns: a plain increment
    // spares the locked instruction of an atomic one on every repeated member name.
    inline void addParseRef(Node* n)
    {
        n->refs.store(n->refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
} // namespace

void SlotStack::grow()
{
    // One word more than the capacity is allocated: the first word is kept free for the element
    // count that take() writes. If realloc fails, m_block still holds the old block, so the slots
    // in it can be released as usual.
    size_t cap = m_capacity ? m_capacity * 2 : 4096;
    auto* block = static_cast<uint64_t*>(std::realloc(m_block, (cap + 1) * sizeof(uint64_t)));
    if (!block)
        throw std::bad_alloc();
    m_block = block;
    m_capacity = cap;
}

// Hands the stack's memory to a container, so that a huge one does not need its items twice in
// memory. Afterwards the stack is empty and owns neither the block nor the references in it.
void* SlotStack::take(size_t elementSize)
{
    size_t bytes = m_size * sizeof(uint64_t);
    auto* block = static_cast<uint64_t*>(std::realloc(m_block, sizeof(uint64_t) + (bytes ? bytes : elementSize)));
    if (!block)
        throw std::bad_alloc();
    // For 5000 members of two slots each, m_size is 10000 and bytes 80000; divided by the 16 bytes
    // of a member that gives 5000.
    block[0] = bytes / elementSize;
    m_block = nullptr;
    m_size = m_capacity = 0;
    return block + 1;
}

StrictParser::StrictParser(std::string_view text, const ParseOptions& options)
    : m_text(text)
    , m_options(options)
    , m_arena(new Arena)
{
}

StrictParser::~StrictParser()
{
    for (uint64_t bits : m_slots)
        releaseBits(bits);
    // The table has its own reference to each interned name, besides those of the members that use
    // it.
    for (const InternEntry& e : m_interned)
        if (e.bits)
            releaseBits(e.bits);
    m_arena->finish();
}

bool StrictParser::fail(const char* at, const char* what)
{
    // Returns false in every case, so that callers can report and leave in one statement. Only the
    // pointer is stored; line and column are worked out in error(), which spares the parse from
    // counting lines.
    m_error.message = what;
    m_errorAt = at;
    m_errorHasPosition = true;
    return false;
}

bool StrictParser::failUnexpected(const char* at, const char* expected)
{
    if (at >= m_end)
        return fail(at, "Unerwartetes Ende der Daten");
    unsigned char c = static_cast<unsigned char>(*at);
    std::string shown;
    if (c >= 0x20 && c < 0x7F) {
        shown = strfmt("'{}'", static_cast<char>(c));
    } else if (c >= 0x80) {
        // Shows the whole character instead of its first byte. For a broken sequence the length is
        // 0, and a fixed text keeps the raw bytes out of the message.
        uint32_t cp;
        int bad;
        int len = decodeUtf8(
            reinterpret_cast<const unsigned char*>(at), reinterpret_cast<const unsigned char*>(m_end), cp, bad);
        if (len) {
            shown = "'" + std::string(at, static_cast<size_t>(len)) + "'";
        } else {
            shown = "(ungültiges UTF-8)";
        }
    } else {
        // Control characters and 0x7F would be invisible in the message, so they are shown by
        // number: a line feed (0x0A) gives U+000A.
        char buf[8];
        static const char* hex = "0123456789ABCDEF";
        buf[0] = 'U';
        buf[1] = '+';
        buf[2] = '0';
        buf[3] = '0';
        buf[4] = hex[c >> 4];
        buf[5] = hex[c & 15];
        shown.assign(buf, 6);
    }
    m_error.message = expected ? strfmt("Unerwartetes Zeichen {}, erwartet {}", shown, expected)
                               : strfmt("Unerwartetes Zeichen {}", shown);
    m_errorAt = at;
    m_errorHasPosition = true;
    return false;
}

Error StrictParser::error() const
{
    Error e = m_error;
    if (!m_errorHasPosition || !m_errorAt)
        return e;
    // Counting starts at the beginning of the whole text, not of the range this parser reads, so a
    // tail parser also reports positions in the document.
    const char* base = m_text.data();
    const char* at = std::min(m_errorAt, base + m_text.size());
    uint64_t line = 1;
    const char* lineStart = base;
    for (const char* p = base; p < at;) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(at - p));
        if (!nl)
            break;
        ++line;
        p = static_cast<const char*>(nl) + 1;
        lineStart = p;
    }
    uint64_t column = 1;
    for (const char* p = lineStart; p < at; ++p) {
        // Columns count UTF-16 units: continuation bytes add nothing, and the first byte of a
        // four-byte character adds 2. After one two-byte character, one ASCII letter and one
        // four-byte character the column is 1 + 1 + 1 + 2 = 5.
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c & 0xC0) != 0x80)
            column += c >= 0xF0 ? 2 : 1;
    }
    e.line = line;
    e.column = column;
    e.offset = static_cast<uint64_t>(at - base);
    e.message = strfmt("{} in Zeile {}, Spalte {}", e.message, line, column);
    return e;
}

bool StrictParser::reportProgress()
{
    const char* base = m_text.data();
    // The next check is set before anything can return, so it comes one step later whatever the
    // callbacks say.
    m_nextCheck = m_p + m_options.progressStep;
    // Each call reports only the stretch read since the previous one, so the ranges of one parser
    // follow each other without overlap.
    if (m_options.consumed && m_p > m_consumedTo) {
        m_options.consumed(static_cast<uint64_t>(m_consumedTo - base), static_cast<uint64_t>(m_p - base));
        m_consumedTo = m_p;
    }
    uint64_t done = static_cast<uint64_t>(m_p - m_rangeBegin);
    bool go = true;
    // The tail only stores how far it is; the head adds that to its own count, and it alone calls
    // the progress callback. Cancelling stops both parsers, while abandoning stops just the tail,
    // since the head then reads its part as well.
    if (m_split) {
        if (m_split->cancel.load(std::memory_order_relaxed)
            || (m_isTail && m_split->abandon.load(std::memory_order_relaxed)))
            go = false;
        else if (m_isTail)
            m_split->tailDone.store(done, std::memory_order_relaxed);
        else
            done += m_split->tailDone.load(std::memory_order_relaxed);
    }
    if (go && !m_isTail && m_options.progress && !m_options.progress(done, m_text.size())) {
        go = false;
        // The callback told only this parser to stop; the flag tells the other one, which sees it
        // at its own next check.
        if (m_split)
            m_split->cancel.store(true);
    }
    if (!go) {
        // A cancelled parse has no faulty place in the text, so error() must add no line and
        // column.
        m_error.message = "Abgebrochen";
        m_errorHasPosition = false;
    }
    return go;
}

uint64_t StrictParser::internKey(const char* data, size_t size, bool ascii)
{
    if (size <= Value::kMaxShortString) {
        // The bytes go to the low end of the word and the tag fills the top 16 bits. Unused bytes
        // stay zero, which makes equal names equal as plain numbers.
        uint64_t bits = 0;
        std::memcpy(&bits, data, size);
        return Value::shortStringTag(size) | bits;
    }
    if (m_internOff)
        return makeString(m_arena, data, size, ascii, SIZE_MAX).release();
    // Open addressing with linear probing. bits == 0 marks a free entry, and since the table is
    // never more than half full, the search always reaches one. The full hash is compared first,
    // so bytes are rarely read for a different name.
    uint64_t h = hashBytes(data, size);
    if (m_interned.empty())
        m_interned.resize(1024);
    size_t mask = m_interned.size() - 1;
    size_t i = h & mask;
    for (;;) {
        InternEntry& e = m_interned[i];
        if (!e.bits)
            break;
        if (e.hash == h) {
            const Node* n = reinterpret_cast<const Node*>(e.bits & Value::kPayloadMask);
            if (stringSize(n) == size && std::memcmp(stringData(n), data, size) == 0) {
                ++m_internHits;
                addParseRef(const_cast<Node*>(n));
                return e.bits;
            }
        }
        i = (i + 1) & mask;
    }
    if (m_internedCount >= kInternLimit) {
        // A full table that rarely hits means names that do not repeat (one huge object):
        // stop looking them up.
        if (++m_internMisses > 4 * m_internHits + 65536)
            m_internOff = true;
        return makeString(m_arena, data, size, ascii, SIZE_MAX).release();
    }
    uint64_t bits = makeString(m_arena, data, size, ascii, SIZE_MAX, Interned).release();
    // Two references: one for the table and one for the caller, which puts the returned bits into
    // a slot. The plain store will do because no other thread knows the node yet.
    reinterpret_cast<Node*>(bits & Value::kPayloadMask)->refs.store(2, std::memory_order_relaxed);
    m_interned[i] = { h, bits };
    // Doubles once more than half is used: the 513th name turns 1024 entries into 2048. Entries
    // are placed anew by their stored hash, so no name is read again and no reference changes
    // hands.
    if (++m_internedCount * 2 > m_interned.size()) {
        std::vector<InternEntry> bigger(m_interned.size() * 2);
        size_t bm = bigger.size() - 1;
        for (const InternEntry& e : m_interned) {
            if (!e.bits)
                continue;
            size_t j = e.hash & bm;
            while (bigger[j].bits)
                j = (j + 1) & bm;
            bigger[j] = e;
        }
        m_interned.swap(bigger);
    }
    return bits;
}

uint64_t StrictParser::keyFor(const char* data, size_t size, bool ascii)
{
    Frame& f = m_frames.back();
    // Guesses that the object has the names of the last one closed in the same context, in the
    // same order. A match costs one comparison instead of a hash and a table lookup, and spares
    // parseKey the search for repeated names.
    if (f.predicting) {
        const uint64_t pos = (m_slots.size() - f.start) / 2;
        const Shape& sh = m_shapes[f.shape];
        // The context is checked again at every name, because an object nested in this one may
        // have been recorded in the same shape slot meanwhile.
        if (sh.context == f.context && pos < sh.count) {
            uint64_t expected = sh.keys[pos];
            if (size <= Value::kMaxShortString) {
                uint64_t bits = 0;
                std::memcpy(&bits, data, size);
                bits |= Value::shortStringTag(size);
                if (bits == expected) {
                    m_predicted = true;
                    return bits;
                }
            } else if ((expected >> 48) == 0xFFF9) {
                // The shape holds no reference of its own; the node is still alive because
                // closeObject records only interned names, which the table keeps. A name recorded
                // as 0 matches neither branch.
                Node* n = reinterpret_cast<Node*>(expected & Value::kPayloadMask);
                if (stringSize(n) == size && std::memcmp(stringData(n), data, size) == 0) {
                    addParseRef(n);
                    m_predicted = true;
                    return expected;
                }
            }
        }
        // One mismatch ends the guessing for the rest of this object. m_predicted therefore also
        // says that all names before this one matched, which parseKey relies on.
        f.predicting = false;
    }
    m_predicted = false;
    return internKey(data, size, ascii);
}

void StrictParser::pushFrame(bool object, const char* open)
{
    // The context stands for where a container sits: its depth and the name it is stored under or,
    // inside an array, the array's own context. In {"a":[{...},{...}]} both inner objects get the
    // same context, so the second is guessed from the first.
    uint64_t context = 0x9E3779B97F4A7C15ull * (m_frames.size() + 1);
    if (!m_frames.empty()) {
        const Frame& parent = m_frames.back();
        if (parent.object) {
            // The value being opened belongs to the name pushed last, unless that name was a
            // repeat: then it was not pushed, and the first member's name is the one to use.
            uint64_t key
                = parent.replaceAt >= 0 ? m_slots[parent.start + 2 * size_t(parent.replaceAt)] : m_slots.back();
            context ^= key * 0xff51afd7ed558ccdull;
        } else {
            context ^= parent.context * 0xc4ceb9fe1a85ec53ull;
        }
        context ^= context >> 29;
    }
    // Masking with kShapes - 1 needs kShapes to be a power of two. Different contexts may share a
    // slot, which is why the full context is stored with the shape.
    uint32_t shape = static_cast<uint32_t>(context >> 40) & (kShapes - 1);
    m_frames.push_back(
        { m_slots.size(), object, false, -1, false, object && !m_shapes.empty(), shape, context, open, false });
}

void StrictParser::closeSpan(uint64_t bits)
{
    // Must run while the container's frame is still on the stack and after m_p has passed the
    // closing bracket, as both the depth and the end of the span are taken from there. The root
    // has depth 0.
    const Frame& f = m_frames.back();
    const bool spanned = f.open && !f.altered && !m_stopped;
    if (spanned)
        setSourceSpan(reinterpret_cast<ContainerNode*>(bits & Value::kPayloadMask),
            static_cast<uint64_t>(f.open - m_text.data()), static_cast<uint64_t>(m_p - m_text.data()),
            static_cast<uint32_t>(m_frames.size() - 1));
    // A container without a span makes the one around it altered too, and so on up to the root:
    // text copied for the outer one would contain the inner text that no longer matches its value.
    if (m_frames.size() >= 2) {
        if (!spanned)
            m_frames[m_frames.size() - 2].altered = true;
    } else {
        m_rootAltered = f.altered;
        m_rootEnd = m_stopped ? nullptr : m_p;
    }
}

bool StrictParser::parseString(uint64_t& out, bool isKey)
{
    const char* s = m_p + 1;
    const char* q = s;
    const char* end = m_end;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (;;) {
        // With fewer than 16 bytes left a full load would read past the end, so the rest is
        // checked byte by byte.
        if (end - q < 16) {
            while (q < end && *q != '"' && *q != '\\' && static_cast<signed char>(*q) >= 0x20)
                ++q;
            break;
        }
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // Signed compare: bytes >= 0x80 are negative, so "< 0x20" also finds non-ASCII.
        __m128i hit
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)), _mm_cmplt_epi8(v, space));
        int mask = _mm_movemask_epi8(hit);
        if (mask) {
            // Each bit of the mask is one byte, the lowest being the first: a mask of 0x20 moves q
            // on by 5, to the first byte that needs a closer look.
            q += __builtin_ctz(static_cast<unsigned>(mask));
            break;
        }
        q += 16;
    }
#else
    while (q < end && *q != '"' && *q != '\\' && static_cast<signed char>(*q) >= 0x20)
        ++q;
#endif
    if (q < end && *q == '"') {
        size_t n = static_cast<size_t>(q - s);
        // Everything up to the quote is plain ASCII, so the byte count is also the UTF-16 length.
        out = isKey ? keyFor(s, n, true) : makeString(m_arena, s, n, true, n).release();
        m_p = q + 1;
        return true;
    }
    // Slow path: escapes, non-ASCII text or an error. Valid text is used in place; the
    // buffer is only filled once an escape or an invalid sequence changes the bytes.
    size_t utf16 = static_cast<size_t>(q - s);
    bool ascii = true;
    bool buffered = false;
    const char* copied = s;
    const char* p = q;
    auto startBuffer = [&]() {
        if (!buffered) {
            m_buf.clear();
            buffered = true;
        }
        // Appends the unchanged text since `copied`. The caller must then move `copied` past the
        // bytes it replaced, or they would be appended again.
        m_buf.append(copied, p);
    };
    for (;;) {
        if (p >= end)
            return fail(p, "Zeichenkette nicht abgeschlossen");
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"')
            break;
        if (c == '\\') {
            if (p + 1 >= end)
                return fail(p + 1, "Zeichenkette nicht abgeschlossen");
            startBuffer();
            char e = p[1];
            if (e != 'u') {
                char simple = unescapeLetter(e);
                if (!simple)
                    return fail(p, "Ungültige Escape-Sequenz");
                m_buf.push_back(simple);
                ++utf16;
                p += 2;
                copied = p;
                continue;
            }
            uint32_t cp;
            if (!readHex4(p + 2, end, cp))
                return fail(p, "Ungültige Unicode-Escape-Sequenz");
            p += 6;
            if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                uint32_t lo;
                if (readHex4(p + 2, end, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    p += 6;
                }
            }
            appendUtf8(m_buf, cp);
            utf16 += cp >= 0x10000 ? 2 : 1;
            if (cp >= 0x80)
                ascii = false;
            copied = p;
            continue;
        }
        if (c < 0x20)
            return fail(p, "Steuerzeichen in Zeichenkette");
        if (c < 0x80) {
            const char* r = p + 1;
            while (r < end && *r != '"' && *r != '\\' && static_cast<signed char>(*r) >= 0x20)
                ++r;
            utf16 += static_cast<size_t>(r - p);
            p = r;
            continue;
        }
        ascii = false;
        auto cont = [](char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; };
        // For these lead bytes it is enough that the following bytes are continuation bytes. E0,
        // ED and the four-byte forms restrict the second byte further (overlong forms, surrogates,
        // the upper limit) and are left to decodeUtf8.
        if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && cont(p[1])) {
            p += 2;
            ++utf16;
            continue;
        }
        if (c >= 0xE1 && c <= 0xEC && end - p >= 3 && cont(p[1]) && cont(p[2])) {
            p += 3;
            ++utf16;
            continue;
        }
        uint32_t cp;
        int bad;
        int len = decodeUtf8(
            reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end), cp, bad);
        if (len) {
            utf16 += len == 4 ? 2 : 1;
            p += len;
        } else {
            if (m_options.invalidUtf8 == Utf8Policy::Reject)
                return fail(p, "Ungültiges UTF-8");
            // The good text so far is copied, U+FFFD stands for the bad bytes, and reading goes on
            // after them. Outside any container there is no frame to mark.
            startBuffer();
            m_buf.append("\xEF\xBF\xBD");
            ++m_replaced;
            if (!m_frames.empty())
                m_frames.back().altered = true; // its text no longer says its value
            ++utf16;
            p += bad;
            copied = p;
        }
    }
    const char* data = s;
    size_t size = static_cast<size_t>(p - s);
    if (buffered) {
        m_buf.append(copied, p);
        data = m_buf.data();
        size = m_buf.size();
    }
    // m_p moves only on success; after a failure it still points at the opening quote.
    m_p = p + 1;
    out = isKey ? keyFor(data, size, ascii) : makeString(m_arena, data, size, ascii, utf16).release();
    return true;
}

bool StrictParser::parseNumber(uint64_t& out)
{
    const char* s = m_p;
    const char* p = s;
    const char* end = m_end;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (p >= end || !isDigit(*p))
        return p >= end ? fail(p, "Unerwartetes Ende der Daten") : fail(p, "Ungültige Zahl");
    // The first 19 significant digits go into the mantissa; later ones only move the
    // exponent (integer part) or are dropped (fraction).
    uint64_t mantissa = 0;
    // 19 digits fit into 64 bits whatever they are. Of 123456789012345678901 the last two digits
    // only raise the exponent to 2, and droppedNonZero records that they were not zero.
    int digits = 0;
    int64_t exponent = 0;
    bool droppedNonZero = false;
    // Nothing may follow a leading zero but a fraction or an exponent: in 01 the number ends after
    // the 0, and the 1 is then rejected by run() as an unexpected character.
    if (*p == '0') {
        ++p;
    } else {
        for (; p < end && isDigit(*p); ++p) {
            if (digits < 19) {
                mantissa = mantissa * 10 + unsigned(*p - '0');
                ++digits;
            } else {
                ++exponent;
                droppedNonZero |= *p != '0';
            }
        }
    }
    bool simple = true;
    if (p < end && *p == '.') {
        simple = false;
        ++p;
        if (p >= end || !isDigit(*p))
            return fail(p, "Ungültige Zahl");
        for (; p < end && isDigit(*p); ++p) {
            if (digits < 19) {
                // Zeros before the first significant digit do not use up the 19 places: 0.0012
                // gives mantissa 12, digits 2 and exponent -4.
                if (mantissa || *p != '0')
                    ++digits;
                mantissa = mantissa * 10 + unsigned(*p - '0');
                --exponent;
            } else {
                droppedNonZero |= *p != '0';
            }
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        simple = false;
        ++p;
        bool expNegative = false;
        if (p < end && (*p == '+' || *p == '-'))
            expNegative = *p++ == '-';
        if (p >= end || !isDigit(*p))
            return fail(p, "Ungültige Zahl");
        int64_t e = 0;
        for (; p < end && isDigit(*p); ++p)
            if (e < 1000000000)
                e = e * 10 + (*p - '0');
        // Adds the written exponent to the shift from the digits: 1.5e3 has mantissa 15 and
        // exponent -1 + 3 = 2.
        exponent += expNegative ? -e : e;
    }
    m_p = p;
    // An integer of up to 15 digits is below 2^53 and thus exact as a double. The sign is applied
    // to the double, not the integer, so that -0 stays a negative zero.
    if (simple && digits <= 15) {
        double d = static_cast<double>(mantissa);
        out = std::bit_cast<uint64_t>(negative ? -d : d);
        return true;
    }
    bool keep;
    std::string_view literal(s, static_cast<size_t>(p - s));
    double d = numberFromParts(negative, mantissa, digits, exponent, droppedNonZero, literal, keep);
    out = keep ? makeExactNumber(m_arena, d, literal).release() : Value::number(d).bits();
    return true;
}

bool StrictParser::parseKey()
{
    if (m_p >= m_end || *m_p != '"')
        return failUnexpected(m_p, "'\"'");
    uint64_t key;
    if (!parseString(key, true))
        return false;
    Frame& f = m_frames.back();
    // Members before this one. A name is pushed here and its value later by run(), so the frame
    // has an even number of slots at this point.
    const uint64_t count = (m_slots.size() - f.start) / 2;
    std::string_view name = keyView(key);
    if (!f.hasIndexName && !name.empty() && isDigit(name[0]))
        f.hasIndexName = isArrayIndexName(name);
    if (m_rawRoot && m_frames.size() == 1) {
        // One half of a split object: repeated names are settled when the halves are joined.
        f.replaceAt = -1;
        m_slots.push_back(key);
    } else if (f.deferred) {
        f.replaceAt = -1;
        // One hash for each name, at the same position as the member. Repeated names are pushed as
        // well and sorted out by settleMembers when the object closes.
        m_hashes[m_frames.size() - 1].push_back(hashBytes(name.data(), name.size()));
        m_slots.push_back(key);
    } else if (m_predicted) {
        // Every name so far matched the earlier object's names, which are distinct.
        f.replaceAt = -1;
        m_slots.push_back(key);
    } else {
        const uint64_t* base = m_slots.data() + f.start;
        int64_t found = -1;
        // Searching the names one by one is only done up to kIndexThreshold members; beyond that
        // it would make a large object quadratic.
        for (uint64_t i = 0; i < count; ++i)
            if (sameKey(base[2 * i], key)) {
                found = static_cast<int64_t>(i);
                break;
            }
        if (found >= 0) {
            // A repeated name keeps the first member's place and takes the last value.
            f.replaceAt = found;
            f.altered = true;
            // The first member's name stays in its slot, so the reference of this one is not
            // needed. run() later replaces the value at replaceAt.
            releaseBits(key);
        } else {
            f.replaceAt = -1;
            m_slots.push_back(key);
            if (count + 1 > kIndexThreshold) {
                f.deferred = true;
                if (m_hashes.size() < m_frames.size())
                    m_hashes.resize(m_frames.size());
                // The lists are kept for each depth and reused, so this one may hold hashes of an
                // earlier object. Hashes are made for all the names so far, including the one just
                // pushed.
                std::vector<uint64_t>& hashes = m_hashes[m_frames.size() - 1];
                hashes.clear();
                // Taken anew because the push above may have moved the slots.
                const uint64_t* b = m_slots.data() + f.start;
                for (uint64_t i = 0; i <= count; ++i) {
                    std::string_view k = keyView(b[2 * i]);
                    hashes.push_back(hashBytes(k.data(), k.size()));
                }
            }
        }
    }
    skipWs();
    if (m_p >= m_end || *m_p != ':')
        return failUnexpected(m_p, "':'");
    ++m_p;
    skipWs();
    return true;
}

uint32_t settleMembers(uint64_t* base, uint32_t count, bool dedupe, bool hasIndexName, const uint64_t* hashes,
    std::vector<uint64_t>& order, ObjectIndex*& index, bool* reordered)
{
    index = nullptr;
    // With `dedupe`, `hashes` must have one entry for each member. In `order`, the low 32 bits of
    // an entry are the member's position and the top `bits` bits its slot in the index.
    if (dedupe) {
        uint32_t bits = indexBits(count);
        sortBySlot(hashes, count, bits, order);
        // Equal names have equal hashes, so repeated names sit in one run of equal slots.
        std::vector<char> removed;
        for (uint32_t i = 0; i < count;) {
            uint32_t j = i + 1;
            while (j < count && (order[j] >> (64 - bits)) == (order[i] >> (64 - bits)))
                ++j;
            for (uint32_t a = i; j - i > 1 && a < j; ++a) {
                uint32_t first = static_cast<uint32_t>(order[a]);
                if (!removed.empty() && removed[first])
                    continue;
                uint32_t keep = first, last = first;
                for (uint32_t b = a + 1; b < j; ++b) {
                    uint32_t other = static_cast<uint32_t>(order[b]);
                    // The cheap tests come first: the upper half of the entry, then the full hash,
                    // and the names themselves only when both agree.
                    if ((!removed.empty() && removed[other]) || (order[b] >> 32) != (order[a] >> 32)
                        || hashes[other] != hashes[first] || keyView(base[2 * other]) != keyView(base[2 * first]))
                        continue;
                    // Allocated at the first repeat, so an empty vector also means that no name
                    // was repeated.
                    if (removed.empty())
                        removed.assign(count, 0);
                    keep = std::min(keep, other);
                    last = std::max(last, other);
                }
                if (keep == last)
                    continue;
                // Keep the earliest place and the latest value; drop every other occurrence.
                std::swap(base[2 * keep + 1], base[2 * last + 1]);
                for (uint32_t b = a; b < j; ++b) {
                    uint32_t other = static_cast<uint32_t>(order[b]);
                    if (other != keep && hashes[other] == hashes[first]
                        && keyView(base[2 * other]) == keyView(base[2 * keep]))
                        removed[other] = 1;
                }
            }
            i = j;
        }
        if (!removed.empty()) {
            uint32_t w = 0;
            for (uint32_t r = 0; r < count; ++r) {
                if (removed[r]) {
                    releaseBits(base[2 * r]);
                    releaseBits(base[2 * r + 1]);
                    continue;
                }
                // The slot's bits move down with their references; the slots behind the new count
                // are stale copies or already released, and must not be released by the caller.
                base[2 * w] = base[2 * r];
                base[2 * w + 1] = base[2 * r + 1];
                ++w;
            }
            count = w;
        } else if (!hasIndexName && count >= kKeepParseIndex) {
            // The index stores positions, so it is only built when no member was removed and none
            // will be moved below. In the other cases `index` stays null.
            index = ObjectIndex::create(count);
            for (uint64_t e : order) {
                uint32_t pos = static_cast<uint32_t>(e);
                index->place(bits <= 24 ? rotl(e & 0xFFFFFFFF00000000ull, bits) : hashes[pos], pos);
            }
        }
    }
    if (hasIndexName) {
        // Array-index names come first in ascending order, the others keep their order.
        std::vector<std::pair<uint64_t, uint32_t>> sorted(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t k;
            // Other names get 2^32 plus their position, more than any array index, so they sort
            // behind and in their old order: "10", "b", "2", "a" becomes "2", "10", "b", "a".
            sorted[i] = { isArrayIndexName(keyView(base[2 * i]), &k) ? k : (uint64_t(1) << 32) + i, i };
        }
        std::sort(sorted.begin(), sorted.end());
        if (reordered)
            for (uint32_t i = 0; i < count && !*reordered; ++i)
                *reordered = sorted[i].second != i;
        std::vector<uint64_t> moved(size_t(count) * 2);
        for (uint32_t i = 0; i < count; ++i) {
            moved[2 * i] = base[2 * sorted[i].second];
            moved[2 * i + 1] = base[2 * sorted[i].second + 1];
        }
        std::memcpy(base, moved.data(), moved.size() * sizeof(uint64_t));
    }
    return count;
}

bool StrictParser::fitsContainer() const
{
    // Must be asked before closeObject or closeArray, which cut the count to 32 bits.
    const Frame& f = m_frames.back();
    return (m_slots.size() - f.start) / (f.object ? 2 : 1) <= kMaxContainerItems;
}

uint64_t StrictParser::closeObject()
{
    Frame& f = m_frames.back();
    uint32_t count = static_cast<uint32_t>((m_slots.size() - f.start) / 2);
    uint64_t* base = m_slots.data() + f.start;
    ObjectIndex* index = nullptr;
    // The root of one half of a split object is settled only once both halves are joined.
    bool raw = m_rawRoot && m_frames.size() == 1;
    if (!raw && (f.deferred || f.hasIndexName)) {
        const uint64_t* hashes = f.deferred ? m_hashes[m_frames.size() - 1].data() : nullptr;
        bool moved = false;
        // Text with repeated or differently ordered names does not match the members as kept, so
        // the object gets no span of its own.
        const uint32_t before = count;
        count = settleMembers(base, count, f.deferred, f.hasIndexName, hashes, m_order, index, &moved);
        f.altered |= moved || count != before;
        // Forgets the slots that settleMembers emptied, so that a later clean-up does not release
        // them a second time.
        m_slots.resize(f.start + size_t(count) * 2);
    }
    if (raw)
        m_rootHasIndexName = f.hasIndexName;
    // Only objects whose names are known to be distinct and in their written order are recorded;
    // parseKey skips its search for repeats on the strength of that.
    if (!raw && !f.deferred && !f.hasIndexName && count <= kShapeKeys) {
        if (m_shapes.empty())
            m_shapes.resize(kShapes);
        Shape& sh = m_shapes[f.shape];
        sh.context = f.context;
        sh.count = count;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t key = base[2 * i];
            // The shape takes no reference, so a long name is only remembered if the table keeps
            // it alive. Otherwise 0 is stored and the guessing ends there.
            bool kept
                = (key >> 48) != 0xFFF9 || (reinterpret_cast<const Node*>(key & Value::kPayloadMask)->flags & Interned);
            sh.keys[i] = kept ? key : 0;
        }
    }
    uint64_t bits;
    // start == 0 means that nothing else is on the stack, so its memory can be given away whole.
    // In any other case slots of outer containers lie below.
    if (f.start == 0 && count >= kAdoptItems)
        bits = adoptObject(m_arena, m_slots.take(sizeof(Member)), count, index).release();
    else
        bits = makeObject(m_arena, reinterpret_cast<const Member*>(base), count, index).release();
    if (m_options.computeSizes && !raw)
        annotateFromChildren(reinterpret_cast<ContainerNode*>(bits & Value::kPayloadMask));
    closeSpan(bits);
    // The references have passed to the new container, so its slots are dropped without being
    // released.
    m_slots.resize(f.start);
    m_frames.pop_back();
    return bits;
}

uint64_t StrictParser::closeArray()
{
    Frame& f = m_frames.back();
    uint32_t count = static_cast<uint32_t>(m_slots.size() - f.start);
    // The same choice as in closeObject, with one slot for each element.
    uint64_t bits = f.start == 0 && count >= kAdoptItems
        ? adoptArray(m_arena, m_slots.take(sizeof(Value)), count).release()
        : makeArray(m_arena, reinterpret_cast<const Value*>(m_slots.data() + f.start), count).release();
    if (m_options.computeSizes)
        annotateFromChildren(reinterpret_cast<ContainerNode*>(bits & Value::kPayloadMask));
    closeSpan(bits);
    m_slots.resize(f.start);
    m_frames.pop_back();
    return bits;
}

void StrictParser::abandon(uint64_t pending)
{
    // `pending` is a finished value that has not reached a slot yet. Slots are released one by
    // one, so a name still waiting for its value is covered too.
    releaseBits(pending);
    for (uint64_t bits : m_slots)
        releaseBits(bits);
    m_slots.clear();
    m_frames.clear();
}

bool StrictParser::parse(const char* begin, const char* end, Value& out)
{
    m_p = begin;
    m_end = end;
    if (!m_rangeBegin)
        setRangeBegin(begin);
    if (!m_nextCheck)
        m_nextCheck = begin + m_options.progressStep;
    skipWs();
    return run(out);
}

bool StrictParser::parsePrefix(const char* begin, const char* end, Value& out, const char*& valueEnd)
{
    // Makes run() return right after the first complete value, with its end in valueEnd, instead
    // of requiring that only white space follows. Reset so that a later parse() is strict again.
    m_prefixEnd = &valueEnd;
    const bool ok = parse(begin, end, out);
    m_prefixEnd = nullptr;
    return ok;
}

Error StrictParser::trailingError(const char* at)
{
    // Replaces whatever error was stored before.
    fail(at, kTrailingText);
    return error();
}

bool StrictParser::parseTail(const char* begin, const char* end, bool object, Value& out)
{
    m_p = begin;
    m_end = end;
    setRangeBegin(begin);
    m_nextCheck = begin + m_options.progressStep;
    // The opening bracket was read by the head, so this frame has no start in the text and its
    // container gets no span here.
    pushFrame(object);
    skipWs();
    // run() expects m_p at a value, so in an object the first name has to be read before it.
    if (object && !parseKey()) {
        abandon(Value::kNullBits);
        return false;
    }
    return run(out);
}

bool StrictParser::run(Value& out)
{
    uint64_t v = Value::kNullBits;
    auto failed = [&]() {
        abandon(v);
        return false;
    };
    // At a comma: whether it is the guessed boundary of a split parse, directly inside the
    // root container (then the tail thread has the rest). A head that went past the boundary
    // voids the tail's work and reads on alone.
    auto reachedSplit = [this]() {
        if (!m_stopAt || m_frames.size() != 1)
            return false;
        // m_stopAt is the byte after the comma. In [1,2,3] with the boundary at the 3 (offset 5),
        // the comma at offset 4 ends the head's half.
        if (m_p + 1 == m_stopAt)
            return true;
        if (m_p + 1 > m_stopAt) {
            m_stopAt = nullptr;
            m_split->abandon.store(true);
        }
        return false;
    };
    // true, false or null at m_p.
    auto literal = [&](std::string_view word, uint64_t bits) {
        // Checks the length first so as not to read past the end. On a mismatch m_p stays at the
        // start of the word, where the error is then shown.
        if (static_cast<size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        v = bits;
        return true;
    };
    for (;;) {
        // A value starts at m_p.
        if (m_p >= m_end)
            return failUnexpected(m_p), failed();
        switch (*m_p) {
        case '{': {
            // An empty object is complete at once and never gets a frame. Its depth is therefore
            // m_frames.size(), where closeSpan takes one less, and maxDepth is not applied to it.
            const char* open = m_p++;
            skipWs();
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                v = makeObject(m_arena, nullptr, 0, nullptr).release();
                if (m_options.computeSizes)
                    annotateFromChildren(reinterpret_cast<ContainerNode*>(v & Value::kPayloadMask));
                setSourceSpan(reinterpret_cast<ContainerNode*>(v & Value::kPayloadMask),
                    static_cast<uint64_t>(open - m_text.data()), static_cast<uint64_t>(m_p - m_text.data()),
                    static_cast<uint32_t>(m_frames.size()));
                break;
            }
            if (m_frames.size() >= m_options.maxDepth)
                return fail(m_p, "Zu tief verschachtelt"), failed();
            pushFrame(true, open);
            if (!parseKey())
                return failed();
            continue;
        }
        case '[': {
            const char* open = m_p++;
            skipWs();
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
                v = makeArray(m_arena, nullptr, 0).release();
                if (m_options.computeSizes)
                    annotateFromChildren(reinterpret_cast<ContainerNode*>(v & Value::kPayloadMask));
                setSourceSpan(reinterpret_cast<ContainerNode*>(v & Value::kPayloadMask),
                    static_cast<uint64_t>(open - m_text.data()), static_cast<uint64_t>(m_p - m_text.data()),
                    static_cast<uint32_t>(m_frames.size()));
                break;
            }
            if (m_frames.size() >= m_options.maxDepth)
                return fail(m_p, "Zu tief verschachtelt"), failed();
            pushFrame(false, open);
            continue;
        }
        case '"':
            if (!parseString(v, false))
                return failed();
            break;
        case 't':
            if (!literal("true", Value::kTrueBits))
                return failUnexpected(m_p), failed();
            break;
        case 'f':
            if (!literal("false", Value::kFalseBits))
                return failUnexpected(m_p), failed();
            break;
        case 'n':
            if (!literal("null", Value::kNullBits))
                return failUnexpected(m_p), failed();
            break;
        default:
            if (*m_p == '-' || isDigit(*m_p)) {
                if (!parseNumber(v))
                    return failed();
                break;
            }
            return failUnexpected(m_p), failed();
        }
        // A complete value is in v: hand it to its container, closing containers as they end.
        for (;;) {
            if (m_frames.empty()) {
                // The head stopped at the boundary: the rest of the text belongs to the tail, so
                // there is no check for trailing characters.
                if (m_stopped) {
                    out = Value::fromBits(v);
                    return true;
                }
                // The head finished the whole array: a guessed split was never met.
                if (m_split && !m_isTail && m_stopAt)
                    m_split->abandon.store(true);
                if (m_prefixEnd) {
                    *m_prefixEnd = m_p;
                    out = Value::fromBits(v);
                    return true;
                }
                skipWs();
                if (m_p != m_end)
                    return fail(m_p, kTrailingText), failed();
                out = Value::fromBits(v);
                return true;
            }
            // Checked after each complete value. On a stop, v has not been stored yet, and
            // failed() releases it.
            if (m_p >= m_nextCheck && !reportProgress())
                return failed();
            Frame& f = m_frames.back();
            if (f.object) {
                // A repeated name: the old value gives way to the new one in the first member's
                // slot.
                if (f.replaceAt >= 0) {
                    uint64_t& slot = m_slots[f.start + 2 * size_t(f.replaceAt) + 1];
                    releaseBits(slot);
                    slot = v;
                } else {
                    m_slots.push_back(v);
                }
                // The slot owns the value now; left in v, it would be released twice if the parse
                // failed later.
                v = Value::kNullBits;
                skipWs();
                if (m_p < m_end && *m_p == ',') {
                    if (reachedSplit()) {
                        // Set before closing, so that closeSpan gives this half no span. m_p stays
                        // on the comma, and the next round finds no frame and returns.
                        m_stopped = true;
                        if (!fitsContainer())
                            return fail(m_p, kTooManyItems), failed();
                        v = closeObject();
                        continue;
                    }
                    ++m_p;
                    skipWs();
                    // A name must follow the comma, so {"a":1,} fails at the closing brace.
                    if (!parseKey())
                        return failed();
                    break;
                }
                if (m_p < m_end && *m_p == '}') {
                    if (!fitsContainer())
                        return fail(m_p, kTooManyItems), failed();
                    // Moved past the brace before closing, so that the span includes it; the size
                    // check comes earlier so that its error points at the brace.
                    ++m_p;
                    v = closeObject();
                    continue;
                }
                return failUnexpected(m_p, "',' oder '}'"), failed();
            }
            m_slots.push_back(v);
            v = Value::kNullBits;
            skipWs();
            if (m_p < m_end && *m_p == ',') {
                if (reachedSplit()) {
                    m_stopped = true;
                    if (!fitsContainer())
                        return fail(m_p, kTooManyItems), failed();
                    v = closeArray();
                    continue;
                }
                ++m_p;
                skipWs();
                // Back to the outer loop, which demands a value: [1,] fails at the closing
                // bracket.
                break;
            }
            if (m_p < m_end && *m_p == ']') {
                if (!fitsContainer())
                    return fail(m_p, kTooManyItems), failed();
                ++m_p;
                v = closeArray();
                continue;
            }
            return failUnexpected(m_p, "',' oder ']'"), failed();
        }
    }
}

} // namespace voxtrel::core::detail
