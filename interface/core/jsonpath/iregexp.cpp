/*
 * Checks a pattern against the I-Regexp grammar and writes the matching ECMAScript expression in
 * the same pass. The main loop takes one code point at a time and hands escapes and bracket
 * classes to helpers, which advance the same reader and append to the same output. Two pieces of
 * state carry the grammar between characters: the number of open groups and whether a quantifier
 * may follow. At the first construct that does not fit, the function returns no value and the
 * partial output is dropped.
 */
#include "interface/core/jsonpath/iregexp.h"

#include "common/utf8.h"

namespace voxtrel::core {

namespace {

    // Reads the pattern one code point at a time; a pattern that is not well-formed UTF-8
    // (or holds a surrogate) is no I-Regexp.
    struct Reader {
        std::string_view text;
        size_t at = 0;

        bool atEnd() const { return at >= text.size(); }
        // Empty both at the end and for malformed UTF-8, so a caller that has to tell them apart
        // asks atEnd() first. `length` is written only on success.
        std::optional<uint32_t> peek(size_t* length = nullptr) const
        {
            if (atEnd())
                return std::nullopt;
            const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
            const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
            uint32_t cp = 0;
            int bad = 0;
            const int n = decodeUtf8(p, end, cp, bad);
            if (n == 0)
                return std::nullopt;
            if (length)
                *length = static_cast<size_t>(n);
            return cp;
        }
        std::optional<uint32_t> next()
        {
            size_t n = 0;
            const auto cp = peek(&n);
            if (cp)
                at += n;
            return cp;
        }
    };

    // Characters written with a backslash in the ECMA-262 output ("-" only inside classes:
    // the `u` flag refuses "\-" outside them).
    bool ecmaSyntax(uint32_t c)
    {
        // The range test has to come before the cast: U+012E cut down to one byte would be 0x2E, a
        // dot, and would be written as one.
        return c < 0x80 && std::string_view("^$\\.*+?()[]{}|/-").find(static_cast<char>(c)) != std::string_view::npos;
    }

    void emitLiteral(std::string& out, uint32_t c, bool inClass)
    {
        // Two hex digits are enough, as 0x7F, the largest value here, gives the indexes 7 and 15.
        if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else if (ecmaSyntax(c) && (inClass || c != '-')) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            appendUtf8(out, c);
        }
    }

    // The character a single-character escape stands for ("\n", "\(", ...), if `c` after the
    // backslash makes one.
    std::optional<uint32_t> singleCharEscape(uint32_t c)
    {
        switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case '(':
        case ')':
        case '*':
        case '+':
        case '-':
        case '.':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '{':
        case '|':
        case '}':
            return c;
        default:
            return std::nullopt;
        }
    }

    bool validCategory(std::string_view name)
    {
        // The comparison is exact and case-sensitive, so long names such as "Letter" are refused.
        static constexpr std::string_view kCategories[] = { "L", "Ll", "Lm", "Lo", "Lt", "Lu", "M", "Mc", "Me", "Mn",
            "N", "Nd", "Nl", "No", "P", "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "Z", "Zl", "Zp", "Zs", "S", "Sc",
            "Sk", "Sm", "So", "C", "Cc", "Cf", "Cn", "Co" };
        for (std::string_view c : kCategories)
            if (c == name)
                return true;
        return false;
    }

    // After a backslash: "\p{..}" / "\P{..}" (written as they stand) or a single-character
    // escape (its character, in `single`). False when neither.
    bool readEscape(Reader& r, std::string& out, std::optional<uint32_t>& single)
    {
        const auto c = r.next();
        if (!c)
            return false;
        if (*c == 'p' || *c == 'P') {
            // At the end of the text next() is empty and differs from the brace, so a bare "\p"
            // fails here without a test of its own.
            if (r.next() != uint32_t('{'))
                return false;
            const size_t start = r.at;
            const size_t close = r.text.find('}', start);
            if (close == std::string_view::npos || !validCategory(r.text.substr(start, close - start)))
                return false;
            out += '\\';
            out += static_cast<char>(*c);
            // `start` lies behind the opening brace, so one step back and two more characters take
            // in both braces: in "\p{Lu}" start is 3 and close is 5, which copies four characters
            // from index 2, "{Lu}".
            out += r.text.substr(start - 1, close - start + 2);
            r.at = close + 1;
            single.reset();
            return true;
        }
        single = singleCharEscape(*c);
        return single.has_value();
    }

    // A class character (CCchar): anything but "-", "[", "\", "]", or a single-character
    // escape. Nothing when the next one is none; `escapeOut` receives "\p{..}" instead.
    enum class ClassItem { Char, Category, None, Invalid };
    // None leaves the reader where it was. Invalid may have consumed part of an escape, which does
    // no harm because the callers then give up the whole pattern.
    ClassItem readClassItem(Reader& r, uint32_t& c, std::string& escapeOut)
    {
        const auto next = r.peek();
        if (!next)
            return ClassItem::Invalid;
        if (*next == '-' || *next == '[' || *next == ']')
            return ClassItem::None;
        r.next();
        if (*next != '\\') {
            c = *next;
            return ClassItem::Char;
        }
        std::optional<uint32_t> single;
        // The caller uses one string for the whole class, so the category before has to be
        // removed.
        escapeOut.clear();
        if (!readEscape(r, escapeOut, single))
            return ClassItem::Invalid;
        if (single) {
            c = *single;
            return ClassItem::Char;
        }
        return ClassItem::Category;
    }

    // "[" already read: [^]? ("-" / item) *item ["-"] "]", where an item is a class
    // character, a range of two, or a category escape.
    bool readClass(Reader& r, std::string& out)
    {
        out += '[';
        if (r.peek() == uint32_t('^')) {
            r.next();
            out += '^';
        }
        bool first = true;
        std::string escape;
        for (;;) {
            const auto next = r.peek();
            if (!next)
                return false;
            if (*next == ']') {
                // "[]" and "[^]" are refused. ECMAScript would accept them, as a class that
                // matches nothing and one that matches any character.
                if (first)
                    return false;
                r.next();
                out += ']';
                return true;
            }
            if (*next == '-') {
                r.next();
                // A leading "-" or one right before the "]".
                if (!first && r.peek() != uint32_t(']'))
                    return false;
                // Escaped so that the output cannot read it as a range: "[-a]" becomes "[\-a]".
                out += "\\-";
                first = false;
                continue;
            }
            uint32_t low = 0;
            const ClassItem item = readClassItem(r, low, escape);
            if (item == ClassItem::Invalid || item == ClassItem::None)
                return false;
            first = false;
            // A category cannot start a range. A "-" after it goes through the branch above, so
            // "[\p{L}-]" passes and "[\p{L}-z]" fails.
            if (item == ClassItem::Category) {
                out += escape;
                continue;
            }
            emitLiteral(out, low, true);
            // A range "a-z", unless the "-" is the last one before "]".
            if (r.peek() == uint32_t('-') && r.at + 1 < r.text.size() && r.text[r.at + 1] != ']') {
                // The test for "]" looks at a single byte, which is enough because no byte of a
                // multi-byte UTF-8 character has an ASCII value.
                r.next();
                uint32_t high = 0;
                // The upper end must be a single character too, and not below the lower one: "z-a"
                // fails, "a-a" passes.
                if (readClassItem(r, high, escape) != ClassItem::Char || high < low)
                    return false;
                out += '-';
                emitLiteral(out, high, true);
            }
        }
    }

} // namespace

