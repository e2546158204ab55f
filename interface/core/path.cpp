/*
 * Converts between path strings and lists of segments, and walks a document along such a list. The
 * append functions write segments and parsePath reads them back, accepting more spellings than
 * they produce, so parsing and then calling pathFromParts gives the canonical form. parentPath
 * relies on that round trip. getAtPath is parsePath followed by findAtPath, while childPosition
 * resolves one segment against one container. The functions share no mutable state.
 */
#include "interface/core/path.h"

#include "interface/core/parser.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include <charconv>

namespace voxtrel::core {

namespace {
    // Only parsePath enforces this limit; the append functions write whatever index they get, so
    // callers must stay within it for the path to parse again.
    constexpr uint64_t kMaxIndex = (uint64_t(1) << 53) - 1;
} // namespace

bool isPathName(std::string_view name)
{
    if (name.empty())
        return false;
    // Plain ASCII ranges keep the answer independent of the locale. A name such as "größe"
    // therefore fails and is written in quotes.
    auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
    if (!start(name[0]))
        return false;
    for (char c : name.substr(1)) {
        if (!start(c) && !(c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

void appendIndexSegment(std::string& path, uint64_t index)
{
    // The largest uint64_t has 20 digits, so to_chars cannot run out of room and its error code
    // needs no check.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, index);
    path.push_back('[');
    path.append(buf, res.ptr);
    path.push_back(']');
}

void appendNameSegment(std::string& path, std::string_view name)
{
    // The empty name also takes the quoted branch and becomes [""], which matters because
    // parsePath rejects a bare "." with nothing after it.
    if (isPathName(name)) {
        path.push_back('.');
        path.append(name);
    } else {
        path.push_back('[');
        appendQuoted(path, name);
        path.push_back(']');
    }
}

void appendPathSegment(std::string& path, const PathSegment& s)
{
    if (s.isIndex)
        appendIndexSegment(path, s.index);
    else
        appendNameSegment(path, s.name);
}

std::string appendPath(std::string_view path, uint64_t index)
{
    std::string out(path);
    appendIndexSegment(out, index);
    return out;
}

std::string appendPath(std::string_view path, std::string_view name)
{
    std::string out(path);
    appendNameSegment(out, name);
    return out;
}

std::string appendPath(std::string_view path, const PathSegment& s)
{
    std::string out(path);
    appendPathSegment(out, s);
    return out;
}

Result<std::vector<PathSegment>> parsePath(std::string_view path)
{
    // For a path shorter than four characters substr just returns less. "roots" passes here, but
    // its "s" then fails as neither "." nor "[".
    if (path.substr(0, 4) != "root")
        return Error { "Ungültiger Pfad" };
    std::vector<PathSegment> out;
    size_t i = 4;
    const size_t n = path.size();
    while (i < n) {
        char c = path[i];
        if (c == '.') {
            size_t j = i + 1;
            // Looser than isPathName: "root.a-b" yields the name "a-b", which pathFromParts then
            // writes as root["a-b"].
            while (j < n && path[j] != '.' && path[j] != '[')
                ++j;
            if (j == i + 1)
                return Error { "Leeres Pfadsegment" };
            std::string_view name = path.substr(i + 1, j - i - 1);
            // Names are text: bytes that are not WTF-8 read as U+FFFD, as the file loader
            // reads them, so that every name has one canonical spelling.
            out.push_back(isAscii(name) ? PathSegment::ofName(name) : PathSegment { false, 0, wellFormed(name) });
            i = j;
            continue;
        }
        if (c != '[')
            return Error { "Ungültiger Pfad" };
        if (i + 1 < n && path[i + 1] == '"') {
            size_t j = i + 2;
            while (j < n && path[j] != '"') {
                // Steps over the escaped character so that \" does not end the literal. After a
                // trailing backslash j can reach n + 1, which is why literalEnd is clamped to n.
                if (path[j] == '\\')
                    ++j;
                ++j;
            }
            size_t literalEnd = j < n ? j + 1 : n;
            std::string_view literal = path.substr(i + 1, literalEnd - (i + 1));
            auto decoded = parseJson(literal);
            if (!decoded)
                return decoded.error();
            if (!decoded.value().isString())
                return Error { "Ungültiger Pfad" };
            out.push_back(PathSegment::ofName(decoded.value().str()));
            i = literalEnd;
        } else {
            size_t j = i + 1;
            uint64_t v = 0;
            bool tooBig = false;
            while (j < n && path[j] >= '0' && path[j] <= '9') {
                v = v * 10 + static_cast<uint64_t>(path[j] - '0');
                // The flag must be sticky because v may wrap on a long digit run. It is set before
                // any wrap: a v still within the limit gives at most about 9.0e16 after the next
                // digit, far below 2^64. Leading zeros are accepted, so [007] reads as 7.
                if (v > kMaxIndex)
                    tooBig = true;
                ++j;
            }
            if (j == i + 1 || tooBig)
                return Error { "Ungültiger Arrayindex" };
            out.push_back(PathSegment::ofIndex(v));
            i = j;
        }
        if (i >= n || path[i] != ']')
            return Error { "Ungültiger Pfadabschluss" };
        ++i;
    }
    return out;
}

std::string pathFromParts(const std::vector<PathSegment>& segments)
{
    std::string out = "root";
    for (const PathSegment& s : segments)
        appendPathSegment(out, s);
    return out;
}

std::string parentPath(std::string_view path)
{
    // Working on segments instead of cutting the string at the last "." or "[" keeps quoted names
    // whole: root.x["a.b"] gives root.x.
    auto parts = parsePath(path);
    if (!parts || parts.value().empty())
        return "root";
    parts.value().pop_back();
    return pathFromParts(parts.value());
}

std::optional<uint32_t> childPosition(const Value& container, const PathSegment& segment)
{
    if (container.isArray()) {
        // The comparison uses the full 64-bit index before narrowing; otherwise 2^32 would become
        // position 0.
        if (segment.isIndex)
            return segment.index < container.size() ? std::optional<uint32_t>(static_cast<uint32_t>(segment.index))
                                                    : std::nullopt;
        uint32_t i = 0;
        if (isArrayIndexName(segment.name, &i) && i < container.size())
            return i;
        return std::nullopt;
    }
    if (container.isObject())
        return container.indexOf(segment.isIndex ? std::to_string(segment.index) : segment.name);
    return std::nullopt;
}

const Value* findAtPath(const Value& data, const std::vector<PathSegment>& segments)
{
    const Value* cur = &data;
    // Lives outside the loop because name may point into it. Each name is used up by find before
    // the next segment overwrites the digits.
    char buf[24];
    for (const PathSegment& s : segments) {
        // Checked before each step, so an empty segment list returns the root even when that is a
        // scalar.
        if (!cur->isContainer())
            return nullptr;
        std::string_view name;
        if (s.isIndex) {
            if (cur->isArray()) {
                if (s.index >= cur->size())
                    return nullptr;
                cur = &cur->at(static_cast<uint32_t>(s.index));
                continue;
            }
            auto res = std::to_chars(buf, buf + sizeof buf, s.index);
            name = std::string_view(buf, static_cast<size_t>(res.ptr - buf));
        } else {
            name = s.name;
        }
        cur = cur->find(name);
        if (!cur)
            return nullptr;
    }
    return cur;
}

std::optional<Value> getAtPath(const Value& data, std::string_view path)
{
    auto parts = parsePath(path);
    if (!parts)
        return std::nullopt;
    const Value* v = findAtPath(data, parts.value());
    if (!v)
        return std::nullopt;
    return *v;
}

} // namespace voxtrel::core
