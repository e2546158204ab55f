#pragma once

// The XLSX writer of the table export: ExportRows as a new Excel workbook, written with
// libxlsxwriter in its constant-memory mode (each row goes to a temporary file as soon as
// the next one starts). Rows are asked for one at a time, in order, as they are written: an
// export holds the header, the first 100 rows (for the column widths) and the row at hand.
//
// The workbook holds one worksheet "Daten": the header row, then the rows. Rows that do not
// fit into one worksheet continue on "Daten (2)", "Daten (3)", ..., each again starting with
// the header row; nothing is dropped. Empty cells stay empty, numbers become number cells
// (infinities and NaN, which Excel cannot hold, stay empty), booleans boolean cells and texts
// text cells. A number that only its own digits hold (ExportDigits) becomes a text cell with
// those digits: Excel's numbers are binary64 and would change it, or could not hold it. Texts longer than a cell holds
// are cut to the longest prefix that fits, never inside a character. A text reaches Excel unchanged except where XML
// cannot carry it: an unpaired surrogate and U+FFFE/U+FFFF become U+FFFD. Control characters, and literal
// "_xHHHH_" sequences, are written in Excel's _xHHHH_ escape form, which Excel reads back as
// the original characters. Every column gets a width from the longest text among its header
// and its first 100 rows.

#include "interface/core/table/exportgrid.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace voxtrel::core {

// Excel's own limits: rows per worksheet, the header row included, and UTF-16 code units per
// cell. Smaller values are honoured; larger ones are lowered to Excel's (a worksheet needs
// room for the header and one row, so maxRows is at least 2).
struct XlsxLimits {
    uint32_t maxRows = 1'048'576;
    uint32_t maxCellUnits = 32'767;
};

struct XlsxReport {
    uint64_t cutCells = 0; // texts cut to the cell limit (a cut column name counts once)
    uint32_t sheets = 0; // worksheets written
    uint64_t numbersAsText = 0; // ExportDigits cells, written as text
};

// Writes `rows` as a new workbook at `path` (UTF-8), replacing any file there. Returns
// nothing on success, else a short message (with libxlsxwriter's own error text where it
// failed); after a failure or a cancellation no partial workbook is left at `path`.
// `cancel` is read and `progress` called (with the rows written so far and the row count)
// every few thousand rows; progress is called once more with (total, total) at the end of a
// successful export. A cancelled export returns "Export abgebrochen".
std::optional<std::string> writeXlsx(const ExportRows& rows, const std::string& path, XlsxReport& report,
    const XlsxLimits& limits = {}, const std::atomic<bool>* cancel = nullptr,
    const std::function<void(uint64_t rowsDone, uint64_t total)>& progress = {});

// The same for a grid held whole.
inline std::optional<std::string> writeXlsx(const ExportGrid& grid, const std::string& path, XlsxReport& report,
    const XlsxLimits& limits = {}, const std::atomic<bool>* cancel = nullptr,
    const std::function<void(uint64_t rowsDone, uint64_t total)>& progress = {})
{
    return writeXlsx(exportRows(grid), path, report, limits, cancel, progress);
}

} // namespace voxtrel::core
