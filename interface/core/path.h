#pragma once

// Path strings: `root` followed by `.name`, `["quoted name"]` and `[index]` segments. The
// editor, bookmarks, undo records and views address nodes by these strings. Pure
// functions, thread-safe (getAtPath reads the tree: no concurrent mutation).

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

/// One segment: a member name (WTF-8) or an array index (at most 2^53 - 1).
struct PathSegment {
    bool isIndex = false;
    uint64_t index = 0;
    std::string name;

    static PathSegment ofName(std::string_view n) { return { false, 0, std::string(n) }; }
    static PathSegment ofIndex(uint64_t i) { return { true, i, {} }; }
    bool operator==(const PathSegment&) const = default;
};

/// Whether a member name is written as `.name`: it matches ^[A-Za-z_$][A-Za-z0-9_$]*$.
bool isPathName(std::string_view name);

/// The one writer of path segments, appending in place (the search extends the path of
/// its open containers for each match): `[index]`; `.name` for a name that isPathName,
/// else `["name"]` with the serialiser's string escaping.
void appendIndexSegment(std::string& path, uint64_t index);
void appendNameSegment(std::string& path, std::string_view name);
void appendPathSegment(std::string& path, const PathSegment& segment);

/// `path` with one segment appended, as a new string.
std::string appendPath(std::string_view path, uint64_t index);
std::string appendPath(std::string_view path, std::string_view name);
std::string appendPath(std::string_view path, const PathSegment& segment);

/// The segments of a path. Errors: "Ungültiger Pfad", "Leeres Pfadsegment",
/// "Ungültiger Arrayindex", "Ungültiger Pfadabschluss", or the strict parser's message for
/// a malformed quoted name. O(length).
Result<std::vector<PathSegment>> parsePath(std::string_view path);

/// `root` with appendPath folded over the segments (the canonical form).
std::string pathFromParts(const std::vector<PathSegment>& segments);

/// The canonical path of all but the last segment; `root` for `root` and for a path that
/// does not parse.
std::string parentPath(std::string_view path);

/// The node at a path: index segments on objects match the member named by the index's
/// decimal text, name segments on arrays match the element whose index has exactly that
/// decimal text. Absent when a segment is missing, the path does not parse, or a segment
/// meets null or a scalar. O(segments) with hashed member look-up on large objects.
std::optional<Value> getAtPath(const Value& data, std::string_view path);
/// The same over parsed segments; returns a pointer into the tree (valid until the tree
/// changes) or nullptr.
const Value* findAtPath(const Value& data, const std::vector<PathSegment>& segments);

/// The position in a container of the child that one path segment names: in an array an
/// index, or a name that is an array index; in an object the member named by the segment's
/// text. Nothing for a missing child or a scalar.
std::optional<uint32_t> childPosition(const Value& container, const PathSegment& segment);

} // namespace voxtrel::core
