/*
 * Checks JSON text and writes its compact form in one pass, without building a tree, while
 * counting the values. The Compactor walks the bytes and hands its output to an OutBuffer, which
 * for the two functions that take a QByteArray starts out as the input's own storage; both use
 * that input up, whether they succeed or not. An empty result means only that this pass gave up,
 * be it for bad JSON, a possibly repeated name or too deep nesting, so a caller that wants to know
 * more needs the original text again.
 */
#include "host/files/fastcompactor.h"
#include "common/utf8.h"

#include "host/files/jsonreader.h"
#include "host/files/jsonwriter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voxtrel::host::files {

namespace {

    // Where the compact text goes. Over the input it writes into the input's own storage,
    // behind the reader: every token's compact form is at most as long as its text, so the
    // writer never catches up with unread bytes, and the file's memory becomes the
    // result's. The few writes that can be longer than what they stand for (a reformatted
    // number, the separators of concatenated values) ask for room first; if the writer
    // would overtake the reader, the text moves to a buffer of its own.
    class OutBuffer {
    public:
        // Calling data() detaches a shared QByteArray, which can move its bytes: pointers for the
        // reader must be taken after this constructor has run, or reader and writer work on
        // different storage.
        explicit OutBuffer(QByteArray& input)
            : m_input(&input)
            , m_data(input.data())
            , m_capacity(static_cast<size_t>(input.size()))
        {
        }
        // For input that must not be overwritten. m_input stays null, so makeRoom does nothing and
        // growth simply resizes m_own.
        explicit OutBuffer(size_t capacity)
            : m_own(static_cast<qsizetype>(std::max<size_t>(capacity, 64)), Qt::Uninitialized)
            , m_data(m_own.data())
            , m_capacity(static_cast<size_t>(m_own.size()))
        {
        }

        void ensure(size_t n)
        {
            // m_size never exceeds m_capacity, so this unsigned difference cannot wrap.
            if (m_capacity - m_size < n)
                grow(n);
        }
        void put(char c)
        {
            ensure(1);
            m_data[m_size++] = c;
        }
        // The source may overlap the destination (it lies at or after it), hence memmove.
        void append(const char* p, size_t n)
        {
            ensure(n);
            std::memmove(m_data + m_size, p, n);
            m_size += n;
        }
        // Before a write of `n` bytes that may be longer than the text it stands for.
        void makeRoom(size_t n, const char* readPosition)
        {
            // Example: in [-0] the bracket is written (m_size 1) and the reader stands at offset 3
            // after the number. Its new text -0.0 needs 4 bytes, 1 + 4 is past 3, and writing
            // there would destroy the unread closing bracket, so the text moves out first.
            if (m_input && !m_inputDone && m_data + m_size + n > readPosition)
                leaveInput(n);
        }
        // The whole input has been read: from now on its storage may simply grow.
        void inputDone() { m_inputDone = true; }

        size_t size() const { return m_size; }
        const char* data() const { return m_data; }

        // Shifts the whole text by one byte, so it is meant for a single call at the end. Call
        // inputDone first: with a full input, growth would otherwise copy everything into a second
        // buffer.
        void insertFront(char c)
        {
            ensure(1);
            std::memmove(m_data + 1, m_data, m_size);
            m_data[0] = c;
            ++m_size;
        }

        QByteArray take()
        {
            // The result is whichever storage the text ended in. The buffer is spent afterwards:
            // its pointers are null and its sizes zero.
            QByteArray& bytes = m_input ? *m_input : m_own;
            bytes.resize(static_cast<qsizetype>(m_size));
            // Give back capacity that is not used (in place, a large part of the file).
            if (m_capacity - m_size > 1024 * 1024)
                bytes.squeeze();
            m_input = nullptr;
            m_data = nullptr;
            m_capacity = m_size = 0;
            return std::move(bytes);
        }

    private:
        void grow(size_t n)
        {
            // While input is still unread, the reader holds pointers into it, and a resize could
            // move the bytes away from under them. The writer leaves instead.
            if (m_input && !m_inputDone) {
                leaveInput(n);
                return;
            }
            // Growing by half keeps the copying linear overall, and the second term serves small
            // buffers: 1000 full bytes and n = 1 give 5097, while 1,000,000 give 1,500,000.
            const size_t capacity = std::max(m_capacity + m_capacity / 2, m_size + n + 4096);
            QByteArray& bytes = m_input ? *m_input : m_own;
            bytes.resize(static_cast<qsizetype>(capacity));
            m_data = bytes.data();
            m_capacity = capacity;
        }

