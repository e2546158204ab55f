#pragma once

#include <QString>

#include <cstdint>

namespace voxtrel::editor {

// "<n> B" below 1024, "<x.y> KB" below 1 MiB, otherwise "<x.y> MB" (1536 gives "1.5 KB").
QString formatSize(uint64_t bytes);

// The part of a path after its last slash (backslashes count as slashes), or the whole
// path when that part is empty.
QString fileNameOf(const QString& path);

// A count with the system locale's digit grouping.
QString groupedNumber(uint64_t n);

} // namespace voxtrel::editor
