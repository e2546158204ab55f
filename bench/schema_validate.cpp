// schema_validate FILE SCHEMA [--runs N] [--format-assert]
//
// Loads FILE as the editor does (timed as bench-load times it: read, parse, subtree sizes),
// compiles SCHEMA with the regular expressions the window installs, then validates the
// document RUNS times (default 5) on this thread. Prints the load, the compile and the best
// and median validation time with its throughput over the file's bytes, and the errors found.
// Output lines are "key value" pairs so that bench/schema_bench.sh can pick them up.

#include "interface/core/loader.h"
#include "interface/core/schema/validator.h"
#include "interface/editor/ui/model/qtregexservices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace voxtrel;
using Clock = std::chrono::steady_clock;

namespace {
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    int runs = 5;
    core::SchemaOptions schemaOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--format-assert")
            schemaOptions.assertFormats = true;
        else
            files.push_back(arg);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: schema_validate FILE SCHEMA [--runs N] [--format-assert]\n");
        return 2;
    }
    editor::QtRegexServices::install();
    const auto t0 = Clock::now();
    auto doc = core::loadDocument(files[0]);
    if (!doc) {
        std::fprintf(stderr, "%s\n", doc.error().message.c_str());
        return 2;
    }
    const auto t1 = Clock::now();
    auto schema = core::SchemaValidator::compileFile(files[1], schemaOptions);
    if (!schema) {
        std::fprintf(
            stderr, "schema error at %s: %s\n", schema.problem.schemaPath.c_str(), schema.problem.messageEn.c_str());
        return 2;
    }
    const auto t2 = Clock::now();
    std::vector<double> times;
    size_t errors = 0;
    for (int r = 0; r < runs; ++r) {
        const auto a = Clock::now();
        const core::ValidationResult result = schema.validator->validate(doc.value().data);
        times.push_back(seconds(a, Clock::now()));
        errors = result.errors.size();
    }
    std::sort(times.begin(), times.end());
    const double mb = static_cast<double>(doc.value().fileSize) / 1e6;
    std::printf("load %.3f\ncompile_ms %.2f\nvalidate_best %.3f\nvalidate_median %.3f\nmb_per_s %.0f\nerrors %zu\n",
        seconds(t0, t1), seconds(t1, t2) * 1e3, times.front(), times[times.size() / 2], mb / times[times.size() / 2],
        errors);
    std::fflush(stdout);
    std::_Exit(0);
}
