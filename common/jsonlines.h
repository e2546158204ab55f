#pragma once

// JSON Lines files are known by their names: the editor loads and saves them line by line,
// the host compacts them record by record.

#include <string_view>

namespace voxtrel {

// True for names ending in ".jsonl" or ".ndjson", ASCII letter case ignored.
constexpr bool isJsonLinesName(std::string_view path)
{
    auto endsWith = [path](std::string_view suffix) {
        if (path.size() < suffix.size())
            return false;
        const std::string_view tail = path.substr(path.size() - suffix.size());
        for (size_t i = 0; i < suffix.size(); ++i) {
            const char c = tail[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != suffix[i])
                return false;
        }
        return true;
    };
    return endsWith(".jsonl") || endsWith(".ndjson");
}

} // namespace voxtrel
