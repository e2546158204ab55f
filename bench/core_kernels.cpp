// Kernels of the data core (Google Benchmark). The whole-load figures come from
// voxtrel-cli bench-load in fresh processes (bench/core_bench.sh); these measure single
// operations warm.

#include "interface/core/parser.h"
#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace voxtrel::core;

namespace {

std::string readCorpus(const char* name)
{
    std::ifstream in(std::string(VOXTREL_CORPUS_DIR) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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
        out.clear();
        writeJson(doc, "  ", out);
        benchmark::DoNotOptimize(out.data());
    }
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

BENCHMARK_CAPTURE(parseCorpusFile, twitter, "twitter.json");
BENCHMARK_CAPTURE(parseCorpusFile, citm_catalog, "citm_catalog.json");
BENCHMARK_CAPTURE(parseCorpusFile, canada, "canada.json");
BENCHMARK_CAPTURE(writeIndented, twitter, "twitter.json");
BENCHMARK_CAPTURE(writeIndented, citm_catalog, "citm_catalog.json");
BENCHMARK_CAPTURE(writeIndented, canada, "canada.json");
BENCHMARK(BM_GetAtPathWide);
BENCHMARK(BM_SubtreeSizes);
BENCHMARK_MAIN();
