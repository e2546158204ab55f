#pragma once

// What a table export writes: a header row and rows of typed cells, exactly as the table
// shows them (filtered, sorted, visible columns in their drawn order). Built by the table
// model; written by the XLSX writer.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace voxtrel::core {

// A cell: empty, a number, a boolean or a text (strings in full, kept-whole arrays as
// "[n]", objects in compact JSON).
using ExportCell = std::variant<std::monostate, double, bool, std::string>;

struct ExportGrid {
    std::vector<std::string> header; // "#" then the column names
    std::vector<std::vector<ExportCell>> rows; // each: its position from 1, then one cell per column
};

} // namespace voxtrel::core
