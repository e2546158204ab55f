// search_engine FILE [--regex] [--keys|--values] [--runs N] [--threads N] [--replace] QUERY...
// search_engine FILE --million QUERY
//
// Loads FILE as the editor does, then searches each QUERY RUNS times (default 5) on this
// thread and prints per query: matches, nodes visited, the best and median time of the whole
// search, the median time to the first match, the heap the result holds (malloc's count of
// bytes in use before and after, with the result alive), the bytes of its path texts and
// with --replace the time to replace all matches (computed, not applied). With --million:
// the heap held by a list of the query's first 1,000,000 matches, next to their path bytes
// and to the same paths as one std::string each.
//
// Output lines are "key value" pairs so that bench/search_bench.sh can pick them up.

#include "host/host.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/search/model/search.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace voxtrel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

size_t heapInUse()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// CPU time of this thread: on a shared machine it shows the search's own cost apart from
// time spent waiting for a core.
double threadCpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    editor::SearchOptions options;
    int runs = 5;
    bool replace = false;
    bool million = false;
    unsigned threads = 0;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--regex")
            options.regex = true;
        else if (a == "--keys")
            options.keysOnly = true;
        else if (a == "--values")
            options.valuesOnly = true;
        else if (a == "--replace")
            replace = true;
        else if (a == "--million")
            million = true;
        else if (a == "--threads" && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            args.push_back(a);
    }
    if (args.size() < 2) {
        std::fprintf(stderr,
            "usage: search_engine FILE [--regex] [--keys|--values] [--runs N] [--threads N] [--replace] QUERY... | "
            "FILE --million QUERY\n");
        return 2;
    }

    host::Host host({ "search_engine" }, nullptr);
    editor::HostCall call = [&host](std::string_view name, host::Json a) { return host.call(name, std::move(a)); };
    const auto t0 = Clock::now();
    editor::LoadOutcome loaded = editor::readAndParseFile(call, QString::fromStdString(args[0]));
    if (!loaded.ok) {
        std::fprintf(stderr, "%s\n", loaded.error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("load %.3f s\n", seconds(t0, Clock::now()));
    const core::Value& root = loaded.result.data;

    if (million) {
        // The first 1,000,000 matches of a broad query, in the engine's list and, for
        // comparison, as one string per path.
        editor::SearchResult result = editor::searchDocument(root, QString::fromStdString(args[1]), options);
        if (result.matches.size() < 1000000) {
            std::fprintf(stderr, "query %s has only %zu matches\n", args[1].c_str(), result.matches.size());
            return 1;
        }
        size_t pathBytes = 0;
        size_t before = heapInUse();
        editor::MatchList list;
        result.matches.forEach([&](size_t i, std::string_view path, bool key) {
            if (i < 1000000) {
                list.append(path, key);
                pathBytes += path.size();
            }
        });
        list.shrinkToFit();
        const size_t listHeap = heapInUse() - before;
        before = heapInUse();
        std::vector<std::string> strings;
        strings.reserve(1000000);
        list.forEach([&](size_t, std::string_view path, bool) { strings.emplace_back(path); });
        const size_t stringsHeap = heapInUse() - before;
        std::printf("million query %s path_bytes %zu list_heap %zu list_bytes %zu strings_heap %zu\n", args[1].c_str(),
            pathBytes, listHeap, list.memoryBytes(), stringsHeap);
        return 0;
    }

    for (size_t q = 1; q < args.size(); ++q) {
        const QString query = QString::fromStdString(args[q]);
        std::vector<double> total, first, cpu;
        size_t matches = 0, listBytes = 0, pathBytes = 0, heapAdded = 0;
        uint64_t visited = 0;
        for (int r = 0; r < runs; ++r) {
            const size_t heapBefore = heapInUse();
            const double cpuStart = threadCpu();
            Clock::time_point start = Clock::now(), firstAt {};
            bool seen = false;
            editor::SearchControl control;
            control.threads = threads;
            control.firstMatch = [&](std::string_view) {
                firstAt = Clock::now();
                seen = true;
            };
            editor::SearchResult result = editor::searchDocument(root, query, options, control);
            const auto end = Clock::now();
            total.push_back(seconds(start, end));
            cpu.push_back(threadCpu() - cpuStart);
            if (seen)
                first.push_back(seconds(start, firstAt));
            matches = result.matches.size();
            visited = result.visited;
            listBytes = result.matches.memoryBytes();
            heapAdded = heapInUse() - heapBefore;
            pathBytes = 0;
            result.matches.forEach([&pathBytes](size_t, std::string_view path, bool) { pathBytes += path.size(); });
            if (replace && r == 0) {
                const auto rs = Clock::now();
                auto rr = editor::replaceAllMatches(root, result.matches, query, QStringLiteral("[$&]"), options.regex);
                std::printf("replace-all %.3f s changes %zu\n", seconds(rs, Clock::now()), rr.changes.size());
            }
        }
        std::sort(total.begin(), total.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("query %s matches %zu visited %llu best %.4f median %.4f cpu %.4f first %.6f list_bytes %zu "
                    "heap_added %zu path_bytes %zu\n",
            args[q].c_str(), matches, static_cast<unsigned long long>(visited), total.front(), median(total),
            cpu.front(), median(first), listBytes, heapAdded, pathBytes);
        std::fflush(stdout);
    }
    return 0;
}
