#pragma once

// Exact decimal reading of JSON numbers for the numeric keywords: a literal that binary64
// cannot hold (a 20-digit id, 0.1 beside 0.1000000000000000001) compares and divides as
// written, and `multipleOf` with a decimal divisor (0.01) does not suffer from binary
// fractions. Internal to the schema validator.

#include "interface/core/value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace voxtrel::core::schemanum {

/// sign, digits (no leading or trailing zeros; empty for zero) times 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};

/// A JSON number literal as a Decimal.
Decimal parse(std::string_view literal);
/// The number as the document wrote it: its kept literal, else the shortest form of its value.
Decimal of(const Value& number);
/// <0, 0, >0.
int compare(const Decimal& a, const Decimal& b);

/// `x` compared with a schema bound (binary64 value and its Decimal): exact.
int compareToBound(const Value& x, double bound, const Decimal& boundDecimal);
/// Whether `x` is an integer (1.0 is).
bool isInteger(const Value& x);
/// Whether x / divisor is an integer. `divisor` > 0.
bool isMultipleOf(const Value& x, double divisor, const Decimal& divisorDecimal);

} // namespace voxtrel::core::schemanum
