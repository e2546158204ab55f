/*
 * Decides by its name alone whether a path is a file the host handles: isSupportedFile takes the
 * extension that pathExtension cuts from the path and compares it with a fixed list.
 */
#include "host/supportedfile.h"
#include "common/utf8.h"

#include <array>

namespace voxtrel::host {

std::optional<std::string_view> pathExtension(std::string_view path)
{
    // Drop trailing separators and "." components, which do not name a file.
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        // Each removal can bare another separator, hence the loop: "a.json/./" becomes "a.json/."
        // and then "a.json".
        if (path.size() >= 2 && path.ends_with("/.")) {
            path.remove_suffix(2);
            continue;
        }
        break;
    }
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    // The result is a view into `path` and must not outlive its text. "a." gives an empty
    // extension, not none.
    return name.substr(dot + 1);
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        uint32_t cp;
        int bad;
        // A length of 0 marks a malformed sequence; otherwise it is the step to the next
        // character.
        const int length = decodeUtf8(p, end, cp, bad);
        if (!length)
            return false;
        p += length;
    }
    return true;
}

bool isSupportedFile(std::string_view path)
{
    auto ext = pathExtension(path);
    if (!ext || !isValidUtf8(*ext))
        return false;
    static constexpr std::array<std::string_view, 5> supported { "json", "jsonl", "ndjson", "geojson", "txt" };
    for (auto candidate : supported) {
        if (candidate.size() != ext->size())
            continue;
        bool same = true;
        for (size_t i = 0; i < candidate.size() && same; ++i) {
            char c = (*ext)[i];
            // Only the path's letters are folded, since the list is lower case.
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == candidate[i];
        }
        if (same)
            return true;
    }
    return false;
}

} // namespace voxtrel::host
