/*
 * Answers questions about parsed values: which rows pass a list of column rules, which field names
 * occur, what sits at a dotted name and where the first array of records lies. For each rule, row
 * filtering looks up one cell and hands it, or nullptr, to matchesFilter, which compares by text,
 * JSON form or number depending on the operator. That function leans on valueText for searchable
 * text and on numericText for limits. No state is kept here between calls, and a failed lookup
 * gives an empty result.
 */
#include "interface/core/filter/filters.h"

#include "interface/core/numbers.h"
#include "interface/core/parser.h"
#include "interface/core/textservices.h"
#include "interface/core/writer.h"

#include "common/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace voxtrel::core {

namespace {

    // Counted from 0 at the root value, so an array six levels below the root is still examined.
    constexpr size_t kMaxRecordDepth = 6;

    bool allDigits(std::string_view s, int base)
    {
        if (s.empty())
            return false;
        for (char c : s) {
            // Other characters become 99, which is above each base used here. In base 8, '7' gives
            // 7 and passes while '8' gives 8 and is refused.
            const int v = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f')         ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')         ? c - 'A' + 10
                                                 : 99;
            if (v >= base)
                return false;
        }
        return true;
    }

    // A decimal numeral: digits with an optional point and more digits, or a point and
    // digits; then an optional exponent.
    bool isDecimal(std::string_view s)
    {
        size_t i = 0;
        const size_t intStart = i;
        while (i < s.size() && isDigit(static_cast<unsigned char>(s[i])))
            ++i;
        bool digits = i > intStart;
        if (i < s.size() && s[i] == '.') {
            ++i;
            const size_t fracStart = i;
            while (i < s.size() && isDigit(static_cast<unsigned char>(s[i])))
                ++i;
            // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
            digits = digits || i > fracStart;
        }
        if (!digits)
            return false;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;
            const size_t expStart = i;
            while (i < s.size() && isDigit(static_cast<unsigned char>(s[i])))
                ++i;
            if (i == expStart)
                return false;
        }
        return i == s.size();
    }

} // namespace

std::string valueText(const Value& v)
{
    if (v.isString())
        return std::string(v.str());
    if (v.isNumber())
        return numeralOf(v); // the literal the document keeps, where binary64 would change it
    if (v.isBool())
        return v.toBool() ? "true" : "false";
    return toJson(v);
}

std::optional<double> numericText(std::string_view text)
{
    const std::string_view s = trimSpaces(text, SpaceSet::WithByteOrderMark);
    if (s.empty())
        return std::nullopt;
    // "0x10" is read here as 16. "-0x10" starts with a sign, so it goes to the decimal check,
    // which stops at the "x" and gives nothing.
    if (s.size() > 2 && s[0] == '0') {
        const char p = s[1];
        const int base = (p == 'x' || p == 'X') ? 16 : (p == 'o' || p == 'O') ? 8 : (p == 'b' || p == 'B') ? 2 : 0;
        if (base) {
            const std::string_view digits = s.substr(2);
            if (!allDigits(digits, base))
                return std::nullopt;
            return readBaseDigits(digits, base);
        }
    }
    std::string_view body = s;
    // The sign is dropped only for the shape check, since isDecimal accepts none; readDecimal
    // still gets the signed text.
    if (body.front() == '+' || body.front() == '-')
        body.remove_prefix(1);
    if (!isDecimal(body))
        return std::nullopt;
    return readDecimal(s);
}

bool matchesFilter(const Value* value, const FilterRule& rule)
{
    const std::string& op = rule.op;
    if (op == "contains") {
        if (!value || value->isNull())
            return false;
        const TextServices& text = textServices();
        return text.toLower(valueText(*value)).find(text.toLower(rule.value)) != std::string::npos;
    }
    if (op == "eq" || op == "ne") {
        bool equal = false;
        if (value) {
            // Rule text is tried as JSON first, so 5 matches the number 5 but not the string "5",
            // which needs its quotes in the rule. Text that does not parse, such as abc, is
            // compared as a string.
            auto parsed = parseJson(rule.value);
            const std::string expected = parsed ? toJson(parsed.value()) : toJson(Value::string(rule.value));
            equal = toJson(*value) == expected;
        }
        // A missing cell is never equal, so "ne" accepts it.
        return op == "eq" ? equal : !equal;
    }
    if (op == "gt" || op == "gte" || op == "lt" || op == "lte") {
        // The cell is not converted: a string "10" fails every ordering rule. A limit that
        // numericText cannot read matches no row either.
        if (!value || !value->isNumber())
            return false;
        const auto limit = numericText(rule.value);
        if (!limit)
            return false;
        const double v = value->toNumber();
        if (op == "gt")
            return v > *limit;
        if (op == "gte")
            return v >= *limit;
        if (op == "lt")
            return v < *limit;
        return v <= *limit;
    }
    if (op == "missing")
        return !value;
    if (op == "null")
        return value && value->isNull();
    if (op == "empty")
        return !value || value->isNull() || (value->isString() && value->str().empty());
    return true;
}

