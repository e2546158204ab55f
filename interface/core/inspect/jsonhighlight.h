#pragma once

// The raw view's colouring: the JSON tokens of a serialised text, each coloured once.
// Strings followed (after white space) by a colon are keys; numbers, true, false, null and
// the four brackets outside strings are tokens of their own; everything else, including a
// string left open at the end of the text, stays uncoloured.

#include <cstdint>
#include <string_view>
#include <vector>

namespace voxtrel::core {

struct JsonToken {
    enum class Kind { Key, String, Number, Boolean, Null, Bracket, Colon };
    uint32_t start; // UTF-16 code units into the text
    uint32_t length;
    Kind kind;
};

std::vector<JsonToken> highlightJson(std::u16string_view text);

} // namespace voxtrel::core
