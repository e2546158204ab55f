#include "interface/editor/search/model/search.h"

#include "interface/core/numbers.h"
#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include "common/twothreads.h"
#include "common/utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <optional>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voxtrel::editor {

using core::Value;

namespace {

    std::string toWtf8(const QString& s)
    {
        return core::fromUtf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
    }

    QString fromWtf8(std::string_view s)
    {
        const std::u16string u = core::toUtf16(s);
        return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
    }

    // The query without leading and trailing blanks (the blanks of the document's trim rule).
    QString trimQuery(const QString& query)
    {
        const std::string text = toWtf8(query);
        const std::string_view trimmed = trimSpaces(text, SpaceSet::WithByteOrderMark);
        if (trimmed.size() == text.size())
            return query;
        return fromWtf8(trimmed);
    }

    // Locale-free lower-casing, one character at a time: the Unicode lower-case mapping, with
    // U+0130 (capital I with dot) becoming "i" and a combining dot as the full mapping has it.
    // Unpaired surrogates stay as they are.
    void appendLowered(std::string_view wtf8, std::string& out)
    {
        const char* p = wtf8.data();
        const char* end = p + wtf8.size();
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : static_cast<char>(c));
                ++p;
                continue;
            }
            const uint32_t cp = core::nextCodePoint(p, end);
            if (cp == 0x130) {
                out += "i\xCC\x87";
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                appendUtf8(out, cp);
            } else {
                appendUtf8(out, static_cast<uint32_t>(QChar::toLower(static_cast<char32_t>(cp))));
            }
        }
    }

    inline bool foldedEquals(const char* text, const char* needle, const unsigned char* fold, size_t from, size_t to)
    {
        for (size_t j = from; j < to; ++j) {
            if ((static_cast<unsigned char>(text[j]) | fold[j]) != static_cast<unsigned char>(needle[j]))
                return false;
        }
        return true;
    }

    // Whether `text` contains the lower-case ASCII `needle` when ASCII letters of the text are
    // folded to lower case. fold[j] is 0x20 where needle[j] is a letter, else 0: or-ing 0x20
    // into a byte turns exactly the upper-case letters into lower-case ones and cannot make
    // any other byte equal a letter, so each position is compared without a table. Scans
    // sixteen positions at a time by their first and last needle bytes, then verifies.
    bool containsFolded(std::string_view text, std::string_view needle, const unsigned char* fold)
    {
        const size_t m = needle.size();
        const size_t n = text.size();
        if (m == 0)
            return true;
        if (n < m)
            return false;
        const char* h = text.data();
        const char* nd = needle.data();
        const unsigned char first = static_cast<unsigned char>(nd[0]);
        const unsigned char lastByte = static_cast<unsigned char>(nd[m - 1]);
        const unsigned char foldFirst = fold[0];
        const unsigned char foldLast = fold[m - 1];
        const size_t lastStart = n - m;
        size_t i = 0;
#if defined(__SSE2__)
        if (lastStart >= 16) {
            const __m128i vFirst = _mm_set1_epi8(static_cast<char>(first));
            const __m128i vLast = _mm_set1_epi8(static_cast<char>(lastByte));
            const __m128i kFirst = _mm_set1_epi8(static_cast<char>(foldFirst));
            const __m128i kLast = _mm_set1_epi8(static_cast<char>(foldLast));
            // Both loads stay inside the text: i + 15 <= lastStart, so i + m - 1 + 15 < n.
            for (; i + 15 <= lastStart; i += 16) {
                const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)), kFirst);
                const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1)), kLast);
                unsigned mask = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, vFirst), _mm_cmpeq_epi8(b, vLast))));
                while (mask != 0) {
                    const unsigned bit = static_cast<unsigned>(std::countr_zero(mask));
                    if (foldedEquals(h + i + bit, nd, fold, 1, m - 1))
                        return true;
                    mask &= mask - 1;
                }
            }
        }
