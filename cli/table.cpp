// voxtrel-cli xlsx FILE OUT [--path P] [--filter TEXT] [--sort COLUMN[:desc]]: the table of a
// record array written as the table view's Excel export writes it, through the same code:
// the same target array, flat rows, filter, sort, visible columns and workbook.

#include "cli/cliargs.h"
#include "cli/clicommand.h"

#include "interface/core/loader.h"
#include "interface/core/path.h"
#include "interface/core/table/tablemodel.h"
#include "interface/core/table/xlsx.h"
#include "interface/editor/ui/model/qttextservices.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace voxtrel::core;
using namespace voxtrel::cli;

// Exports the table of a record array to a workbook, in steps that each feed the next: load, pick
// the target array, build flat rows, choose columns, filter and sort, write. The text services are
// installed first because filtering and sorting rely on their lower-casing and collation. Each
// step that finds nothing or fails prints a message and returns 1, and the output path is not used
// before the last step.
int runXlsx(const std::vector<std::string>& args)
{
    const auto files = positional(args, { "--path", "--filter", "--sort" });
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: voxtrel-cli xlsx FILE OUT [--path P] [--filter TEXT] [--sort COLUMN[:desc]]\n");
        return 2;
    }
    // Collation and lower-casing as in the window.
    voxtrel::editor::QtTextServices::install();
    auto doc = loadDocument(files[0]);
    if (!doc) {
        std::fprintf(stderr, "%s\n", doc.error().message.c_str());
        return 1;
    }
    const Value& root = doc.value().data;
    // An empty --path counts as none given: nothing is selected, and the target is looked for from
    // the root.
    const std::string path = option(args, "--path").value_or("");
    // Holds the selected value for the rest of the function, because tableTarget is given a
    // pointer to it.
    std::optional<Value> selected;
    if (!path.empty()) {
        selected = getAtPath(root, path);
        if (!selected) {
            std::fprintf(stderr, "Pfad nicht gefunden: %s\n", path.c_str());
            return 1;
        }
    }
    const auto target = tableTarget(root, selected ? &*selected : nullptr, path.empty() ? "root" : path);
    if (!target || target->array.size() == 0) {
        std::fprintf(stderr, "Kein Array von Objekten gefunden für Tabellenansicht.\n");
        return 1;
    }
    auto table = buildTable(target->array);
    if (!table) {
        std::fprintf(stderr, "%s\n", table.error().message.c_str());
        return 1;
    }
    // This one list goes to the query, the export and the printed column count, which keeps the
    // three in agreement.
    const std::vector<std::string> visible = TableColumns::initial(table.value().columns).visible();
    TableQuery query;
    query.filter = option(args, "--filter").value_or("");
    if (auto sort = option(args, "--sort")) {
        // "price:desc" has 10 characters and is cut to "price", sorted descending. The size test
        // leaves a bare ":desc" whole, as a column name, since cutting it would leave no name.
        query.ascending = !(sort->size() > 5 && sort->ends_with(":desc"));
        if (!query.ascending)
            sort->resize(sort->size() - 5);
        else if (sort->ends_with(":asc"))
            sort->resize(sort->size() - 4);
        query.sortColumn = *sort;
    }
    const auto order = prepareRows(table.value(), visible, query);
    // A filter that matches no row ends here, before writeXlsx is called, so no workbook is
    // written for an empty result.
    if (!order || order->empty()) {
        std::fprintf(stderr, "Keine Daten zum Exportieren.\n");
        return 1;
    }
    XlsxReport report;
    if (auto error = writeXlsx(tableExportRows(table.value(), *order, visible), files[1], report)) {
        std::fprintf(stderr, "Fehler beim Excel-Export: %s\n", error->c_str());
        return 1;
    }
    // The row count is taken from the prepared order, so it gives the rows left after the filter
    // and not those of the whole array.
    std::printf("%zu rows, %zu columns, %u sheet(s), %llu cell(s) cut, %llu number(s) as text\n", order->size(),
        visible.size(), report.sheets, static_cast<unsigned long long>(report.cutCells),
        static_cast<unsigned long long>(report.numbersAsText));
    exitNow(0);
}

voxtrel::cli::CliRegistration xlsxReg(
    "xlsx", "xlsx FILE OUT [--path P] [--filter TEXT] [--sort COLUMN[:desc]]", &runXlsx);

} // namespace
