#pragma once

// The data profile of a list of records, field by field (presence, types, nulls, empty
// strings, numbers, distinct and repeated values, the most frequent values), with limits
// that keep it bounded on any input; its report as CSV for spreadsheets; and the masked
// serialisation that hides chosen members without ever making an unmasked copy.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voxtrel::core {

inline constexpr size_t kProfileMaxFields = 200;
inline constexpr size_t kProfileMaxDepth = 20;
inline constexpr size_t kProfileMaxDistinct = 1000;
inline constexpr size_t kProfileMaxStringUnits = 500;
inline constexpr size_t kProfileTopValues = 5;

struct ProfileOptions {
    // The records analysed from the start: nothing for all; otherwise an integer of at
    // least 1 ("Invalid record limit").
    std::optional<double> maxRecords = 10000;
    bool nested = false; // also the members of nested objects
    const std::atomic<bool>* cancel = nullptr; // asked before every record
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct ProfileValue {
    std::string type;
    Value value;
    uint64_t count = 0;
};

struct FieldProfile {
    std::string field; // the flat path (escaped, separator "."), or "[value]"
    bool recordValue = false;
    std::vector<std::string> path; // empty for the record-value field
    uint64_t present = 0;
    uint64_t missing = 0;
    std::vector<std::pair<std::string, uint64_t>> types; // in order of first appearance
    uint64_t nulls = 0;
    uint64_t emptyStrings = 0;
    bool mixedTypes = false;
    uint64_t numberCount = 0;
    std::optional<double> min, max, mean;
    std::optional<uint64_t> distinctScalars; // nothing when the value limit was reached
    std::optional<uint64_t> duplicateScalars;
    bool valuesLimited = false;
    std::vector<ProfileValue> topValues;
};

struct ProfileReport {
    // Set by the caller before export.
    std::string file, scope, recordField, createdAt;
    uint64_t totalRecords = 0;
    uint64_t analyzedRecords = 0;
    bool sampled = false;
    bool fieldsLimited = false;
    bool depthLimited = false;
    bool nested = false;
    std::optional<uint64_t> recordLimit;
    std::vector<FieldProfile> fields;
};

Result<ProfileReport> profileData(const Value& data, const ProfileOptions& options = {});

// The report as a value: totalRecords, analyzedRecords, sampled, fieldsLimited,
// depthLimited, nested, limits and fields (each with numeric and topValues).
Value profileReportValue(const ProfileReport& report);

// Semicolon-separated, quoted cells, CR LF rows, a leading U+FEFF; German unless `language`
// is "en" (then also the decimal point stays a point).
std::string profileCsv(const ProfileReport& report, std::string_view language = "de");

struct MaskedText {
    std::string text;
    uint64_t count = 0;
    bool cancelled = false; // stopped by the cancel flag: the text is incomplete
};
// The indented form (`indent` spaces) of `data` with the value of every member named in
// `names` written as the replacement string.
MaskedText serializeMasked(const Value& data, const std::vector<std::string>& names,
    std::string_view replacement = "[MASKIERT]", int indent = 2, const std::atomic<bool>* cancel = nullptr);

} // namespace voxtrel::core
