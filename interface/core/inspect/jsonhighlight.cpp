/*
 * Scans UTF-16 text once from left to right and appends tokens that do not overlap, in ascending
 * order of position. It checks no grammar: a character that starts no token is passed over, so
 * malformed JSON still yields the tokens it contains. Each path through the loop has to move `i`
 * forward, or the scan would not end.
 */
#include "interface/core/inspect/jsonhighlight.h"

namespace voxtrel::core {

namespace {

    bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

} // namespace

std::vector<JsonToken> highlightJson(std::u16string_view text)
{
    using Kind = JsonToken::Kind;
    std::vector<JsonToken> tokens;
    const size_t n = text.size();
    auto add = [&](size_t start, size_t end, Kind kind) {
        tokens.push_back({ static_cast<uint32_t>(start), static_cast<uint32_t>(end - start), kind });
    };
    size_t i = 0;
    while (i < n) {
        const char16_t c = text[i];
        if (c == u'"') {
            size_t j = i + 1;
            // A backslash skips the unit after it, so an escaped quote does not close the string.
            // In "a\"b" the index goes 1, 2, 4, 5 and stops at the last quote. A trailing
            // backslash can carry `j` past `n`, hence the test with >=.
            while (j < n && text[j] != u'"')
                j += text[j] == u'\\' ? 2 : 1;
            if (j >= n)
                break; // left open: the rest stays as it is
            const size_t end = j + 1;
            size_t k = end;
            while (k < n && isBlank(text[k]))
                ++k;
            if (k < n && text[k] == u':') {
                add(i, end, Kind::Key);
                add(k, k + 1, Kind::Colon);
                i = k + 1;
            } else {
                add(i, end, Kind::String);
                i = end;
            }
            continue;
        }
        if (c == u'-' || isDigit(c)) {
            size_t j = i + (c == u'-' ? 1 : 0);
            const size_t digits = j;
            while (j < n && isDigit(text[j]))
                ++j;
            // A minus without a digit after it gets no token; the scan resumes behind it.
            if (j == digits) {
                ++i;
                continue;
            }
            if (j + 1 < n && text[j] == u'.' && isDigit(text[j + 1])) {
                j += 1;
                while (j < n && isDigit(text[j]))
                    ++j;
            }
            if (j < n && (text[j] == u'e' || text[j] == u'E')) {
                size_t k = j + 1;
                if (k < n && (text[k] == u'+' || text[k] == u'-'))
                    ++k;
                // An exponent counts only with a digit in it: "1e+" gives the number "1", and "e+"
                // stays uncoloured.
                if (k < n && isDigit(text[k])) {
                    while (k < n && isDigit(text[k]))
                        ++k;
                    j = k;
                }
            }
            add(i, j, Kind::Number);
            i = j;
            continue;
        }
        if (text.substr(i, 4) == u"true" || text.substr(i, 5) == u"false") {
            const size_t length = text[i] == u't' ? 4 : 5;
            add(i, i + length, Kind::Boolean);
            i += length;
            continue;
        }
        if (text.substr(i, 4) == u"null") {
            add(i, i + 4, Kind::Null);
            i += 4;
            continue;
        }
        if (c == u'{' || c == u'}' || c == u'[' || c == u']')
            add(i, i + 1, Kind::Bracket);
        ++i;
    }
    return tokens;
}

} // namespace voxtrel::core
