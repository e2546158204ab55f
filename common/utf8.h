#pragma once

// The bytes of JSON text in UTF-8, as every reader and writer on both sides handles them:
// the shape of a UTF-8 sequence read from its lead byte, decoding and encoding code points,
// the white-space classes, hex digits and the one-letter escapes of JSON strings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voxtrel {

// --- UTF-8

// The shape of a UTF-8 sequence, read from its lead byte: how many bytes it has and the
// range its second byte must fall in, which rules out overlong forms, encoded surrogates
// and code points above U+10FFFF. Every later byte is a plain continuation (0x80..0xBF).
struct Utf8Lead {
    unsigned length; // 1 for ASCII
    unsigned char low; // allowed range of the second byte
    unsigned char high;
};

// Nothing for a byte that cannot start a sequence (continuation bytes, C0, C1, F5..FF).
constexpr std::optional<Utf8Lead> utf8Lead(unsigned char c)
{
    if (c < 0x80)
        return Utf8Lead { 1, 0x80, 0xBF };
    if (c >= 0xC2 && c <= 0xDF)
        return Utf8Lead { 2, 0x80, 0xBF };
    if (c >= 0xE0 && c <= 0xEF)
        return Utf8Lead { 3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF) };
    if (c >= 0xF0 && c <= 0xF4)
        return Utf8Lead { 4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF) };
    return std::nullopt;
}

// The well-formed UTF-8 sequence at `p` (p < end): its length, with its code point in `cp`;
// or 0 when there is none, with `bad` the length of the invalid part that a decoder replaces
// by one U+FFFD: 1 for a byte that cannot start a sequence, else the count of bytes before
// the first one that is out of range or missing (the text ends inside the sequence when
// utf8Lead(*p) holds and p + bad == end).
constexpr int decodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t& cp, int& bad)
{
    const unsigned char c = p[0];
    bad = 1;
    const std::optional<Utf8Lead> lead = utf8Lead(c);
    if (!lead)
        return 0;
    const int length = static_cast<int>(lead->length);
    cp = length == 1 ? c : c & (0x7Fu >> length);
    unsigned char low = lead->low, high = lead->high;
    for (int i = 1; i < length; ++i) {
        if (p + i >= end || p[i] < low || p[i] > high) {
            bad = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    return length;
}

// Writes the UTF-8 form of `cp` (a surrogate gets the three bytes WTF-8 stores it as) into
// `out`, which has room for 4 bytes; returns its length.
constexpr size_t encodeUtf8(uint32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline void appendUtf8(std::string& out, uint32_t cp)
{
    char buf[4];
    out.append(buf, encodeUtf8(cp, buf));
}

// --- White space

// JSON's own white space: space, tab, line feed and carriage return.
constexpr bool isJsonSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The white space trimmed around values and lines. Both sets hold U+0009..U+000D, U+0020,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. The host
// trims by the Unicode White_Space property, which adds U+0085 (next line); the document
// core trims as the product's interface always has, which adds U+FEFF (the byte order
// mark) instead.
enum class SpaceSet { WithNextLine, WithByteOrderMark };

// The byte length of the white-space character at p (p < end), or 0.
constexpr size_t spaceAt(const char* p, const char* end, SpaceSet set)
{
    const auto c = static_cast<unsigned char>(p[0]);
    if (c < 0x80)
        return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    if (end - p >= 2 && c == 0xC2) {
        const auto b1 = static_cast<unsigned char>(p[1]);
        return (b1 == 0xA0 || (b1 == 0x85 && set == SpaceSet::WithNextLine)) ? 2 : 0;
    }
    if (end - p < 3 || c < 0xE1 || c > 0xEF)
        return 0;
    const auto b1 = static_cast<unsigned char>(p[1]);
    const auto b2 = static_cast<unsigned char>(p[2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
        return 0;
    const uint32_t cp = ((c & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F
        || cp == 0x205F || cp == 0x3000 || (cp == 0xFEFF && set == SpaceSet::WithByteOrderMark);
    return space ? 3 : 0;
}

// The byte length of the white-space character that ends just before p, or 0.
constexpr size_t spaceBefore(const char* begin, const char* p, SpaceSet set)
{
    for (size_t n = 1; n <= 3 && static_cast<size_t>(p - begin) >= n; ++n) {
        if (spaceAt(p - n, p, set) == n)
            return n;
    }
    return 0;
}

// `text` without white space at either end.
constexpr std::string_view trimSpaces(std::string_view text, SpaceSet set)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end) {
        const size_t n = spaceAt(begin, end, set);
        if (!n)
            break;
        begin += n;
    }
    while (end > begin) {
        const size_t n = spaceBefore(begin, end, set);
        if (!n)
            break;
        end -= n;
    }
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

// --- Digits and escapes

constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The value of a hex digit of either case, or -1.
constexpr int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The four hex digits at p (as after "\u"); false when fewer than four are there.
constexpr bool readHex4(const char* p, const char* end, uint32_t& out)
{
    if (end - p < 4)
        return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(static_cast<unsigned char>(p[i]));
        if (digit < 0)
            return false;
        out = out * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

// The letter of the two-byte escape that writes byte `c` in a JSON string ('"', '\\', 'b',
// 'f', 'n', 'r', 't'), or 0 when it has none (other control characters are written \u00XX).
constexpr char escapeLetter(unsigned char c)
{
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        return 0;
    }
}

// The byte that the escape "\" + `letter` stands for in a JSON string, or 0 when the letter
// is not one of " \ / b f n r t ('u' and anything invalid).
constexpr char unescapeLetter(char letter)
{
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

} // namespace voxtrel
