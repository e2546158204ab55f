/*
 * Adapts std::regex to the core's regex interfaces: the services object turns a pattern into a
 * compiled matcher, and a bad pattern becomes a null result rather than an exception.
 */
#pragma once

#include "interface/core/schema/regexservices.h"

#include <memory>
#include <regex>
#include <string>

namespace voxtrel::core::test {

// The core has no regex engine; these tests use std::regex's ECMAScript grammar.
class StdRegex final : public CompiledRegex {
public:
    explicit StdRegex(std::regex re)
        : m_re(std::move(re))
    {
    }
    // Unanchored: a match anywhere in the text is enough, so "b" is found in "abc".
    bool search(std::string_view text) const override { return std::regex_search(text.begin(), text.end(), m_re); }

private:
    std::regex m_re;
};

class StdRegexServices final : public RegexServices {
public:
    std::unique_ptr<CompiledRegex> compile(std::string_view pattern, std::string* error) const override
    {
        try {
            return std::make_unique<StdRegex>(std::regex(std::string(pattern), std::regex::ECMAScript));
        } catch (const std::regex_error& e) {
            // The caller may pass null when it needs no message.
            if (error)
                *error = e.what();
            return nullptr;
        }
    }
};

} // namespace voxtrel::core::test
