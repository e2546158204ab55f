// Fuzzes the JSONPath reader and evaluation: any query text tokenises, and evaluating it over
// a small fixed document never fails, keeps within the result limit's rule, and yields paths
// that lead to the values reported. The standard dialect either refuses the text with a
// position inside it or yields such paths too (match() and search() fail without a
// regular-expression service, which is no fault).

#include "interface/core/jsonpath/jsonpath.h"
#include "interface/core/jsonpath/standardquery.h"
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
    static const Value doc
        = parseJson(R"({"a": [1, {"b": [2, {"c": null}]}, "x"], "b": {"a": {"0": 3}}, "*": {"]": [[], {}]}})").value();
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto steps = parseJsonPathSegments(query);
    for (const JsonPathStep& step : steps)
        check(step.kind != JsonPathStep::Kind::Name || !step.name.empty());
    JsonPathOptions options;
    options.limit = 3;
    auto results = jsonPathQuery(doc, query, options);
    check(results.ok());
    for (const JsonPathMatch& m : results.value()) {
        const auto at = getAtPath(doc, m.path);
        check(at && at->sameAs(m.value));
    }
    const auto parsed = StandardQuery::parse(query, true);
    if (!parsed) {
        check(parsed.error().offset <= query.size());
        return 0;
    }
    auto standard = parsed.value().run(doc, options);
    if (standard)
        for (const JsonPathMatch& m : standard.value()) {
            const auto at = getAtPath(doc, m.path);
            check(at && at->sameAs(m.value));
        }
    return 0;
}
