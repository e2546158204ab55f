#include "parser.h"

#include "strictparser.h"
#include "subtreesizes.h"
#include "utf.h"

#include "strfmt.h"

#include <cctype>
#include <cstring>
#include <numeric>
#include <vector>

namespace voxtrel::core {

using detail::StrictParser;

namespace {
    constexpr size_t kStyleSampleUnits = 32768;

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
            const uint32_t ds[2] = { 1, 1 };
            setNodeSizes(root, 1, ds);
        }
    }

    Value arrayOf(std::vector<Value>& values, const ParseOptions& options)
    {
        std::vector<uint64_t> bits;
        bits.reserve(values.size());
        for (Value& v : values)
            bits.push_back(v.release());
        Value array = detail::makeArray(nullptr, reinterpret_cast<const Value*>(bits.data()), static_cast<uint32_t>(bits.size()));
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
} // namespace

Result<Value> parseJson(std::string_view text, const ParseOptions& options)
{
    StrictParser parser(text, options);
    Value v;
    if (!parser.parse(text.data(), text.data() + text.size(), v))
        return parser.error();
    finishRoot(v, options);
    return v;
}

void detectStyle(std::string_view trimmed, std::string& indent, bool& crlf)
{
    std::string_view sample = trimmed.substr(0, byteOffsetOfUtf16(trimmed, kStyleSampleUnits));
    const char* p = sample.data();
    const char* end = p + sample.size();
    crlf = false;
    bool tab = false;
    size_t gcd = 0;
    for (const char* q = p; q < end; ++q) {
        if (*q == '\r' && q + 1 < end && q[1] == '\n')
            crlf = true;
        if (*q != '\n')
            continue;
        const char* r = q + 1;
        bool runTab = false;
        while (r < end && (*r == ' ' || *r == '\t')) {
            runTab |= *r == '\t';
            ++r;
        }
        size_t len = static_cast<size_t>(r - (q + 1));
        if (len == 0 || r >= end || blankAt(r, end))
            continue;
        tab |= runTab;
        gcd = std::gcd(gcd, len);
    }
    if (tab)
        indent = "\t";
    else if (gcd)
        indent.assign(gcd > 10 ? 10 : gcd, ' ');
    else
        indent.clear();
}

Result<ParsedDocument> parseDocument(std::string_view text, const ParseOptions& options)
{
    std::string_view trimmed = trimBlanks(withoutBom(text));
    if (trimmed.empty())
        return Error { "Die JSON-Datei ist leer" };
    ParsedDocument doc;
    detectStyle(trimmed, doc.indent, doc.crlf);
    StrictParser parser(text, options);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (parser.parse(begin, end, doc.data)) {
        finishRoot(doc.data, options);
        return doc;
    }
    Error kept = parser.error();
    if (kept.message == "Abgebrochen")
        return kept;

    // Not one value: the text may hold several values one after another.
    std::vector<Value> values;
    const char* p = begin;
    for (;;) {
        while (p < end) {
            size_t n = blankAt(p, end);
            if (!n)
                break;
            p += n;
        }
        if (p >= end)
            break;
        const char* valueEnd;
        if (*p == '{' || *p == '[') {
            valueEnd = bracketedEnd(p, end);
            if (!valueEnd)
                return kept;
            Value v;
            if (!parser.parse(p, valueEnd, v))
                return parser.error();
            values.push_back(std::move(v));
        } else {
            size_t n = scalarToken(p, end);
            if (!n)
                return kept;
            valueEnd = p + n;
            if (valueEnd < end && !blankAt(valueEnd, end))
                return kept;
            Value v;
            if (!parser.parse(p, valueEnd, v))
                return parser.error();
            values.push_back(std::move(v));
        }
        p = valueEnd;
    }
    if (values.size() < 2)
        return kept;
    doc.data = arrayOf(values, options);
    doc.wasConcatenated = true;
    return doc;
}

Result<Value> parseNdjson(std::string_view text, const ParseOptions& options, bool* sawCrlf)
{
    if (sawCrlf)
        *sawCrlf = false;
    text = withoutBom(text);
    StrictParser parser(text, options);
    std::vector<Value> values;
    const char* p = text.data();
    const char* end = p + text.size();
    uint32_t lineNo = 0;
    while (p < end || lineNo == 0) {
        ++lineNo;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = nl ? nl : end;
        const char* next = nl ? nl + 1 : end;
        if (nl && lineEnd > p && lineEnd[-1] == '\r') {
            --lineEnd;
            if (sawCrlf)
                *sawCrlf = true;
        }
        std::string_view line = trimBlanks(std::string_view(p, static_cast<size_t>(lineEnd - p)));
        if (!line.empty()) {
            Value v;
            if (!parser.parse(line.data(), line.data() + line.size(), v)) {
                Error e = parser.error();
                if (e.message != "Abgebrochen")
                    e.message = strfmt("Ungültige JSON-Zeile {}: {}", lineNo, e.message);
                return e;
            }
            values.push_back(std::move(v));
        }
        p = next;
        if (!nl)
            break;
    }
    if (values.empty())
        return Error { "Die JSONL-Datei enthält keine Datensätze" };
    return arrayOf(values, options);
}

} // namespace voxtrel::core
