/*
 * Matches the records of two lists through a token built from each key, then looks for field
 * differences within each matched pair. keyedCompare first indexes both lists in parallel and
 * returns early when a key occurs twice in one list. Next it compares the left records in two
 * parallel halves, which read the finished indexes and share one stop flag, and finally appends
 * the keys found on the right alone. comparisonFields stands apart and proposes names that can be
 * passed as the key field.
 */
#include "interface/core/compare/compare.h"

#include "interface/core/filter/filters.h"
#include "interface/core/numbers.h"
#include "interface/core/textservices.h"
#include "interface/core/writer.h"

#include "common/twothreads.h"
#include "common/utf8.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace voxtrel::core {

namespace {

    constexpr size_t kCandidateRows = 100;
    constexpr size_t kCandidateDepth = 4; // names per candidate path

    // Prefix of a key token, which keeps the string "1" and the number 1 apart. Arrays fall under
    // "object" too; null keys are sorted out as missing before this is called.
    const char* keyType(const Value& v)
    {
        if (v.isString())
            return "string";
        if (v.isNumber())
            return "number";
        if (v.isBool())
            return "boolean";
        return "object";
    }

    bool isPlainObject(const std::optional<Value>& v) { return v && v->isObject(); }

    // The names "a" then "b" and the single name "a.b" both give "a.b", so a change carries its
    // segments as well as its path.
    std::string joined(const std::vector<std::string>& segments)
    {
        std::string out;
        for (size_t i = 0; i < segments.size(); ++i)
            out += (i ? "." : "") + segments[i];
        return out;
    }

    std::optional<Value> copied(const std::optional<Value>& v)
    {
        if (!v)
            return std::nullopt;
        return v->isContainer() ? deepCopy(*v) : *v;
    }

    // Walks two records in step and lists where they differ. For {"a":{"b":1},"c":2} against
    // {"a":{"b":3},"d":4} it reports a.b changed, c removed, d added.
    std::vector<RecordChange> compareRecords(
        const Value& left, const Value& right, const std::unordered_set<std::string>& ignored)
    {
        std::vector<RecordChange> changes;
        struct Pair {
            std::optional<Value> left, right;
            std::vector<std::string> segments;
        };
        // Depth first, in member order: the stack holds the pairs still to visit, last first.
        std::vector<Pair> stack;
        stack.push_back({ left, right, {} });
        while (!stack.empty()) {
            Pair pair = std::move(stack.back());
            stack.pop_back();
            const std::string path = joined(pair.segments);
            // The record itself has no segments and cannot be ignored. An entry "id" drops members
            // of that name at any depth, "a.id" the one at that path; a dropped object takes
            // everything below it along.
            if (!pair.segments.empty() && (ignored.contains(path) || ignored.contains(pair.segments.back())))
                continue;
            // Two objects are replaced by their member pairs. Anything else, such as two arrays or
            // an object against a number, is compared whole and gives at most one change.
            if (isPlainObject(pair.left) && isPlainObject(pair.right)) {
                std::vector<Pair> children;
                for (const Member& m : pair.left->members()) {
                    const Value* other = pair.right->find(m.key.str());
                    std::vector<std::string> segments = pair.segments;
                    segments.emplace_back(m.key.str());
                    children.push_back(
                        { m.value, other ? std::optional<Value>(*other) : std::nullopt, std::move(segments) });
                }
                for (const Member& m : pair.right->members()) {
                    if (pair.left->find(m.key.str()))
                        continue;
                    std::vector<std::string> segments = pair.segments;
                    segments.emplace_back(m.key.str());
                    children.push_back({ std::nullopt, m.value, std::move(segments) });
                }
                // Pushed in reverse, so that the first child is popped first and its whole subtree
                // is reported before its next sibling.
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    stack.push_back(std::move(*it));
                continue;
            }
            if (pair.left && pair.right && equalByDecimalValue(*pair.left, *pair.right))
                continue;
            RecordChange change;
            change.path = path;
            change.segments = pair.segments;
            change.type = !pair.left ? "added" : !pair.right ? "removed" : "changed";
            change.left = copied(pair.left);
            change.right = copied(pair.right);
            changes.push_back(std::move(change));
        }
        return changes;
    }

