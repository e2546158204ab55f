/*
 * Helpers that parse JSON text, write it back and build nested arrays as text; roundTrip goes
 * through parsed.
 */
#pragma once

#include "interface/core/parser.h"
#include "interface/core/value.h"
#include "interface/core/writer.h"

#include <gtest/gtest.h>

#include <string>

namespace voxtrel::core::test {

inline Value parsed(std::string_view text)
{
    auto r = parseJson(text);
    // This check does not stop the test, so after a parse error the caller goes on with a null
    // Value.
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : Value();
}

inline std::string roundTrip(std::string_view text, std::string_view indent = {})
{
    return toJson(parsed(text), indent);
}

// A document nested `depth` arrays deep, innermost holding `leaf`.
inline std::string nested(size_t depth, std::string_view leaf = "")
{
    return std::string(depth, '[') + std::string(leaf) + std::string(depth, ']');
}

} // namespace voxtrel::core::test
