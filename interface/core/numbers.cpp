#include "interface/core/numbers.h"
#include "interface/core/value.h"

#include "common/numbertext.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <utility>
#include <vector>

namespace voxtrel::core {

namespace {
    // Plain notation for 1e-6 <= |d| < 1e21, exponents with a sign ("1e+21"), integral values
    // without a fraction, -0 as "0".
    constexpr NumberLayout kDocumentNumbers { -6, 20, false, true };

    constexpr double kPow10[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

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
        return !x.truncated && !y.truncated && x.negative == y.negative && x.count == y.count
            && x.exponent == y.exponent && std::memcmp(x.digits, y.digits, static_cast<size_t>(x.count)) == 0;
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

    // An exact mantissa of at most 15 digits and an exact power of ten: one correctly
    // rounded operation, and a numeral of at most 15 significant digits in the normal range
    // always comes back unchanged. False when the numeral needs the slow road.
    bool exactProduct(bool negative, uint64_t mantissa, int digits, int64_t exp10, double& v)
    {
        if (digits > 15 || exp10 < -22 || exp10 > 22)
            return false;
        v = static_cast<double>(mantissa);
        if (exp10 > 0)
            v *= kPow10[exp10];
        else if (exp10 < 0)
            v /= kPow10[-exp10];
        v = negative ? -v : v;
        return true;
    }
} // namespace

bool sameDecimalNumber(std::string_view a, std::string_view b) { return same(normalise(a), normalise(b)); }

std::string decimalKey(std::string_view numeral)
{
    const Decimal d = normalise(numeral);
    // "-0.123e4" with the digits' trailing zeros gone; a numeral too long to reduce keeps its
    // own text, so that it equals only itself.
    if (d.truncated)
        return "~" + std::string(numeral);
    std::string key = d.negative ? "-0." : "0.";
    key.append(d.digits, static_cast<size_t>(d.count));
    key += "e" + std::to_string(d.exponent);
    return key;
}

int compareDecimalNumbers(std::string_view a, std::string_view b)
{
    // Both reduced to a sign, significant digits and the exponent of 0.digits, without the
    // bound of `normalise`: a numeral of any length orders exactly.
    struct Full {
        bool negative = false;
        std::string digits;
        long long exponent = 0;
    };
    auto full = [](std::string_view s) {
        Full f;
        size_t i = 0;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            f.negative = s[i++] == '-';
        long long pointPos = 0;
        bool seenPoint = false;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '.') {
                seenPoint = true;
                continue;
            }
            if (c < '0' || c > '9')
                break;
            if (f.digits.empty() && c == '0') {
                if (seenPoint)
                    --pointPos;
                continue;
            }
            if (!seenPoint)
                ++pointPos;
            f.digits += c;
        }
        while (!f.digits.empty() && f.digits.back() == '0')
            f.digits.pop_back();
        long long exp = 0;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            bool neg = false;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                neg = s[i++] == '-';
            for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
                if (exp < 1000000000000LL)
                    exp = exp * 10 + (s[i] - '0');
            if (neg)
                exp = -exp;
        }
        f.exponent = pointPos + exp;
        if (f.digits.empty()) {
            f.negative = false;
            f.exponent = 0;
        }
        return f;
    };
    const Full x = full(a);
    const Full y = full(b);
    const int signX = x.digits.empty() ? 0 : x.negative ? -1 : 1;
    const int signY = y.digits.empty() ? 0 : y.negative ? -1 : 1;
    if (signX != signY || signX == 0)
        return signX < signY ? -1 : signX > signY ? 1 : 0;
    // Same sign, both non-zero: the larger exponent is the larger magnitude, else the digits.
    int magnitude = x.exponent != y.exponent ? (x.exponent < y.exponent ? -1 : 1) : x.digits.compare(y.digits);
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return signX * magnitude;
}