        // Only the writer moves. The input is neither freed nor changed, because the reader goes
        // on reading from it; the entry functions release it when they finish. As m_size is at
        // most the old capacity, the new one has room for n more bytes.
        void leaveInput(size_t n)
        {
            const size_t capacity = m_capacity + n + 4096;
            m_own = QByteArray(static_cast<qsizetype>(capacity), Qt::Uninitialized);
            std::memcpy(m_own.data(), m_data, m_size);
            m_data = m_own.data();
            m_capacity = capacity;
            m_input = nullptr;
        }

        QByteArray* m_input = nullptr;
        // Must stay declared before m_data and m_capacity: members are initialised in this order,
        // and the second constructor takes both from m_own.
        QByteArray m_own;
        char* m_data;
        size_t m_capacity;
        size_t m_size = 0;
        bool m_inputDone = false;
    };

    // The first byte at or after `p` that a string scan must look at: a quote, a
    // backslash, a control character or a non-ASCII byte (for UTF-8 validation).
    inline const char* findStringSpecial(const char* p, const char* end)
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        // Only full blocks within the range are loaded, so nothing past end is read. The byte loop
        // at the bottom handles the remaining 15 bytes or fewer.
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // A signed comparison: bytes from 0x80 up count as negative, so below 0x20.
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
            if (const int mask = _mm_movemask_epi8(hit))
                return p + __builtin_ctz(static_cast<unsigned>(mask));
            p += 16;
        }
#else
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            constexpr uint64_t ones = 0x0101010101010101ull;
            constexpr uint64_t highs = 0x8080808080808080ull;
            // The exclusive or turns a matching byte into 00. Subtracting 01 then gives FF, and as
            // the complement of 00 is FF too, the top bit survives the mask and marks the byte.
            // Bytes from 0x80 up are marked by w itself.
            const uint64_t quote = w ^ (ones * '"');
            const uint64_t slash = w ^ (ones * '\\');
            // Borrows can only mark bytes above a real hit, so the lowest mark is exact.
            const uint64_t hit
                = (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | w) & highs;
            // Counting from the lowest bit finds the first byte in memory on a little-endian
            // machine, which this branch relies on.
            if (hit)
                return p + __builtin_ctzll(hit) / 8;
            p += 8;
        }
#endif
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                return p;
            ++p;
        }
        return end;
    }

    // The first byte at or after `p` that is not JSON white space.
    inline const char* skipJsonSpace(const char* p, const char* end)
    {
        // Quick exit for text that has little white space. A control character that is not white
        // space does not leave here, but the code below stops at it as well.
        if (p<end&& static_cast<unsigned char>(*p)> ' ')
            return p;
#if defined(__SSE2__)
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i tab = _mm_set1_epi8('\t');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, lf)),
                _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
            // The mask of white space bytes is inverted to find the first other byte. Movemask
            // fills just 16 bits, so the upper ones, which the inversion sets, are cut off;
            // otherwise a block of pure white space would look like a hit.
            if (const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu)
                return p + __builtin_ctz(mask);
            p += 16;
        }
