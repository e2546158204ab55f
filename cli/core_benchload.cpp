// voxtrel-cli bench-load FILE [--write] [--threads N]: reads, parses and computes the subtree sizes as a
// load does, and prints wall time and peak memory. Meant to run in a fresh process, the way
// a user's open is. --write also times the indented serialisation of the loaded document
// (into a discarding sink, in 1 MiB pieces as a save streams them).

#include "cli/clicommand.h"

#include "interface/core/loader.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace voxtrel::core;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double peakMiB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

int runBenchLoad(const std::vector<std::string>& args)
{
    std::string path;
    bool write = false;
    ParseOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--write")
            write = true;
        else if (args[i] == "--threads" && i + 1 < args.size())
            options.threads = static_cast<unsigned>(std::atoi(args[++i].c_str()));
        else
            path = args[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: voxtrel-cli bench-load FILE [--write] [--threads N]\n");
        return 2;
    }
    auto t0 = Clock::now();
    auto doc = loadDocument(path, options);
    if (!doc) {
        std::fprintf(stderr, "%s\n", doc.error().message.c_str());
        return 1;
    }
    auto t1 = Clock::now();
    // The parser annotates as it goes; a document without sizes gets them computed here.
    const Value& root = doc.value().data;
    uint64_t nodes = hasNodeSize(root) || !root.isContainer() ? nodeSize(root) : computeSubtreeSizes(root);
    auto t2 = Clock::now();
    double peak = peakMiB();
    double fileMiB = static_cast<double>(doc.value().fileSize) / (1024.0 * 1024.0);
    std::printf("load %.3f s (parse %.3f s, sizes %.3f s)  peak %.1f MiB = %.2fx file  nodes %llu  file %.1f MiB\n",
        seconds(t0, t2), seconds(t0, t1), seconds(t1, t2), peak, peak / fileMiB, static_cast<unsigned long long>(nodes),
        fileMiB);
    if (write) {
        const std::string& indent = doc.value().indent;
        uint64_t bytes = 0;
        auto w0 = Clock::now();
        // As a save writes: the elements of a large root array on helper threads.
        const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        writeJson(
            doc.value().data, indent,
            [&](std::string_view piece) {
                bytes += piece.size();
                return true;
            },
            1 << 20, std::min(threads, 4u));
        auto w1 = Clock::now();
        double s = seconds(w0, w1);
        std::printf("write (own style) %.3f s  %.1f MB  %.0f MB/s\n", s, static_cast<double>(bytes) / 1e6,
            static_cast<double>(bytes) / 1e6 / s);
    }
    std::fflush(stdout);
    // Leave freeing the document to the process's exit, as closing the window would.
    std::_Exit(0);
}

voxtrel::cli::CliRegistration reg("bench-load",
    "bench-load FILE [--write] [--threads N]   time read + parse + subtree sizes; peak memory", &runBenchLoad);

} // namespace
