#pragma once

// The statistics of a document: its values counted by type, the greatest depth, and its
// member keys with how often each occurs. Counted afresh each time the panel opens.

#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace voxtrel::workspace {

struct Statistics {
    uint64_t objects = 0;
    uint64_t arrays = 0;
    uint64_t strings = 0;
    uint64_t numbers = 0;
    uint64_t booleans = 0;
    uint64_t nulls = 0;
    uint64_t maxDepth = 0; // the root is at depth 0
    uint64_t uniqueKeys = 0;
    // The most frequent keys, most frequent first; equal counts in the order the walk met
    // them first.
    std::vector<std::pair<std::string, uint64_t>> topKeys;
    bool cancelled = false;

    uint64_t total() const { return objects + arrays + strings + numbers + booleans + nulls; }
};

// The panel lists this many keys.
inline constexpr size_t kTopKeyCount = 15;

struct StatisticsControl {
    const std::atomic<bool>* cancel = nullptr; // checked every few thousand values
    std::function<void(uint64_t counted)> progress; // every few thousand values
};

// One walk with an explicit stack: each value taken from it is counted by type and raises
// the greatest depth; an array's elements and an object's member values go on the stack one
// level deeper, and an object's keys are counted, in member order, when it is taken.
Statistics computeStatistics(const core::Value& root, const StatisticsControl& control = {});

} // namespace voxtrel::workspace
