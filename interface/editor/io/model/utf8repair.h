#pragma once

#include <QByteArray>

#include <cstddef>

namespace voxtrel::editor {

// Replaces every invalid UTF-8 sequence in `bytes` with U+FFFD (one per maximal invalid
// subpart, as the standard decoders do) and returns how many were replaced. Valid input is
// left untouched and costs one scan; encoded surrogates count as invalid.
size_t repairUtf8(QByteArray& bytes);

// The length of valid UTF-8 text in UTF-16 code units.
size_t utf16LengthOf(const QByteArray& utf8);

} // namespace voxtrel::editor
