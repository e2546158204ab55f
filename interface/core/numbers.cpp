#include "interface/core/numbers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace voxtrel::core {

namespace {
    constexpr double kPow10[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
        1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

    // A decimal numeral reduced to its significant digits: value = 0.digits * 10^exponent.
    // Numerals with more than kMaxDigits significant digits keep only a prefix and are
    // marked `truncated` (binary64's shortest forms never have that many).
    constexpr int kMaxDigits = 40;
    struct Decimal {
        bool negative = false;
        bool truncated = false;
        int count = 0;
        char digits[kMaxDigits];
        long long exponent = 0;
    };

    Decimal normalise(std::string_view s)
    {
        Decimal d;
        size_t i = 0;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
            d.negative = s[i] == '-';
            ++i;
        }
        long long pointPos = 0;
        bool seenPoint = false;
        bool leading = true;
        int pendingZeros = 0; // zeros after the last non-zero digit, not yet known to be inner
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '.') {
                seenPoint = true;
                continue;
            }
            if (c < '0' || c > '9')
                break;
            if (leading && c == '0') {
                if (seenPoint)
                    --pointPos;
                continue;
            }
            leading = false;
            if (!seenPoint)
                ++pointPos;
            if (c == '0') {
                ++pendingZeros;
                continue;
            }
            for (; pendingZeros > 0; --pendingZeros) {
                if (d.count < kMaxDigits)
                    d.digits[d.count++] = '0';
                else
                    d.truncated = true;
            }
            if (d.count < kMaxDigits)
                d.digits[d.count++] = c;
            else
                d.truncated = true;
        }
        long long exp = 0;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            bool neg = false;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                neg = s[i++] == '-';
            for (; i < s.size(); ++i)
                if (exp < 1000000000000LL)
                    exp = exp * 10 + (s[i] - '0');
            if (neg)
                exp = -exp;
        }
        d.exponent = pointPos + exp;
        if (d.count == 0) {
            d.exponent = 0;
            d.negative = false;
        }
        return d;
    }

    bool same(const Decimal& x, const Decimal& y)
    {
        return !x.truncated && !y.truncated && x.negative == y.negative && x.count == y.count && x.exponent == y.exponent
            && std::memcmp(x.digits, y.digits, static_cast<size_t>(x.count)) == 0;
    }

    double slowRead(std::string_view literal)
    {
        double v = 0;
        auto res = std::from_chars(literal.data(), literal.data() + literal.size(), v);
        if (res.ec == std::errc())
            return v;
        // Out of range: the nearest binary64 is an infinity or a (signed) zero. strtod_l with
        // the C locale, because the application may run with a comma decimal separator.
        static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        std::string copy(literal);
        return strtod_l(copy.c_str(), nullptr, c);
    }
} // namespace

bool sameDecimalNumber(std::string_view a, std::string_view b)
{
    return same(normalise(a), normalise(b));
}

double numberFromParts(bool negative, uint64_t mantissa, int digits, int64_t exponent, bool droppedNonZero,
    std::string_view literal, bool& keepText)
{
    keepText = false;
    if (digits <= 15 && exponent >= -22 && exponent <= 22) {
        double v = static_cast<double>(mantissa);
        if (exponent > 0)
            v *= kPow10[exponent];
        else if (exponent < 0)
            v /= kPow10[-exponent];
        return negative ? -v : v;
    }
    double v = slowRead(literal);
    if (!std::isfinite(v) || droppedNonZero) {
        // Infinite, or more significant digits than any shortest form has.
        keepText = true;
        return v;
    }
    while (mantissa && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
        --digits;
    }
    if (digits > 17) {
        keepText = true;
        return v;
    }
    // Compare with the shortest form, both as integer digits times a power of ten.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-')
        ++p;
    uint64_t shortest = 0;
    int count = 0;
    for (; *p != 'e'; ++p) {
        if (*p == '.')
            continue;
        shortest = shortest * 10 + unsigned(*p - '0');
        ++count;
    }
    ++p;
    int e = 0;
    std::from_chars(*p == '+' ? p + 1 : p, res.ptr, e);
    int64_t shortestExp = int64_t(e) - (count - 1);
    while (shortest && shortest % 10 == 0) {
        shortest /= 10;
        ++shortestExp;
    }
    if (mantissa == 0 && shortest == 0)
        return v;
    keepText = mantissa != shortest || exponent != shortestExp;
    return v;
}