#endif
        for (; i <= lastStart; ++i) {
            if ((static_cast<unsigned char>(h[i]) | foldFirst) == first
                && (static_cast<unsigned char>(h[i + m - 1]) | foldLast) == lastByte
                && foldedEquals(h + i, nd, fold, 1, m - 1))
                return true;
        }
        return false;
    }

    // The text a number is searched as: what the writer writes for it (the kept literal of
    // a large id, else the shortest round-trip form), i.e. what the tree shows.
    std::string_view numberText(const Value& v, char* buf)
    {
        std::string_view exact = v.exactText();
        if (!exact.empty())
            return exact;
        char* end = core::writeNumber(buf, v.toNumber());
        return std::string_view(buf, static_cast<size_t>(end - buf));
    }

    // Expression subjects are UTF-16; an unpaired surrogate (which the expression engine
    // refuses in a subject) is given as U+FFFD, which keeps every offset. `out` must hold
    // wtf8.size() code units (never fewer are needed); returns how many were written.
    size_t toSubject(std::string_view wtf8, char16_t* out)
    {
        char16_t* o = out;
        const char* p = wtf8.data();
        const char* end = p + wtf8.size();
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                *o++ = c;
                ++p;
                continue;
            }
            uint32_t cp = core::nextCodePoint(p, end);
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xFFFD;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *o++ = static_cast<char16_t>(cp);
            }
        }
        return static_cast<size_t>(o - out);
    }

    // A copy of the text in which every unpaired surrogate is U+FFFD (the text itself when
    // it has none).
    QString wellFormedSubject(const QString& text)
    {
        QString out = text;
        const qsizetype n = text.size();
        const QChar* d = text.constData();
        for (qsizetype i = 0; i < n; ++i) {
            if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            if (d[i].isSurrogate())
                out[i] = QChar(QChar::ReplacementCharacter);
        }
        return out;
    }

    // A run of characters that every match of an expression must contain, lower-cased, or
    // empty when none is found. Texts without it are rejected before the expression engine
    // runs, which is most of the cost of an expression search. Conservative: only the top
    // level of the pattern is read (no alternation there), only plain ASCII characters and
    // escaped punctuation count, a quantified character ends a run, and any construct that
    // could change how the rest reads (inline options, verbs, \Q quoting) gives up.
    std::string requiredLiteral(const QString& pattern)
    {
        if (pattern.contains(QStringLiteral("\\Q")))
            return {}; // quoted text can hide brackets from the scan
        std::string best, run;
        auto endRun = [&] {
            if (run.size() > best.size())
                best = run;
            run.clear();
        };
        const qsizetype n = pattern.size();
        auto at = [&](qsizetype i) -> char16_t { return i < n ? pattern.at(i).unicode() : 0; };
        // The end of a counted quantifier {n}, {n,}, {n,m} or {,m} at i, or -1 when the brace
        // is an ordinary character there.
        auto countedEnd = [&](qsizetype i) -> qsizetype {
            if (at(i) != '{')
                return -1;
            qsizetype j = i + 1;
            int digits = 0;
            while (at(j) >= '0' && at(j) <= '9')
                ++j, ++digits;
            if (at(j) == ',') {
                ++j;
                while (at(j) >= '0' && at(j) <= '9')
                    ++j, ++digits;
            }
            return (digits > 0 && at(j) == '}') ? j + 1 : -1;
        };
        auto quantified = [&](qsizetype i) {
            const char16_t c = at(i);
            return c == '?' || c == '*' || c == '+' || countedEnd(i) >= 0;
        };
        // Skips a character class starting at '['; returns the index after its ']'.
        auto skipClass = [&](qsizetype i) {
            ++i;
            if (at(i) == '^')
                ++i;
            if (at(i) == ']')
                ++i;
            while (i < n && at(i) != ']') {
                if (at(i) == '\\')
                    ++i;
                else if (at(i) == '[' && at(i + 1) == ':') {
                    const qsizetype close = pattern.indexOf(QStringLiteral(":]"), i + 2);
                    if (close >= 0)
                        i = close + 1;
                }
                ++i;
            }
            return i + 1;
        };
        // A quantifier (with its lazy or possessive mark) goes with its operand.
        auto skipQuantifiers = [&](qsizetype i) {
            while (quantified(i)) {
                const qsizetype counted = countedEnd(i);
                i = counted >= 0 ? counted : i + 1;
                if (at(i) == '?' || at(i) == '+')
                    ++i;
            }
            return i;
        };
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = at(i);
            if (c == '|')
                return {}; // alternation at the top: no single run is required
            if (c == '(') {
                if (at(i + 1) == '*' || (at(i + 1) == '?' && at(i + 2) != ':'))
                    return {};
                endRun();
                int depth = 0;
                while (i < n) {
                    const char16_t d = at(i);
                    if (d == '\\')
                        i += 2;
                    else if (d == '[')
                        i = skipClass(i);
                    else {
                        if (d == '(') {
                            if (at(i + 1) == '*' || (at(i + 1) == '?' && at(i + 2) != ':'))
                                return {};
                            ++depth;
                        } else if (d == ')' && --depth == 0) {
                            ++i;
                            break;
                        }
                        ++i;
                    }
                }
                i = skipQuantifiers(i);
                continue;
            }
            if (c == '[') {
                endRun();
                i = skipQuantifiers(skipClass(i));
                continue;
            }
            char literal = 0;
            qsizetype next = i + 1;
            if (c == '\\') {
                const char16_t e = at(i + 1);
                const bool alnum = (e >= '0' && e <= '9') || (e >= 'A' && e <= 'Z') || (e >= 'a' && e <= 'z');
                if (e > 0x20 && e < 0x7F && !alnum)
                    literal = static_cast<char>(e);
                else if (!alnum || !QStringLiteral("dDwWsSbBAzZGhHvVRXntrfeaK").contains(QChar(e)))
                    return {}; // escapes that take more characters (\x41, \p{L}, \1, ...)
                next = i + 2;
            } else if (c >= 0x20 && c < 0x7F && !QStringLiteral("^$.|?*+()[]{}").contains(QChar(c))) {
                literal = static_cast<char>(c);
            }
            if (literal == 0 || quantified(next)) {
                endRun();
            } else {
                run.push_back(literal >= 'A' && literal <= 'Z' ? static_cast<char>(literal | 0x20) : literal);
            }
            i = skipQuantifiers(next);
        }
        endRun();
        return best;
    }

    // Member names repeat across the records of a document (parsed names are shared, short
    // ones live in the handle), so a name's test result is remembered by its handle bits,
    // which identify its text while the document does not change. Direct-mapped and bounded:
    // a document with millions of distinct names just misses.
    class KeyMemo {
    public:
        KeyMemo()
            : m_slots(kSlots)
        {
        }
        template <typename Test> bool test(const Value& key, Test&& run)
        {
            const uint64_t bits = key.bits();
            Slot& slot = m_slots[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
            if (slot.state != 0 && slot.bits == bits)
                return slot.state == 2;
            const bool hit = run(key.str());
            slot.bits = bits;
            slot.state = hit ? 2 : 1;
            return hit;
        }

    private:
        static constexpr int kBits = 9;
        static constexpr size_t kSlots = size_t(1) << kBits;
        struct Slot {
            uint64_t bits = 0;
            uint8_t state = 0; // 0 empty, 1 no match, 2 match
        };
        std::vector<Slot> m_slots;
    };

    constexpr uint32_t kPrefetchAhead = 4;

    // Where a two-thread search divides the document: the container `split` reached from
    // the root through the child positions `chain`; the head walks everything before its
    // child `at`, the tail everything from there on.
    struct SplitPoint {
        std::vector<uint32_t> chain;
        const Value* split = nullptr;
        uint32_t at = 0;
    };

    class Walker {
    public:
        Walker(const TextMatcher& matcher, const SearchOptions& options, const SearchControl& control,
            SearchResult& result, std::atomic<uint64_t>* sharedVisited = nullptr)
            : m_matcher(matcher)
            , m_testKeys(!options.valuesOnly)
            , m_testValues(!options.keysOnly)
            , m_control(control)
            , m_result(result)
            , m_sharedVisited(sharedVisited)
        {
            m_trueMatches = matcher.matches("true");
            m_falseMatches = matcher.matches("false");
            m_numbers = matcher.mayMatchNumbers();
        }

        // The whole document, or with `stop` everything before the split point.
        void run(const Value& root, const SplitPoint* stop = nullptr)
        {
            m_result.visited = 1;
            if (!root.isContainer()) {
                if (m_testValues && valueMatches(root))
                    recordRoot();
                return;
            }
            m_total = core::hasNodeSize(root) ? core::nodeSize(root) : 0;
            m_path = "root";
            push(root);
            if (stop) {
                m_stopItems = itemsOf(*stop->split);
                m_stopAt = stop->at;
                m_stopChain = &stop->chain;
            }
            loop(1);
        }

        // Everything from the split point on: the frames are set up as the walk has them
        // when it reaches the split container's child `at`.
        void runTail(const Value& root, const SplitPoint& from)
        {
            m_reportProgress = false;
            m_path = "root";
            push(root);
            const Value* node = &root;
            for (uint32_t position : from.chain) {
                m_frames.back().next = position + 1;
                node = node->isObject() ? &node->members()[position].value : &node->elements()[position];
                push(*node);
            }
            m_frames.back().next = from.at;
            loop(0);
        }

    private:
        // A container may be shared by several places of a document: the split is the one
        // reached through the chain.
        bool atSplit() const
        {
            if (m_frames.size() != m_stopChain->size() + 1)
                return false;
            for (size_t d = 0; d < m_stopChain->size(); ++d) {
                if (m_frames[d].next - 1 != (*m_stopChain)[d])
                    return false;
            }
            return true;
        }

        static const void* itemsOf(const Value& container)
        {
            return container.isObject() ? static_cast<const void*>(container.members().data())
                                        : static_cast<const void*>(container.elements().data());
        }

        void loop(uint64_t visited)
        {
            uint64_t nextCheck = kSearchCheckInterval;
            uint64_t reported = 0;
            while (!m_frames.empty()) {
                Frame& f = m_frames.back();
                if (f.next == f.count) {
                    m_frames.pop_back();
                    m_built = std::min(m_built, m_frames.size());
                    continue;
                }
                if (f.items == m_stopItems && f.next == m_stopAt && atSplit())
                    break;
                const uint32_t i = f.next++;
                if (++visited == nextCheck) {
                    nextCheck += kSearchCheckInterval;
                    if (m_control.cancel && m_control.cancel->load(std::memory_order_relaxed)) {
                        m_result.cancelled = true;
                        break;
                    }
                    uint64_t all = visited;
                    if (m_sharedVisited)
                        all = m_sharedVisited->fetch_add(visited - reported, std::memory_order_relaxed) + visited
                            - reported;
                    reported = visited;
                    if (m_reportProgress && m_control.progress)
                        m_control.progress(all, m_total);
                }
                // The walk is bound by memory latency on the nodes of strings and containers,
                // which the parser's arena keeps near each other but not in walk order:
                // asking for a sibling's node a few steps ahead hides most of the misses.
                if (i + 2 * kPrefetchAhead < f.count) {
                    const Value& ahead = f.object
                        ? static_cast<const core::Member*>(f.items)[i + 2 * kPrefetchAhead].value
                        : static_cast<const Value*>(f.items)[i + 2 * kPrefetchAhead];
                    if (ahead.isNode())
                        __builtin_prefetch(ahead.node());
                }
                if (i + kPrefetchAhead < f.count) {
                    const Value& ahead = f.object ? static_cast<const core::Member*>(f.items)[i + kPrefetchAhead].value
                                                  : static_cast<const Value*>(f.items)[i + kPrefetchAhead];
                    if (ahead.isContainer())
                        __builtin_prefetch(ahead.container()->items);
                }
                const Value* child;
                if (f.object) {
                    const core::Member& member = static_cast<const core::Member*>(f.items)[i];
                    if (m_testKeys
                        && m_keys.test(member.key, [this](std::string_view t) { return m_matcher.matches(t); }))
                        record(true);
                    child = &member.value;
                } else {
                    child = &static_cast<const Value*>(f.items)[i];
                }
                if (child->isContainer()) {
                    if (child->size() > 0)
                        push(*child);
                    continue;
                }
                if (m_testValues && valueMatches(*child))
                    record(false);
            }
            if (m_sharedVisited)
                m_sharedVisited->fetch_add(visited - reported, std::memory_order_relaxed);
            m_result.visited = visited;
        }

        struct Frame {
            const void* items; // Value[count] for arrays, Member[count] for objects
            uint32_t count;
            uint32_t next;
            bool object;
        };

        bool valueMatches(const Value& v)
        {
            switch (v.kind()) {
            case core::Kind::String:
                return m_matcher.matches(v.str());
            case core::Kind::Number: {
                if (!m_numbers)
                    return false;
                char buf[40];
                return m_matcher.matches(numberText(v, buf));
            }
            case core::Kind::Bool:
                return v.toBool() ? m_trueMatches : m_falseMatches;
            default:
                return false;
            }
        }

        void push(const Value& container)
        {
            m_frames.push_back({ itemsOf(container), container.size(), 0, container.isObject() });
            if (m_segEnd.size() < m_frames.size())
                m_segEnd.resize(m_frames.size());
            if (m_frames.size() == 1) {
                m_segEnd[0] = 4; // "root"
                m_built = 1;
            }
        }

        // The segment of child i of a frame.
        void appendChild(const Frame& f, uint32_t i)
        {
            if (f.object)
                core::appendNameSegment(m_path, static_cast<const core::Member*>(f.items)[i].key.str());
            else
                core::appendIndexSegment(m_path, i);
        }

        // Paths are written only for matches: the path of the open containers is extended
        // from the deepest frame whose segment is still in place, so each container's
        // segment is written at most once while it is open, and deep documents stay linear.
        void record(bool key)
        {
            const size_t depth = m_frames.size();
            m_path.resize(m_segEnd[m_built - 1]);
            for (size_t d = m_built; d < depth; ++d) {
                appendChild(m_frames[d - 1], m_frames[d - 1].next - 1);
                m_segEnd[d] = m_path.size();
            }
            m_built = depth;
            appendChild(m_frames.back(), m_frames.back().next - 1);
            add(m_path, key);
            m_path.resize(m_segEnd[depth - 1]);
        }

        void recordRoot() { add("root", false); }

        void add(std::string_view path, bool key)
        {
            m_result.matches.append(path, key);
            if (m_result.matches.size() == 1 && m_reportProgress && m_control.firstMatch)
                m_control.firstMatch(path);
        }

        const TextMatcher& m_matcher;
        const bool m_testKeys;
        const bool m_testValues;
        const SearchControl& m_control;
        SearchResult& m_result;
        bool m_trueMatches = false;
        bool m_falseMatches = false;
        bool m_numbers = true;
        uint64_t m_total = 0;
        std::atomic<uint64_t>* m_sharedVisited;
        bool m_reportProgress = true; // progress and the first match come from the head only
        const void* m_stopItems = nullptr;
        uint32_t m_stopAt = 0;
        const std::vector<uint32_t>* m_stopChain = nullptr;
        std::vector<Frame> m_frames;
        std::vector<size_t> m_segEnd; // path length after frame d's own segment
        size_t m_built = 0; // frames whose segments are in m_path
        std::string m_path;
        KeyMemo m_keys;
    };

    // Documents below this many nodes are searched on one thread.
    constexpr uint64_t kSplitNodes = 200000;

    // Where to divide a large document between two walks of about equal work, by the
    // subtree sizes: from the root down through any child that holds nearly all of its
    // parent's nodes, then halfway through the children of the container reached. Reading
    // every child's size costs a cache miss per child, which the walk would wait for, so a
    // container of many children is divided by count (records are alike). None for small
    // documents and documents without size annotations.
    std::optional<SplitPoint> findSplit(const Value& root)
    {
        constexpr uint32_t kWeighedChildren = 64;
        if (!root.isContainer() || !core::hasNodeSize(root) || core::nodeSize(root) < kSplitNodes)
            return std::nullopt;
        SplitPoint point;
        const Value* node = &root;
        while (node->size() <= kWeighedChildren) {
            const uint32_t n = node->size();
            const uint64_t total = core::nodeSize(*node);
            uint32_t biggest = 0;
            uint64_t biggestSize = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const uint64_t size = core::nodeSize(node->at(j));
                if (size > biggestSize) {
                    biggestSize = size;
                    biggest = j;
                }
            }
            if (biggestSize * 10 < total * 9 || !node->at(biggest).isContainer())
                break;
            point.chain.push_back(biggest);
            node = &node->at(biggest);
        }
        const uint32_t n = node->size();
        if (n < 2)
            return std::nullopt;
        uint32_t at = n / 2;
        if (n <= kWeighedChildren) {
            const uint64_t half = core::nodeSize(*node) / 2;
            uint64_t sum = 0;
            at = 0;
            while (at < n - 1 && sum < half)
                sum += core::nodeSize(node->at(at++));
        }
        point.split = node;
        point.at = std::max<uint32_t>(at, 1);
        return point;
    }

} // namespace