int compareNumberValues(const Value& a, const Value& b)
{
    if (a.exactText().empty() && b.exactText().empty()) {
        // Shortest forms order as their binary64 values do.
        const double x = a.toNumber();
        const double y = b.toNumber();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return compareDecimalNumbers(numeralOf(a), numeralOf(b));
}

bool equalByDecimalValue(const Value& a, const Value& b)
{
    thread_local std::vector<std::pair<const Value*, const Value*>> pending;
    pending.clear();
    pending.emplace_back(&a, &b);
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // One node, or one inline string, boolean or null (numbers compare by value).
        if (x->bits() == y->bits() && !x->isNumber())
            continue;
        if (x->kind() != y->kind())
            return false;
        switch (x->kind()) {
        case Kind::Null:
            break;
        case Kind::Bool:
            if (x->toBool() != y->toBool())
                return false;
            break;
        case Kind::Number:
            if (x->exactText().empty() && y->exactText().empty()
                    ? x->toNumber() != y->toNumber()
                    : compareDecimalNumbers(numeralOf(*x), numeralOf(*y)) != 0)
                return false;
            break;
        case Kind::String:
            if (x->str() != y->str())
                return false;
            break;
        case Kind::Array:
            if (x->size() != y->size())
                return false;
            for (uint32_t i = 0; i < x->size(); ++i)
                pending.emplace_back(&x->at(i), &y->at(i));
            break;
        case Kind::Object: {
            if (x->size() != y->size())
                return false;
            // Records of one list usually keep their member order: try the same place first.
            const auto ym = y->members();
            uint32_t i = 0;
            for (const Member& m : x->members()) {
                const Value* other
                    = i < ym.size() && ym[i].key.str() == m.key.str() ? &ym[i].value : y->find(m.key.str());
                ++i;
                if (!other)
                    return false;
                pending.emplace_back(&m.value, other);
            }
            break;
        }
        }
    }
    return true;
}

std::string numeralOf(const Value& number)
{
    const std::string_view exact = number.exactText();
    return exact.empty() ? formatNumber(number.toNumber()) : std::string(exact);
}

double numberFromParts(bool negative, uint64_t mantissa, int digits, int64_t exponent, bool droppedNonZero,
    std::string_view literal, bool& keepText)
{
    keepText = false;
    double v;
    if (exactProduct(negative, mantissa, digits, exponent, v))
        return v;
    v = slowRead(literal);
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
    const ShortestDigits digitsOfV = shortestDigits(v);
    uint64_t shortest = 0;
    for (int i = 0; i < digitsOfV.count; ++i)
        shortest = shortest * 10 + unsigned(digitsOfV.digits[i] - '0');
    int64_t shortestExp = int64_t(digitsOfV.exponent) - (digitsOfV.count - 1);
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
    double v;
    if (exactProduct(negative, mantissa, significant, exp10, v))
        return v;
    v = slowRead(s);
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

char* writeNumber(char* out, double d) { return writeShortest(out, d, kDocumentNumbers); }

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

std::optional<double> readDecimal(std::string_view text, size_t* consumed)
{
    // The numeral's extent first, by its grammar: from_chars alone would also read "inf",
    // "nan" and hexadecimal forms, and takes no leading plus.
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t start = i;
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    size_t count = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        count += digits();
    }
    if (count == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            i = j;
            digits();
        }
    }
    if (!consumed && i != text.size())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + i || !std::isfinite(value))
        return std::nullopt;
    if (consumed)
        *consumed = i;
    return negative ? -value : value;
}

std::optional<double> readBaseDigits(std::string_view digits, int base)
{
    const int bits = base == 16 ? 4 : base == 8 ? 3 : base == 2 ? 1 : 0;
    if (bits == 0 || digits.empty())
        return std::nullopt;
    // Bases 2 and 8 are rewritten in hexadecimal digits, which from_chars rounds correctly
    // at any length (adding up digit by digit rounds at every step beyond 2^53).
    std::string hex;
    if (base == 16) {
        for (char c : digits)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
        hex.assign(digits);
    } else {
        std::string binary;
        for (char c : digits) {
            const int d = c - '0';
            if (d < 0 || d >= base)
                return std::nullopt;
            for (int b = bits - 1; b >= 0; --b)
                binary += static_cast<char>('0' + ((d >> b) & 1));
        }
        binary.insert(0, (4 - binary.size() % 4) % 4, '0');
        for (size_t k = 0; k < binary.size(); k += 4) {
            const int nibble
                = (binary[k] - '0') * 8 + (binary[k + 1] - '0') * 4 + (binary[k + 2] - '0') * 2 + (binary[k + 3] - '0');
            hex += "0123456789abcdef"[nibble];
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, std::chars_format::hex);
    if (ec != std::errc() || end != hex.data() + hex.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace voxtrel::core
