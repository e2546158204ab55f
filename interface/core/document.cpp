#include "interface/core/parser.h"

#include "interface/core/sourcespan.h"
#include "interface/core/strictparser.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/utf.h"

#include "common/strfmt.h"
#include "common/textstyle.h"
#include "common/twothreads.h"
#include "common/utf8.h"

#include <cctype>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace voxtrel::core {

using detail::StrictParser;

namespace {
    constexpr size_t kStyleSampleUnits = 32768;
    // The indentation unit of a document: the greatest common divisor of the indentations
    // (runs of spaces and tabs) of the lines that hold more than white space, one tab if any
    // of them holds a tab, at most ten spaces, empty when no line is indented.
    constexpr IndentRule kDocumentIndent {
        .crlfLines = false, .mixedRuns = true, .contentOnly = true, .fromRises = false, .maxUnit = 10, .whenNone = ""
    };
    constexpr SpaceSet kBlanks = SpaceSet::WithByteOrderMark;

    // Indent and CR LF from the first 32768 UTF-16 code units of the trimmed text.
    TextStyle styleOf(std::string_view trimmed)
    {
        return detectTextStyle(trimmed.substr(0, byteOffsetOfUtf16(trimmed, kStyleSampleUnits)), kDocumentIndent);
    }

    std::string_view withoutBom(std::string_view text)
    {
        if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
            text.remove_prefix(3);
        return text;
    }

    // An empty root container's depth list is [1, 1] (an empty child's is [1]).
    void finishRoot(const Value& root, const ParseOptions& options)
    {
        if (options.computeSizes && root.isContainer() && root.size() == 0) {
            const uint64_t ds[2] = { 1, 1 };
            setNodeSizes(root, 1, ds);
        }
    }

    Value arrayOf(std::vector<Value>& values, const ParseOptions& options)
    {
        std::vector<uint64_t> bits;
        bits.reserve(values.size());
        for (Value& v : values)
            bits.push_back(v.release());
        Value array = detail::makeArray(
            nullptr, reinterpret_cast<const Value*>(bits.data()), static_cast<uint32_t>(bits.size()));
        if (options.computeSizes)
            detail::annotateFromChildren(array.container());
        finishRoot(array, options);
        return array;
    }

