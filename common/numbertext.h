#pragma once

// Numbers as text: the shortest decimal digits that read back as the same binary64 value,
// laid out in plain or exponent notation. The document core and the host write numbers
// with the same digits but in different layouts (NumberLayout); each side passes its own.
// Pure functions, thread-safe, no allocation.

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace voxtrel {

// The shortest round-trip digits of a finite, non-zero value (the closest such digits when
// several are as short): value = ±D.DDD × 10^exponent.
struct ShortestDigits {
    bool negative = false;
    int count = 0; // 1..17
    int exponent = 0;
    char digits[24];
};
inline ShortestDigits shortestDigits(double value)
{
    ShortestDigits s;
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // buf holds [-]d[.ddd]e(+|-)xx
    const char* p = buf;
    if (*p == '-') {
        s.negative = true;
        ++p;
    }
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            s.digits[s.count++] = *p;
    }
    ++p;
    // to_chars does not terminate its output: read the exponent up to res.ptr only.
    std::from_chars(*p == '+' ? p + 1 : p, res.ptr, s.exponent);
    return s;
}

struct NumberLayout {
    // Decimal exponents of the first digit written in plain notation; the others are written
    // as d.ddd e±x. The minimum lies in -7..-5 and the maximum in 15..20: the fast paths
    // rely on plain notation from 1e-5 to below 1e16, and the text stays within
    // kMaxNumberText.
    int minPlainExponent;
    int maxPlainExponent;
    // Integral values end in ".0" and negative zero keeps its sign ("-0.0"); otherwise an
    // integral value has no fraction and both zeros are "0".
    bool pointZero;
    // A '+' before positive exponents ("1e+21" rather than "1e21").
    bool plusExponent;
};

constexpr size_t kMaxNumberText = 32;

// Writes `value` per `layout` into `out` (at least kMaxNumberText bytes); infinities and NaN
// as null. Returns the end of what was written.
char* writeShortest(char* out, double value, const NumberLayout& layout);

} // namespace voxtrel