#endif
        while (p < end && isJsonSpace(static_cast<unsigned char>(*p)))
            ++p;
        return p;
    }

    // Member names are compared by a 64-bit hash of their compact text; equal hashes are
    // treated as a repeated name, and the reader then decides exactly.
    inline uint64_t hashBytes(const char* p, size_t n)
    {
        // The length is mixed in first because the short cases below read some bytes twice: one
        // byte x and two bytes xx would load the same word.
        uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        uint64_t w;
        if (n >= 8) {
            // Example: 13 bytes take one round for bytes 0 to 7, which leaves n = 5; the final
            // load then starts at p - 3 and covers bytes 5 to 12.
            while (n > 8) {
                std::memcpy(&w, p, 8);
                h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
                h ^= h >> 31;
                p += 8;
                n -= 8;
            }
            // The last eight bytes, overlapping the previous word where needed: whole-word
            // loads only, since a byte-wise tail stalls on store forwarding.
            std::memcpy(&w, p + n - 8, 8);
        } else if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w = a | (uint64_t(b) << 32);
        } else if (n > 0) {
            // First, middle and last byte cover each length from 1 to 3: the indexes are 0 0 0, 0
            // 1 1 and 0 1 2.
            w = uint64_t(static_cast<unsigned char>(p[0])) | (uint64_t(static_cast<unsigned char>(p[n / 2])) << 8)
                | (uint64_t(static_cast<unsigned char>(p[n - 1])) << 16);
        } else {
            w = 0;
        }
        // A full finaliser: the set below indexes by the low bits.
        h ^= w;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }

    // Shared by addKey and closeObject, whose conditions must fit together: up to 32 names are
    // each compared when added, and from 33 on the sort at the closing brace checks them all.
    constexpr size_t kLinearMembers = 32;

    // Call reset, then value, for each piece of text. After a failure the output holds a partial
    // text that must be thrown away.
    class Compactor {
    public:
        explicit Compactor(OutBuffer& out)
            : m_out(out)
        {
            // Together with the depth check in value, this means that the stack of levels is never
            // reallocated while parsing.
            m_levels.reserve(kMaxJsonDepth);
        }

        void reset(const char* begin, const char* end)
        {
            m_p = begin;
            m_end = end;
        }

        void skipWhitespace() { m_p = skipJsonSpace(m_p, m_end); }

        bool atEnd() const { return m_p == m_end; }
        const char* position() const { return m_p; }
        unsigned char peek() const { return static_cast<unsigned char>(*m_p); }
        uint64_t nodes() const { return m_nodes; }
        void addNode() { ++m_nodes; }

        // After a top-level number or literal in a stream: the next byte must end it.
        bool scalarEnds() const { return m_p == m_end || endsScalar(static_cast<unsigned char>(*m_p)); }

        // Reads one value and stops directly behind it, without looking at what follows; the
        // callers decide whether more text is allowed there.
        bool value();

    private:
        struct Level {
            bool object;
            // Size of m_keys when the container was opened. The names of all open objects share
            // that vector as a stack: in {"a":{"b":1},"d":2} the inner object starts at 1, and
            // closing it leaves just the hash of "a" before "d" is added.
            size_t firstKey;
        };

        bool string();
        bool escape();
        bool number();
        bool literal(const char* word, size_t length);
        bool addKey(size_t start);
        bool closeObject(const Level& level);

        OutBuffer& m_out;
        const char* m_p = nullptr;
        const char* m_end = nullptr;
        uint64_t m_nodes = 0;
        std::vector<Level> m_levels;
        std::vector<uint64_t> m_keys;
    };

    bool Compactor::literal(const char* word, size_t length)
    {
        // What follows the word is not checked here. In a container, [truex] fails when a comma or
        // bracket is expected; at the top level the caller must look.
        if (static_cast<size_t>(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            return false;
        m_out.append(word, length);
        m_p += length;
        return true;
    }

    // At the byte after a backslash; writes the escaped character in compact form.
    bool Compactor::escape()
    {
        if (m_p == m_end)
            return false;
        const char e = *m_p++;
        if (e != 'u') {
            // The simple escapes stay as they are, except for the solidus, which needs none.
            const char byte = unescapeLetter(e);
            if (!byte)
                return false;
            if (byte == '/') {
                m_out.put('/');
            } else {
                const char text[2] = { '\\', e };
                m_out.append(text, 2);
            }
            return true;
        }
        uint32_t cp;
        if (!readHex4(m_p, m_end, cp))
            return false;
        m_p += 4;
        // A low surrogate can only follow a high one, and that pair is consumed together below, so
        // one found here stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u' || !readHex4(m_p + 2, m_end, low) || low < 0xDC00
                || low > 0xDFFF)
                return false;
            m_p += 6;
            // Example: D83D and DE00 give 3D shifted to F400, plus 200, plus 10000, which is
            // 1F600. The twelve bytes of escapes become four bytes of UTF-8.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        char buf[6];
        if (cp < 0x80 && needsEscape(static_cast<unsigned char>(cp)))
            m_out.append(buf, escapeByte(static_cast<unsigned char>(cp), buf));
        else
            m_out.append(buf, encodeUtf8(cp, buf));
        return true;
    }

    // At the opening quote; writes the string in compact form, quotes included.
    bool Compactor::string()
    {
        ++m_p;
        m_out.put('"');
        // Start of the bytes that have been checked but not yet copied. They go out in one append
        // at the next escape or at the closing quote.
        const char* run = m_p;
        for (;;) {
            m_p = findStringSpecial(m_p, m_end);
            if (m_p == m_end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                m_out.append(run, static_cast<size_t>(m_p - run));
                m_out.put('"');
                ++m_p;
                return true;
            }
            if (c == '\\') {
                // The pending run must be copied before escape writes its character, both for the
                // order of the output and because in place that write may land on the run's bytes.
                m_out.append(run, static_cast<size_t>(m_p - run));
                ++m_p;
                if (!escape())
                    return false;
                run = m_p;
                continue;
            }
            if (c < 0x20)
                return false;
            uint32_t cp;
            int bad;
            const int length = decodeUtf8(
                reinterpret_cast<const unsigned char*>(m_p), reinterpret_cast<const unsigned char*>(m_end), cp, bad);
            if (!length)
                return false;
            // The sequence was decoded only to validate it; its bytes stay part of the run and are
            // copied unchanged.
            m_p += length;
        }
    }

    bool Compactor::number()
    {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end)
            return false;
        if (*m_p == '0') {
            ++m_p;
            // A leading zero must be the whole integer part: 0.5 passes, 01 does not.
            if (m_p < m_end && isDigit(static_cast<unsigned char>(*m_p)))
                return false;
        } else if (isDigit(static_cast<unsigned char>(*m_p))) {
            while (m_p < m_end && isDigit(static_cast<unsigned char>(*m_p)))
                ++m_p;
        } else {
            return false;
        }
        const char* integerEnd = m_p;
        bool integral = true;
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p == m_end || !isDigit(static_cast<unsigned char>(*m_p)))
                return false;
            while (m_p < m_end && isDigit(static_cast<unsigned char>(*m_p)))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(static_cast<unsigned char>(*m_p)))
                return false;
            while (m_p < m_end && isDigit(static_cast<unsigned char>(*m_p)))
                ++m_p;
        }
        if (integral) {
            // An integer that the reader holds exactly is written exactly as it stands.
            const char* digits = start + (negative ? 1 : 0);
            const size_t count = static_cast<size_t>(integerEnd - digits);
            // Up to 18 digits always fit a 64-bit integer. With 19 or 20 the value decides:
            // 18446744073709551615 and -9223372036854775808 are still exact, while
            // -9223372036854775809 goes on as a double, as does anything longer.
            bool exact = count < 19;
            if (!exact && count <= 20) {
                uint64_t magnitude;
                auto [ptr, ec] = std::from_chars(digits, integerEnd, magnitude);
                exact = ec == std::errc() && (!negative || magnitude <= (uint64_t(1) << 63));
            }
            // "-0" is the binary64 negative zero, written "-0.0".
            if (exact && !(negative && count == 1 && *digits == '0')) {
                m_out.append(start, static_cast<size_t>(m_p - start));
                return true;
            }
        }
        double value;
        auto [ptr, ec] = std::from_chars(start, m_p, value);
        // A number outside the range of a double, such as 1e999, ends this pass.
        if (ec != std::errc())
            return false;
        char text[kMaxNumberText];
        const size_t length = static_cast<size_t>(writeShortest(text, value, kDoubleLayout) - text);
        // The digits were read completely and the new text lies on the stack, so everything up to
        // m_p may be overwritten; only what lies beyond needs protection.
        m_out.makeRoom(length, m_p);
        m_out.append(text, length);
        return true;
    }

    // The member name just written at `start` must not repeat within its object. Small
    // objects compare at once; wider ones collect their names' hashes and check them when
    // they close, by sorting: sequential work instead of a table of random accesses.
    bool Compactor::addKey(size_t start)
    {
        const Level& level = m_levels.back();
        const uint64_t h = hashBytes(m_out.data() + start, m_out.size() - start);
        if (m_keys.size() - level.firstKey < kLinearMembers) {
            for (size_t i = level.firstKey; i < m_keys.size(); ++i) {
                if (m_keys[i] == h)
                    return false;
            }
        }
        m_keys.push_back(h);
        return true;
    }

    bool Compactor::closeObject(const Level& level)
    {
        const auto first = m_keys.begin() + static_cast<std::ptrdiff_t>(level.firstKey);
        bool unique = true;
        if (m_keys.end() - first > static_cast<std::ptrdiff_t>(kLinearMembers)) {
            // Sorting brings equal hashes next to each other. The order of the names is not needed
            // any more, and the hashes of the enclosing objects lie before first and stay
            // untouched.
            std::sort(first, m_keys.end());
            unique = std::adjacent_find(first, m_keys.end()) == m_keys.end();
        }
        m_keys.erase(first, m_keys.end());
        return unique;
    }

    bool Compactor::value()
    {
        // A failed call can leave entries behind, so both stacks start empty. The node count is
        // kept, as it runs on over all values of a stream.
        m_levels.clear();
        m_keys.clear();
        // An explicit state and stack take the place of recursion, so deep nesting does not use up
        // the call stack. After a comma the state is Key or Value, never a closing bracket, which
        // is why [1,] and {"a":1,} are refused.
        enum class Step { Value, AfterValue, Key };
        Step step = Step::Value;
        for (;;) {
            switch (step) {
            case Step::Value: {
                skipWhitespace();
                if (m_p == m_end)
                    return false;
                const char c = *m_p;
                // Counts containers and plain values, but not member names: {"a":[1,2]} has 4
                // nodes.
                ++m_nodes;
                if (c == '[' || c == '{') {
                    // Checked before looking for the closing bracket, so at the limit even an
                    // empty container is refused.
                    if (m_levels.size() == kMaxJsonDepth)
                        return false;
                    const bool object = c == '{';
                    m_out.put(c);
                    ++m_p;
                    skipWhitespace();
                    if (m_p == m_end)
                        return false;
                    if (*m_p == (object ? '}' : ']')) {
                        m_out.put(*m_p++);
                        step = Step::AfterValue;
                    } else {
                        m_levels.push_back({ object, m_keys.size() });
                        step = object ? Step::Key : Step::Value;
                    }
                    continue;
                }
                bool ok;
                switch (c) {
                case '"':
                    ok = string();
                    break;
                case 't':
                    ok = literal("true", 4);
                    break;
                case 'f':
                    ok = literal("false", 5);
                    break;
                case 'n':
                    ok = literal("null", 4);
                    break;
                default:
                    ok = (c == '-' || isDigit(static_cast<unsigned char>(c))) && number();
                    break;
                }
                if (!ok)
                    return false;
                step = Step::AfterValue;
                continue;
            }
            case Step::Key: {
                skipWhitespace();
                if (m_p == m_end || *m_p != '"')
                    return false;
                // An offset and not a pointer, since writing the name may move the output to
                // another buffer.
                const size_t start = m_out.size();
                if (!string() || !addKey(start))
                    return false;
                skipWhitespace();
                if (m_p == m_end || *m_p != ':')
                    return false;
                m_out.put(':');
                ++m_p;
                step = Step::Value;
                continue;
            }
            case Step::AfterValue: {
                // Returns before any white space is skipped, because scalarEnds has to see the
                // byte directly after the value.
                if (m_levels.empty())
                    return true;
                skipWhitespace();
                if (m_p == m_end)
                    return false;
                Level& level = m_levels.back();
                if (*m_p == ',') {
                    m_out.put(',');
                    ++m_p;
                    step = level.object ? Step::Key : Step::Value;
                    continue;
                }
                if (*m_p != (level.object ? '}' : ']'))
                    return false;
                m_out.put(*m_p++);
                // Must come before pop_back, as level refers to the entry on the stack.
                if (level.object && !closeObject(level))
                    return false;
                m_levels.pop_back();
                continue;
            }
            }
        }
    }

    // Such values end with their own last character, so another may follow at once, as in {}{}.
    // Numbers and literals need the extra check with scalarEnds.
    bool isSelfDelimited(unsigned char c) { return c == '[' || c == '{' || c == '"'; }

} // namespace