    // Length of a JSON string token starting at the quote at p (escapes limited to the JSON
    // set, no raw control characters), or 0 when none starts there.
    size_t stringToken(const char* p, const char* end)
    {
        const char* q = p + 1;
        while (q < end) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"')
                return static_cast<size_t>(q + 1 - p);
            if (c < 0x20)
                return 0;
            if (c == '\\') {
                if (q + 1 >= end)
                    return 0;
                char e = q[1];
                if (e == 'u') {
                    if (end - q < 6)
                        return 0;
                    for (int i = 2; i < 6; ++i)
                        if (!std::isxdigit(static_cast<unsigned char>(q[i])))
                            return 0;
                    q += 6;
                    continue;
                }
                if (!std::strchr("\"\\/bfnrt", e) || e == 0)
                    return 0;
                q += 2;
                continue;
            }
            ++q;
        }
        return 0;
    }

    size_t numberToken(const char* p, const char* end)
    {
        const char* q = p;
        auto digit = [&](const char* x) { return x < end && *x >= '0' && *x <= '9'; };
        if (q < end && *q == '-')
            ++q;
        if (!digit(q))
            return 0;
        if (*q == '0') {
            ++q;
        } else {
            while (digit(q))
                ++q;
        }
        if (q < end && *q == '.') {
            ++q;
            if (!digit(q))
                return 0;
            while (digit(q))
                ++q;
        }
        if (q < end && (*q == 'e' || *q == 'E')) {
            ++q;
            if (q < end && (*q == '+' || *q == '-'))
                ++q;
            if (!digit(q))
                return 0;
            while (digit(q))
                ++q;
        }
        return static_cast<size_t>(q - p);
    }

    size_t scalarToken(const char* p, const char* end)
    {
        size_t left = static_cast<size_t>(end - p);
        if (*p == '"')
            return stringToken(p, end);
        if (left >= 4 && std::memcmp(p, "true", 4) == 0)
            return 4;
        if (left >= 5 && std::memcmp(p, "false", 5) == 0)
            return 5;
        if (left >= 4 && std::memcmp(p, "null", 4) == 0)
            return 4;
        return numberToken(p, end);
    }

    // End of the bracketed value starting at p, or nullptr when its brackets do not match or
    // never close.
    const char* bracketedEnd(const char* p, const char* end)
    {
        std::vector<char> stack;
        bool inString = false;
        for (const char* q = p; q < end; ++q) {
            char c = *q;
            if (inString) {
                if (c == '\\')
                    ++q;
                else if (c == '"')
                    inString = false;
                continue;
            }
            switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
                stack.push_back(c);
                break;
            case '}':
            case ']':
                if (stack.empty() || stack.back() != (c == '}' ? '{' : '['))
                    return nullptr;
                stack.pop_back();
                if (stack.empty())
                    return q + 1;
                break;
            default:
                break;
            }
        }
        return nullptr;
    }
    bool worthSplitting(size_t size, const ParseOptions& options)
    {
        return options.threads > 1 && size >= options.parallelMinBytes && size >= 2;
    }

    // A likely boundary between two elements of the root array near the middle: just after
    // a comma that ends an element. Only a guess; the head parse checks it.
    const char* guessArraySplit(const char* begin, const char* end, std::string_view indent)
    {
        const char* target = begin + (end - begin) / 2;
        std::string_view rest(target, static_cast<size_t>(end - target));
        if (!indent.empty()) {
            // An element at the first indentation level starts a line.
            for (std::string_view nl : { std::string_view(",\n"), std::string_view(",\r\n") }) {
                std::string pattern = std::string(nl) + std::string(indent);
                for (size_t pos = rest.find(pattern); pos != std::string_view::npos;
                     pos = rest.find(pattern, pos + 1)) {
                    const char* after = target + pos + pattern.size();
                    if (after < end && *after != ' ' && *after != '\t')
                        return target + pos + 1;
                }
            }
            return nullptr;
        }
        for (std::string_view pattern : { std::string_view("},{"), std::string_view("],[") }) {
            size_t pos = rest.find(pattern);
            if (pos != std::string_view::npos && pos < (size_t(4) << 20))
                return target + pos + 2;
        }
        size_t pos = rest.find(',');
        return pos == std::string_view::npos ? nullptr : target + pos + 1;
    }

    // One array holding the elements of a and then of b; a and b give their elements up.
    Value joinArrays(Value& a, Value& b, const ParseOptions& options)
    {
        uint32_t na = a.size(), nb = b.size();
        auto* items = static_cast<Value*>(detail::allocateItems(size_t(na) + nb ? size_t(na) + nb : 1, sizeof(Value)));
        std::memcpy(static_cast<void*>(items), a.container()->items, size_t(na) * sizeof(Value));
        std::memcpy(static_cast<void*>(items + na), b.container()->items, size_t(nb) * sizeof(Value));
        a.container()->count = 0;
        b.container()->count = 0;
        Value joined = detail::adoptArray(nullptr, items, na + nb);
        if (options.computeSizes)
            detail::annotateFromChildren(joined.container());
        return joined;
    }

    enum class Split { NotTried, Done, Failed };

    // A likely boundary between two members of the root object near the middle: a comma
    // ending a member, followed by the next name on a line of its own at the first level.
    const char* guessObjectSplit(const char* begin, const char* end, std::string_view indent)
    {
        const char* target = begin + (end - begin) / 2;
        std::string_view rest(target, static_cast<size_t>(end - target));
        if (indent.empty()) {
            size_t pos = rest.find(",\"");
            return pos == std::string_view::npos ? nullptr : target + pos + 1;
        }
        for (std::string_view nl : { std::string_view(",\n"), std::string_view(",\r\n") }) {
            std::string pattern = std::string(nl) + std::string(indent) + "\"";
            size_t pos = rest.find(pattern);
            if (pos != std::string_view::npos)
                return target + pos + 1;
        }
        return nullptr;
    }

    // One object with the members of a and then of b, settled as one parse would have.
    Value joinObjects(Value& a, Value& b, bool hasIndexName, const ParseOptions& options)
    {
        uint32_t na = a.size(), nb = b.size();
        uint32_t n = na + nb;
        auto* items = static_cast<uint64_t*>(detail::allocateItems(n ? n : 1, sizeof(Member)));
        std::memcpy(items, a.container()->items, size_t(na) * sizeof(Member));
        std::memcpy(items + 2 * size_t(na), b.container()->items, size_t(nb) * sizeof(Member));
        a.container()->count = 0;
        b.container()->count = 0;
        std::vector<uint64_t> hashes(n);
        for (uint32_t i = 0; i < n; ++i) {
            std::string_view k = reinterpret_cast<const Member*>(items)[i].key.str();
            hashes[i] = detail::hashBytes(k.data(), k.size());
        }
        std::vector<uint64_t> order;
        detail::ObjectIndex* index = nullptr;
        n = detail::settleMembers(items, n, true, hasIndexName, hashes.data(), order, index);
        Value joined = detail::adoptObject(nullptr, items, n, index);
        if (options.computeSizes)
            detail::annotateFromChildren(joined.container());
        return joined;
    }

    // The root array in [begin, end) parsed by two threads; Failed means "parse it again
    // on one thread" (for the exact error, or after a cancel). `replaced` gets the count of
    // invalid UTF-8 sequences in what was kept.
    Split parseInTwo(std::string_view text, const char* begin, const char* end, std::string_view indent,
        const ParseOptions& options, Value& out, size_t& replaced)
    {
        bool object = *begin == '{';
        if ((*begin != '[' && !(object && options.splitObjects))
            || !worthSplitting(static_cast<size_t>(end - begin), options))
            return Split::NotTried;
        const char* split = object ? guessObjectSplit(begin + 1, end, indent) : guessArraySplit(begin + 1, end, indent);
        if (!split)
            return Split::NotTried;
        detail::SplitState state;
        ParseOptions tailOptions = options;
        tailOptions.progress = nullptr;
        Value tailValue;
        bool tailOk = false;
        bool tailIndexNames = false;
        size_t tailReplaced = 0;
        Value headValue;
        bool headOk = false;
        bool stopped = false;
        bool headIndexNames = false;
        bool headAltered = true, tailAltered = true;
        const char* tailEnd = nullptr;
        runInTwo(
            [&] {
                StrictParser parser(text, tailOptions);
                parser.setSplit(&state, true, nullptr);
                if (object)
                    parser.keepRootRaw();
                tailOk = parser.parseTail(split, end, object, tailValue);
                tailIndexNames = parser.rootHasIndexName();
                tailReplaced = parser.replacedSequences();
                tailAltered = parser.rootAltered();
                tailEnd = parser.rootEnd();
            },
            [&] {
                StrictParser parser(text, options);
                parser.setSplit(&state, false, split);
                if (object)
                    parser.keepRootRaw();
                headOk = parser.parse(begin, end, headValue);
                stopped = parser.stoppedAtSplit();
                headAltered = parser.rootAltered();
                headIndexNames = parser.rootHasIndexName();
                replaced = parser.replacedSequences();
                if (!headOk || !stopped)
                    state.abandon.store(true);
            },
            [&] { state.abandon.store(true); });
        if (!headOk)
            return Split::Failed;
        if (!stopped) {
            if (!object) {
                out = std::move(headValue);
                return Split::Done;
            }
            // The head read the whole object but left its root unsettled.
            Value empty = Value::object();
            out = joinObjects(headValue, empty, headIndexNames, options);
            return Split::Done;
        }
        if (!tailOk)
            return Split::Failed;
        // Too many for one container: the one-thread parse reports it.
        if (uint64_t(headValue.size()) + tailValue.size() > kMaxContainerItems)
            return Split::Failed;
        replaced += tailReplaced;
        out = object ? joinObjects(headValue, tailValue, headIndexNames || tailIndexNames, options)
                     : joinArrays(headValue, tailValue, options);
        // The joined root's text runs from the head's bracket to the tail's.
        if (!object && !headAltered && !tailAltered && tailEnd)
            detail::setSourceSpan(out.container(), static_cast<uint64_t>(begin - text.data()),
                static_cast<uint64_t>(tailEnd - text.data()), 0);
        return Split::Done;
    }

    // The next character after blanks (JSON white space and U+FEFF) from p.
    const char* skipBlanks(const char* p, const char* end)
    {
        while (p < end) {
            size_t n = spaceAt(p, end, kBlanks);
            if (!n)
                break;
            p += n;
        }
        return p;
    }

    // How far from the middle a value boundary is looked for.
    constexpr size_t kBoundaryWindow = size_t(256) << 20;

    // Where a value of a concatenation likely starts near the middle of [begin, end): an
    // opening bracket right after a closing one or at the start of a line that follows a
    // closing one. Inside one JSON value that happens only within a string, so the guess is
    // rarely wrong, and the head parse checks it anyway.
    const char* guessValueBoundary(const char* begin, const char* end)
    {
        const char* p = begin + (end - begin) / 2;
        const char* limit = end - 1; // the bracket after p must be inside
        if (static_cast<size_t>(limit - p) > kBoundaryWindow)
            limit = p + kBoundaryWindow;
        auto closes = [](char c) { return c == '}' || c == ']'; };
        auto opens = [](char c) { return c == '{' || c == '['; };
        // The bracket at q opens a value when the last non-blank character before it closes one.
        auto startsValue = [&](const char* q) {
            const char* b = q - 1;
            while (b > begin && (*b == '\n' || *b == '\r' || *b == ' ' || *b == '\t'))
                --b;
            return closes(*b);
        };
#if defined(__SSE2__)
        // Sixteen places at a time: a line feed or closing bracket followed by an opening one.
        while (limit - p > 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            __m128i before = _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\n')),
                _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('}')), _mm_cmpeq_epi8(a, _mm_set1_epi8(']'))));
            __m128i open = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('{')), _mm_cmpeq_epi8(b, _mm_set1_epi8('[')));
            for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(before, open))); m; m &= m - 1) {
                const char* q = p + __builtin_ctz(m) + 1;
                if (startsValue(q))
                    return q;
            }
            p += 16;
        }
