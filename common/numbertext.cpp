/*
 * Turns a double into its shortest round-trip decimal text, trying cheap routes before the general
 * one. Non-finite values and zeros leave first, integral values below 2^53 go through integer
 * formatting, and values with up to seven decimals through a scaling test. Whatever remains gets
 * its digits from shortestDigits and is laid out by the exponent limits of the NumberLayout. The
 * text is not terminated, so callers need the returned end pointer.
 */
#include "common/numbertext.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace voxtrel {

namespace {
    // Indexed by the negated minPlainExponent, so a minimum outside -7..0 would read past the
    // table.
    constexpr double kTenToMinus[] = { 1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7 };

    char* endIntegral(char* out, const NumberLayout& layout)
    {
        if (layout.pointZero) {
            *out++ = '.';
            *out++ = '0';
        }
        return out;
    }
} // namespace

char* writeShortest(char* out, double d, const NumberLayout& layout)
{
    if (!std::isfinite(d)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if (d == 0) {
        if (!layout.pointZero) {
            *out = '0';
            return out + 1;
        }
        // Negative zero compares equal to 0, so only the sign bit tells it apart.
        if (std::signbit(d))
            *out++ = '-';
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    const double a = std::fabs(d);
    if (d == std::trunc(d) && a < 9007199254740992.0)
        return endIntegral(std::to_chars(out, out + 24, static_cast<int64_t>(d)).ptr, layout);
    // Few decimals (prices, coordinates, rounded scores): the smallest k for which d is the
    // nearest binary64 of some m / 10^k gives the shortest form directly. Below 2^52 the
    // k-digit decimals are further apart than binary64 values, so that m is the only one.
    if (a >= kTenToMinus[-layout.minPlainExponent] && a < 1e15) {
        uint64_t scale = 10;
        for (int k = 1; k <= 7; ++k, scale *= 10) {
            double x = a * static_cast<double>(scale);
            if (x >= 4503599627370496.0)
                break;
            // For 0.25, k = 1 gives 2.5, rounded to 2, and 2 / 10 is not 0.25; k = 2 gives 25, and
            // 25 / 100 matches.
            double m = std::nearbyint(x);
            if (m / static_cast<double>(scale) != a)
                continue;
            uint64_t mi = static_cast<uint64_t>(m);
            if (d < 0)
                *out++ = '-';
            out = std::to_chars(out, out + 24, mi / scale).ptr;
            *out++ = '.';
            uint64_t frac = mi % scale;
            // Filling from the right keeps leading zeros: 1.05 has frac 5 and k 2, which gives
            // "05".
            for (int i = k - 1; i >= 0; --i) {
                out[i] = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            return out + k;
        }
    }
    const ShortestDigits s = shortestDigits(d);
    if (s.negative)
        *out++ = '-';
    const int k = s.count;
    const int e = s.exponent;
    const int n = e + 1; // digits before the decimal point
    if (e < layout.minPlainExponent || e > layout.maxPlainExponent) {
        *out++ = s.digits[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, s.digits + 1, static_cast<size_t>(k - 1));
            out += k - 1;
        }
        *out++ = 'e';
        if (e < 0)
            *out++ = '-';
        else if (layout.plusExponent)
            *out++ = '+';
        return std::to_chars(out, out + 8, e >= 0 ? e : -e).ptr;
    }
    // All digits lie before the point, so zeros fill up to it: 1.2e17 has k 2 and n 18, hence 16
    // zeros.
    if (k <= n) {
        std::memcpy(out, s.digits, static_cast<size_t>(k));
        out += k;
        std::memset(out, '0', static_cast<size_t>(n - k));
        return endIntegral(out + (n - k), layout);
    }
    if (n > 0) {
        std::memcpy(out, s.digits, static_cast<size_t>(n));
        out += n;
        *out++ = '.';
        std::memcpy(out, s.digits + n, static_cast<size_t>(k - n));
        return out + (k - n);
    }
    *out++ = '0';
    *out++ = '.';
    // Here n is zero or negative: an exponent of -5 gives n = -4, so four zeros follow the point.
    std::memset(out, '0', static_cast<size_t>(-n));
    out += -n;
    std::memcpy(out, s.digits, static_cast<size_t>(k));
    return out + k;
}

} // namespace voxtrel
