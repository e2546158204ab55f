#pragma once

#include <optional>
#include <string_view>

namespace voxtrel::host {

// The extension of a path's last component: the part after its last dot, where a
// component without a dot, or whose only dot is its first character (".json"), has none.
// Trailing separators and "." components are ignored; ".." has no extension.
std::optional<std::string_view> pathExtension(std::string_view path);

// Whether the host will touch the file at all: the extension is one of json, jsonl,
// ndjson, geojson, txt (ASCII case-insensitive) and valid UTF-8. Looks at the name only.
bool isSupportedFile(std::string_view path);

// Whether `bytes` is valid UTF-8.
bool isValidUtf8(std::string_view bytes);

} // namespace voxtrel::host