// --- MatchList

namespace {
    void putVarint(std::vector<unsigned char>& out, uint64_t v)
    {
        while (v >= 0x80) {
            out.push_back(static_cast<unsigned char>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<unsigned char>(v));
    }

    uint64_t getVarint(const unsigned char*& p)
    {
        uint64_t v = 0;
        int shift = 0;
        while (*p & 0x80) {
            v |= static_cast<uint64_t>(*p++ & 0x7F) << shift;
            shift += 7;
        }
        v |= static_cast<uint64_t>(*p++) << shift;
        return v;
    }
} // namespace

bool MatchList::decodeNext(const unsigned char*& p, std::string& path)
{
    const uint64_t shared = getVarint(p);
    const uint64_t lengthAndKey = getVarint(p);
    const size_t length = static_cast<size_t>(lengthAndKey >> 1);
    path.resize(static_cast<size_t>(shared));
    path.append(reinterpret_cast<const char*>(p), length);
    p += length;
    return (lengthAndKey & 1) != 0;
}

std::string MatchList::path(size_t i) const
{
    std::string out;
    const unsigned char* p = m_bytes.data() + m_blocks[i / kBlock];
    for (size_t j = i - i % kBlock; j <= i; ++j)
        decodeNext(p, out);
    return out;
}

bool MatchList::isKey(size_t i) const
{
    std::string scratch;
    const unsigned char* p = m_bytes.data() + m_blocks[i / kBlock];
    bool key = false;
    for (size_t j = i - i % kBlock; j <= i; ++j)
        key = decodeNext(p, scratch);
    return key;
}

int64_t MatchList::indexOf(std::string_view path) const
{
    int64_t found = -1;
    forEach([&](size_t i, std::string_view p, bool) {
        if (found < 0 && p == path)
            found = static_cast<int64_t>(i);
    });
    return found;
}

void MatchList::append(std::string_view path, bool key)
{
    size_t shared = 0;
    if (m_count % kBlock == 0) {
        m_blocks.push_back(m_bytes.size());
    } else {
        const size_t limit = std::min(path.size(), m_last.size());
        while (shared < limit && path[shared] == m_last[shared])
            ++shared;
    }
    putVarint(m_bytes, shared);
    putVarint(m_bytes, (static_cast<uint64_t>(path.size() - shared) << 1) | (key ? 1 : 0));
    m_bytes.insert(m_bytes.end(), path.begin() + static_cast<std::ptrdiff_t>(shared), path.end());
    m_last.resize(shared);
    m_last.append(path.substr(shared));
    ++m_count;
}

void MatchList::clear() { *this = MatchList(); }

void MatchList::shrinkToFit()
{
    m_bytes.shrink_to_fit();
    m_blocks.shrink_to_fit();
}

std::vector<std::string> MatchList::toVector() const
{
    std::vector<std::string> out;
    out.reserve(size());
    forEach([&](size_t, std::string_view p, bool) { out.emplace_back(p); });
    return out;
}

// --- MatchPathSet

MatchPathSet::MatchPathSet(const MatchList& matches)
{
    m_hashes.reserve(matches.size());
    matches.forEach(
        [this](size_t, std::string_view path, bool) { m_hashes.push_back(std::hash<std::string_view>()(path)); });
    std::sort(m_hashes.begin(), m_hashes.end());
    m_hashes.erase(std::unique(m_hashes.begin(), m_hashes.end()), m_hashes.end());
    m_hashes.shrink_to_fit();
}

bool MatchPathSet::contains(std::string_view path) const
{
    return std::binary_search(m_hashes.begin(), m_hashes.end(), std::hash<std::string_view>()(path));
}

// --- TextMatcher

TextMatcher::TextMatcher(const QString& query, bool regex)
    : m_regex(regex)
{
    if (regex) {
        m_re = QRegularExpression(query, QRegularExpression::CaseInsensitiveOption);
        m_valid = m_re.isValid();
        if (!m_valid) {
            m_error = m_re.errorString();
            m_mayMatchNumbers = false;
        } else {
            m_re.optimize();
            m_needle = requiredLiteral(query);
            setFolding();
            m_mayMatchNumbers = m_needle.find_first_not_of("0123456789+-.enul") == std::string::npos;
        }
        return;
    }
    appendLowered(toWtf8(query), m_needle);
    setFolding();
    // A number is written with digits, sign, point and exponent ("null" for infinity).
    m_mayMatchNumbers = m_needle.find_first_not_of("0123456789+-.enul") == std::string::npos;
}

TextMatcher::~TextMatcher() = default;

void TextMatcher::setFolding()
{
    m_asciiNeedle = core::isAscii(m_needle);
    m_fold.resize(m_needle.size());
    for (size_t j = 0; j < m_needle.size(); ++j) {
        const char c = m_needle[j];
        m_fold[j] = (c >= 'a' && c <= 'z') ? 0x20 : 0;
        m_needleHasI |= c == 'i';
        m_needleHasK |= c == 'k';
        m_needleHasS |= c == 's';
    }
}

bool TextMatcher::matches(std::string_view wtf8) const
{
    if (!m_valid)
        return false;
    return m_regex ? matchesRegex(wtf8) : matchesPlain(wtf8);
}

bool TextMatcher::matchesPlain(std::string_view text) const
{
    if (m_asciiNeedle) {
        if (containsFolded(text, m_needle, m_fold.data()))
            return true;
        // Outside ASCII only the Kelvin sign (k) and U+0130 (i + dot) lower-case to ASCII
        // letters; every other non-ASCII character lower-cases to bytes an ASCII needle
        // never equals, so the folded byte scan is exact unless one of these two occurs.
        const bool special = (m_needleHasK && text.find("\xE2\x84\xAA") != std::string_view::npos)
            || (m_needleHasI && text.find("\xC4\xB0") != std::string_view::npos);
        if (!special)
            return false;
    } else if (core::isAscii(text)) {
        return false; // lower-cased ASCII stays ASCII
    }
    m_lowered.clear();
    appendLowered(text, m_lowered);
    return std::string_view(m_lowered).find(m_needle) != std::string_view::npos;
}

bool TextMatcher::mayMatch(std::string_view text) const
{
    // Ignoring case, the engine also equates the Kelvin sign with k and the long s (U+017F)
    // with s; texts holding those skip the literal check.
    return !m_regex || m_needle.empty() || containsFolded(text, m_needle, m_fold.data())
        || (m_needleHasK && text.find("\xE2\x84\xAA") != std::string_view::npos)
        || (m_needleHasS && text.find("\xC5\xBF") != std::string_view::npos);
}

bool TextMatcher::matchesRegex(std::string_view text) const
{
    if (!mayMatch(text))
        return false;
    if (m_subject.size() < text.size())
        m_subject.resize(std::max(text.size(), 2 * m_subject.size()));
    const size_t units = toSubject(text, m_subject.data());
    const QRegularExpressionMatch m = m_re.match(QStringView(m_subject.data(), static_cast<qsizetype>(units)), 0,
        QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
    return m.hasMatch();
}

// --- search

SearchResult searchDocument(
    const Value& root, const QString& query, const SearchOptions& options, const SearchControl& control)
{
    SearchResult result;
    result.query = trimQuery(query);
    if (result.query.isEmpty())
        return result;
    TextMatcher matcher(result.query, options.regex);
    if (!matcher.isValid()) {
        result.error = matcher.errorString();
        return result;
    }
    SearchOptions effective = options;
    if (effective.keysOnly && effective.valuesOnly)
        effective.valuesOnly = false;
    const unsigned threads = control.threads != 0 ? control.threads : std::thread::hardware_concurrency();
    const std::optional<SplitPoint> split = threads >= 2 ? findSplit(root) : std::nullopt;
    if (!split) {
        Walker walker(matcher, effective, control, result);
        walker.run(root);
        result.matches.shrinkToFit();
        return result;
    }

    // Two walks: this thread takes the document up to the split point, a second thread the
    // rest; the tail's matches follow the head's, so the order is the document's.
    std::atomic<uint64_t> visited { 0 };
    SearchResult tail;
    // (A failing head lets the tail walk to its end: the walk only reads.)
    runInTwo(
        [&] {
            TextMatcher tailMatcher(result.query, options.regex);
            Walker walker(tailMatcher, effective, control, tail, &visited);
            walker.runTail(root, *split);
        },
        [&] {
            Walker head(matcher, effective, control, result, &visited);
            head.run(root, &*split);
        },
        [] {});
    const bool headFound = !result.matches.empty();
    tail.matches.forEach([&](size_t, std::string_view path, bool key) { result.matches.append(path, key); });
    if (!headFound && !tail.matches.empty() && control.firstMatch)
        control.firstMatch(result.matches.path(0));
    result.visited += tail.visited;
    result.cancelled = result.cancelled || tail.cancelled;
    result.matches.shrinkToFit();
    return result;
}

int64_t nextMatchIndex(int64_t index, size_t count)
{
    if (count == 0)
        return index;
    const auto n = static_cast<int64_t>(count);
    return ((index + 1) % n + n) % n;
}

int64_t prevMatchIndex(int64_t index, size_t count)
{
    if (count == 0)
        return index;
    const auto n = static_cast<int64_t>(count);
    return ((index - 1 + n) % n + n) % n;
}

QString searchInfoText(const QString& query, int64_t currentIndex, size_t count, bool english)
{
    if (count > 0)
        return QStringLiteral("%1/%2").arg(currentIndex + 1).arg(count);
    if (trimQuery(query).isEmpty())
        return QString();
    return english ? QStringLiteral("No matches") : QStringLiteral("Keine Treffer");
}

QString escapeRegex(const QString& text)
{
    static const QString special = QStringLiteral(".*+?^${}()|[]\\");
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (special.contains(c))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

// --- replace

Replacer::Replacer(const QString& term, const QString& replacement, bool regex)
    : m_re(regex ? term : escapeRegex(term), QRegularExpression::CaseInsensitiveOption)
    , m_replacement(replacement)
    , m_quick(std::make_shared<TextMatcher>(m_re.pattern(), true))
{
}

QString Replacer::apply(const QString& text, int* count) const
{
    if (count)
        *count = 0;
    if (!m_re.isValid())
        return text;
    const QString subject = wellFormedSubject(text);
    const int groups = m_re.captureCount();
    QString out;
    qsizetype last = 0;
    int n = 0;
    auto it = m_re.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        ++n;
        // Offsets are the same in the subject and the text, so the text's own code units
        // (unpaired surrogates included) are what is copied and inserted.
        const QStringView original(text);
        out.append(original.mid(last, m.capturedStart() - last));
        const qsizetype r = m_replacement.size();
        for (qsizetype k = 0; k < r; ++k) {
            const QChar c = m_replacement.at(k);
            if (c != QLatin1Char('$') || k + 1 >= r) {
                out.append(c);
                continue;
            }
            const QChar d = m_replacement.at(k + 1);
            if (d == QLatin1Char('$')) {
                out.append(QLatin1Char('$'));
                ++k;
            } else if (d == QLatin1Char('&')) {
                out.append(original.mid(m.capturedStart(), m.capturedLength()));
                ++k;
            } else if (d >= QLatin1Char('1') && d <= QLatin1Char('9') && d.unicode() - '0' <= groups) {
                const int g = d.unicode() - '0';
                if (m.capturedStart(g) >= 0)
                    out.append(original.mid(m.capturedStart(g), m.capturedLength(g)));
                ++k;
            } else {
                out.append(c);
            }
        }
        last = m.capturedEnd();
    }
    if (count)
        *count = n;
    if (n == 0)
        return text;
    out.append(QStringView(text).mid(last));
    return out;
}

Value Replacer::apply(const Value& text, int* count) const
{
    // Most strings of a replace-all hold no occurrence (a key matched, or the term differs
    // from the search); they skip the conversions and the expression engine.
    if (m_re.isValid() && !m_quick->mayMatch(text.str())) {
        if (count)
            *count = 0;
        return text;
    }
    const QString replaced = apply(fromWtf8(text.str()), count);
    return Value::fromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(replaced.utf16()), static_cast<size_t>(replaced.size())));
}

