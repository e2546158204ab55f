// Fuzzes parsePath and the path helpers: whatever parses converts back to a canonical path
// that parses to the same segments, and look-ups on a small document never fail hard.

#include "interface/core/parser.h"
#include "interface/core/path.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace voxtrel::core;

static void check(bool ok)
{
    if (!ok)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Value doc = parseJson(R"({"a":[1,{"b c":null}],"0":"zero","":{"":[]},"x\"y":{"z\\":2}})").value();
    std::string_view path(reinterpret_cast<const char*>(data), size);
    auto parts = parsePath(path);
    (void)getAtPath(doc, path);
    (void)parentPath(path);
    if (!parts)
        return 0;
    std::string canonical = pathFromParts(parts.value());
    auto back = parsePath(canonical);
    check(back.ok());
    check(back.value() == parts.value());
    check(pathFromParts(back.value()) == canonical);
    check(findAtPath(doc, parts.value()) == findAtPath(doc, back.value()));
    return 0;
}
