// Fuzzes the flat-path reader: whatever it reads, writing the steps back with the escaping
// of flatten reads back to the same steps, for each separator.

#include "interface/core/flatten/flatten.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace voxtrel::core;

static void check(bool ok)
{
    if (!ok)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    for (char sep : { '.', '_', '/' }) {
        auto tokens = parseFlatPath(path, sep);
        if (!tokens)
            continue;
        check(!tokens.value().empty());
        std::string rebuilt;
        bool first = true;
        for (const FlatToken& token : tokens.value()) {
            if (const uint64_t* index = std::get_if<uint64_t>(&token)) {
                rebuilt += "[" + std::to_string(*index) + "]";
            } else {
                if (!first)
                    rebuilt += sep;
                rebuilt += escapeFlatName(std::get<std::string>(token), sep);
            }
            first = false;
        }
        auto back = parseFlatPath(rebuilt, sep);
        check(back.ok());
        check(back.value() == tokens.value());
    }
    return 0;
}
