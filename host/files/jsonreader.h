#pragma once

// The host's JSON reader, value by value. `parseJson` (json.h) reads exactly one value
// with it; the compact parse also reads several concatenated values from one text, whose
// failures must still give their line and column in the whole text.
//
// Errors read "{kind} at line {line} column {column}": the line counts from 1, the column
// is the number of bytes read on that line when the failure was found, the offending byte
// included (0 right after a line feed; at the end of the text, the length of its last line).

#include "host/api/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace voxtrel::host::files {

// Whether byte `c` may follow a number, true, false or null in a stream of values: white
// space, a structural character or a quote.
inline bool endsScalar(unsigned char c)
{
    switch (c) {
    case ' ':
    case '\n':
    case '\t':
    case '\r':
    case '"':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case ':':
        return true;
    default:
        return false;
    }
}

// Deepest nesting of arrays and objects that the reader accepts.
constexpr size_t kMaxJsonDepth = 127;

class JsonReader {
public:
    // `text` is borrowed and must outlive the reader. Any bytes are allowed; strings must
    // be valid UTF-8.
    explicit JsonReader(std::string_view text)
        : m_text(text)
    {
    }

    // Skips white space and reads one value. On failure returns nothing and error() tells
    // why; the reader is then spent. Never recurses over nesting depth; O(size of value).
    std::optional<Json> readValue();

    // After a value that is a number, true, false or null: whether the next byte may end it
    // in a stream of values (white space, a structural character, a quote or the end).
    // Sets the "trailing characters" error when not.
    bool checkValueEnd();

    // Skips white space; whether the whole text has been read.
    bool atEnd();

    // Sets the "trailing characters" error at the current byte (after atEnd() said no).
    void failTrailing();

    size_t offset() const { return m_pos; }
    const std::string& error() const { return m_error; }

private:
    bool fail(const char* kind, size_t consumed);
    bool failEof(const char* kind) { return fail(kind, m_text.size()); }
    void skipWhitespace();
    bool readString(std::string& out);
    bool readUnicodeEscape(std::string& out);
    bool readHex4(unsigned& value);
    bool readNumber(Json& out);
    bool readIdent(const char* rest, size_t restLength);

    std::string_view m_text;
    size_t m_pos = 0;
    std::string m_error;
};

// Formats a reader failure: "{kind} at line {line} column {column}", where the position is
// that after reading the first `consumed` bytes of `text`. O(consumed).
std::string describeJsonError(std::string_view text, const char* kind, size_t consumed);

} // namespace voxtrel::host::files