namespace {
    // A set of node places sized for n insertions, without an allocation per entry.
    class PlaceSet {
    public:
        explicit PlaceSet(size_t n)
            : m_slots(std::bit_ceil(std::max<size_t>(16, 2 * n)), nullptr)
        {
        }
        // False when the place was in the set already.
        bool insert(const Value* place)
        {
            const size_t mask = m_slots.size() - 1;
            size_t i = (reinterpret_cast<uintptr_t>(place) * 0x9E3779B97F4A7C15ull) >> 7 & mask;
            while (m_slots[i] != nullptr) {
                if (m_slots[i] == place)
                    return false;
                i = (i + 1) & mask;
            }
            m_slots[i] = place;
            return true;
        }

    private:
        std::vector<const Value*> m_slots;
    };

    // Finds the nodes of a run of paths. Paths of one search come in document order, so a
    // path often names a sibling of the one before: the parent found last time is reused
    // when the new path continues its text with one plain segment. Otherwise, and for every
    // segment form the short cut does not read, the path is parsed in full.
    class PathResolver {
    public:
        explicit PathResolver(const Value& root)
            : m_root(root)
        {
        }

        const Value* find(std::string_view path)
        {
            if (m_parent && path.size() > m_parentPath.size() && path.substr(0, m_parentPath.size()) == m_parentPath) {
                std::string_view rest = path.substr(m_parentPath.size());
                std::optional<core::PathSegment> segment = plainSegment(rest);
                if (segment)
                    return core::findAtPath(*m_parent, { *segment });
            }
            auto segments = core::parsePath(path);
            if (!segments)
                return nullptr;
            std::vector<core::PathSegment>& parts = segments.value();
            if (parts.empty())
                return &m_root;
            const core::PathSegment last = parts.back();
            parts.pop_back();
            m_parent = core::findAtPath(m_root, parts);
            m_parentPath.clear();
            // The parent's text is the path without its last segment, as written.
            const size_t cut = lastSegmentStart(path);
            if (m_parent && cut != std::string_view::npos)
                m_parentPath.assign(path.substr(0, cut));
            else
                m_parent = nullptr;
            return m_parent ? core::findAtPath(*m_parent, { last }) : nullptr;
        }