// Accepts one value, or several in a row that are gathered into an array. Reading starts at from;
// the bytes before it are skipped and give the writer that much more lead.
std::optional<FastCompactResult> compactJsonFast(QByteArray& content, qsizetype from)
{
    OutBuffer out(content);
    Compactor compactor(out);
    compactor.reset(content.constData() + from, content.constData() + content.size());
    uint64_t values = 0;
    for (;;) {
        compactor.skipWhitespace();
        if (compactor.atEnd())
            break;
        const bool delimited = isSelfDelimited(compactor.peek());
        if (values >= 1) {
            // In {}{} the writer and the next value are both at offset 2, so the comma has no free
            // byte and the text moves to its own buffer. In {} {} it takes the place of the space.
            out.makeRoom(1, compactor.position());
            out.put(',');
        }
        if (!compactor.value() || (!delimited && !compactor.scalarEnds())) {
            // Its bytes may already be overwritten, so the content is dropped here and cannot
            // serve a second attempt.
            content = QByteArray();
            return std::nullopt;
        }
        ++values;
    }
    if (values == 0) {
        content = QByteArray();
        return std::nullopt;
    }
    FastCompactResult result;
    result.nodeCount = compactor.nodes();
    if (values > 1) {
        // Only now is it known that the values form an array.
        out.inputDone();
        out.insertFront('[');
        out.put(']');
        result.concatenated = true;
        // The added array is a value too: {} {} becomes [{},{}] with 3 nodes.
        ++result.nodeCount;
    }
    result.compact = out.take();
    // Frees the input when the text had moved to a buffer of its own; otherwise its storage
    // already went to the result.
    content = QByteArray();
    return result;
}