std::optional<std::string> iRegexpToEcma(std::string_view pattern, bool anchored)
{
    Reader r { pattern };
    // The group keeps the anchors around the whole pattern: "^a|b$" would accept "ax", "^(?:a|b)$"
    // does not.
    std::string out = anchored ? "^(?:" : "";
    size_t open = 0; // groups not yet closed
    bool quantifiable = false; // an atom just ended
    while (!r.atEnd()) {
        const auto c = r.next();
        if (!c || (*c >= 0xD800 && *c <= 0xDFFF))
            return std::nullopt;
        switch (*c) {
        case '.':
            // Written out because the dot of ECMAScript also excludes U+2028 and U+2029.
            out += "[^\\n\\r]";
            quantifiable = true;
            break;
        case '\\': {
            std::optional<uint32_t> single;
            if (!readEscape(r, out, single))
                return std::nullopt;
            // For a category readEscape has already appended the text, and `single` is empty.
            if (single)
                emitLiteral(out, *single, false);
            quantifiable = true;
            break;
        }
        case '[':
            if (!readClass(r, out))
                return std::nullopt;
            quantifiable = true;
            break;
        case '(':
            ++open;
            out += "(?:";
            quantifiable = false;
            break;
        case ')':
            if (open == 0)
                return std::nullopt;
            --open;
            out += ')';
            quantifiable = true;
            break;
        case '|':
            out += '|';
            quantifiable = false;
            break;
        case '*':
        case '+':
        case '?':
            // Cleared after a quantifier, so "a**" fails, and so does "a+?", which ECMAScript
            // would read as a lazy match.
            if (!quantifiable)
                return std::nullopt;
            out += static_cast<char>(*c);
            quantifiable = false;
            break;
        case '{': {
            // {n}, {n,} or {n,m}
            if (!quantifiable)
                return std::nullopt;
            // `r.at` is already behind the brace and is a valid index here, as the reader holds
            // the same text as `pattern`.
            const size_t close = pattern.find('}', r.at);
            if (close == std::string_view::npos)
                return std::nullopt;
            const std::string_view inner = pattern.substr(r.at, close - r.at);
            const size_t comma = inner.find(',');
            // Without a comma substr(0, npos) takes the whole text: "3" gives low "3" and an empty
            // high, "2,5" gives "2" and "5".
            const std::string_view low = inner.substr(0, comma);
            const std::string_view high
                = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
            auto digits = [](std::string_view s) {
                for (char d : s)
                    if (!isDigit(static_cast<unsigned char>(d)))
                        return false;
                return true;
            };
            // An empty upper bound passes digits(), which admits "{2,}"; an empty lower one is
            // refused separately. In "1,2,3" the upper part is "2,3" and fails on its comma.
            if (low.empty() || !digits(low) || !digits(high))
                return std::nullopt;
            out += '{';
            out += inner;
            out += '}';
            r.at = close + 1;
            quantifiable = false;
            break;
        }
        case ']':
        case '}':
            return std::nullopt;
        default:
            // I-Regexp has no anchors, so "^" and "$" arrive here as ordinary characters and are
            // escaped: "a$" becomes "a\$".
            emitLiteral(out, *c, false);
            quantifiable = true;
            break;
        }
    }
    if (open != 0)
        return std::nullopt;
    if (anchored)
        out += ")$";
    return out;
}

} // namespace voxtrel::core