#endif
        for (; p < limit; ++p)
            if ((*p == '\n' || closes(*p)) && opens(p[1]) && startsValue(p + 1))
                return p + 1;
        return nullptr;
    }

    enum class Values { Ended, Stopped, Failed };

    // The values in [p, end) one after another, appended to `values`. With `stopAt`, stops
    // (Stopped) where a value would start there, the tail having the rest, and voids the
    // tail's work when a value runs past it. A failure's `error` is that of the first
    // bracketed value that does not parse, else that of the text read as one value.
    Values readValues(StrictParser& parser, const char* p, const char* end, const char* stopAt,
        detail::SplitState* split, std::vector<Value>& values, Error& error)
    {
        const char* firstEnd = nullptr;
        auto oneValueError = [&] {
            const char* q = firstEnd;
            while (q < end && isJsonSpace(static_cast<unsigned char>(*q)))
                ++q;
            return parser.trailingError(q);
        };
        for (;;) {
            p = skipBlanks(p, end);
            if (p >= end)
                return Values::Ended;
            if (stopAt && p >= stopAt) {
                if (p == stopAt)
                    return Values::Stopped;
                split->abandon.store(true);
                stopAt = nullptr;
            }
            Value v;
            const char* valueEnd = nullptr;
            const bool bracketed = *p == '{' || *p == '[';
            if (values.empty() || bracketed) {
                if (!parser.parsePrefix(p, end, v, valueEnd)) {
                    // Brackets that never match make the text no concatenation at all.
                    error = firstEnd && !bracketedEnd(p, end) ? oneValueError() : parser.error();
                    return Values::Failed;
                }
                if (!firstEnd)
                    firstEnd = valueEnd;
                // A scalar ends at a blank, or the text is one value followed by more.
                if (!bracketed && valueEnd < end && !spaceAt(valueEnd, end, kBlanks)) {
                    error = oneValueError();
                    return Values::Failed;
                }
            } else {
                size_t n = scalarToken(p, end);
                if (!n || (p + n < end && !spaceAt(p + n, end, kBlanks))) {
                    error = firstEnd ? oneValueError() : Error { "Ungültiger Wert" };
                    return Values::Failed;
                }
                valueEnd = p + n;
                if (!parser.parse(p, valueEnd, v)) {
                    error = parser.error();
                    return Values::Failed;
                }
            }
            values.push_back(std::move(v));
            p = valueEnd;
        }
    }

    // Concatenated values read by two threads, the second one from `boundary` on; Failed
    // means "read them again on one thread" (for the exact error, or after a cancel).
    // `replaced` gets the count of invalid UTF-8 sequences in what was kept.
    Split parseValuesInTwo(std::string_view text, const char* begin, const char* end, const char* boundary,
        const ParseOptions& options, std::vector<Value>& values, size_t& replaced)
    {
        detail::SplitState state;
        ParseOptions tailOptions = options;
        tailOptions.progress = nullptr;
        std::vector<Value> tailValues;
        bool tailOk = false;
        size_t tailReplaced = 0;
        Values head = Values::Failed;
        runInTwo(
            [&] {
                StrictParser parser(text, tailOptions);
                parser.setSplit(&state, true, nullptr);
                parser.setRangeBegin(boundary);
                Error ignored;
                tailOk = readValues(parser, boundary, end, nullptr, nullptr, tailValues, ignored) == Values::Ended;
                tailReplaced = parser.replacedSequences();
            },
            [&] {
                StrictParser parser(text, options);
                parser.setSplit(&state, false, nullptr);
                parser.setRangeBegin(begin);
                Error ignored;
                head = readValues(parser, begin, end, boundary, &state, values, ignored);
                replaced = parser.replacedSequences();
                if (head != Values::Stopped)
                    state.abandon.store(true);
            },
            [&] { state.cancel.store(true); });
        if (head == Values::Failed || (head == Values::Stopped && !tailOk))
            return Split::Failed;
        if (head == Values::Stopped) {
            values.reserve(values.size() + tailValues.size());
            for (Value& v : tailValues)
                values.push_back(std::move(v));
            replaced += tailReplaced;
        }
        return Split::Done;
    }
} // namespace

