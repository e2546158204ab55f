/*
 * Runs the built-in JSONPath dialect over a Value tree and routes queries between it and the
 * standard dialect. A query is trimmed and cut into a flat list of steps, which cannot fail, and
 * then walked with an explicit stack whose items pair a node with the step that applies to it; an
 * item with no steps left is a result. The stack items share one path string, which works because
 * they come off depth first in document order. The remaining functions word the limit notice,
 * shape the export, and choose or compare dialects.
 */
#include "interface/core/jsonpath/jsonpath.h"

#include "interface/core/jsonpath/standardquery.h"
#include "interface/core/path.h"

#include "common/utf8.h"

#include <limits>

namespace voxtrel::core {

namespace {

    using StepKind = JsonPathStep::Kind;

    // parseInt's reading: leading white space, one optional sign, the longest run of
    // digits; nothing without digits. Saturates far beyond any array length.
    std::optional<int64_t> integerPrefix(std::string_view text)
    {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const size_t n = spaceAt(p, end, SpaceSet::WithByteOrderMark);
            if (!n)
                break;
            p += n;
        }
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        const char* digits = p;
        int64_t value = 0;
        // Up to kCap one more digit fits: kCap * 10 + 9 is still below the int64_t maximum. Above
        // it the next digit falls back to kCap, about 9.2e17, so a long run of digits stays huge
        // instead of wrapping round to a small index.
        constexpr int64_t kCap = std::numeric_limits<int64_t>::max() / 10 - 10;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            value = value > kCap ? kCap : value * 10 + (*p - '0');
        if (p == digits)
            return std::nullopt;
        return negative ? -value : value;
    }

    constexpr uint64_t kCheckInterval = 1 << 14;

} // namespace

// One cursor runs through the text and each branch moves it on, so any input ends.
// "$.users[0]..name" gives Name "users", Index 0, Descent, Name "name"; "a*" is one name, but "*a"
// is a wildcard and then a name.
std::vector<JsonPathStep> parseJsonPathSegments(std::string_view query)
{
    std::vector<JsonPathStep> steps;
    if (!query.empty() && query.front() == '$')
        query.remove_prefix(1);
    size_t i = 0;
    while (i < query.size()) {
        const char c = query[i];
        if (c == '.') {
            if (i + 1 < query.size() && query[i + 1] == '.') {
                steps.push_back({ StepKind::Descent, {}, {} });
                i += 2;
            } else {
                ++i;
            }
        } else if (c == '[') {
            const size_t close = query.find(']', i + 1);
            if (close == std::string_view::npos)
                break;
            const std::string_view inner = query.substr(i + 1, close - i - 1);
            // A bracket without a number still becomes a step, one that selects nothing; leaving
            // it out would make "a[]" select what "a" selects.
            if (inner == "*")
                steps.push_back({ StepKind::BracketWildcard, {}, {} });
            else
                steps.push_back({ StepKind::Index, {}, integerPrefix(inner) });
            i = close + 1;
        } else if (c == '*') {
            steps.push_back({ StepKind::Wildcard, {}, {} });
            ++i;
        } else {
            size_t end = query.find_first_of(".[", i);
            if (end == std::string_view::npos)
                end = query.size();
            steps.push_back({ StepKind::Name, std::string(query.substr(i, end - i)), {} });
            i = end;
        }
    }
    return steps;
}

// An empty step list ("" or "$") makes the root itself the one result. Results are not made
// unique: with two descents a node is reached by several routes, so "....a" on {"b":{"a":1}}
// reports root.b.a twice.
Result<std::vector<JsonPathMatch>> jsonPathQuery(
    const Value& root, std::string_view query, const JsonPathOptions& options)
{
    const std::vector<JsonPathStep> steps = parseJsonPathSegments(trimSpaces(query, SpaceSet::WithByteOrderMark));
    std::vector<JsonPathMatch> results;

    // Depth first with an explicit stack, children pushed in reverse so that they come off
    // in document order. The current path is one string: an item's path is its parent's
    // (the first `parentLength` characters, unchanged while the parent's subtree is
    // walked) followed by its own segment.
    struct Item {
        const Value* node;
        uint32_t step;
        uint32_t parentLength;
        enum : uint8_t { Same, Index, Name } segment;
        uint32_t index; // Index: the position; Name: the member's position in its object
        const Value* parent;
    };
    std::vector<Item> stack { { &root, 0, 0, Item::Same, 0, nullptr } };
    std::string path = options.normalizedPaths ? "$" : "root";
    uint64_t visited = 0;
    size_t found = 0;
    auto pushChildren = [&](const Value& node, uint32_t step) {
        const auto length = static_cast<uint32_t>(path.size());
        if (node.isArray()) {
            for (uint32_t i = node.size(); i-- > 0;)
                stack.push_back({ &node.elements()[i], step, length, Item::Index, i, &node });
        } else if (node.isObject()) {
            for (uint32_t i = node.size(); i-- > 0;)
                stack.push_back({ &node.members()[i].value, step, length, Item::Name, i, &node });
        }
    };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (++visited % kCheckInterval == 0) {
            if (options.cancel && options.cancel->load(std::memory_order_relaxed))
                return Error { "Abfrage abgebrochen" };
            if (options.progress)
                options.progress(visited);
        }
        if (item.segment != Item::Same) {
            // Cuts the path back to the parent before adding the segment: "root.a[0]" with a
            // parentLength of 4 becomes "root", then "root.b". A Same item skips this, as it comes
            // off right after its own node and the path still fits.
            path.resize(item.parentLength);
            if (item.segment == Item::Index)
                options.normalizedPaths ? appendNormalizedIndex(path, item.index)
                                        : appendIndexSegment(path, item.index);
            else if (options.normalizedPaths)
                appendNormalizedName(path, item.parent->members()[item.index].key.str());
            else
                appendNameSegment(path, item.parent->members()[item.index].key.str());
        }
        const Value& node = *item.node;
        if (item.step >= steps.size()) {
            ++found;
            if (options.onMatch)
                options.onMatch(path, node);
            else
                results.push_back({ path, node });
            continue;
        }
        // Only items with steps left are dropped; finished ones already on the stack still count.
        // With a limit of 10,000, "[*]" on 20,000 elements therefore returns all 20,000, while
        // "[*].a" stops after result 10,001.
        if (options.limit && found > options.limit)
            continue;
        const JsonPathStep& step = steps[item.step];
        switch (step.kind) {
        case StepKind::Descent: {
            // The node itself first (the next step here), then the descent in each child.
            pushChildren(node, item.step);
            stack.push_back({ &node, item.step + 1, static_cast<uint32_t>(path.size()), Item::Same, 0, nullptr });
            break;
        }
        case StepKind::Name:
            if (node.isObject()) {
                if (const auto i = node.indexOf(step.name))
                    stack.push_back(
                        { &node.at(*i), item.step + 1, static_cast<uint32_t>(path.size()), Item::Name, *i, &node });
            }
            break;
        case StepKind::Index:
            // The range test comes before the cast to uint32_t, so a negative or saturated index
            // selects nothing rather than another element.
            if (node.isArray() && step.index && *step.index >= 0 && *step.index < static_cast<int64_t>(node.size())) {
                const auto i = static_cast<uint32_t>(*step.index);
                stack.push_back(
                    { &node.elements()[i], item.step + 1, static_cast<uint32_t>(path.size()), Item::Index, i, &node });
            }
            break;
        case StepKind::Wildcard:
        case StepKind::BracketWildcard:
            pushChildren(node, item.step + 1);
            break;
        }
    }
    return results;
}

