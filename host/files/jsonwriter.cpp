/*
 * Writes integers as decimal digits and single bytes as JSON escapes into the caller's buffer.
 * Nothing adds a terminating zero, so the returned length alone marks the end.
 */
#include "host/files/jsonwriter.h"

#include <charconv>

namespace voxtrel::host::files {

size_t formatUInt(uint64_t value, char* out)
{
    // The longest results, 18446744073709551615 here and -9223372036854775808 in formatInt, take
    // 20 characters, so 24 bytes always suffice and the error code needs no check.
    return static_cast<size_t>(std::to_chars(out, out + 24, value).ptr - out);
}

size_t formatInt(int64_t value, char* out)
{
    return static_cast<size_t>(std::to_chars(out, out + 24, value).ptr - out);
}

size_t escapeByte(unsigned char c, char* out)
{
    out[0] = '\\';
    if (const char letter = escapeLetter(c)) {
        out[1] = letter;
        return 2;
    }
    out[1] = 'u';
    out[2] = '0';
    out[3] = '0';
    out[4] = kHexDigits[c >> 4];
    out[5] = kHexDigits[c & 0xF];
    return 6;
}

} // namespace voxtrel::host::files
