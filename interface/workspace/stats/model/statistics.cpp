/*
 * Walks a JSON value tree without recursion and gathers counts by type, depth and key frequency.
 * The tallies build up in a local result and a key map while the stack drains; the ranking of keys
 * is made from the map afterwards, so a cancelled walk returns partial counts with no key figures.
 */
#include "interface/workspace/stats/model/statistics.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace voxtrel::workspace {

namespace {

    constexpr uint64_t kCheckInterval = 16384;

    struct KeyCount {
        uint64_t count = 0;
        // The size of the key map just after this key went in: 1 for the first distinct key, 2 for
        // the second. No two keys share a value, which makes it a tie-breaker.
        uint64_t firstSeen = 0;
    };

} // namespace

Statistics computeStatistics(const core::Value& root, const StatisticsControl& control)
{
    Statistics stats;
    std::unordered_map<std::string_view, KeyCount> keys;
    std::vector<std::pair<core::Value, uint64_t>> stack;
    stack.emplace_back(root, 0);
    uint64_t taken = 0;
    while (!stack.empty()) {
        auto [value, depth] = std::move(stack.back());
        stack.pop_back();
        if (++taken % kCheckInterval == 0) {
            if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
                stats.cancelled = true;
                return stats;
            }
            if (control.progress)
                control.progress(taken);
        }
        stats.maxDepth = std::max(stats.maxDepth, depth);
        switch (value.kind()) {
        case core::Kind::Null:
            ++stats.nulls;
            break;
        case core::Kind::Bool:
            ++stats.booleans;
            break;
        case core::Kind::Number:
            ++stats.numbers;
            break;
        case core::Kind::String:
            ++stats.strings;
            break;
        case core::Kind::Array:
            ++stats.arrays;
            // The last element pushed is taken first, so siblings are walked back to front.
            for (const core::Value& element : value.elements())
                stack.emplace_back(element, depth + 1);
            break;
        case core::Kind::Object:
            ++stats.objects;
            for (const core::Member& member : value.members()) {
                // The key's text lives in the document, which outlives the walk.
                KeyCount& k = keys[member.key.str()];
                // The lookup above has already inserted a new key, so the size includes it.
                if (k.count++ == 0)
                    k.firstSeen = keys.size();
                stack.emplace_back(member.value, depth + 1);
            }
            break;
        }
    }
    stats.uniqueKeys = keys.size();
    std::vector<std::pair<std::string_view, KeyCount>> ranked(keys.begin(), keys.end());
    const size_t shown = std::min(kTopKeyCount, ranked.size());
    // Only the leading entries need sorting; with 4 distinct keys shown is 4 and the whole list is
    // ranked.
    std::partial_sort(
        ranked.begin(), ranked.begin() + static_cast<ptrdiff_t>(shown), ranked.end(), [](const auto& a, const auto& b) {
            return a.second.count != b.second.count ? a.second.count > b.second.count
                                                    : a.second.firstSeen < b.second.firstSeen;
        });
    for (size_t i = 0; i < shown; ++i)
        stats.topKeys.emplace_back(std::string(ranked[i].first), ranked[i].second.count);
    return stats;
}

} // namespace voxtrel::workspace