std::string jsonPathLimitText(size_t limit)
{
    // Grouped by points, as the window writes counts.
    std::string digits = std::to_string(limit);
    // Works from the right so that the positions still to come stay valid: "1234567" becomes
    // "1234.567", then "1.234.567". Three digits or fewer start at 0 or below and stay as they
    // are.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ".");
    return "Grenze von " + digits + " Treffern erreicht: weitere wurden nicht gesucht.";
}

Value jsonPathExportValue(const std::vector<JsonPathMatch>& matches)
{
    if (matches.size() == 1)
        return matches.front().value;
    Value list = Value::array();
    for (const JsonPathMatch& m : matches)
        list.push(m.value);
    return list;
}

std::string_view jsonPathDialectName(JsonPathDialect dialect)
{
    return dialect == JsonPathDialect::Standard ? "standard" : "builtin";
}

std::optional<JsonPathDialect> jsonPathDialectFromName(std::string_view name)
{
    if (name == "standard")
        return JsonPathDialect::Standard;
    if (name == "builtin")
        return JsonPathDialect::Builtin;
    return std::nullopt;
}

Result<std::vector<JsonPathMatch>> jsonPathQueryIn(
    JsonPathDialect dialect, const Value& root, std::string_view query, const JsonPathOptions& options)
{
    if (dialect == JsonPathDialect::Builtin)
        return jsonPathQuery(root, query, options);
    // Only this branch trims here, since jsonPathQuery does so itself and StandardQuery takes a
    // trailing blank as an error.
    return standardJsonPathQuery(root, trimSpaces(query, SpaceSet::WithByteOrderMark), options, true);
}

namespace {

    // Whether the built-in dialect reads every step of `query` as it is written: brackets
    // hold "*" or digits and are closed, names hold none of the characters other dialects
    // give a meaning.
    bool builtinReadsPlainly(std::string_view query)
    {
        if (!query.empty() && query.front() == '$')
            query.remove_prefix(1);
        for (size_t i = 0; i < query.size(); ++i) {
            const char c = query[i];
            if (c == '[') {
                const size_t close = query.find(']', i + 1);
                if (close == std::string_view::npos)
                    return false;
                const std::string_view inner = query.substr(i + 1, close - i - 1);
                if (inner != "*" && (inner.empty() || inner.find_first_not_of("0123456789") != std::string_view::npos))
                    return false;
                // The loop's own ++i then passes the "]", so a "]" met outside this branch has no
                // opening bracket and is refused below.
                i = close;
            } else if (std::string_view("]'\"()?@,:=<>!&|").find(c) != std::string_view::npos) {
                return false;
            }
        }
        return true;
    }

} // namespace

// Example: the built-in dialect would read "$['a']" as an index without a number, the standard one
// accepts it, so the answer is true for Builtin. "$.a-b" is true for Standard, whose unquoted
// names hold no "-". If both or neither read the query, the answer is false.
bool jsonPathOtherDialectFits(JsonPathDialect dialect, std::string_view query)
{
    query = trimSpaces(query, SpaceSet::WithByteOrderMark);
    if (query.empty())
        return false;
    const bool standard = StandardQuery::parse(query, true).ok();
    const bool plain = builtinReadsPlainly(query);
    return dialect == JsonPathDialect::Standard ? !standard && plain : !plain && standard;
}

} // namespace voxtrel::core
