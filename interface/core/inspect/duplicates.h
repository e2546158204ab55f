#pragma once

// The duplicate finder: objects that are elements of arrays and have the same compact
// text (so member order matters), grouped with the paths where they stand.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace voxtrel::core {

inline constexpr uint64_t kDuplicateContainerLimit = 100000; // containers visited at most
inline constexpr size_t kDuplicateTextLimit = 10000; // objects this long or longer are skipped
inline constexpr size_t kDuplicateGroupLimit = 50;
inline constexpr size_t kDuplicatePreviewUnits = 80;

struct DuplicateGroup {
    std::string preview; // the compact text, cut to 80 code units with "…"
    std::vector<std::string> paths; // in the order they were found
};

struct DuplicateSearch {
    std::vector<DuplicateGroup> groups; // the 50 largest, larger first, then in order found
    uint64_t visited = 0; // containers visited
    bool limitReached = false; // the walk stopped at kDuplicateContainerLimit with more to visit
    bool groupsCut = false; // more than kDuplicateGroupLimit groups were found
};

// What a result leaves out, for the user: "" when nothing, else a sentence naming the limit.
std::string duplicateLimitText(const DuplicateSearch& search);

// Walks at most 100,000 containers from the root (a stack, so later arrays come first).
// Fails only when cancelled ("Suche abgebrochen").
Result<DuplicateSearch> findDuplicates(const Value& root, const std::atomic<bool>* cancel = nullptr);

} // namespace voxtrel::core
