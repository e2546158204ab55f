#pragma once

// What a table export writes: a header row and rows of typed cells, exactly as the table
// shows them (filtered, sorted, visible columns in their drawn order). The table model makes
// the rows one at a time as the XLSX writer asks for them, so an export never holds more than
// a few rows; a grid held whole serves small exports and tests.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace voxtrel::core {

// A number whose literal the document keeps because binary64 would change it (a long
// integer, an over-long decimal, a value beyond binary64's range): its digits as written.
struct ExportDigits {
    std::string text;
    bool operator==(const ExportDigits&) const = default;
};

// A cell: empty, a number, a boolean, a text (strings in full, kept-whole arrays as "[n]",
// objects in compact JSON) or a number that only its own digits hold.
using ExportCell = std::variant<std::monostate, double, bool, std::string, ExportDigits>;

// The rows of an export, made on demand.
struct ExportRows {
    std::vector<std::string> header; // "#" then the column names
    uint64_t count = 0;
    // Fills `cells` with the row at `index` (its position from 1, then one cell per column).
    // The writer asks for each row once, in order from 0, and hands the same vector back
    // each time, so a row can reuse the previous one's strings.
    std::function<void(uint64_t index, std::vector<ExportCell>& cells)> row;
};

// A grid held whole.
struct ExportGrid {
    std::vector<std::string> header;
    std::vector<std::vector<ExportCell>> rows;
};

// The rows of `grid`, which must outlive them.
inline ExportRows exportRows(const ExportGrid& grid)
{
    return { grid.header, grid.rows.size(),
        [&grid](uint64_t index, std::vector<ExportCell>& cells) { cells = grid.rows[index]; } };
}

} // namespace voxtrel::core
