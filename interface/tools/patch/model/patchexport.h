#pragma once

// The JSON Patch export ("patch.json"): the operations that turn the document as its file
// was last loaded or saved into the document as it is now. The baseline is the file itself,
// read again, and only while it is unchanged on disk since then: a patch against another
// state would be wrong.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

namespace voxtrel::tools {

inline constexpr const char* kPatchFileName = "patch.json";

// What marks a file as it was loaded or saved.
struct FileStamp {
    uint64_t size = 0;
    QDateTime modified;
    bool operator==(const FileStamp&) const = default;
};
// The file's stamp now; nothing when it cannot be read.
std::optional<FileStamp> fileStamp(const QString& path);

struct PatchText {
    std::string text; // the operations, indented with two spaces
    size_t operations = 0;
};
PatchText patchText(const core::Value& baseline, const core::Value& current);

} // namespace voxtrel::tools
