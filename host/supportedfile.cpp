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
    return name.substr(dot + 1);
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const auto lead = utf8Lead(c);
        if (!lead || i + lead->length > n)
            return false;
        if (s[i + 1] < lead->low || s[i + 1] > lead->high)
            return false;
        for (size_t k = 2; k < lead->length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += lead->length;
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
