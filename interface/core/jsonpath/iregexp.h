#pragma once

// I-Regexp (RFC 9485), the interoperable regular expressions of the standard JSONPath
// functions match() and search(), checked and rewritten into the ECMA-262 form that the
// injected regular-expression service reads (see schema/regexservices.h).

#include <optional>
#include <string>
#include <string_view>

namespace voxtrel::core {

/// The ECMA-262 pattern (for the `u` flag) that matches what the I-Regexp `pattern` matches:
/// "." becomes "[^\n\r]", characters that are literal in I-Regexp but syntax in ECMA-262
/// ("^", "$", "/") are escaped, groups do not capture. `anchored` wraps it as "^(?:...)$"
/// (the whole string must match). Nothing when `pattern` is not an I-Regexp (then match()
/// and search() are false). Pure; O(length), iterative.
std::optional<std::string> iRegexpToEcma(std::string_view pattern, bool anchored);

} // namespace voxtrel::core
