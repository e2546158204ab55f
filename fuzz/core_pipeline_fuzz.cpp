// Fuzzes the validation of pipeline steps and runs what validates on a small document:
// nothing fails hard, the source never changes, and the stored form of valid steps
// validates to the same steps.

#include "interface/core/parser.h"
#include "interface/core/pipeline/pipeline.h"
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
    static const Value doc = parseJson(
        R"([{"a":" x ","b":1,"c":"p-q","d":{"e":[1,{"f":"g"}]},"a.b":2,"l[0]":3},{"b":"true"},5,[{"a":"y"}]])")
                                 .value();
    static const std::string before = toJson(doc);
    auto list = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!list)
        return 0;
    auto steps = validateSteps(&list.value());
    if (!steps)
        return 0;
    const Value stored = stepsValue(steps.value());
    auto again = validateSteps(&stored);
    check(again.ok() && again.value() == steps.value());
    (void)runPipeline(doc, steps.value());
    check(toJson(doc) == before);
    return 0;
}
