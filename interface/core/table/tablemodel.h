#pragma once

// The table view's data: one flat row per record of an array, one column per flattened
// field, the visible columns, the rows after the full-text filter, the column rules and the
// sort, the text and style of a cell, and the grid an export writes. Pure functions over
// the document: nothing here changes it. Long work takes a cancel flag and reports progress.
//
// Flat rows are objects whose members are the row's cells, named by their columns; the
// cells are the document's own values (shared, not copied). Every row names a column with
// the same member-name value, so a row finds its cell by identity before it compares text.

#include "interface/core/filter/filters.h"
#include "interface/core/result.h"
#include "interface/core/table/exportgrid.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

inline constexpr size_t kMaxTableColumns = 200; // visible at once
inline constexpr size_t kTableArrayElements = 3; // elements of an array that become columns
inline constexpr int kTableArrayDepth = 3; // arrays enclosed by more arrays stay whole
inline constexpr size_t kTableCellUnits = 50; // a string cell's shown text

using TableProgress = std::function<void(uint64_t done, uint64_t total)>;

struct TableBuild {
    Value rows; // array of flat rows, one per record
    std::vector<std::string> columns; // by the number of '.' and '[' in the name, then collation
    std::vector<Value> columnKeys; // the member name each row uses for columns[i]
    uint64_t records = 0;
};

// The flat rows of the records of `array`: its elements that are objects or arrays (null
// and scalars are skipped, so rows count records only). Fails only when cancelled
// ("Tabellenaufbau abgebrochen").
Result<TableBuild> buildTable(
    const Value& array, const std::atomic<bool>* cancel = nullptr, const TableProgress& progress = {});

// The table's target in a document: the selected node when it is a non-empty array whose
// first element is an object, an array or null; else the root when it is one; else the
// first non-empty array whose first element is a non-null object or array, depth first in
// member order at most five levels below the root. `path` is the selected path or "root".
struct TableTarget {
    Value array;
    std::string path;
};
std::optional<TableTarget> tableTarget(const Value& root, const Value* selected, std::string_view selectedPath);

// The column settings of a table.
struct TableColumns {
    std::vector<std::string> all; // in the user's order
    std::set<std::string> hidden;
    std::set<std::string> pinned;

    // Every column; all after the first 200 hidden; nothing pinned.
    static TableColumns initial(std::vector<std::string> names);
    // The visible columns as drawn: pinned ones first, then the others, each in `all` order.
    std::vector<std::string> visible() const;
    size_t visibleCount() const { return all.size() - hidden.size(); }
};

// What selects and orders the shown rows.
struct TableQuery {
    std::string filter; // full text, over the visible columns
    std::vector<FilterRule> rules;
    std::optional<std::string> sortColumn;
    bool ascending = true;
};

// The positions of the rows to show, in the order to show them. Nullopt when cancelled.
std::optional<std::vector<uint32_t>> prepareRows(const TableBuild& table, const std::vector<std::string>& visible,
    const TableQuery& query, const std::atomic<bool>* cancel = nullptr, const TableProgress& progress = {});

// The member name rows use for `column`, or null when the table has no such column.
// O(columns).
Value tableColumnKey(const TableBuild& table, std::string_view column);

// A row's cell of a column, or nullptr when the row has none. `key` is the column's member
// name from TableBuild::columnKeys (found by identity first), `column` its text.
const Value* tableCell(const Value& row, const Value& key, std::string_view column);

enum class CellStyle { Null, String, Number, Boolean, Plain };
struct CellText {
    std::string text;
    CellStyle style;
};
// How a cell is drawn: absent empty, null "null", strings quoted and cut after 50 code
// units with "…", numbers in their number form, booleans, arrays "[n]", objects "{n}".
CellText tableCellText(const Value* cell);

// The rows an export writes for `order` (positions into the rows) and the visible columns:
// "#" and the names, then per row its position from 1 and the typed cells (absent and null
// empty, arrays "[n]", objects in compact form, strings in full, booleans and numbers as
// they are; a number whose literal the document keeps because binary64 would change it goes
// as its digits). Each row is made when the writer asks for it; `table` and `order` must
// outlive the result.
ExportRows tableExportRows(
    const TableBuild& table, const std::vector<uint32_t>& order, const std::vector<std::string>& columns);

// "export_2026-03-01-14-05-09.xlsx" for a UTC time in seconds since the epoch.
std::string tableExportFileName(int64_t utcSeconds);

} // namespace voxtrel::core