    private:
        // One `.name` of identifier characters or one `[digits]`, making up all of `rest`.
        static std::optional<core::PathSegment> plainSegment(std::string_view rest)
        {
            if (rest.size() >= 2 && rest[0] == '.') {
                const std::string_view name = rest.substr(1);
                return core::isPathName(name) ? std::optional(core::PathSegment::ofName(name)) : std::nullopt;
            }
            if (rest.size() >= 3 && rest[0] == '[' && rest.back() == ']' && rest.size() <= 18) {
                uint64_t index = 0;
                for (char c : rest.substr(1, rest.size() - 2)) {
                    if (c < '0' || c > '9')
                        return std::nullopt;
                    index = index * 10 + static_cast<uint64_t>(c - '0');
                }
                return core::PathSegment::ofIndex(index);
            }
            return std::nullopt;
        }

        // Where the last segment of a path starts when that segment is a plain one (see
        // plainSegment), else npos.
        static size_t lastSegmentStart(std::string_view path)
        {
            const size_t cut = path.find_last_of(".[");
            if (cut == std::string_view::npos || cut < 4 || !plainSegment(path.substr(cut)))
                return std::string_view::npos;
            return cut;
        }

        const Value& m_root;
        const Value* m_parent = nullptr;
        std::string m_parentPath;
    };
} // namespace