Result<Value> parseJson(std::string_view text, const ParseOptions& options)
{
    if (worthSplitting(text.size(), options)) {
        std::string_view trimmed = text;
        while (!trimmed.empty() && isJsonSpace(static_cast<unsigned char>(trimmed.front())))
            trimmed.remove_prefix(1);
        const std::string indent = styleOf(trimmed).indent;
        Value v;
        size_t replaced;
        if (!trimmed.empty()
            && parseInTwo(text, trimmed.data(), text.data() + text.size(), indent, options, v, replaced)
                == Split::Done) {
            finishRoot(v, options);
            return v;
        }
    }
    StrictParser parser(text, options);
    Value v;
    if (!parser.parse(text.data(), text.data() + text.size(), v))
        return parser.error();
    finishRoot(v, options);
    return v;
}

Result<ParsedDocument> parseDocument(std::string_view text, const ParseOptions& options)
{
    std::string_view trimmed = trimSpaces(withoutBom(text), kBlanks);
    if (trimmed.empty())
        return Error { "Die JSON-Datei ist leer" };
    ParsedDocument doc;
    TextStyle style = styleOf(trimmed);
    doc.indent = std::move(style.indent);
    doc.crlf = style.crlf;
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    std::vector<Value> values;
    auto finish = [&]() -> Result<ParsedDocument> {
        if (values.size() > kMaxContainerItems)
            return Error { kTooManyItems };
        if (values.size() == 1) {
            doc.data = std::move(values.front());
            finishRoot(doc.data, options);
        } else {
            doc.data = arrayOf(values, options);
            doc.wasConcatenated = true;
        }
        return std::move(doc);
    };
    // A large text of several values is read by two threads, the second one from a value
    // boundary near the middle; one large value is split inside its root container.
    const char* boundary = worthSplitting(trimmed.size(), options) ? guessValueBoundary(begin, end) : nullptr;
    if (boundary) {
        if (parseValuesInTwo(text, begin, end, boundary, options, values, doc.replacedSequences) == Split::Done)
            return finish();
        values.clear();
    } else if (parseInTwo(text, begin, end, doc.indent, options, doc.data, doc.replacedSequences) == Split::Done) {
        finishRoot(doc.data, options);
        return doc;
    }
    // One thread, which also finds the exact error.
    StrictParser parser(text, options);
    Error error;
    if (readValues(parser, begin, end, nullptr, nullptr, values, error) == Values::Failed)
        return error;
    doc.replacedSequences = parser.replacedSequences();
    return finish();
}

