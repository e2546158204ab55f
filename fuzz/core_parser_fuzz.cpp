// Fuzzes the strict parser and the parse modes built on it. Checks, beyond not crashing:
// a parsed value writes back to text that parses to an equal value and writes identically,
// deep copies compare equal, the parse-time size annotations match a recomputation, and a
// parse split between two threads (forced on for some inputs) gives what one thread gives.

#include "interface/core/parser.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"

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
    if (size == 0)
        return 0;
    // The first byte picks the entry point; the rest is the text.
    uint8_t mode = data[0] % 3;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    ParseOptions options;
    options.maxDepth = 4000;
    options.invalidUtf8 = (data[0] & 0x80) ? Utf8Policy::Reject : Utf8Policy::Replace;
    ParseOptions split = options;
    split.parallelMinBytes = 0;
    split.progressStep = 16;
    split.splitObjects = true;
    options.threads = 1;
    bool splitToo = data[0] & 0x40;
    auto run = [&](const ParseOptions& o) -> Result<Value> {
        if (mode == 0)
            return parseJson(text, o);
        if (mode == 1) {
            auto r = parseDocument(text, o);
            if (!r)
                return r.error();
            return r.value().data;
        }
        return parseNdjson(text, o);
    };
    auto r = run(options);
    if (splitToo) {
        auto s = run(split);
        check(s.ok() == r.ok());
        if (r.ok()) {
            check(toJson(s.value()) == toJson(r.value()));
            check(nodeDepths(s.value()) == nodeDepths(r.value()));
        } else {
            check(s.error().message == r.error().message);
        }
    }
    if (!r)
        return 0;
    Value v = r.value();
    std::string compact = toJson(v);
    auto again = parseJson(compact);
    check(again.ok());
    check(equals(again.value(), v));
    check(toJson(again.value()) == compact);
    check(toJson(v, "  ").size() >= compact.size());
    Value copy = deepCopy(v);
    check(equals(copy, v));
    uint64_t annotated = nodeSize(v);
    check(computeSubtreeSizes(copy) == annotated);
    check(nodeDepths(copy) == nodeDepths(v));
    return 0;
}
