/*
 * Checks how values become JSON text: number forms, string escapes, layout, JSON Lines and output
 * in pieces through a sink. Tables of cases drive the number and escape tests, and reading the
 * text back confirms that the content survives. toJson gives the reference text for the streaming
 * tests, whose sink takes each piece and answers whether to go on. writeJson returns false once
 * the sink refuses, and the number of threads must not change the bytes.
 */
#include "tests/core/testutil.h"

#include "interface/core/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

using namespace voxtrel::core;
using namespace voxtrel::core::test;

struct NumberCase {
    double value;
    const char* text;
};

class NumberForms : public testing::TestWithParam<NumberCase> { };

TEST_P(NumberForms, ShortestRoundTripInPlainOrExponentForm)
{
    EXPECT_EQ(formatNumber(GetParam().value), GetParam().text);
    // Infinity is written as null, which does not read back as a number, so it is left out here
    // together with both zeros.
    if (std::isfinite(GetParam().value) && GetParam().value != 0)
        EXPECT_EQ(parsed(GetParam().text).toNumber(), GetParam().value);
}

// Plain form ends on both sides: 1e20 is written out and 1e21 is not, 0.000001 is plain and 1.5e-7
// is not.
INSTANTIATE_TEST_SUITE_P(Core, NumberForms,
    testing::Values(NumberCase { 0.1, "0.1" }, NumberCase { -0.0, "0" }, NumberCase { 100, "100" },
        NumberCase { 1e21, "1e+21" }, NumberCase { 1e20, "100000000000000000000" },
        NumberCase { 123456789012345680000.0, "123456789012345680000" }, NumberCase { 1.5e-7, "1.5e-7" },
        NumberCase { 1e-6, "0.000001" }, NumberCase { 1.2345e-6, "0.0000012345" }, NumberCase { -2.5e-10, "-2.5e-10" },
        NumberCase { 6.02214076e23, "6.02214076e+23" }, NumberCase { 5e-324, "5e-324" },
        NumberCase { 1.7976931348623157e308, "1.7976931348623157e+308" },
        NumberCase { 0.30000000000000004, "0.30000000000000004" },
        NumberCase { 9007199254740992.0, "9007199254740992" }, NumberCase { 123456789.125, "123456789.125" },
        NumberCase { std::numeric_limits<double>::infinity(), "null" },
        NumberCase { -std::numeric_limits<double>::infinity(), "null" }));

struct LiteralCase {
    const char* literal;
    const char* written;
};

class ExactNumbers : public testing::TestWithParam<LiteralCase> { };

// A literal keeps its text only when binary64 would write a different number.
TEST_P(ExactNumbers, LiteralsWriteBackAsTheyShould)
{
    EXPECT_EQ(roundTrip(GetParam().literal), GetParam().written);
    EXPECT_EQ(roundTrip(std::string("[") + GetParam().literal + "]", "  "),
        std::string("[\n  ") + GetParam().written + "\n]");
}

// 2^53 + 1 and 2^64 - 1 would round, 1e400 would overflow and 1e-400 would become 0, so these keep
// their text. -9223372036854775808 is exact in binary64, but its shortest form,
// -9223372036854776000, is a different number. 1.50000000000000000000 equals 1.5, so its zeros go.
INSTANTIATE_TEST_SUITE_P(Core, ExactNumbers,
    testing::Values(LiteralCase { "12345678901234567890", "12345678901234567890" },
        LiteralCase { "1.00000000000000000001", "1.00000000000000000001" },
        LiteralCase { "9007199254740993", "9007199254740993" },
        LiteralCase { "-9223372036854775808", "-9223372036854775808" },
        LiteralCase { "18446744073709551615", "18446744073709551615" }, LiteralCase { "1e400", "1e400" },
        LiteralCase { "1e-400", "1e-400" }, LiteralCase { "0.10", "0.1" }, LiteralCase { "1.0", "1" },
        LiteralCase { "1e2", "100" }, LiteralCase { "-0", "0" }, LiteralCase { "-0.0e5", "0" },
        LiteralCase { "9007199254740992", "9007199254740992" }, LiteralCase { "1.50000000000000000000", "1.5" },
        LiteralCase { "0.30000000000000004", "0.30000000000000004" },
        LiteralCase { "12345678901234567", "12345678901234567" }, LiteralCase { "1E21", "1e+21" },
        LiteralCase { "123.456e-2", "1.23456" }));

