// The table's data over a file, in one process: load, table build (flat rows and columns),
// the first prepare, a full-text filter over all rows and a sort by a column, each timed.
//   table_model FILE [FILTER] [SORT_COLUMN]

#include "interface/core/loader.h"
#include "interface/core/table/tablemodel.h"
#include "interface/editor/ui/model/qttextservices.h"

#include <chrono>
#include <cstdio>

using namespace voxtrel::core;

namespace {
// The steady clock does not jump when the system time is set, and duration<double> counts in
// seconds, so the results can be divided and printed as they are.
double since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: table_model FILE [FILTER] [SORT_COLUMN]\n");
        return 2;
    }
    voxtrel::editor::QtTextServices::install();
    const std::string filter = argc > 2 ? argv[2] : "example";
    const std::string sortColumn = argc > 3 ? argv[3] : "name";
    auto t = std::chrono::steady_clock::now();
    auto doc = loadDocument(argv[1]);
    if (!doc) {
        std::fprintf(stderr, "%s\n", doc.error().message.c_str());
        return 1;
    }
    const double load = since(t);
    // A reference into doc, not a copy: doc has to outlive everything below that reads the
    // records.
    const Value& root = doc.value().data;
    // The clock starts again here, so the table figure covers the search for the record array, the
    // build, the choice of columns and a first prepare with an empty query.
    t = std::chrono::steady_clock::now();
    auto target = tableTarget(root, nullptr, "root");
    if (!target) {
        std::fprintf(stderr, "no array of records\n");
        return 1;
    }
    auto table = buildTable(target->array);
    const TableColumns columns = TableColumns::initial(table.value().columns);
    const auto visible = columns.visible();
    auto first = prepareRows(table.value(), visible, {});
    const double build = since(t);
    t = std::chrono::steady_clock::now();
    auto filtered = prepareRows(table.value(), visible, { filter });
    const double filterTime = since(t);
    t = std::chrono::steady_clock::now();
    // Only the sort column is set, and the query above carried only the filter, so each figure
    // times one operation over all rows.
    TableQuery sorted;
    sorted.sortColumn = sortColumn;
    auto sortedRows = prepareRows(table.value(), visible, sorted);
    const double sortTime = since(t);
    // The ratio sets the build against the load: 0.5 s after a load of 2 s prints 0.25x.
    std::printf("load %.3f s; table %.3f s (%.2fx load; %llu rows, %zu columns); filter \"%s\" %.3f s (%zu rows); "
                "sort by %s %.3f s\n",
        load, build, build / load, static_cast<unsigned long long>(table.value().records), table.value().columns.size(),
        filter.c_str(), filterTime, filtered->size(), sortColumn.c_str(), sortTime);
    // _Exit runs no destructors and flushes no streams, so the line has to be flushed first.
    std::fflush(stdout);
    std::_Exit(0);
}
