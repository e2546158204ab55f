#pragma once

// FastCompactor: the quick road of the compact parse. It reads JSON text and writes the
// compact text of the document straight out, counting values on the way, without building
// a value tree: one pass, memory for the output only.
//
// It accepts a subset of what the host reader accepts and produces exactly what the
// reader followed by the compact writer would. Whenever anything is unusual (any error, a
// member name that may repeat, a number that needs care) it gives up and the caller runs
// the reader, which has the final word and the exact error texts.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string_view>

namespace voxtrel::host::files {

struct FastCompactResult {
    QByteArray compact;
    uint64_t nodeCount = 0;
    bool concatenated = false;
};

// One JSON value, or several concatenated values gathered into an array (concatenated
// set), from byte `from` of `content` on. Works in place: the compact text is written over
// the bytes already read, so the result takes over the content's storage (peak memory is
// about the file's size). `content` is empty afterwards, also on failure, when its bytes
// were partly overwritten and the caller must read the file again for the reader. Nothing
// when the text needs the reader. O(size of text).
std::optional<FastCompactResult> compactJsonFast(QByteArray& content, qsizetype from = 0);

// JSON Lines: one value per non-blank line (blank after trimming Unicode white space),
// gathered into an array; in place as above. Nothing when the text needs the exact
// JSON Lines parse.
std::optional<FastCompactResult> compactNdjsonFast(QByteArray& content, qsizetype from = 0);

// The value count of a text holding exactly one JSON value, or nothing when the reader
// must decide. Memory: a buffer of at most about the text's size.
std::optional<uint64_t> countJsonValuesFast(std::string_view text);

} // namespace voxtrel::host::files
