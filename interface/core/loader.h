#pragma once

// Loading a document file as the editor does: JSON Lines for names ending in .jsonl or
// .ndjson (any letter case), whole-or-concatenated JSON for every other name. Runs on any
// thread; the result belongs to the caller.

#include "interface/core/parser.h"
#include "interface/core/result.h"
#include "interface/core/sourcewriter.h"
#include "interface/core/value.h"

#include "common/jsonlines.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace voxtrel::core {

struct LoadedDocument {
    Value data;
    bool wasConcatenated = false;
    std::string indent;
    bool crlf = false;
    uint64_t fileSize = 0;
    /// Invalid UTF-8 sequences read as U+FFFD.
    size_t replacedSequences = 0;
    /// The file the text was mapped from, held open for saves that copy from it (null when
    /// the text came from elsewhere).
    std::shared_ptr<FileSource> source;
};

/// The one file-name rule for JSON Lines, shared with the host (common/jsonlines.h).
using voxtrel::isJsonLinesName;

/// Parses file text by the file-name rule. A JSON Lines document has an empty indent, is
/// not concatenated, and has `crlf` set when its text contains CR LF anywhere.
Result<LoadedDocument> parseByName(std::string_view path, std::string_view text, const ParseOptions& options = {});

/// Maps the file and parses it by name, giving back the text's pages as the parse passes
/// them (peak memory: the document plus a few MiB). `options.progress`, if set, is still
/// called and may cancel. O(file size).
/// `notMapped`, when given, tells whether the text could not be mapped: the file could not
/// be opened, is no regular file (a pipe, a device), the mapping failed, or the file shows no
/// bytes (empty, or sized only by reading it, as under /proc). A caller that can read files
/// another way then should: the error, or the empty document's, says nothing about the
/// content.
Result<LoadedDocument> loadDocument(
    const std::string& path, const ParseOptions& options = {}, bool* notMapped = nullptr);

} // namespace voxtrel::core
