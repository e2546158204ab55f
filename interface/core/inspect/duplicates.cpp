/*
 * Finds objects that occur more than once as array elements, comparing them by their compact JSON
 * text, and words the notice for an incomplete search. The walk goes through all kinds of
 * containers, but an object held as a member, or as the root, is not itself a candidate. Groups
 * are then sorted by size, cut to the limit and given a preview.
 */
#include "interface/core/inspect/duplicates.h"

#include "interface/core/path.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace voxtrel::core {

Result<DuplicateSearch> findDuplicates(const Value& root, const std::atomic<bool>* cancel)
{
    // Texts are not kept: each distinct object is known by the hash of its compact text and
    // its first value, which is written again only to confirm a hash that matched.
    struct Entry {
        Value first;
        std::vector<std::string> paths;
    };
    std::vector<Entry> entries;
    // Holds indexes into `entries`, which stay valid while that vector grows.
    std::unordered_map<size_t, std::vector<size_t>> byHash;

    DuplicateSearch search;
    std::vector<std::pair<Value, std::string>> stack { { root, "root" } };
    while (!stack.empty() && search.visited < kDuplicateContainerLimit) {
        // Taken out before the pop, and kept for the whole step: `value` holds the container whose
        // elements are read while the stack grows.
        auto [value, path] = std::move(stack.back());
        stack.pop_back();
        if (!value.isContainer())
            continue;
        if (++search.visited % 4096 == 0 && cancel && cancel->load(std::memory_order_relaxed))
            return Error { "Suche abgebrochen" };
        if (value.isArray()) {
            const auto elements = value.elements();
            for (uint32_t i = 0; i < elements.size(); ++i) {
                std::string childPath = appendPath(path, uint64_t { i });
                const Value& element = elements[i];
                if (element.isObject()) {
                    const std::string text = toJson(element);
                    // UTF-8 text never has more UTF-16 units than bytes, so a byte count under the
                    // limit settles it without counting units.
                    if (text.size() < kDuplicateTextLimit || utf16Length(text) < kDuplicateTextLimit) {
                        auto& bucket = byHash[std::hash<std::string_view> {}(text)];
                        // Different texts can share a hash, so the text itself decides.
                        auto same = std::find_if(
                            bucket.begin(), bucket.end(), [&](size_t e) { return toJson(entries[e].first) == text; });
                        if (same == bucket.end()) {
                            bucket.push_back(entries.size());
                            entries.push_back({ element, { childPath } });
                        } else {
                            entries[*same].paths.push_back(childPath);
                        }
                    }
                }
                // childPath is moved away here, so the group entry above has to copy it first.
                stack.emplace_back(element, std::move(childPath));
            }
        } else {
            for (const Member& m : value.members())
                stack.emplace_back(m.value, appendPath(path, m.key.str()));
        }
    }

    // Stopped by the limit with containers left unvisited: the result covers only part.
    search.limitReached = std::any_of(stack.begin(), stack.end(), [](const auto& e) { return e.first.isContainer(); });
    search.groupsCut = false;
    std::vector<size_t> repeated;
    for (size_t e = 0; e < entries.size(); ++e)
        if (entries[e].paths.size() >= 2)
            repeated.push_back(e);
    // Sorted before the cut, so the largest groups remain. Groups of equal size keep the order in
    // which they were found.
    std::stable_sort(repeated.begin(), repeated.end(),
        [&](size_t a, size_t b) { return entries[a].paths.size() > entries[b].paths.size(); });
    if (repeated.size() > kDuplicateGroupLimit) {
        repeated.resize(kDuplicateGroupLimit);
        search.groupsCut = true;
    }
    for (size_t e : repeated) {
        std::string preview = toJson(entries[e].first);
        if (utf16Length(preview) > kDuplicatePreviewUnits)
            preview = prefixUtf16(preview, kDuplicatePreviewUnits) + "…";
        // The paths are moved out, which is possible only now that the sort no longer needs their
        // counts.
        search.groups.push_back({ std::move(preview), std::move(entries[e].paths) });
    }
    return search;
}

// Empty when the search was complete. The numbers are written out in the texts, so a changed limit
// has to be changed here too.
std::string duplicateLimitText(const DuplicateSearch& search)
{
    std::string text;
    if (search.limitReached)
        text = "Die Suche hat nach 100.000 Containern aufgehört; der Rest des Dokuments wurde nicht durchsucht.";
    if (search.groupsCut)
        text += std::string(text.empty() ? "" : " ") + "Nur die 50 größten Gruppen werden gezeigt.";
    return text;
}

} // namespace voxtrel::core