    // `order` points at entries inside `byToken`. Those addresses survive rehashing and moving the
    // map, but a copied Side would still point into its source.
    struct Side {
        std::unordered_map<std::string, uint32_t> byToken; // key token -> record position
        std::vector<const std::pair<const std::string, uint32_t>*> order; // entries in record order
        std::vector<Value> keys; // by position in `order`
    };

} // namespace

std::vector<std::string> comparisonFields(const Value& rows, size_t limit)
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    if (!rows.isArray())
        return names;
    // Rows that are not objects are skipped below but still count towards the hundred.
    const uint32_t count = std::min<uint32_t>(rows.size(), kCandidateRows);
    for (uint32_t r = 0; r < count && names.size() < limit; ++r) {
        const Value& row = rows.at(r);
        if (!row.isObject())
            continue;
        struct Frame {
            Value object;
            std::string prefix;
            size_t depth;
            uint32_t next;
        };
        std::vector<Frame> stack { { row, std::string(), 1, 0 } };
        while (!stack.empty() && names.size() < limit) {
            Frame& f = stack.back();
            if (f.next == f.object.size()) {
                stack.pop_back();
                continue;
            }
            const Member& m = f.object.members()[f.next++];
            const std::string name
                = f.prefix.empty() ? std::string(m.key.str()) : f.prefix + "." + std::string(m.key.str());
            if (m.value.isObject()) {
                // The row's own frame has depth 1, so a.b.c.d can be listed while an object at
                // that path is not entered.
                if (f.depth < kCandidateDepth) {
                    // Read before the push, which can reallocate the stack and leave `f` dangling.
                    const size_t depth = f.depth + 1;
                    stack.push_back({ m.value, name, depth, 0 });
                }
            } else if (!m.value.isArray() && seen.insert(name).second) {
                names.push_back(name);
            }
        }
    }
    const TextServices& text = textServices();
    // Sorting comes after the limit: the names kept are the first ones met, not the first in
    // collation order.
    std::sort(
        names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return text.collate(a, b) < 0; });
    return names;
}