TEST(ExactNumbers, SurviveLoadEditSave)
{
    auto doc
        = parseDocument("{\n  \"id\": 12345678901234567890,\n  \"ratio\": 0.1000000000000000000001,\n  \"n\": 1.0\n}");
    ASSERT_TRUE(doc.ok());
    Value root = doc.value().data;
    EXPECT_EQ(root.find("id")->toNumber(), 12345678901234567890.0);
    EXPECT_TRUE(root.define("edited", Value::boolean(true)));
    // The indent comes from the parsed text, two spaces here. Adding a member leaves the kept
    // literals alone, while 1.0 becomes 1.
    EXPECT_EQ(toJson(root, doc.value().indent),
        "{\n  \"id\": 12345678901234567890,\n  \"ratio\": 0.1000000000000000000001,\n  \"n\": 1,\n  \"edited\": "
        "true\n}");
    // Copies keep the text; arithmetic works on the binary64 value.
    EXPECT_EQ(toJson(deepCopy(root)).find("12345678901234567890") != std::string::npos, true);
    EXPECT_TRUE(equals(*root.find("id"), Value::number(12345678901234567890.0)));
}

struct EscapeCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // UTF-16, because a lone surrogate has no valid UTF-8 form.
    std::u16string text;
    const char* json;
};

class StringEscapes : public testing::TestWithParam<EscapeCase> { };

