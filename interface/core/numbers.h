#pragma once

// Number reading and writing. Numbers are binary64; a literal whose shortest round-trip
// form would denote a different number (large integer ids, over-long decimals, values
// beyond binary64's range) keeps its text so that saving never silently changes it.
// Pure functions, thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voxtrel::core {

/// Appends the shortest decimal form that reads back to `d`: plain notation when
/// 1e-6 <= |d| < 1e21, otherwise `1e+21` / `1.5e-7` exponent form; -0 as `0`; infinity and
/// NaN as `null`.
void appendNumber(std::string& out, double d);
/// The same into a buffer of at least 32 bytes; returns the end of what was written.
char* writeNumber(char* out, double d);
std::string formatNumber(double d);

/// Reads a JSON number literal (which must match the JSON number grammar) as the nearest
/// binary64 value. Sets `keepText` when the shortest form of that value denotes a
/// different number than the literal.
double readNumberLiteral(std::string_view literal, bool& keepText);

/// The parser's form of readNumberLiteral: the literal already split into its first 19
/// significant digits (`mantissa`, `digits` counted with trailing zeros, leading zeros not),
/// `exponent` (value = mantissa * 10^exponent when nothing was dropped) and whether a
/// dropped digit was not zero.
double numberFromParts(bool negative, uint64_t mantissa, int digits, int64_t exponent, bool droppedNonZero,
    std::string_view literal, bool& keepText);

/// The number a decimal numeral denotes, as the nearest binary64, whatever the C library's
/// locale: an optional sign, digits with an optional point ("1.5", "+.5", "7."), an
/// optional exponent ("2e3"). Without `consumed` the whole text must be the numeral; with
/// it, the numeral at the start of `text` is read and its length stored (trailing text
/// allowed). Nothing for text that is no numeral, and for a numeral beyond binary64's range.
std::optional<double> readDecimal(std::string_view text, size_t* consumed = nullptr);

/// The number that unsigned digits of base 2, 8 or 16 denote, correctly rounded to the
/// nearest binary64 at any length; nothing for other text or an infinite result.
std::optional<double> readBaseDigits(std::string_view digits, int base);

/// True when two decimal numerals (JSON number grammar) denote the same number.
bool sameDecimalNumber(std::string_view a, std::string_view b);

/// A text that two decimal numerals share exactly when they denote the same number ("1",
/// "1.0" and "1e0" alike; 12345678901234567890 and ...891 not): for hashing numbers by
/// their exact value.
std::string decimalKey(std::string_view numeral);

/// Orders two decimal numerals (JSON number grammar) by the numbers they denote, exactly at
/// any length (-0 equals 0): <0, 0 or >0. O(length).
int compareDecimalNumbers(std::string_view a, std::string_view b);

class Value;
/// Two number values ordered by exact decimal value: a literal kept beyond binary64 counts
/// with all its digits, and 1 equals 1.0. O(1) unless one keeps its literal.
int compareNumberValues(const Value& a, const Value& b);

/// Structural equality with numbers by exact decimal value (compareNumberValues): scalars of
/// one kind and value, arrays element-wise, objects with the same names in any order mapping
/// to equal values. Iterative, any depth; O(nodes). The values must not change meanwhile.
bool equalByDecimalValue(const Value& a, const Value& b);

/// The numeral of a number value: the literal it keeps, else the shortest form of its
/// binary64 value (which denotes the value the literal did).
std::string numeralOf(const Value& number);

} // namespace voxtrel::core
