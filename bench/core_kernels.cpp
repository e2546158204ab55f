// Kernels of the data core (Google Benchmark). The whole-load figures come from
// voxtrel-cli bench-load in fresh processes (bench/core_bench.sh); these measure single
// operations warm.

#include "interface/core/parser.h"
#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace voxtrel::core;

namespace {

// A file of the corpus folder that $VOXTREL_CORPUS_DIR names (without it, none exists).
std::string corpusPath(const std::string& name)
{
    // An unset or empty variable gives an empty path, which is_regular_file rejects, so main then
    // registers none of the corpus kernels.
    const char* env = std::getenv("VOXTREL_CORPUS_DIR");
    return env && *env ? std::string(env) + "/" + name : std::string();
}

// A file that cannot be opened yields an empty string rather than an error; main's check for the
// file before registering a kernel is what keeps that from being measured.
std::string readCorpus(const char* name)
{
    std::ifstream in(corpusPath(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file is read once, before the loop, so no disk access is timed. Each pass covers the parse
// and also the destruction of its result, as v goes out of scope inside the loop.
void parseCorpusFile(benchmark::State& state, const char* name)
{
    std::string text = readCorpus(name);
    for (auto _ : state) {
        auto v = parseJson(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void writeIndented(benchmark::State& state, const char* name)
{
    Value doc = parseJson(readCorpus(name)).value();
    std::string out;
    for (auto _ : state) {
        // Clearing keeps the string's capacity, so passes after the first write into memory
        // already allocated.
        out.clear();
        writeJson(doc, "  ", out);
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts the indented text produced, not the bytes of the corpus file; out still
    // holds the last pass's text here.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_GetAtPathWide(benchmark::State& state)
{
    // One object of 2,000,000 members; look-ups spread over it.
    std::string text = "{";
    for (int i = 0; i < 2000000; ++i) {
        text += i ? ",\"key_" : "\"key_";
        text += std::to_string(i);
        text += "\":";
        text += std::to_string(i);
    }
    text += "}";
    Value doc = parseJson(text).value();
    int i = 0;
    for (auto _ : state) {
        // Building the path string is part of the timed work. The step of 7919 keeps successive
        // keys apart: key_7919, key_15838 and so on, until the 253rd look-up wraps round to
        // key_3507.
        auto v = getAtPath(doc, "root.key_" + std::to_string((i += 7919) % 2000000));
        benchmark::DoNotOptimize(v);
    }
}

void BM_SubtreeSizes(benchmark::State& state)
{
    Value doc = parseJson(readCorpus("citm_catalog.json")).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeSubtreeSizes(doc));
}

} // namespace

// Registered unconditionally because it generates its own document and needs no corpus.
BENCHMARK(BM_GetAtPathWide);

// The kernels over corpus files are registered for the files that are there; the others are
// named once and left out.
int main(int argc, char** argv)
{
    // The pointers refer to string literals, so they stay valid when the benchmarks run later.
    std::vector<const char*> present;
    for (const char* file : { "twitter.json", "citm_catalog.json", "canada.json" }) {
        if (std::filesystem::is_regular_file(corpusPath(file)))
            present.push_back(file);
        else
            std::fprintf(stderr, "skipping the kernels over %s: not in the corpus (set VOXTREL_CORPUS_DIR)\n", file);
    }
    // Shortens the benchmark names: twitter.json becomes parseCorpusFile/twitter.
    auto stem = [](const char* file) { return std::filesystem::path(file).stem().string(); };
    for (const char* file : present)
        benchmark::RegisterBenchmark(("parseCorpusFile/" + stem(file)).c_str(), parseCorpusFile, file);
    for (const char* file : present)
        benchmark::RegisterBenchmark(("writeIndented/" + stem(file)).c_str(), writeIndented, file);
    // The string_view makes the search compare characters; two const char pointers would be
    // compared by address.
    if (std::find(present.begin(), present.end(), std::string_view("citm_catalog.json")) != present.end())
        benchmark::RegisterBenchmark("BM_SubtreeSizes", BM_SubtreeSizes);
    // Initialize takes the library's own flags out of argv, so whatever remains is reported as
    // unrecognized and ends the run before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