TEST_P(StringEscapes, ExactEscaping)
{
    EXPECT_EQ(toJson(Value::fromUtf16(GetParam().text)), GetParam().json);
    EXPECT_EQ(parsed(GetParam().json).toUtf16(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Core, StringEscapes,
    testing::Values(EscapeCase { "quoteBackslash", u"a\"b\\c", R"("a\"b\\c")" },
        EscapeCase { "shortEscapes", u"\b\t\n\f\r", R"("\b\t\n\f\r")" },
        EscapeCase { "otherControls", std::u16string(u"\u0001\u001f\u0000", 3), R"("\u0001\u001f\u0000")" },
        EscapeCase { "asIs", u"/\u007f\u00e9\u2028\u20ac\U0001F600", "\"/\x7f\u00e9\u2028\u20ac\U0001F600\"" },
        EscapeCase { "loneHigh", std::u16string(1, char16_t(0xD83D)) + u"x", R"("\ud83dx")" },
        EscapeCase { "loneLowAtEnd", u"x" + std::u16string(1, char16_t(0xDFFF)), R"("x\udfff")" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, IndentedLayout)
{
    const char* doc = R"({"a":[],"b":{},"c":[1,{"d":"e"}]})";
    EXPECT_EQ(roundTrip(doc, "  "),
        "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"e\"\n    }\n  ]\n}");
    EXPECT_EQ(roundTrip("[1]", "\t"), "[\n\t1\n]");
    EXPECT_EQ(roundTrip(doc, ""), doc);
    EXPECT_EQ(roundTrip("\"x\"", "  "), "\"x\"");
}

TEST(Writer, StreamsInPieces)
{
    // The text is 6003 bytes long, well above the piece size of 1024 passed below, so more than
    // one piece is expected.
    Value v = parsed("[" + std::string(3000, '1') + "," + std::string(3000, '2') + "]");
    std::string joined;
    size_t pieces = 0;
    EXPECT_TRUE(writeJson(
        v, "",
        [&](std::string_view p) {
            joined += p;
            ++pieces;
            return true;
        },
        1024));
    EXPECT_EQ(joined, toJson(v));
    EXPECT_GE(pieces, 2u);
    EXPECT_FALSE(writeJson(
        v, "", [](std::string_view) { return false; }, 1024));
}

TEST(JsonLines, ConversionsBothWays)
{
    EXPECT_EQ(jsonToJsonl(nullptr).error().message, "Keine Daten zum Exportieren");
    Value arr = parsed(R"([{"a":1},[2],"x"])");
    // Each element gets a line of its own. A value that is not an array becomes a single line, and
    // an empty array becomes one empty line.
    EXPECT_EQ(jsonToJsonl(&arr).value(), "{\"a\":1}\n[2]\n\"x\"\n");
    Value obj = parsed(R"({"a":[1,2]})");
    EXPECT_EQ(jsonToJsonl(&obj).value(), "{\"a\":[1,2]}\n");
    Value empty = parsed("[]");
    EXPECT_EQ(jsonToJsonl(&empty).value(), "\n");
    // Without an indent argument the array is written with two spaces. The last line may lack its
    // line break, as in "1\n2", and text without any record is an error.
    EXPECT_EQ(jsonlToJson("{\"a\":1}\n2\n").value(), "[\n  {\n    \"a\": 1\n  },\n  2\n]");
    EXPECT_EQ(jsonlToJson("1\n2", "\t").value(), "[\n\t1,\n\t2\n]");
    EXPECT_EQ(jsonlToJson("\n").error().message, "Die JSONL-Datei enthält keine Datensätze");
}

TEST(Writer, LongStringsGoOutInPieces)
{
    std::u16string text;
    // One round is 8 bytes of JSON: 2 for é, 2 for the escaped quote, 4 for the emoji. That makes
    // about 400,000 bytes in a single string, far beyond the 4096 of a piece.
    for (int i = 0; i < 50000; ++i)
        text += u"\u00e9\"\U0001F600";
    text.push_back(0xDC00);
    Value v = Value::fromUtf16(text);
    std::string streamed;
    writeJson(
        v, "",
        [&](std::string_view p) {
            streamed += p;
            return true;
        },
        4096);
    EXPECT_EQ(streamed, toJson(v));
    EXPECT_EQ(parsed(streamed).toUtf16(), text);
}

// The fast form for numbers with few decimals agrees with the general shortest form.
TEST(Writer, FewDecimalsAgreeWithShortestForm)
{
    // A fixed start value, so a failure can be repeated. The shift keeps the upper 53 bits, which
    // a double holds exactly.
    uint64_t state = 42;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;
    };
    for (int i = 0; i < 200000; ++i) {
        int decimals = static_cast<int>(next() % 9);
        double scale = std::pow(10.0, decimals);
        double d = static_cast<double>(static_cast<int64_t>(next() % 2000000000000ull) - 1000000000000ll) / scale;
        // Every third value is replaced by a fraction in [0, 1) times a power of ten from 10^-6 to
        // 10^13, so longer digit strings are covered too.
        if (i % 3 == 0)
            d = static_cast<double>(next()) / static_cast<double>(1ull << 53)
                * std::pow(10.0, static_cast<int>(next() % 20) - 6);
        std::string fast = formatNumber(d);
        EXPECT_EQ(std::stod(fast), d) << fast;
        char buf[40];
        // Without a precision argument to_chars gives the shortest digits that read back as d. Its
        // digits before the e are the count to match.
        auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        size_t digits = 0;
        for (char* p = buf; p < res.ptr && *p != 'e'; ++p)
            digits += *p >= '0' && *p <= '9';
        // Zeros before the first other digit do not count, so 0.0012 has two digits. For 1200 the
        // loop counts four where the scientific form 1.2e+03 has two; the step after it takes off
        // the surplus as long as the digits there are zeros.
        size_t fastDigits = 0;
        bool leading = true;
        for (char c : fast) {
            if (c >= '1' && c <= '9')
                leading = false;
            if (c >= '0' && c <= '9' && !leading)
                ++fastDigits;
            if (c == 'e')
                break;
        }
        // Trailing zeros of an integer part are not significant in the scientific form.
        if (fast.find('.') == std::string::npos && fast.find('e') == std::string::npos)
            while (fastDigits > digits && fast[fast.size() - 1 - (fastDigits - digits - 1)] == '0')
                --fastDigits;
        ASSERT_EQ(fastDigits, digits) << fast << " vs " << std::string(buf, res.ptr);
    }
}

// Helper threads write the same bytes as one thread, in every layout: small records in
// batches, very large elements streamed in between, an empty first element; a sink that
// stops part-way stops the whole write.
TEST(Writer, ThreadsWriteTheSameBytes)
{
    std::string text = "[[], {\"big\": [";
    for (int i = 0; i < 70000; ++i)
        text += (i ? "," : "") + std::to_string(i);
    text += "]}";
    for (int i = 0; i < 40000; ++i)
        text += ",{\"id\": " + std::to_string(i) + ", \"s\": \"\\u00e9\\n\", \"n\": [1.5, null, true]}";
    text += ", [[" + std::string(5, '7') + "]]]";
    const Value v = parsed(text);
    auto collect = [](auto&& write) {
        // A plain string without a lock, so the writer has to call the sink one piece at a time
        // and in document order, whatever the number of threads.
        std::string out;
        EXPECT_TRUE(write([&](std::string_view piece) {
            out += piece;
            return true;
        }));
        return out;
    };
    for (const char* indent : { "", "  ", "\t" }) {
        SCOPED_TRACE(std::string("indent '") + indent + "'");
        // The last argument is the number of threads; the run with one is compared with toJson and
        // then serves as the reference for three.
        const std::string one = collect([&](const auto& sink) { return writeJson(v, indent, sink, 1 << 20, 1); });
        EXPECT_EQ(one, toJson(v, indent));
        EXPECT_EQ(collect([&](const auto& sink) { return writeJson(v, indent, sink, 1 << 20, 3); }), one);
        const std::string lines = collect([&](const auto& sink) { return writeElementLines(v, indent, sink, 1); });
        EXPECT_EQ(collect([&](const auto& sink) { return writeElementLines(v, indent, sink, 2); }), lines);
    }
    int calls = 0;
    EXPECT_FALSE(writeJson(
        v, "  ", [&](std::string_view) { return ++calls < 3; }, 1 << 20, 2));
    // The third call refuses, and no further call may follow, even with a second thread at work.
    EXPECT_EQ(calls, 3);
}