ReplaceResult replaceCurrentMatch(const Value& root, const MatchList& matches, int64_t currentIndex,
    const QString& term, const QString& replacement, bool regex)
{
    ReplaceResult result;
    if (currentIndex < 0 || static_cast<size_t>(currentIndex) >= matches.size())
        return result;
    const std::string path = matches.path(static_cast<size_t>(currentIndex));
    const std::optional<Value> value = core::getAtPath(root, path);
    if (!value || !value->isString()) {
        result.status = ReplaceResult::Status::NotString;
        return result;
    }
    Replacer replacer(term, replacement, regex);
    if (!replacer.isValid()) {
        result.status = ReplaceResult::Status::InvalidExpression;
        result.error = replacer.errorString();
        return result;
    }
    result.status = ReplaceResult::Status::Replaced;
    result.undoPath = core::parentPath(path);
    result.count = 1;
    Value after = replacer.apply(*value);
    if (after.str() != value->str())
        result.changes.push_back({ std::string(path), *value, std::move(after) });
    return result;
}

ReplaceResult replaceAllMatches(
    const Value& root, const MatchList& matches, const QString& term, const QString& replacement, bool regex)
{
    ReplaceResult result;
    if (matches.empty())
        return result;
    result.status = ReplaceResult::Status::Replaced;
    result.undoPath = "root";
    Replacer replacer(term, replacement, regex);
    if (!replacer.isValid()) {
        result.error = replacer.errorString();
        return result;
    }
    // Distinct paths are distinct nodes: a node is recognised by the place that holds it,
    // which also catches two spellings of one path.
    PlaceSet seen(matches.size());
    PathResolver resolver(root);
    matches.forEach([&](size_t, std::string_view path, bool) {
        const Value* value = resolver.find(path);
        if (!value || !value->isString() || !seen.insert(value))
            return;
        ++result.count;
        Value after = replacer.apply(*value);
        if (!after.sameAs(*value) && after.str() != value->str())
            result.changes.push_back({ std::string(path), *value, std::move(after) });
    });
    return result;
}

std::pair<QString, QString> replaceMessage(const ReplaceResult& result, bool all, bool english)
{
    switch (result.status) {
    case ReplaceResult::Status::Nothing:
        return {};
    case ReplaceResult::Status::NotString:
        return { english ? QStringLiteral("Only string values are replaced")
                         : QStringLiteral("Nur String-Werte werden ersetzt"),
            QStringLiteral("warning") };
    case ReplaceResult::Status::InvalidExpression:
        return { QStringLiteral("RegEx Fehler: %1").arg(result.error), QStringLiteral("error") };
    case ReplaceResult::Status::Replaced:
        break;
    }
    if (!all)
        return { english ? QStringLiteral("1 replaced") : QStringLiteral("1 ersetzt"), QStringLiteral("info") };
    return { english ? QStringLiteral("%1 matches replaced").arg(result.count)
                     : QStringLiteral("%1 Treffer ersetzt").arg(result.count),
        QStringLiteral("info") };
}

} // namespace voxtrel::editor
