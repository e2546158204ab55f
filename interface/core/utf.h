#pragma once

// Text helpers over the core's string storage. Strings are kept as WTF-8: UTF-8 in which
// an unpaired UTF-16 surrogate is stored as its own three-byte sequence (ED A0..BF xx),
// so that every UTF-16 string, lone surrogates included, round-trips exactly. Lengths,
// slices and orderings are counted in UTF-16 code units, as the rest of the product does.
// All functions are pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace voxtrel::core {

/// Number of UTF-16 code units of a WTF-8 string. O(n), with an ASCII fast path.
size_t utf16Length(std::string_view wtf8);

/// True when every byte is below 0x80. O(n).
bool isAscii(std::string_view bytes);

/// Orders two WTF-8 strings by their UTF-16 code units (the order of a plain JavaScript
/// string comparison, no locale). Returns <0, 0 or >0. O(length of the common prefix).
int compareUtf16(std::string_view a, std::string_view b);

/// Decodes the code point (or unpaired surrogate) that starts at p in a valid WTF-8
/// string and advances p past it.
uint32_t nextCodePoint(const char*& p, const char* end);

/// Converts UTF-16 (lone surrogates allowed) to WTF-8, and back.
std::string fromUtf16(std::u16string_view text);
std::u16string toUtf16(std::string_view wtf8);

/// The text as well-formed WTF-8: invalid UTF-8 sequences become U+FFFD (one per maximal
/// invalid subpart), stored surrogates stay, and a stored high surrogate directly followed by
/// a stored low one becomes the pair's four-byte sequence. O(n).
std::string wellFormed(std::string_view bytes);

/// The first `units` UTF-16 code units of a WTF-8 string, cut exactly there (a cut inside a
/// surrogate pair keeps its first half, as a string slice of the interface does).
std::string prefixUtf16(std::string_view wtf8, size_t units);

/// Byte offset in a WTF-8 string at which the given count of UTF-16 code units ends
/// (clamped to the string). A count that falls between the two halves of a surrogate
/// pair ends after the whole pair. O(n).
size_t byteOffsetOfUtf16(std::string_view wtf8, size_t units);

} // namespace voxtrel::core
