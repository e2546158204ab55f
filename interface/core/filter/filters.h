#pragma once

// Typed filters over records (the table's per-column rules), the field names of a
// document, dotted field access and the search for the first array of records. Pure
// functions: nothing here changes its input or fails on malformed rules.

#include "interface/core/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

// One column's rule. `op` is one of contains, eq, ne, gt, gte, lt, lte, missing, null and
// empty; any other operator matches everything.
struct FilterRule {
    std::string column;
    std::string op;
    std::string value;

    bool operator==(const FilterRule&) const = default;
};

// Numeric text: blanks trimmed, then a decimal numeral with an optional sign and exponent,
// or an unsigned 0x / 0o / 0b integer; the nearest finite binary64 value. "Infinity",
// decimal commas and digit separators are not numeric text.
std::optional<double> numericText(std::string_view text);

// The text of a value as filters and conversions read it: a string itself, a number in its
// number form (its literal where the document keeps one because binary64 would change it),
// "true" or "false", and the compact form of anything else ("null").
std::string valueText(const Value& v);

// Whether a cell (nullptr: the row has no such column) satisfies the rule.
bool matchesFilter(const Value* value, const FilterRule& rule);

// The positions, in order, of the rows (elements of `rows`) whose own members satisfy every
// rule; an empty rule list keeps every row. One pass, no copies of rows.
std::vector<uint32_t> filterRows(const Value& rows, const std::vector<FilterRule>& rules);

// Every member name of every object anywhere in `data`, distinct, in the interface's
// collation order.
std::vector<std::string> fieldNames(const Value& data);

// The value at a dotted field name below an object or array ("a.b", array positions as
// digits; empty pieces are dropped, so "" is the value itself), or nothing.
std::optional<Value> getField(const Value& data, std::string_view field);

// The first array holding at least one object, depth first in member order and at most
// six levels down, with the member names (positions as digits) that lead to it.
struct RecordArray {
    Value rows;
    std::vector<std::string> path;
};
std::optional<RecordArray> findRecordArray(const Value& data);

} // namespace voxtrel::core
