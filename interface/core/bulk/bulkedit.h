#pragma once

// One member name changed across a whole document in one step: renamed, deleted, its value
// replaced where it equals a given value, or added where it is missing.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace voxtrel::core {

// `op` is "renameKey" (from -> to), "deleteKey" (from), "replaceValue" (where member
// `from` equals the JSON text `to`, its value becomes the JSON text `valueText`) or
// "addKey" (objects without `from` get the JSON text `valueText`; empty means null).
// Changes `data` in place and returns the number of changes. The whole request is checked
// and every object to change collected before the first change, so a failure (or a
// cancellation, asked only while collecting) leaves the document as it was.
Result<uint64_t> bulkEdit(Value& data, std::string_view op, std::string_view from, std::string_view to,
    std::string_view valueText, const std::atomic<bool>* cancel = nullptr);

} // namespace voxtrel::core
