/*
 * Answers order, integrality and divisibility for JSON numbers on a form of sign, digits and power
 * of ten, not on doubles alone. A literal goes through parse, which strips zeros at both ends so
 * that equal values get equal forms, and compare, isInteger and isMultipleOf lean on that. Doubles
 * serve as shortcuts where they settle the answer. Long digit strings are reduced modulo the
 * divisor, so x itself never has to fit an integer type.
 */
#include "interface/core/schema/decimal.h"

#include "interface/core/numbers.h"

#include <cmath>

namespace voxtrel::core::schemanum {

namespace {
    using u128 = unsigned __int128;

    // Horner over the digits modulo m (m < 2^120, so r * 10 + 9 stays inside 128 bits).
    u128 digitsMod(std::string_view digits, u128 m)
    {
        u128 r = 0;
        for (char c : digits)
            r = (r * 10 + static_cast<unsigned>(c - '0')) % m;
        return r;
    }

    // 10^e mod m for m < 2^64.
    u128 powTenMod(uint64_t e, u128 m)
    {
        // Square and multiply; 1 % m gives 0 for m = 1. For e = 5, m = 7 the result goes 1, 3, 5,
        // and 100000 % 7 is 5.
        u128 result = 1 % m, base = 10 % m;
        while (e) {
            if (e & 1)
                result = result * base % m;
            base = base * base % m;
            e >>= 1;
        }
        return result;
    }

    bool fitsDigits(std::string_view digits, u128 limit, u128& value)
    {
        value = 0;
        for (char c : digits) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value >= limit)
                return false;
        }
        return true;
    }
} // namespace

Decimal parse(std::string_view s)
{
    Decimal d;
    size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        d.negative = true;
        ++i;
    }
    int64_t fractionDigits = 0;
    bool inFraction = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.') {
            inFraction = true;
        } else if (c >= '0' && c <= '9') {
            // Leading zeros are dropped but still counted as fraction digits: 0.05 becomes digits
            // 5 with exponent -2.
            if (!(d.digits.empty() && c == '0'))
                d.digits += c;
            if (inFraction)
                ++fractionDigits;
        } else
            break;
    }
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negativeExponent = s[i++] == '-';
        // The value stops growing once it reaches 2^40, so a very long exponent cannot overflow
        // int64; its remaining digits are still consumed.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (exponent < (int64_t(1) << 40))
                exponent = exponent * 10 + (s[i] - '0');
        if (negativeExponent)
            exponent = -exponent;
    }
    d.exponent = exponent - fractionDigits;
    // Each trailing zero moves into the exponent: -12.50e1 arrives with digits 1250 and exponent
    // -1 and leaves as 125 with exponent 0.
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    // -0, 0.00 and 0e5 all end as one zero, which compare recognises by its empty digits.
    if (d.digits.empty()) {
        d.negative = false;
        d.exponent = 0;
    }
    return d;
}

Decimal of(const Value& number)
{
    const std::string_view text = number.exactText();
    if (!text.empty())
        return parse(text);
    return parse(formatNumber(number.toNumber()));
}

int compare(const Decimal& a, const Decimal& b)
{
    const bool aZero = a.digits.empty(), bZero = b.digits.empty();
    if (aZero || bZero) {
        if (aZero && bZero)
            return 0;
        if (aZero)
            return b.negative ? 1 : -1;
        return a.negative ? -1 : 1;
    }
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int sign = a.negative ? -1 : 1;
    // Magnitude: position of the leading digit first, then the digits.
    const int64_t aTop = a.exponent + static_cast<int64_t>(a.digits.size());
    const int64_t bTop = b.exponent + static_cast<int64_t>(b.digits.size());
    if (aTop != bTop)
        return aTop < bTop ? -sign : sign;
    // With the leading digits aligned, string order is numeric order: 125 sorts before 13 for 12.5
    // and 13. A prefix sorts first, which holds only because trailing zeros are gone.
    const int c = a.digits.compare(b.digits);
    return c == 0 ? 0 : (c < 0 ? -sign : sign);
}

int compareToBound(const Value& x, double bound, const Decimal& boundDecimal)
{
    const double v = x.toNumber();
    if (v < bound)
        return -1;
    if (v > bound)
        return 1;
    // Equal as binary64: only the literals can tell them apart.
    return compare(of(x), boundDecimal);
}

bool isInteger(const Value& x)
{
    if (x.exactText().empty()) {
        const double v = x.toNumber();
        return std::isfinite(v) && v == std::floor(v);
    }
    return parse(x.exactText()).exponent >= 0;
}

bool isMultipleOf(const Value& x, double divisor, const Decimal& m)
{
    const double v = x.toNumber();
    // Whole numbers within binary64's exact range: plain arithmetic.
    if (x.exactText().empty() && divisor == std::floor(divisor) && divisor < 9007199254740992.0) {
        if (v != std::floor(v))
            return false;
        if (std::fabs(v) < 9007199254740992.0)
            return std::fmod(v, divisor) == 0;
    }
    const Decimal a = of(x);
    if (a.digits.empty())
        return true;
    // x = A * 10^p, m = B * 10^q; x / m is an integer when B * 10^(q-p) divides A (p < q),
    // or when B divides A * 10^(p-q) (p >= q).
    const u128 limit = u128(1) << 120;
    if (a.exponent < m.exponent) {
        // For 12.5 by 5, A = 125 and shift = 1, so mod becomes 50 and 125 % 50 = 25 says no.
        const int64_t shift = m.exponent - a.exponent;
        if (shift >= static_cast<int64_t>(a.digits.size()))
            return false; // the divisor has more digits than x
        u128 mod = 0;
        if (!fitsDigits(m.digits, limit, mod))
            return false;
        for (int64_t i = 0; i < shift; ++i) {
            mod *= 10;
            if (mod >= limit)
                return std::fmod(v, divisor) == 0;
        }
        return digitsMod(a.digits, mod) == 0;
    }
    // B below 2^64 keeps the products here and in powTenMod inside 128 bits. For 300 by 0.4, B =
    // 4, r = 3 and 10^3 % 4 = 0, so the answer is yes.
    u128 b = 0;
    if (!fitsDigits(m.digits, u128(1) << 64, b))
        return std::fmod(v, divisor) == 0;
    const u128 r = digitsMod(a.digits, b);
    return r * powTenMod(static_cast<uint64_t>(a.exponent - m.exponent), b) % b == 0;
}

} // namespace voxtrel::core::schemanum
