// Windows of rows deep inside huge documents: the cost of one repaint's row-model walk.
#include "interface/core/subtreesizes.h"
#include "interface/editor/tree/model/rowmodel.h"

#include <benchmark/benchmark.h>

using namespace voxtrel;

namespace {

// [0, 1, ..., n-1]
core::Value flatArray(uint32_t n)
{
    core::Value a = core::Value::array();
    for (uint32_t i = 0; i < n; ++i)
        a.push(core::Value::number(i));
    return a;
}

// n records of 9 rows each when expanded: {"id": i, "tags": [1, 2], "geo": {"lat": 1, "lng": 2}}
core::Value records(uint32_t n)
{
    core::Value a = core::Value::array();
    for (uint32_t i = 0; i < n; ++i) {
        core::Value r = core::Value::object();
        r.define("id", core::Value::number(i));
        core::Value tags = core::Value::array();
        tags.push(core::Value::number(1));
        tags.push(core::Value::number(2));
        r.define("tags", tags);
        core::Value geo = core::Value::object();
        geo.define("lat", core::Value::number(1));
        geo.define("lng", core::Value::number(2));
        r.define("geo", geo);
        a.push(r);
    }
    return a;
}

void windowInFlatArray(benchmark::State& state)
{
    editor::RowModel model;
    model.setDocument(flatArray(2000000), "flat.json"); // wide root: expand-all mode, depth 1
    for (auto _ : state)
        benchmark::DoNotOptimize(model.rows(1500000, 1500040));
    state.counters["rows"] = static_cast<double>(model.rowCount());
}
BENCHMARK(windowInFlatArray)->Unit(benchmark::kMicrosecond);

void lastWindowOfExpandedRecords(benchmark::State& state)
{
    editor::RowModel model;
    model.setDocument(records(1111112), "records.json"); // 10,000,009 rows fully expanded
    model.expandAll();
    // Hand-collapsed containers along the way.
    for (int i = 0; i < 1000000; i += 50000)
        model.toggle("root[" + std::to_string(i) + "].geo");
    const int64_t count = model.rowCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(model.rows(count - 40, count));
    state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(lastWindowOfExpandedRecords)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
