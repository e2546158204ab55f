#include "interface/core/utf.h"

#include <cstring>

namespace voxtrel::core {

namespace {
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

void appendCodePoint(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        char b[2] = { static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)) };
        out.append(b, 2);
    } else if (cp < 0x10000) {
        char b[3] = { static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F)) };
        out.append(b, 3);
    } else {
        char b[4] = { static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F)) };
        out.append(b, 4);
    }
}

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
    if (len > end - p)
        len = static_cast<int>(end - p);
    for (int i = 1; i < len; ++i)
        cp |= (u[i] & 0x3Fu) << (6 * (len - 1 - i));
    p += len;
    return cp;
}

int decodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t& cp, int& bad)
{
    unsigned char c = p[0];
    bad = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i <= need; ++i) {
        if (p + i >= end) {
            bad = i;
            return 0;
        }
        unsigned char b = p[i];
        if (b < lo || b > hi) {
            bad = i;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return need + 1;
}

size_t blankAt(const char* p, const char* end)
{
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80)
        return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    if (end - p >= 2 && c == 0xC2 && static_cast<unsigned char>(p[1]) == 0xA0)
        return 2;
    if (end - p < 3)
        return 0;
    unsigned char b1 = static_cast<unsigned char>(p[1]);
    unsigned char b2 = static_cast<unsigned char>(p[2]);
    uint32_t cp = ((c & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if ((c & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
        return 0;
    bool blank = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F
        || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
    return blank ? 3 : 0;
}

size_t blankBefore(const char* begin, const char* p)
{
    if (p == begin)
        return 0;
    if (blankAt(p - 1, p) == 1)
        return 1;
    if (p - begin >= 2 && blankAt(p - 2, p) == 2)
        return 2;
    if (p - begin >= 3 && blankAt(p - 3, p) == 3)
        return 3;
    return 0;
}

std::string_view trimBlanks(std::string_view text)
{
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e) {
        size_t n = blankAt(b, e);
        if (!n)
            break;
        b += n;
    }
    while (e > b) {
        size_t n = blankBefore(b, e);
        if (!n)
            break;
        e -= n;
    }
    return std::string_view(b, static_cast<size_t>(e - b));
}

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
    uint32_t pendA = 0, pendB = 0;
    for (;;) {
        uint32_t ua, ub;
        bool hasA = pendA || pa < ea;
        bool hasB = pendB || pb < eb;
        if (!hasA || !hasB)
            return hasA == hasB ? 0 : (hasA ? 1 : -1);
        if (pendA) {
            ua = pendA;
            pendA = 0;
        } else {
            uint32_t cp = nextCodePoint(pa, ea);
            if (cp >= 0x10000) {
                ua = 0xD800 + ((cp - 0x10000) >> 10);
                pendA = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            } else {
                ua = cp;
            }
        }
        if (pendB) {
            ub = pendB;
            pendB = 0;
        } else {
            uint32_t cp = nextCodePoint(pb, eb);
            if (cp >= 0x10000) {
                ub = 0xD800 + ((cp - 0x10000) >> 10);
                pendB = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            } else {
                ub = cp;
            }
        }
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
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else {
            appendCodePoint(out, u);
        }
    }
    return out;
}

std::u16string toUtf16(std::string_view s)
{
    std::u16string out;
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
        if (end - q >= 3 && q[0] == 0xED && q[1] >= 0xA0 && q[1] <= 0xBF && (q[2] & 0xC0) == 0x80)
            return 0xD000u | ((q[1] & 0x3Fu) << 6) | (q[2] & 0x3Fu);
        return 0;
    };
    while (p < end) {
        if (uint32_t hi = surrogateAt(p)) {
            uint32_t lo = hi <= 0xDBFF ? surrogateAt(p + 3) : 0;
            if (lo >= 0xDC00) {
                appendCodePoint(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
                p += 6;
            } else {
                appendCodePoint(out, hi);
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
        unsigned char c = static_cast<unsigned char>(*p);
        p += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n += c >= 0xF0 ? 2 : 1;
    }
    return p > end ? s.size() : static_cast<size_t>(p - s.data());
}

} // namespace voxtrel::core
