#pragma once

#include "interface/core/value.h"

#include <cstddef>
#include <string>

namespace voxtrel::editor {

struct CsvText {
    std::string text;
    size_t rows = 0;
};

// One row per primitive below `value`, in document order: "Path,Value,Type" and then
// "\"path\",\"value\",\"type\"" lines (inner quotes doubled), joined by line feeds.
// Iterative over any depth.
CsvText csvExportText(const core::Value& value);

// The proposed file name for exporting a node: the path's last segment as text without
// any "[...]" part, followed by `suffix` ("_export.csv").
std::string exportNameFor(const std::string& path, const std::string& suffix);

} // namespace voxtrel::editor
