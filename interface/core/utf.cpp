/*
 * Converts between WTF-8 and UTF-16, and counts, orders and cuts WTF-8 text in UTF-16 units. The
 * length and offset functions step by lead byte alone, while comparison and conversion decode
 * through nextCodePoint; both ways rely on valid WTF-8. wellFormed brings arbitrary bytes into
 * that form, so it has to run before the others on outside input.
 */
#include "interface/core/utf.h"

#include "common/utf8.h"

#include <cstring>

namespace voxtrel::core {

namespace {
    // Tests eight bytes at once through their top bits. The caller must have eight readable bytes;
    // memcpy lets p be unaligned.
    inline bool asciiWord(const char* p)
    {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return (w & 0x8080808080808080ull) == 0;
    }
} // namespace

bool isAscii(std::string_view s)
{
    const char* p = s.data();
    const char* end = p + s.size();
    for (; end - p >= 8; p += 8)
        if (!asciiWord(p))
            return false;
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

size_t utf16Length(std::string_view s)
{
    const char* p = s.data();
    const char* end = p + s.size();
    size_t n = 0;
    while (p < end) {
        if (end - p >= 8 && asciiWord(p)) {
            p += 8;
            n += 8;
            continue;
        }
        // The lead byte gives both lengths: sequences of 2, 3 and 4 bytes count 1 + 1 + 2 = 4
        // units.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
            ++n;
        } else if (c < 0xE0) {
            p += 2;
            ++n;
        } else if (c < 0xF0) {
            p += 3;
            ++n;
        } else {
            p += 4;
            n += 2;
        }
    }
    return n;
}

// Needs p below end, as the first byte is read unchecked. For E2 82 AC the parts 0x2000, 0x80 and
// 0x2C give U+20AC.
uint32_t nextCodePoint(const char*& p, const char* end)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    unsigned char c = u[0];
    uint32_t cp;
    int len;
    if (c < 0x80) {
        cp = c;
        len = 1;
    } else if (c < 0xE0) {
        cp = (c & 0x1Fu) << 6;
        len = 2;
    } else if (c < 0xF0) {
        cp = (c & 0x0Fu) << 12;
        len = 3;
    } else {
        cp = (c & 0x07u) << 18;
        len = 4;
    }
    // A sequence cut off by the end is shortened, so that neither the reads nor p go beyond end.
    if (len > end - p)
        len = static_cast<int>(end - p);
    for (int i = 1; i < len; ++i)
        cp |= (u[i] & 0x3Fu) << (6 * (len - 1 - i));
    p += len;
    return cp;
}

// Byte order would be wrong above the BMP: EF BF BD (U+FFFD) sorts before F0 9F 98 80 (U+1F600) as
// bytes, but after it in UTF-16, where FFFD is greater than D83D.
int compareUtf16(std::string_view a, std::string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    if (i == a.size() || i == b.size()) {
        if (a.size() == b.size())
            return 0;
        return a.size() < b.size() ? -1 : 1;
    }
    // Back up to the start of the character that differs, then compare UTF-16 units.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80)
        --i;
    const char* pa = a.data() + i;
    const char* ea = a.data() + a.size();
    const char* pb = b.data() + i;
    const char* eb = b.data() + b.size();
    // A code point above the BMP gives two units: its low surrogate waits in `pending`.
    auto nextUnit = [](const char*& p, const char* end, uint32_t& pending) {
        if (uint32_t unit = pending) {
            pending = 0;
            return unit;
        }
        uint32_t cp = nextCodePoint(p, end);
        if (cp < 0x10000)
            return cp;
        pending = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        return 0xD800 + ((cp - 0x10000) >> 10);
    };
    // Pending halves count as remaining text. Against a stored lone ED A0 BD, U+1F600 gives the
    // same first unit D83D, and its waiting DE00 then makes it the greater.
    uint32_t pendA = 0, pendB = 0;
    for (;;) {
        bool hasA = pendA || pa < ea;
        bool hasB = pendB || pb < eb;
        if (!hasA || !hasB)
            return hasA == hasB ? 0 : (hasA ? 1 : -1);
        uint32_t ua = nextUnit(pa, ea, pendA);
        uint32_t ub = nextUnit(pb, eb, pendB);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
}

std::string fromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t u = text[i];
        // Only a high unit directly followed by a low one is joined: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string toUtf16(std::string_view s)
{
    std::u16string out;
    // No WTF-8 sequence has more units than bytes, so this covers the whole result.
    out.reserve(s.size());
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        uint32_t cp = nextCodePoint(p, end);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string wellFormed(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    auto surrogateAt = [&](const unsigned char* q) -> uint32_t {
        // ED 80..9F starts ordinary characters below U+D800, hence the bound A0. Zero can mean no
        // match, because a match is at least 0xD800.
        if (end - q >= 3 && q[0] == 0xED && q[1] >= 0xA0 && q[1] <= 0xBF && (q[2] & 0xC0) == 0x80)
            return 0xD000u | ((q[1] & 0x3Fu) << 6) | (q[2] & 0x3Fu);
        return 0;
    };
    while (p < end) {
        if (uint32_t hi = surrogateAt(p)) {
            uint32_t lo = hi <= 0xDBFF ? surrogateAt(p + 3) : 0;
            if (lo >= 0xDC00) {
                appendUtf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
                p += 6;
            } else {
                appendUtf8(out, hi);
                p += 3;
            }
            continue;
        }
        uint32_t cp;
        int bad;
        int len = decodeUtf8(p, end, cp, bad);
        if (len) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
            p += len;
        } else {
            out.append("\xEF\xBF\xBD");
            p += bad;
        }
    }
    return out;
}

size_t byteOffsetOfUtf16(std::string_view s, size_t units)
{
    const char* p = s.data();
    const char* end = p + s.size();
    size_t n = 0;
    while (p < end && n < units) {
        // The count is tested between characters only. With a one-byte and then a four-byte
        // character, units = 2 takes n from 1 to 3 and returns offset 5.
        unsigned char c = static_cast<unsigned char>(*p);
        p += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n += c >= 0xF0 ? 2 : 1;
    }
    return p > end ? s.size() : static_cast<size_t>(p - s.data());
}

std::string prefixUtf16(std::string_view wtf8, size_t units)
{
    if (utf16Length(wtf8) <= units)
        return std::string(wtf8);
    // Half a pair has no byte offset in WTF-8, so the cut is made in UTF-16: one unit of F0 9F 98
    // 80 comes back as ED A0 BD.
    return fromUtf16(toUtf16(wtf8).substr(0, units));
}

} // namespace voxtrel::core
