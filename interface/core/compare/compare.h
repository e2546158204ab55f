#pragma once

// The keyed comparison of two lists of records: records are matched by the value of a key
// field, so their order does not matter, and each key is reported as added, removed,
// changed (with its field-level changes) or unchanged. Also the fields that can serve as
// keys. Reported values are copies; the inputs are never changed.

#include "interface/core/value.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

struct RecordChange {
    std::string path; // member names joined with "."; empty for the records themselves
    std::vector<std::string> segments;
    std::string type; // "added", "removed" or "changed"
    std::optional<Value> left; // absent on the side that lacks the member
    std::optional<Value> right;
};

struct RecordResult {
    Value key;
    std::string status; // "added", "removed", "changed" or "unchanged"
    std::optional<uint32_t> leftIndex;
    std::optional<uint32_t> rightIndex;
    std::vector<RecordChange> changes;
};

struct Comparison {
    std::vector<RecordResult> records; // empty when a key is duplicated
    std::vector<Value> duplicates; // left side first
    std::vector<uint32_t> missingLeft; // records without a usable key
    std::vector<uint32_t> missingRight;
    bool cancelled = false; // stopped by the cancel flag: nothing else is filled
};

// Candidate key fields: the dotted names of the scalar members of the first 100 rows,
// down to four names, at most `limit` of them, in collation order.
std::vector<std::string> comparisonFields(const Value& rows, size_t limit = 200);

// Compares `left` with `right` (arrays of records) by `keyField` (a dotted name). Members
// named in `ignored` (by their dotted path or their own name) are left out of the field
// comparison. `cancel` is asked every few thousand records; `progress` gets the records
// done so far.
Comparison keyedCompare(const Value& left, const Value& right, std::string_view keyField,
    const std::vector<std::string>& ignored = {}, const std::atomic<bool>* cancel = nullptr,
    const std::function<void(uint64_t done, uint64_t total)>& progress = {});

} // namespace voxtrel::core