Comparison keyedCompare(const Value& left, const Value& right, std::string_view keyField,
    const std::vector<std::string>& ignored, const std::atomic<bool>* cancel,
    const std::function<void(uint64_t done, uint64_t total)>& progress)
{
    const uint64_t total = (left.isArray() ? left.size() : 0) + (right.isArray() ? right.size() : 0);
    // Both sides are indexed at once, and the pairs are compared in two halves at once;
    // only the calling thread reports progress (the other half's records included).
    std::atomic<uint64_t> otherDone { 0 };
    std::atomic<bool> stop { false };
    // Makes a step function with its own count, to be called once per record; false means stop.
    // `reports` is captured by value because it is gone once this lambda returns.
    auto counter = [&](bool reports) {
        return [&, reports, done = uint64_t(0)]() mutable {
            // The flags are looked at on each 4096th call, so a half with fewer records neither
            // reports progress nor notices a cancellation.
            if ((++done & 4095) != 0)
                return true;
            if (!reports)
                otherDone.fetch_add(4096, std::memory_order_relaxed);
            else if (progress)
                progress(done + otherDone.load(std::memory_order_relaxed), total);
            if (cancel && cancel->load(std::memory_order_relaxed))
                stop = true;
            return !stop.load(std::memory_order_relaxed);
        };
    };
    std::unordered_set<std::string> ignore;
    for (const std::string& entry : ignored) {
        const std::string_view trimmed = trimSpaces(entry, SpaceSet::WithByteOrderMark);
        if (!trimmed.empty())
            ignore.emplace(trimmed);
    }
    Comparison result;
    auto index = [&](const Value& rows, std::vector<uint32_t>& missing, std::vector<Value>& duplicates, auto step) {
        Side side;
        if (!rows.isArray())
            return side;
        side.byToken.reserve(rows.size());
        side.order.reserve(rows.size());
        side.keys.reserve(rows.size());
        for (uint32_t i = 0; i < rows.size(); ++i) {
            if (!step())
                return side;
            const std::optional<Value> key = getField(rows.at(i), keyField);
            if (!key || key->isNull()) {
                missing.push_back(i);
                continue;
            }
            // Numbers match by exact decimal value (1 and 1.0 are one key), like the fields.
            std::string token
                = std::string(keyType(*key)) + ":" + (key->isNumber() ? decimalKey(numeralOf(*key)) : toJson(*key));
            // The first record with a key keeps the entry and each later one adds to `duplicates`:
            // keys 5, 5, 5 report 5 twice.
            auto [at, added] = side.byToken.try_emplace(std::move(token), i);
            if (!added) {
                duplicates.push_back(key->isContainer() ? deepCopy(*key) : *key);
                continue;
            }
            // `order` and `keys` grow together, so one position means the same record in both.
            // Keys 7, null, 9 leave two entries, with record positions 0 and 2, and put 1 in
            // `missing`.
            side.order.push_back(&*at);
            side.keys.push_back(*key);
        }
        return side;
    };
    Side l, r;
    // A list of its own, since both threads append duplicates at the same time; it is joined
    // behind the left ones afterwards.
    std::vector<Value> rightDuplicates;
    runInTwo([&] { r = index(right, result.missingRight, rightDuplicates, counter(false)); },
        [&] { l = index(left, result.missingLeft, result.duplicates, counter(true)); }, [&] { stop = true; });
    result.duplicates.insert(result.duplicates.end(), rightDuplicates.begin(), rightDuplicates.end());
    auto stopped = [&] {
        result = Comparison {};
        result.cancelled = true;
        return result;
    };
    // Must come before the indexes are used, because a stopped index() returns a partly filled
    // Side.
    if (stop)
        return stopped();
    if (!result.duplicates.empty())
        return result;
    // The counters of the second step start from zero too, so the reported count begins again
    // against the same total.
    otherDone = 0;
    auto copyKey = [](const Value& key) { return key.isContainer() ? deepCopy(key) : key; };
    // Sized in advance, so the two halves write to separate elements without a lock and the
    // results stay in left order.
    std::vector<RecordResult> leftRecords(l.order.size());
    auto compareRange = [&](size_t begin, size_t end, auto step) {
        for (size_t t = begin; t < end; ++t) {
            if (!step())
                return;
            const auto& [token, leftIndex] = *l.order[t];
            RecordResult& record = leftRecords[t];
            record.key = copyKey(l.keys[t]);
            record.leftIndex = leftIndex;
            auto other = r.byToken.find(token);
            if (other == r.byToken.end()) {
                record.status = "removed";
                continue;
            }
            record.rightIndex = other->second;
            const Value& a = left.at(leftIndex);
            const Value& b = right.at(other->second);
            // Most records of two versions of a list are equal: one walk without paths
            // settles those (ignored members can only take changes away).
            if (!equalByDecimalValue(a, b))
                record.changes = compareRecords(a, b, ignore);
            // Unequal records still count as unchanged when their differences all lie in ignored
            // members.
            record.status = record.changes.empty() ? "unchanged" : "changed";
        }
    };
    // With five keys `mid` is 2: the reporting half takes positions 0 and 1, the other 2 to 4.
    const size_t mid = l.order.size() / 2;
    runInTwo([&] { compareRange(mid, l.order.size(), counter(false)); }, [&] { compareRange(0, mid, counter(true)); },
        [&] { stop = true; });
    if (stop)
        return stopped();
    result.records = std::move(leftRecords);
    // Keys found on the right alone follow all left records, in right order: left 1, 2 and right
    // 3, 2 give 1, 2, 3.
    for (size_t t = 0; t < r.order.size(); ++t) {
        const auto& [token, rightIndex] = *r.order[t];
        if (l.byToken.contains(token))
            continue;
        RecordResult record;
        record.key = copyKey(r.keys[t]);
        record.status = "added";
        record.rightIndex = rightIndex;
        result.records.push_back(std::move(record));
    }
    return result;
}

} // namespace voxtrel::core
