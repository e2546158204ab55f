#pragma once

// The file and JSON service commands: reading, chunked saving, copying, the export-path
// check, the compact parse and the pretty writer. Each returns the reply of its command or
// the command's exact error text.

#include "host/api/command.h"
#include "host/stores.h"

#include "host/oserror.h"

#include "common/textstyle.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::host::files {

// The refusals of the supported-file rule, and a failure with the system's reason for
// `err` after `prefix` ("Fehler beim Lesen: ..."), as every file command words them.
inline constexpr char kNotReadable[] = "Nur JSON/TXT-Dateien können gelesen werden";
inline constexpr char kNotWritable[] = "Nur JSON/TXT-Dateien können geschrieben werden";
inline CommandResult failOs(const char* prefix, int err = errno)
{
    return CommandResult::fail(std::string(prefix) + osErrorText(err));
}

CommandResult getFileSize(const std::string& path);
CommandResult readFileRaw(const std::string& path);
CommandResult readFileFast(const std::string& path);
CommandResult readFileChunk(const std::string& path, uint64_t offset, uint64_t length);
CommandResult getFileStats(const std::string& path);

CommandResult saveFileStart(ChunkedSaveStore& store, const std::string& path);
CommandResult saveFileChunk(
    ChunkedSaveStore& store, const std::string& path, const std::string& content, std::optional<bool> crlf);
// Appends `length` bytes of the file `source` from `offset` to the save, copied by the
// kernel where it can: how a save copies text nobody changed from the file it was loaded
// from. A source shorter than that fails the save ("Die Quelldatei ist kürzer als beim Laden").
CommandResult saveFileCopyRange(
    ChunkedSaveStore& store, const std::string& path, const std::string& source, uint64_t offset, uint64_t length);
CommandResult saveFileFinish(ChunkedSaveStore& store, const std::string& path);
CommandResult saveFileCancel(ChunkedSaveStore& store, const std::string& path);
CommandResult writeFileFast(const std::string& path, const std::string& content);
CommandResult copyFile(const std::string& source, const std::string& dest);
CommandResult validateExportPath(const std::string& path, const std::vector<std::string>& sources);

CommandResult parseJsonCompact(CompactStore& store, const std::string& path);
CommandResult getCompactBytes(CompactStore& store);

CommandResult writeJsonPretty(const std::string& path, const Json& data, std::optional<bool> pretty,
    std::optional<bool> concatenated, const std::optional<std::string>& indent, std::optional<bool> crlf);

// Operations the commands share; not commands themselves.

// The number of values in `root`: the root and every element and member value, containers
// included (member names not counted). Iterative; O(values).
uint64_t countJsonValue(const Json& root);

// Reads an open file to its end into `out`, sized from `sizeHint` first so that a file of
// known size is read in place (read steps of 8 MiB). False and errno on failure.
bool readToEnd(int fd, size_t sizeHint, std::string& out);
bool readToEnd(int fd, size_t sizeHint, QByteArray& out);

// How the compact parse reads a file's indentation unit (detectTextStyle): lines end at
// CR LF in a file that holds CR LF; a line's indentation is the run of its first byte when
// that is a space or a tab; one tab if any line starts with a tab, else the greatest common
// divisor of the rises of at most 16 between consecutive indentations, else the smallest
// indentation, else two spaces.
inline constexpr IndentRule kCompactIndent {
    .crlfLines = true, .mixedRuns = false, .contentOnly = false, .fromRises = true, .maxUnit = 0, .whenNone = "  "
};

// A document of one JSON value or of several concatenated ones (then gathered into an
// array, and `concatenated` set), read with the host reader. Nothing, with `error` set to
// the command's error text, when it is neither.
std::optional<Json> parseJsonDocument(std::string_view text, bool& concatenated, std::string& error);

// JSON Lines: every non-blank line (after trimming Unicode white space) holds one value.
// The array of the values, or nothing with `error` set to the command's error text.
std::optional<Json> parseNdjsonBytes(std::string_view bytes, std::string& error);

} // namespace voxtrel::host::files
