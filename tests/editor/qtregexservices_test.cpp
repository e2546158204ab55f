// The Qt-backed regular expressions read patterns as ECMA-262 does where PCRE differs.

#include "interface/editor/ui/model/qtregexservices.h"

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

TEST(QtRegexServices, EcmaScriptReadings)
{
    const editor::QtRegexServices services;
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        { "b", "abc", true }, // not anchored
        { "^abc$", "abc\n", false }, // $ is the very end, not before a final line feed
        { "^a.c$", "a\nc", false }, // . stops at line terminators
        { "^a.c$", "a\u00e9c", true }, // . takes a whole code point
        { "^\\d$", "\u0663", false }, // \d is ASCII (ARABIC-INDIC DIGIT THREE is not)
        { "^\\w+$", "\u00e9", false },
        { "^\\s$", "\u00a0", true }, // \s covers the Unicode spaces
        { "^\\S$", "\u00a0", false },
        { "^[\\s]$", "\u2003", true },
        { "^\\p{L}+$", "\u00e9t\u00e9", true },
        { "^\\u00e9$", "\u00e9", true },
        { "^\\ud83d\\ude00$", "\U0001F600", true }, // a pair of \u escapes is one code point
        { "^[^]$", "\n", true },
        { "^\\x41$", "A", true },
    };
    for (const Case& c : cases) {
        std::string error;
        auto re = services.compile(c.pattern, &error);
        ASSERT_TRUE(re) << c.pattern << ": " << error;
        EXPECT_EQ(re->search(c.text), c.matches) << c.pattern << " on " << c.text;
    }
    // PCRE-only syntax and broken patterns are refused with a reason.
    for (const char* bad : { "^a\\Z", "\\Aa", "(?i)a", "a++", "(abc", "[a-" }) {
        std::string error;
        EXPECT_FALSE(services.compile(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

} // namespace