std::vector<uint32_t> filterRows(const Value& rows, const std::vector<FilterRule>& rules)
{
    std::vector<uint32_t> kept;
    if (!rows.isArray())
        return kept;
    const auto elements = rows.elements();
    // With no rules every row is kept, so the final size is known in advance.
    kept.reserve(rules.empty() ? elements.size() : 0);
    for (uint32_t i = 0; i < elements.size(); ++i) {
        const Value& row = elements[i];
        const bool keep = std::all_of(rules.begin(), rules.end(), [&](const FilterRule& rule) {
            // A row that is not an object is judged as if the column were missing, so it can still
            // pass "ne" or "missing".
            const Value* cell = row.isObject() ? row.find(rule.column) : nullptr;
            return matchesFilter(cell, rule);
        });
        if (keep)
            kept.push_back(i);
    }
    return kept;
}

std::vector<std::string> fieldNames(const Value& data)
{
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> names;
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack. It
    // holds pointers into `data`, and the names come out in no useful order until the sort below.
    std::vector<const Value*> stack { &data };
    while (!stack.empty()) {
        const Value* v = stack.back();
        stack.pop_back();
        if (v->isArray()) {
            for (const Value& e : v->elements())
                stack.push_back(&e);
        } else if (v->isObject()) {
            for (const Member& m : v->members()) {
                if (seen.insert(m.key.str()).second)
                    names.emplace_back(m.key.str());
                stack.push_back(&m.value);
            }
        }
    }
    const TextServices& text = textServices();
    std::sort(
        names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return text.collate(a, b) < 0; });
    return names;
}

std::optional<Value> getField(const Value& data, std::string_view field)
{
    if (!data.isContainer())
        return std::nullopt;
    Value current = data;
    size_t start = 0;
    while (start <= field.size()) {
        size_t dot = field.find('.', start);
        if (dot == std::string_view::npos)
            dot = field.size();
        const std::string_view piece = field.substr(start, dot - start);
        // After the last piece `dot` is field.size(), so this steps past the end and stops the
        // loop.
        start = dot + 1;
        if (piece.empty())
            continue;
        if (current.isObject()) {
            const Value* member = current.find(piece);
            if (!member)
                return std::nullopt;
            current = *member;
        } else if (current.isArray()) {
            uint32_t index = 0;
            const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), index);
            // The whole piece must be an index in range: "1x" stops short, "-1" does not parse, a
            // number beyond 32 bits sets `ec`, and "07" is refused so that each position has one
            // spelling.
            if (ec != std::errc() || end != piece.data() + piece.size() || index >= current.size()
                || (piece.size() > 1 && piece[0] == '0'))
                return std::nullopt;
            current = current.at(index);
        } else {
            return std::nullopt;
        }
    }
    return current;
}

namespace {

    // `path` is shared by the whole recursion and leads from the root to `v`. A step is pushed
    // before descending and popped if nothing was found, so siblings start from the same path. In
    // {"a":[[1],[{"x":1}]]}, "a" holds no object directly, "0" is tried and popped, and the result
    // is "a", "1".
    std::optional<RecordArray> findAt(const Value& v, size_t depth, std::vector<std::string>& path)
    {
        if (depth > kMaxRecordDepth || !v.isContainer())
            return std::nullopt;
        if (v.isArray()) {
            const auto elements = v.elements();
            // The array is tested before its elements are entered, so an outer match wins over one
            // nested inside it.
            if (std::any_of(elements.begin(), elements.end(), [](const Value& e) { return e.isObject(); }))
                return RecordArray { v, path };
            for (uint32_t i = 0; i < elements.size(); ++i) {
                path.push_back(std::to_string(i));
                if (auto found = findAt(elements[i], depth + 1, path))
                    return found;
                path.pop_back();
            }
            return std::nullopt;
        }
        for (const Member& m : v.members()) {
            path.emplace_back(m.key.str());
            if (auto found = findAt(m.value, depth + 1, path))
                return found;
            path.pop_back();
        }
        return std::nullopt;
    }

} // namespace

std::optional<RecordArray> findRecordArray(const Value& data)
{
    // At most seven levels deep, so the recursion stays short.
    std::vector<std::string> path;
    return findAt(data, 0, path);
}

} // namespace voxtrel::core
