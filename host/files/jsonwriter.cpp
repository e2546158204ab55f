#include "host/files/jsonwriter.h"

#include <charconv>
#include <cmath>

namespace voxtrel::host::files {

size_t formatUInt(uint64_t value, char* out)
{
    return static_cast<size_t>(std::to_chars(out, out + 24, value).ptr - out);
}

size_t formatInt(int64_t value, char* out)
{
    return static_cast<size_t>(std::to_chars(out, out + 24, value).ptr - out);
}

size_t formatDouble(double value, char* out)
{
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return 4;
    }
    char* o = out;
    if (std::signbit(value)) {
        *o++ = '-';
        value = -value;
    }
    if (value == 0) {
        std::memcpy(o, "0.0", 3);
        return static_cast<size_t>(o - out) + 3;
    }
    // The shortest round-trip digits come from to_chars in scientific form ("d.ddde+XX");
    // the layout around them is ours.
    char sci[kMaxDoubleText];
    char* sciEnd = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    char digits[20];
    int length = 0;
    const char* p = sci;
    for (; p < sciEnd && *p != 'e'; ++p) {
        if (*p != '.')
            digits[length++] = *p;
    }
    int exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+'), sciEnd, exp10);
    // The value is 0.DIGITS * 10^kk.
    const int kk = exp10 + 1;
    if (kk >= length && kk <= 16) {
        // 1234e7 -> 12340000000.0
        std::memcpy(o, digits, static_cast<size_t>(length));
        o += length;
        for (int i = length; i < kk; ++i)
            *o++ = '0';
        *o++ = '.';
        *o++ = '0';
    } else if (kk > 0 && kk <= 16) {
        // 1234e-2 -> 12.34
        std::memcpy(o, digits, static_cast<size_t>(kk));
        o += kk;
        *o++ = '.';
        std::memcpy(o, digits + kk, static_cast<size_t>(length - kk));
        o += length - kk;
    } else if (kk > -5 && kk <= 0) {
        // 1234e-6 -> 0.001234
        *o++ = '0';
        *o++ = '.';
        for (int i = kk; i < 0; ++i)
            *o++ = '0';
        std::memcpy(o, digits, static_cast<size_t>(length));
        o += length;
    } else {
        // 1e30, 1.234e-30
        *o++ = digits[0];
        if (length > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<size_t>(length - 1));
            o += length - 1;
        }
        *o++ = 'e';
        o = std::to_chars(o, out + kMaxDoubleText, kk - 1).ptr;
    }
    return static_cast<size_t>(o - out);
}

size_t escapeByte(unsigned char c, char* out)
{
    out[0] = '\\';
    switch (c) {
    case '"':
        out[1] = '"';
        return 2;
    case '\\':
        out[1] = '\\';
        return 2;
    case '\b':
        out[1] = 'b';
        return 2;
    case '\f':
        out[1] = 'f';
        return 2;
    case '\n':
        out[1] = 'n';
        return 2;
    case '\r':
        out[1] = 'r';
        return 2;
    case '\t':
        out[1] = 't';
        return 2;
    default: {
        static const char hex[] = "0123456789abcdef";
        out[1] = 'u';
        out[2] = '0';
        out[3] = '0';
        out[4] = hex[c >> 4];
        out[5] = hex[c & 0xF];
        return 6;
    }
    }
}

} // namespace voxtrel::host::files
