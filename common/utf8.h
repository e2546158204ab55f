#pragma once

// The shape of a UTF-8 sequence, read from its lead byte: how many bytes it has and the
// range its second byte must fall in, which rules out overlong forms, encoded surrogates
// and code points above U+10FFFF. Every later byte is a plain continuation (0x80..0xBF).

#include <optional>

namespace voxtrel {

struct Utf8Lead {
    unsigned length; // 1 for ASCII
    unsigned char low; // allowed range of the second byte
    unsigned char high;
};

// Nothing for a byte that cannot start a sequence (continuation bytes, C0, C1, F5..FF).
constexpr std::optional<Utf8Lead> utf8Lead(unsigned char c)
{
    if (c < 0x80)
        return Utf8Lead { 1, 0x80, 0xBF };
    if (c >= 0xC2 && c <= 0xDF)
        return Utf8Lead { 2, 0x80, 0xBF };
    if (c >= 0xE0 && c <= 0xEF)
        return Utf8Lead { 3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF) };
    if (c >= 0xF0 && c <= 0xF4)
        return Utf8Lead { 4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF) };
    return std::nullopt;
}

} // namespace voxtrel