// Expects one value on each line that is not blank and always returns an array, even for a single
// record.
std::optional<FastCompactResult> compactNdjsonFast(QByteArray& content, qsizetype from)
{
    OutBuffer out(content);
    Compactor compactor(out);
    uint64_t records = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(content.constData());
    const auto* end = data + content.size();
    const auto* line = data + from;
    for (;;) {
        // The line's end is found before the line is compacted, as a later comma may overwrite the
        // line feed. With 1 and 2 on two lines, the comma goes exactly there.
        const auto* lf = static_cast<const unsigned char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const auto* lineEnd = lf ? lf : end;
        const std::string_view trimmed
            = trimSpaces(std::string_view(reinterpret_cast<const char*>(line), static_cast<size_t>(lineEnd - line)),
                SpaceSet::WithNextLine);
        const auto* b = reinterpret_cast<const unsigned char*>(trimmed.data());
        const auto* e = b + trimmed.size();
        if (b < e) {
            if (records > 0) {
                out.makeRoom(1, reinterpret_cast<const char*>(b));
                out.put(',');
            }
            // The reader sees this line only, so a value that continues on the next line fails.
            compactor.reset(reinterpret_cast<const char*>(b), reinterpret_cast<const char*>(e));
            if (!compactor.value()) {
                content = QByteArray();
                return std::nullopt;
            }
            compactor.skipWhitespace();
            // A second value on the same line is refused here.
            if (!compactor.atEnd()) {
                content = QByteArray();
                return std::nullopt;
            }
            ++records;
        }
        if (!lf)
            break;
        line = lf + 1;
    }
    if (records == 0) {
        content = QByteArray();
        return std::nullopt;
    }
    out.inputDone();
    out.insertFront('[');
    out.put(']');
    FastCompactResult result;
    result.nodeCount = compactor.nodes() + 1;
    result.compact = out.take();
    content = QByteArray();
    return result;
}

// Counts the nodes of exactly one value with nothing but white space around it. Text that value
// refuses, a repeated name included, gives no count.
std::optional<uint64_t> countJsonValuesFast(std::string_view text)
{
    // The text is only borrowed and must not be overwritten, hence the separate buffer. The output
    // is discarded at the end, but addKey needs it for the hashes of the names.
    OutBuffer out(text.size() + 64);
    Compactor compactor(out);
    compactor.reset(text.data(), text.data() + text.size());
    if (!compactor.value())
        return std::nullopt;
    compactor.skipWhitespace();
    if (!compactor.atEnd())
        return std::nullopt;
    return compactor.nodes();
}

} // namespace voxtrel::host::files
