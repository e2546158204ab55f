#pragma once

// The file and JSON service commands: reading, chunked saving, copying, the export-path
// check, the compact parse and the pretty writer. Each returns the reply of its command or
// the command's exact error text.

#include "../command.h"
#include "../stores.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voxtrel::host::files {

CommandResult getFileSize(const std::string& path);
CommandResult readFileRaw(const std::string& path);
CommandResult readFileFast(const std::string& path);
CommandResult readFileChunk(const std::string& path, uint64_t offset, uint64_t length);
CommandResult getFileStats(const std::string& path);

CommandResult saveFileStart(ChunkedSaveStore& store, const std::string& path);
CommandResult saveFileChunk(
    ChunkedSaveStore& store, const std::string& path, const std::string& content, std::optional<bool> crlf);
CommandResult saveFileFinish(ChunkedSaveStore& store, const std::string& path);
CommandResult saveFileCancel(ChunkedSaveStore& store, const std::string& path);
CommandResult writeFileFast(const std::string& path, const std::string& content);
CommandResult copyFile(const std::string& source, const std::string& dest);
CommandResult validateExportPath(const std::string& path, const std::vector<std::string>& sources);

CommandResult parseJsonCompact(CompactStore& store, const std::string& path);
CommandResult getCompactBytes(CompactStore& store);

CommandResult writeJsonPretty(const std::string& path, const Json& data, std::optional<bool> pretty,
    std::optional<bool> concatenated, const std::optional<std::string>& indent, std::optional<bool> crlf);

} // namespace voxtrel::host::files
