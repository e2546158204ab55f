// The host reader: which texts it accepts, what it builds, and the exact description of
// every failure kind with its line and column.

#include "host/api/json.h"
#include "host/files/jsonreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using voxtrel::host::Json;
using voxtrel::host::parseJson;
using voxtrel::host::toJsonText;

namespace {

// One row of the failure table. `name` becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores; `error` is the whole message including its position,
// compared exactly.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string error;
};

// `depth` arrays inside each other, the innermost one empty: nested(2) is "[[]]". The tables use
// it on both sides of the limit: 127 levels are read, and the 128th opening bracket is refused.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const ErrorCase kErrorCases[] = {
    { "empty", "", "EOF while parsing a value at line 1 column 0" },
    { "only_space", "  \n ", "EOF while parsing a value at line 2 column 1" },
    { "bom", "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
    { "open_array", "[", "EOF while parsing a list at line 1 column 1" },
    { "array_after_element", "[1 ", "EOF while parsing a list at line 1 column 3" },
    { "array_after_comma", "[1,", "EOF while parsing a value at line 1 column 3" },
    { "open_object", "{ ", "EOF while parsing an object at line 1 column 2" },
    { "object_after_key", "{\"a\"", "EOF while parsing an object at line 1 column 4" },
    { "object_after_colon", "{\"a\":", "EOF while parsing a value at line 1 column 5" },
    { "object_after_value", "{\"a\":1", "EOF while parsing an object at line 1 column 6" },
    { "object_after_comma", "{\"a\":1,", "EOF while parsing a value at line 1 column 7" },
    { "open_string", "\"abc", "EOF while parsing a string at line 1 column 4" },
    { "string_after_backslash", "\"a\\", "EOF while parsing a string at line 1 column 3" },
    { "string_in_hex", "\"\\u12", "EOF while parsing a string at line 1 column 5" },
    { "string_in_utf8", "\"\xC3", "EOF while parsing a string at line 1 column 2" },
    { "missing_colon", "{\"a\" 1}", "expected `:` at line 1 column 6" },
    { "array_separator", "[1 2]", "expected `,` or `]` at line 1 column 4" },
    { "object_separator", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8" },
    { "misspelled_true", "trux", "expected ident at line 1 column 4" },
    { "misspelled_null", "[nil]", "expected ident at line 1 column 3" },
    { "short_ident", "fals", "EOF while parsing a value at line 1 column 4" },
    { "bad_start", "[1,]x", "trailing comma at line 1 column 4" },
    { "bad_value", "{\"a\":x}", "expected value at line 1 column 6" },
    { "plus_sign", "+1", "expected value at line 1 column 1" },
    { "invalid_escape", "\"a\\x\"", "invalid escape at line 1 column 4" },
    { "leading_zero", "01", "invalid number at line 1 column 2" },
    { "minus_letter", "-x", "invalid number at line 1 column 2" },
    { "minus_alone", "-", "EOF while parsing a value at line 1 column 1" },
    { "dot_without_digit", "[1.]", "invalid number at line 1 column 4" },
    { "dot_at_end", "1.", "EOF while parsing a value at line 1 column 2" },
    { "exponent_letter", "1ex", "invalid number at line 1 column 3" },
    { "exponent_at_end", "1e+", "EOF while parsing a value at line 1 column 3" },
    { "out_of_range", "[1e400]", "number out of range at line 1 column 6" },
    { "out_of_range_long", "-" + std::string(400, '9'), "number out of range at line 1 column 401" },
    { "lone_low_surrogate", "\"\\uDC00\"", "invalid unicode code point at line 1 column 7" },
    { "invalid_utf8_byte", "\"a\xFF\"", "invalid unicode code point at line 1 column 3" },
    { "overlong_utf8", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2" },
    { "encoded_surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3" },
    { "control_tab", "\"a\tb\"",
        "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
    { "control_newline", "\"a\nb\"",
        "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
    { "key_number", "{1:2}", "key must be a string at line 1 column 2" },
    { "key_after_comma", "{\"a\":1,2}", "key must be a string at line 1 column 8" },
    { "high_surrogate_then_quote", "\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8" },
    { "high_surrogate_then_escape", "\"\\uD800\\n\"", "lone leading surrogate in hex escape at line 1 column 9" },
    { "high_surrogate_then_bmp", "\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13" },
    { "short_hex", "\"\\u12\"}", "unexpected end of hex escape at line 1 column 6" },
    { "short_low_hex", "\"\\uD800\\uDCx0\"", "unexpected end of hex escape at line 1 column 12" },
    { "trailing_comma_array", "[1,2,]", "trailing comma at line 1 column 6" },
    { "trailing_comma_object", "{\"a\":1,\n }", "trailing comma at line 2 column 2" },
    { "trailing_characters", "{} x", "trailing characters at line 1 column 4" },
    { "json_lines", "{\"a\":1}\n{\"a\":2}\n", "trailing characters at line 2 column 1" },
    { "crlf_lines", "[\r\n  1,\r\n  x]", "expected value at line 3 column 3" },
    { "depth_128", nested(128), "recursion limit exceeded at line 1 column 128" },
    { "depth_128_objects", std::string(127, '[') + "{\"a\":1}" + std::string(127, ']'),
        "recursion limit exceeded at line 1 column 128" },
};

// Holds no state of its own; it exists so that each table row runs as a separate test and one
// wrong message doesn't hide the others.
class ReaderErrors : public testing::TestWithParam<ErrorCase> { };

TEST_P(ReaderErrors, DescribesKindAndPosition)
{
    // A failure has to leave the value empty as well as set the message, so that a caller can't
    // pick up a half-built value.
    auto result = parseJson(GetParam().text);
    EXPECT_FALSE(result.value.has_value());
    EXPECT_EQ(result.error, GetParam().error);
}

// Names each test after its row, so a failing one reads as
// Kinds/ReaderErrors.DescribesKindAndPosition/short_hex instead of ending in an index.
INSTANTIATE_TEST_SUITE_P(Kinds, ReaderErrors, testing::ValuesIn(kErrorCases),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// One text that is read and written again: `compact` is what toJsonText must give for the value
// built from `text`. The two differ wherever the reader normalizes.
struct RoundTrip {
    const char* name;
    std::string text;
    std::string compact;
};

// A repeated name keeps its first place but takes the last value. Integers from
// -9223372036854775808 to 18446744073709551615 stay exact; one step beyond either end they become
// doubles and lose digits. Underflow is no error: 1e-400 reads as 0.0, while 1e400 is refused in
// the table above. Doubles always show a point or an exponent, so they read back as doubles; the
// switch to an exponent lies between 1e15 and 1e16. Escapes are resolved to UTF-8, a surrogate
// pair to one four-byte character, and only quotes, backslashes and control characters below 0x20
// are escaped again.
const RoundTrip kRoundTrips[] = {
    { "scalars", " [ null , true,false ] ", "[null,true,false]" },
    { "depth_127", nested(127), nested(127) },
    { "member_order", "{\"b\":1,\"a\":2}", "{\"b\":1,\"a\":2}" },
    { "duplicate_keeps_first_place", "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}" },
    { "integers", "[0,-1,18446744073709551615,-9223372036854775808]",
        "[0,-1,18446744073709551615,-9223372036854775808]" },
    { "beyond_64_bits", "[18446744073709551616,-9223372036854775809]",
        "[1.8446744073709552e19,-9.223372036854776e18]" },
    { "doubles", "[1.0,-0,0.5,1e2,1E-7,1.5e300,0.000123,123456.789e3,5e-324,1e-400]",
        "[1.0,-0.0,0.5,100.0,1e-7,1.5e300,0.000123,123456789.0,5e-324,0.0]" },
    { "float_layouts", "[1e15,1e16,1e17,12345678901234567890.5]",
        "[1000000000000000.0,1e16,1e17,1.2345678901234567e19]" },
    { "escapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\\u00e9\\ud83d\\ude00\\u0000\"",
        std::string("\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\xC3\xA9\xF0\x9F\x98\x80\\u0000\"") },
    { "raw_utf8", "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"", "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"" },
};

class ReaderRoundTrip : public testing::TestWithParam<RoundTrip> { };

TEST_P(ReaderRoundTrip, WritesCompactText)
{
    auto result = parseJson(GetParam().text);
    // Has to stop the test here, since the next line dereferences the optional; the reader's
    // message is shown as the reason.
    ASSERT_TRUE(result.value.has_value()) << result.error;
    EXPECT_EQ(toJsonText(*result.value), GetParam().compact);
}

INSTANTIATE_TEST_SUITE_P(Values, ReaderRoundTrip, testing::ValuesIn(kRoundTrips),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(JsonReader, IntegersKeepTheirType)
{
    // The sign decides the integer type: a number without a minus is UInt even where it would fit
    // a signed one, as the largest signed 64-bit value here does. -0 becomes a double because an
    // integer can't hold its sign, and 3.0 stays a double although its value is whole.
    auto result = parseJson("[9223372036854775807,-1,-0,3.0]");
    ASSERT_TRUE(result.value);
    const auto& a = result.value->toArray();
    EXPECT_EQ(a[0].type(), Json::Type::UInt);
    EXPECT_EQ(a[0].toUInt(), 9223372036854775807ull);
    EXPECT_EQ(a[1].type(), Json::Type::Int);
    EXPECT_EQ(a[2].type(), Json::Type::Double);
    // Comparing with 0.0 would prove nothing, as -0.0 equals it; only the sign bit tells them
    // apart.
    EXPECT_TRUE(std::signbit(a[2].toDouble()));
    EXPECT_EQ(a[3].type(), Json::Type::Double);
}

TEST(JsonReader, WideObjectWithRepeatedNames)
{
    // Past the size at which objects switch to a hashed member index.
    std::string text = "{";
    // The first 600 rounds create k0 to k599, the other 400 repeat k0 to k399 with new values.
    for (int i = 0; i < 1000; ++i)
        text += "\"k" + std::to_string(i % 600) + "\":" + std::to_string(i) + ",";
    // Turns the comma after the last member into the closing brace; left in place, it would be a
    // trailing comma, which the reader refuses.
    text.back() = '}';
    auto result = parseJson(text);
    ASSERT_TRUE(result.value);
    const auto& members = result.value->toObject();
    // k0 is seen at 0 and again at 600, k399 last at 999, and k400 only at 400. The indexes show
    // that the overwritten members didn't move to the end.
    ASSERT_EQ(members.size(), 600u);
    EXPECT_EQ(members[0].first, "k0");
    EXPECT_EQ(members[0].second.toUInt(), 600u);
    EXPECT_EQ(members[399].second.toUInt(), 999u);
    EXPECT_EQ(members[400].second.toUInt(), 400u);
}

TEST(JsonReader, DeepTextFailsWithoutExhaustingTheStack)
{
    // A reader that recursed once per bracket with no limit would need a million stack frames
    // here. The expected column proves that it gives up at the 128th and doesn't read on.
    auto result = parseJson(std::string(1'000'000, '['));
    EXPECT_EQ(result.error, "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, StreamOfValuesKeepsWholeTextPositions)
{
    voxtrel::host::files::JsonReader reader("1 [2]\n{\"a\":}");
    ASSERT_TRUE(reader.readValue());
    EXPECT_TRUE(reader.checkValueEnd());
    ASSERT_TRUE(reader.readValue());
    EXPECT_FALSE(reader.readValue());
    EXPECT_EQ(reader.error(), "expected value at line 2 column 6");

    // readValue stops right behind "true" and doesn't look at what follows, so it succeeds.
    // Finding that the next value is stuck to it is left to checkValueEnd, which reports the "f"
    // at column 5.
    voxtrel::host::files::JsonReader glued("truefalse");
    ASSERT_TRUE(glued.readValue());
    EXPECT_FALSE(glued.checkValueEnd());
    EXPECT_EQ(glued.error(), "trailing characters at line 1 column 5");
}

} // namespace