double readNumberLiteral(std::string_view s, bool& keepText)
{
    keepText = false;
    const char* p = s.data();
    const char* end = p + s.size();
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    uint64_t mantissa = 0;
    int significant = 0;
    int exp10 = 0;
    bool any = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (mantissa || *p != '0')
            ++significant;
        if (significant <= 19)
            mantissa = mantissa * 10 + unsigned(*p - '0');
        else
            ++exp10;
        any = true;
    }
    if (p < end && *p == '.') {
        ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (mantissa || *p != '0')
                ++significant;
            if (significant <= 19) {
                mantissa = mantissa * 10 + unsigned(*p - '0');
                --exp10;
            }
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool en = false;
        if (p < end && (*p == '+' || *p == '-'))
            en = *p++ == '-';
        int e = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (e < 100000)
                e = e * 10 + (*p - '0');
        exp10 += en ? -e : e;
    }
    (void)any;
    if (significant <= 15 && exp10 >= -22 && exp10 <= 22) {
        // Exact mantissa and power of ten: one correctly rounded operation, and a numeral of
        // at most 15 significant digits in the normal range always comes back unchanged.
        double v = static_cast<double>(mantissa);
        if (exp10 > 0)
            v *= kPow10[exp10];
        else if (exp10 < 0)
            v /= kPow10[-exp10];
        return negative ? -v : v;
    }
    double v = slowRead(s);
    if (!std::isfinite(v)) {
        keepText = true;
        return v;
    }
    Decimal literal = normalise(s);
    if (literal.count > 17) {
        // Shortest forms of binary64 values have at most 17 significant digits.
        keepText = true;
        return v;
    }
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    keepText = !same(literal, normalise(std::string_view(buf, static_cast<size_t>(res.ptr - buf))));
    return v;
}

char* writeNumber(char* out, double d)
{
    if (!std::isfinite(d)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if (d == 0) {
        *out = '0';
        return out + 1;
    }
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        return std::to_chars(out, out + 32, static_cast<int64_t>(d)).ptr;
    // Few decimals (prices, coordinates, rounded scores): the smallest k for which d is the
    // nearest binary64 of some m / 10^k gives the shortest form directly. Below 2^52 the
    // k-digit decimals are further apart than binary64 values, so that m is the only one.
    double a = std::fabs(d);
    if (a >= 1e-6 && a < 1e15) {
        uint64_t scale = 10;
        for (int k = 1; k <= 7; ++k, scale *= 10) {
            double x = a * static_cast<double>(scale);
            if (x >= 4503599627370496.0)
                break;
            double m = std::nearbyint(x);
            if (m / static_cast<double>(scale) != a)
                continue;
            uint64_t mi = static_cast<uint64_t>(m);
            if (d < 0)
                *out++ = '-';
            out = std::to_chars(out, out + 24, mi / scale).ptr;
            *out++ = '.';
            uint64_t frac = mi % scale;
            for (int i = k - 1; i >= 0; --i) {
                out[i] = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            return out + k;
        }
    }
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // buf holds [-]d[.ddd]e(+|-)xx
    const char* p = buf;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int k = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[k++] = *p;
    ++p;
    // to_chars does not terminate its output: read the exponent up to res.ptr only.
    int e = 0;
    std::from_chars(*p == '+' ? p + 1 : p, res.ptr, e);
    int n = e + 1;
    if (k <= n && n <= 21) {
        std::memcpy(out, digits, static_cast<size_t>(k));
        out += k;
        std::memset(out, '0', static_cast<size_t>(n - k));
        out += n - k;
    } else if (0 < n && n <= 21) {
        std::memcpy(out, digits, static_cast<size_t>(n));
        out += n;
        *out++ = '.';
        std::memcpy(out, digits + n, static_cast<size_t>(k - n));
        out += k - n;
    } else if (-6 < n && n <= 0) {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', static_cast<size_t>(-n));
        out += -n;
        std::memcpy(out, digits, static_cast<size_t>(k));
        out += k;
    } else {
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<size_t>(k - 1));
            out += k - 1;
        }
        *out++ = 'e';
        *out++ = e >= 0 ? '+' : '-';
        out = std::to_chars(out, out + 8, e >= 0 ? e : -e).ptr;
    }
    return out;
}

void appendNumber(std::string& out, double d)
{
    char buf[40];
    out.append(buf, writeNumber(buf, d));
}

std::string formatNumber(double d)
{
    std::string s;
    appendNumber(s, d);
    return s;
}

} // namespace voxtrel::core