namespace {
    // The values of the non-empty lines in [p, end), lines numbered from `lineNo`.
    bool parseLines(StrictParser& parser, const char* p, const char* end, uint64_t lineNo, std::vector<Value>& values,
        bool& crlf, Error& error)
    {
        for (; p < end; ++lineNo) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* lineEnd = nl ? nl : end;
            const char* next = nl ? nl + 1 : end;
            if (nl && lineEnd > p && lineEnd[-1] == '\r') {
                --lineEnd;
                crlf = true;
            }
            std::string_view line = trimSpaces(std::string_view(p, static_cast<size_t>(lineEnd - p)), kBlanks);
            if (!line.empty()) {
                Value v;
                if (!parser.parse(line.data(), line.data() + line.size(), v)) {
                    error = parser.error();
                    if (error.message != "Abgebrochen")
                        error.message = strfmt("Ungültige JSON-Zeile {}: {}", lineNo, error.message);
                    return false;
                }
                values.push_back(std::move(v));
            }
            p = next;
        }
        return true;
    }
} // namespace

Result<Value> parseNdjson(std::string_view text, const ParseOptions& options, bool* sawCrlf, size_t* replaced)
{
    text = withoutBom(text);
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool crlf = false;
    size_t replacedCount = 0;
    std::vector<Value> values;
    Error error;
    bool ok = false;
    const char* mid = nullptr;
    if (worthSplitting(text.size(), options)) {
        mid = static_cast<const char*>(std::memchr(begin + text.size() / 2, '\n', text.size() - text.size() / 2));
        if (mid)
            ++mid;
    }
    if (mid && mid < end) {
        // Lines split between two threads; any failure is reported by one plain pass below.
        detail::SplitState state;
        ParseOptions tailOptions = options;
        tailOptions.progress = nullptr;
        std::vector<Value> tailValues;
        bool tailCrlf = false, tailOk = false;
        size_t tailReplaced = 0;
        Error tailError;
        runInTwo(
            [&] {
                StrictParser parser(text, tailOptions);
                parser.setSplit(&state, true, nullptr);
                parser.setRangeBegin(mid);
                tailOk = parseLines(parser, mid, end, 0, tailValues, tailCrlf, tailError);
                tailReplaced = parser.replacedSequences();
            },
            [&] {
                StrictParser parser(text, options);
                parser.setSplit(&state, false, nullptr);
                parser.setRangeBegin(begin);
                ok = parseLines(parser, begin, mid, 1, values, crlf, error);
                replacedCount = parser.replacedSequences();
                if (!ok)
                    state.cancel.store(true);
            },
            [&] { state.cancel.store(true); });
        if (ok && tailOk) {
            values.reserve(values.size() + tailValues.size());
            for (Value& v : tailValues)
                values.push_back(std::move(v));
            crlf |= tailCrlf;
            replacedCount += tailReplaced;
        } else {
            ok = false;
            values.clear();
        }
    }
    if (!ok) {
        crlf = false;
        StrictParser parser(text, options);
        if (!parseLines(parser, begin, end, 1, values, crlf, error))
            return error;
        replacedCount = parser.replacedSequences();
    }
    if (sawCrlf)
        *sawCrlf = crlf;
    if (replaced)
        *replaced = replacedCount;
    if (values.empty())
        return Error { "Die JSONL-Datei enthält keine Datensätze" };
    if (values.size() > kMaxContainerItems)
        return Error { kTooManyItems };
    return arrayOf(values, options);
}

} // namespace voxtrel::core
