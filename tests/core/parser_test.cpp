/*
 * Checks the JSON readers for single values, for whole or concatenated documents and for JSON
 * Lines, mostly by comparing compact output or the exact German error message. Tables drive the
 * parametrised cases: a row holds the input text and either the expected data or the expected
 * error. The file tests push real documents through parse, write and parse again, and demand the
 * same text both times. The split tests run one input with two option sets, one limited to a
 * single thread, and treat the single-threaded result as the truth. Messages carry line and
 * column, so a change to position counting shows up across the file.
 */
#include "tests/core/testutil.h"
#include "tests/testfiles.h"

#include "interface/core/subtreesizes.h"
#include "interface/core/utf.h"

#include "common/utf8.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace voxtrel::core;
using namespace voxtrel::core::test;

namespace {
// Opens in binary mode so that line ends and invalid bytes reach the parser as they are stored. A
// file that cannot be opened yields an empty string, which then shows up as a parse failure in the
// caller.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

struct StrictCase {
    const char* name;
    std::string text;
    const char* error; // nullptr: must parse; else the expected message
};

class StrictParserCases : public testing::TestWithParam<StrictCase> { };

// Compares the whole message, so the position is pinned along with the wording. In "[1,]" the
// bracket after the comma is the fourth character, hence column 4.
TEST_P(StrictParserCases, AcceptsExactlyRfc8259)
{
    const StrictCase& c = GetParam();
    auto r = parseJson(c.text);
    if (!c.error) {
        EXPECT_TRUE(r.ok()) << r.error().message;
        return;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
}

// Columns start at 1. A bad escape is reported at its backslash: in the "badEscape" row the quote
// is column 1 and the backslash column 2. Input that stops too early is reported one past its last
// character: on the second line of "unterminated" two blanks, a quote and three letters fill
// columns 1 to 6, so the error stands at column 7. A no-break space counts as an unexpected
// character here, although parseDocument accepts it between values.
INSTANTIATE_TEST_SUITE_P(Core, StrictParserCases,
    testing::Values(StrictCase { "scalar", " 42 ", nullptr },
        StrictCase { "string", R"("t\"\\\/\b\f\n\r\t\u00e9")", nullptr },
        StrictCase { "nested", "{\"a\":[true,false,null,-0.5e+3,{}]}\r\n", nullptr },
        StrictCase { "empty", "", "Unerwartetes Ende der Daten in Zeile 1, Spalte 1" },
        StrictCase { "trailingComma", "[1,]", "Unerwartetes Zeichen ']' in Zeile 1, Spalte 4" },
        StrictCase { "twoValues", "1 2", "Weitere Zeichen nach dem JSON-Wert in Zeile 1, Spalte 3" },
        StrictCase { "leadingZero", "[01]", "Unerwartetes Zeichen '1', erwartet ',' oder ']' in Zeile 1, Spalte 3" },
        StrictCase { "badNumber", "1.", "Ungültige Zahl in Zeile 1, Spalte 3" },
        StrictCase { "singleQuote", "['a']", "Unerwartetes Zeichen ''' in Zeile 1, Spalte 2" },
        StrictCase { "rawControl", "\"a\tb\"", "Steuerzeichen in Zeichenkette in Zeile 1, Spalte 3" },
        StrictCase { "badEscape", R"("\x")", "Ungültige Escape-Sequenz in Zeile 1, Spalte 2" },
        StrictCase { "badUnicode", R"("\u12")", "Ungültige Unicode-Escape-Sequenz in Zeile 1, Spalte 2" },
        StrictCase { "unterminated", "\n  \"abc", "Zeichenkette nicht abgeschlossen in Zeile 2, Spalte 7" },
        StrictCase { "missingColon", "{\"a\" 1}", "Unerwartetes Zeichen '1', erwartet ':' in Zeile 1, Spalte 6" },
        StrictCase { "noBlankBetweenTokens", "{\"a\":1\u00a0}",
            "Unerwartetes Zeichen '\u00a0', erwartet ',' oder '}' in Zeile 1, Spalte 7" },
        StrictCase { "nbspNotWhitespace", "\u00a01", "Unerwartetes Zeichen '\u00a0' in Zeile 1, Spalte 1" },
        StrictCase { "literalTypo", "[tru]", "Unerwartetes Zeichen 't' in Zeile 1, Spalte 2" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrictParser, ErrorCarriesLineColumnAndOffset)
{
    auto r = parseJson("[\n  1,\n  \u4e2d x]");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().line, 3u);
    EXPECT_EQ(r.error().column, 3u);
    EXPECT_EQ(r.error().offset, 9u);
}

TEST(StrictParser, InvalidUtf8IsReplacedOrRejected)
{
    // The literal is cut into pieces because a hex escape takes in as many hex digits as follow
    // it; without the cuts the letters b and c would become part of the escapes before them.
    std::string text = "\"a\xff"
                       "b\xed\xa0\x80"
                       "c\"";
    // The stray 0xFF gives one replacement character. The three bytes ED A0 80 encode a surrogate,
    // which UTF-8 forbids, and give one each, so three stand between b and c.
    Value replaced = parseJson(text).value();
    EXPECT_EQ(replaced.str(), "a\uFFFDb\uFFFD\uFFFD\uFFFDc");
    ParseOptions strict;
    strict.invalidUtf8 = Utf8Policy::Reject;
    auto r = parseJson(text, strict);
    ASSERT_FALSE(r.ok());
    // Rejecting stops at the first bad byte: the quote is column 1, the letter a column 2 and 0xFF
    // column 3.
    EXPECT_EQ(r.error().message, "Ungültiges UTF-8 in Zeile 1, Spalte 3");
}

TEST(StrictParser, ProgressCanCancel)
{
    // About five million blanks make the text long enough for the callback to be asked at the
    // default progress step. Its false answer must surface as an error result, even though the
    // text itself is valid.
    std::string big = "[" + std::string(5 << 20, ' ') + "1,2]";
    ParseOptions o;
    o.progress = [](uint64_t, uint64_t) { return false; };
    auto r = parseJson(big, o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Abgebrochen");
}

// A row with compact set expects success and also checks the concatenated flag. A row without it
// expects an error, and its concatenated value is then not looked at.
struct DocumentCase {
    const char* name;
    std::string text;
    const char* compact; // expected data, or nullptr for an error
    bool concatenated;
    const char* error;
};

class ParseDocumentCases : public testing::TestWithParam<DocumentCase> { };

TEST_P(ParseDocumentCases, WholeOrConcatenated)
{
    const DocumentCase& c = GetParam();
    auto r = parseDocument(c.text);
    if (c.compact) {
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(toJson(r.value().data), c.compact);
        EXPECT_EQ(r.value().wasConcatenated, c.concatenated);
        return;
    }
    ASSERT_FALSE(r.ok());
    // Without an explicit message the row expects what the strict parser says about the trimmed
    // text as one single value. For an object followed by " x" that is the complaint about further
    // characters after the first value, so a failed attempt at reading several values does not
    // invent wording of its own.
    std::string expected = c.error
        ? c.error
        : parseJson(voxtrel::trimSpaces(c.text, voxtrel::SpaceSet::WithByteOrderMark)).error().message;
    EXPECT_EQ(r.error().message, expected);
}

// Brackets and closing quotes end a value by themselves, but a scalar needs a blank before its
// neighbour: "1 2" gives two values, while "1{}" and two touching strings fail. The row
// "balancedButInvalid" spells out its message because the fault lies inside the second object. Its
// column counts from the start of the whole text: seven characters, a blank, then the 2 as sixth
// character of the second object, which makes 14.
INSTANTIATE_TEST_SUITE_P(Core, ParseDocumentCases,
    testing::Values(DocumentCase { "single", "[1,2]", "[1,2]", false, nullptr },
        DocumentCase { "twoObjects", "{\"a\":1}\n{\"a\":2}", R"([{"a":1},{"a":2}])", true, nullptr },
        DocumentCase { "scalarRoot", "42", "42", false, nullptr },
        DocumentCase { "stringRoot", "\"text\"", "\"text\"", false, nullptr },
        DocumentCase { "nullRoot", " null\n", "null", false, nullptr },
        DocumentCase { "bomAndBlanks", "\xEF\xBB\xBF \u3000[1]\u2028", "[1]", false, nullptr },
        DocumentCase { "nbspSeparated", "{\"a\":1}\u00a0{\"b\":2}", R"([{"a":1},{"b":2}])", true, nullptr },
        DocumentCase { "scalarsWithBlank", "1 2", "[1,2]", true, nullptr },
        DocumentCase { "noBlankBetweenBrackets", "{}{}[]", "[{},{},[]]", true, nullptr },
        DocumentCase { "stringThenValue", "\"a\" {\"b\":\"}\"}", R"(["a",{"b":"}"}])", true, nullptr },
        DocumentCase { "trailingGarbage", "{\"a\":1} x", nullptr, false, nullptr },
        DocumentCase { "unclosedSecond", "{\"a\":1}{", nullptr, false, nullptr },
        DocumentCase { "commaBetween", "1,2", nullptr, false, nullptr },
        DocumentCase { "scalarThenBracket", "1{}", nullptr, false, nullptr },
        DocumentCase { "adjacentStrings", "\"a\"\"b\"", nullptr, false, nullptr },
        DocumentCase { "mismatchedBracket", "[1}[2]", nullptr, false, nullptr },
        DocumentCase { "onlyBomAndBlanks", "\xEF\xBB\xBF \n\t\u00a0", nullptr, false, "Die JSON-Datei ist leer" },
        DocumentCase { "empty", "", nullptr, false, "Die JSON-Datei ist leer" },
        DocumentCase { "balancedButInvalid", "{\"a\":1} {\"b\" 2}", nullptr, false,
            "Unerwartetes Zeichen '2', erwartet ':' in Zeile 1, Spalte 14" }),
    [](const auto& info) { return std::string(info.param.name); });

struct StyleCase {
    const char* name;
    std::string text;
    const char* indent;
    bool crlf;
};

class StyleCases : public testing::TestWithParam<StyleCase> { };

// The parse has to succeed before the style is compared, since indent and crlf are part of the
// successful result.
TEST_P(StyleCases, DetectsIndentAndLineEnds)
{
    auto r = parseDocument(GetParam().text);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().indent, GetParam().indent);
    EXPECT_EQ(r.value().crlf, GetParam().crlf);
}

// The indent is the greatest common divisor of the leading blanks: 4, 8 and 12 give four, while 3
// and 4 give a single blank. Widths above ten are cut to ten, and a tab at the start of a line
// outweighs blanks elsewhere. In "blankLinesIgnored" the line of five blanks must not count, or 2
// and 5 would bring the result down to one.
INSTANTIATE_TEST_SUITE_P(Core, StyleCases,
    testing::Values(StyleCase { "fourSpaces",
                        "{\n    \"a\": {\n        \"b\": {\n            \"c\": 1\n        }\n    }\n}", "    ", false },
        StyleCase { "minified", "{\"a\":[1,2]}", "", false }, StyleCase { "tabWins", "[\n  1,\n\t2\n]", "\t", false },
        StyleCase { "gcdOfThreeAndFour", "[\n   1,\n    2\n]", " ", false },
        StyleCase { "cappedAtTen", "[\n            1,\n                        2\n]", "          ", false },
        StyleCase { "blankLinesIgnored", "[\n  1,\n     \n  2\n]", "  ", false },
        StyleCase { "crlf", "[\r\n  1\r\n]", "  ", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseDocument, StyleLooksAtTheFirst32768UnitsOnly)
{
    // The string of 40000 letters pushes the line break and the indented line past the inspected
    // range, so the text is reported as having neither indent nor CRLF, although it contains both.
    std::string text = "[\"" + std::string(40000, 'x') + "\",\r\n   1]";
    auto r = parseDocument(text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().indent, "");
    EXPECT_FALSE(r.value().crlf);
}

TEST(ParseNdjson, LinesAndErrors)
{
    // Blank lines between records are skipped without producing a value, and the final line end
    // does not open another record.
    auto r = parseNdjson("{\"a\":1}\r\n\r\n{\"a\":2}\r\n");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(toJson(r.value()), R"([{"a":1},{"a":2}])");
    bool crlf = false;
    auto bad = parseNdjson("\xEF\xBB\xBF{\"a\":1}\n\n\n{\"a\" 2}\n", {}, &crlf);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(
        bad.error().message, "Ungültige JSON-Zeile 4: Unerwartetes Zeichen '2', erwartet ':' in Zeile 4, Spalte 6");
    EXPECT_EQ(parseNdjson(" \n\t\n").error().message, "Die JSONL-Datei enthält keine Datensätze");
    EXPECT_EQ(parseNdjson("").error().message, "Die JSONL-Datei enthält keine Datensätze");
    ASSERT_TRUE(parseNdjson("1\r\n2", {}, &crlf).ok());
    EXPECT_TRUE(crlf);
    // A lone carriage return does not end a line.
    EXPECT_FALSE(parseNdjson("1\r2\n").ok());
}

namespace {

// A document file parses (JSON Lines by its name, else whole or concatenated JSON), writes
// back stably, and its subtree sizes agree with a fresh count of a deep copy.
void expectParsesAndRoundTrips(const std::string& file)
{
    // The helper runs in loops over many files, so the trace is what ties a failed check to its
    // file.
    SCOPED_TRACE(file);
    const std::string text = readFile(file);
    Value v;
    if (file.ends_with(".ndjson") || file.ends_with(".jsonl")) {
        auto parsed = parseNdjson(text);
        // A failed ASSERT returns from this helper only; the caller's loop goes on with the next
        // file.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        v = parsed.value();
    } else {
        auto parsed = parseDocument(text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        v = parsed.value().data;
    }
    // Stability is checked on text the writer has already produced. Comparing with the file itself
    // would fail for harmless differences such as other blanks or escapes.
    std::string once = toJson(v, "  ");
    EXPECT_EQ(toJson(parseJson(once).value(), "  "), once);
    EXPECT_EQ(computeSubtreeSizes(deepCopy(v)), nodeSize(v));
}

// One JSON document (a byte order mark is dropped), or null after a failure.
Value loadFile(const std::string& file)
{
    auto r = parseDocument(readFile(file));
    // EXPECT is needed here because ASSERT does not compile in a function that returns a value.
    // The caller gets a null value after a failure and has to cope with it.
    EXPECT_TRUE(r.ok()) << file << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value().data : Value();
}

} // namespace

// The project's own files, one per way of writing a document: every one parses and writes
// back stably, the five spellings of one document are one tree, numbers keep their digits
// and invalid UTF-8 becomes U+FFFD, one per maximal invalid subpart.
TEST(Files, ParseAndRoundTrip)
{
    const auto files = voxtrel::test::documentFiles(voxtrel::test::dataPath());
    // Guards the loop below, which would pass without checking anything if the directory were
    // empty or not found.
    EXPECT_GE(files.size(), 11u);
    for (const std::string& file : files)
        expectParsesAndRoundTrips(file);

    const Value styled = loadFile(voxtrel::test::dataPath("styled-2space.json"));
    // Has to stop the test, because the member look-up further down dereferences its result
    // without a check and loadFile gives null after a failure.
    ASSERT_TRUE(styled.isObject());
    for (const char* twin :
        { "styled-4space-crlf.json", "styled-tabs.json", "styled-bom.json", "styled-compact-escaped.json" }) {
        const Value other = loadFile(voxtrel::test::dataPath(twin));
        EXPECT_TRUE(equals(other, styled)) << twin;
        // Equal written text also shows that member order and number spelling agree between the
        // twins.
        EXPECT_EQ(toJson(other), toJson(styled)) << twin;
    }
    EXPECT_EQ(toJson(*styled.find("people")->at(1).find("tags")),
        "[\"emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89\",\"\xF0\x9F\xA6\x84\"]");

    // Several of these numbers do not fit a double: 9007199254740993 is 2^53 + 1 and would turn
    // into its neighbour 9007199254740992, which stands just before it in the list. Seeing both
    // proves that the digits are kept and not recomputed.
    EXPECT_EQ(toJson(loadFile(voxtrel::test::dataPath("numbers.json"))),
        "[0,0,1,-1.5,1000,0.001,25000000000,0.1,9007199254740992,9007199254740993,-9223372036854775808,"
        "-9223372036854775809,18446744073709551615,18446744073709551616,123456789012345678901234567890,"
        "-98765432109876543210.5,1.7976931348623157e+308,2.2250738585072014e-308,5e-324,"
        "{\"id\":12345678901234567890,\"price\":19.99,\"count\":3}]");

    const Value invalid = loadFile(voxtrel::test::dataPath("invalid-utf8.json"));
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    // The count of replacement characters depends on the kind of fault: a sequence that breaks off
    // ("cut") gives one, the overlong form two and the encoded surrogate three. Member names are
    // repaired in the same way as values.
    EXPECT_EQ(toJson(invalid),
        "{\"latin1\":\"caf" + r + " na" + r + "ve\",\"cut\":\"euro " + r + "\",\"overlong\":\"" + r + r
            + "\",\"continuation\":\"a" + r + "b\",\"surrogate\":\"" + r + r + r + "\",\"n" + r
            + "me\":[1,\"ok \xC3\xA9\"]}");
}

// Every file of the corpus parses, writes back stably, and equal trees in different
// spellings compare equal.
TEST(Corpus, ParsesAndRoundTrips)
{
    VOXTREL_SKIP_WITHOUT_CORPUS();
    const std::string corpus = voxtrel::test::corpusDir();
    const auto files = voxtrel::test::documentFiles(corpus, true);
    // As above, a nearly empty directory must not pass as success.
    EXPECT_GT(files.size(), 20u);
    for (const std::string& file : files)
        expectParsesAndRoundTrips(file);
    auto load = [&corpus](const char* n) { return loadFile(corpus + "/" + n); };
    EXPECT_TRUE(equals(load("twitter.json"), load("twitterescaped.json")));
    EXPECT_TRUE(equals(load("mesh.json"), load("mesh.pretty.json")));
    EXPECT_EQ(toJson(load("google_maps_api_response.json")), toJson(load("google_maps_api_compact_response.json")));
}

// Large root arrays and JSON Lines are parsed by two threads from a guessed split; every
// outcome must equal the one-thread parse, whether the guess is right or wrong.
TEST(SplitParse, SameResultAsOneThread)
{
    ParseOptions one;
    one.threads = 1;
    ParseOptions two;
    // A threshold of zero sends even the tiny texts below down the split path.
    two.parallelMinBytes = 0;
    two.progressStep = 64; // exercise the progress hand-over between the threads too
    std::string records = "[\n";
    for (int i = 0; i < 400; ++i)
        records += std::string(i ? ",\n" : "") + "  {\n    \"id\": " + std::to_string(i)
            + ",\n    \"tags\": [\n      \"a\",\n      \"b\"\n    ]\n  }";
    records += "\n]";
    // Nearly the whole text is one inner array, so the commas around its middle separate inner
    // numbers and not root elements. A split guessed there is wrong and has to be noticed.
    std::string nestedMiddle = "[[";
    for (int i = 0; i < 500; ++i)
        nestedMiddle += std::to_string(i) + ",";
    nestedMiddle += "0],{\"k\":1}]";
    // These texts tempt the guess: a comma followed by an escaped line feed inside a string, and a
    // string holding "},{", which looks like the border between two elements.
    const std::string texts[] = { records, nestedMiddle, "[1,2,3,4,5,6,7,8]", "[\"a,\\n  b\",\n  \"c\",\n  \"d\"]",
        "[{\"a\":\"},{\"},{\"b\":2},{\"c\":3}]", "[[],[],[[1]],[]]" };
    for (const std::string& text : texts) {
        auto a = parseDocument(text, one);
        auto b = parseDocument(text, two);
        ASSERT_TRUE(a.ok() && b.ok()) << text;
        EXPECT_EQ(toJson(b.value().data), toJson(a.value().data));
        // Depths are compared on their own because the written text would not reveal wrong ones in
        // the joined tree.
        EXPECT_EQ(nodeDepths(b.value().data), nodeDepths(a.value().data));
        EXPECT_TRUE(equals(parseJson(text, two).value(), a.value().data));
    }
    // Errors in either half are reported as one thread reports them.
    std::string lateError = records;
    // Takes the quotes off the last "b", which puts the fault into the final record and so far
    // behind the middle.
    lateError.replace(lateError.rfind("\"b\""), 3, "b");
    // The remaining texts fail at the end, right at the start, and by lacking the closing bracket.
    // Equal messages mean that a fault found in the second half is still given with its line and
    // column in the whole text.
    for (std::string bad : std::vector<std::string> {
             lateError, "[1,\n  2,\n  3,\n  x]", "[x,\n  2,\n  3,\n  4]", records.substr(0, records.size() - 1) }) {
        auto a = parseJson(bad, one);
        auto b = parseJson(bad, two);
        ASSERT_FALSE(a.ok());
        ASSERT_FALSE(b.ok());
        EXPECT_EQ(b.error().message, a.error().message);
    }
}

// Several values one after another are read by two threads from a value boundary near the
// middle; whether the guess is right, wrong (inside a string) or absent, the outcome and the
// errors are the one-thread parse's.
TEST(SplitParse, ConcatenatedValuesInTwo)
{
    ParseOptions one;
    one.threads = 1;
    ParseOptions two;
    two.parallelMinBytes = 0;
    two.progressStep = 64;
    // Atomic because the callback may run on either of the two parsing threads. It adds up the
    // lengths of the ranges reported as consumed.
    std::atomic<uint64_t> consumed { 0 };
    two.consumed = [&](uint64_t from, uint64_t to) { consumed += to - from; };
    std::string pretty;
    for (int i = 0; i < 6; ++i) {
        pretty += "[\n";
        for (int j = 0; j < 30; ++j)
            pretty += std::string(j ? ",\n" : "") + "  {\n    \"id\": " + std::to_string(i * 100 + j) + "\n  }";
        pretty += "\n]\n";
    }
    std::string lines;
    // After each number divisible by three the line feed is left out, so some objects touch
    // directly and others are separated.
    for (int i = 0; i < 200; ++i)
        lines += "{\"n\":" + std::to_string(i) + ",\"s\":\"x\"}" + (i % 3 ? "\n" : "");
    // Places "}{" at offset 42 of 88 characters, close to the middle but inside a string. It looks
    // like a border between two values, yet the text is one array.
    std::string stringGuess = "[\"" + std::string(40, 'a') + "}{" + std::string(40, 'b') + "\",1]";
    const std::string texts[]
        = { pretty, lines, stringGuess, lines + "\n1 2 \"t\"", "[1]\r\n[2]\r\n{\"a\":[3]}", "{}{}[]", "1 2" };
    for (const std::string& text : texts) {
        // Reset for each text, because the sum is compared with the size of that text alone. The
        // one-thread options have no callback and add nothing.
        consumed = 0;
        auto a = parseDocument(text, one);
        auto b = parseDocument(text, two);
        ASSERT_TRUE(a.ok() && b.ok()) << text;
        EXPECT_EQ(b.value().wasConcatenated, a.value().wasConcatenated) << text;
        EXPECT_EQ(toJson(b.value().data), toJson(a.value().data));
        EXPECT_EQ(nodeDepths(b.value().data), nodeDepths(a.value().data));
        // Short texts are left out of the check on progress; for the long ones the reported ranges
        // must cover more than half of the text.
        if (text.size() > 1000)
            EXPECT_GT(consumed.load(), text.size() / 2);
    }
    EXPECT_TRUE(parseDocument(pretty, two).value().wasConcatenated);
    EXPECT_FALSE(parseDocument(stringGuess, two).value().wasConcatenated);
    // Errors in either half, brackets that never close, a scalar glued to what follows.
    std::string lateError = pretty;
    // Replacing the last quoted "id" breaks the tail, replacing the first one breaks the head; the
    // four replaced characters include both quotes.
    lateError.replace(lateError.rfind("\"id\""), 4, "id");
    std::string earlyError = pretty;
    earlyError.replace(earlyError.find("\"id\""), 4, "id");
    for (const std::string& bad :
        { lateError, earlyError, pretty + "[", lines + "\n{\"n\":", lines + "\n1x", pretty + "}" }) {
        auto a = parseDocument(bad, one);
        auto b = parseDocument(bad, two);
        ASSERT_FALSE(a.ok());
        ASSERT_FALSE(b.ok());
        EXPECT_EQ(b.error().message, a.error().message);
        EXPECT_EQ(b.error().line, a.error().line);
    }
    EXPECT_EQ(parseDocument("{}\n{\"a\":1,}", one).error().message,
        "Unerwartetes Zeichen '}', erwartet '\"' in Zeile 2, Spalte 8");
    // Here the brackets do not match, so the text is judged as one single value and the complaint
    // names the place where something follows the first "{}".
    EXPECT_EQ(
        parseDocument("{}\n[1,{]", one).error().message, "Weitere Zeichen nach dem JSON-Wert in Zeile 2, Spalte 1");
}

TEST(SplitParse, JsonLinesInTwo)
{
    ParseOptions two;
    two.parallelMinBytes = 0;
    two.progressStep = 64;
    std::atomic<uint64_t> consumed { 0 };
    two.consumed = [&](uint64_t from, uint64_t to) { consumed += to - from; };
    std::string text;
    // Each multiple of seven adds a blank line, 14 in all, so the 100 records fill 114 lines.
    for (int i = 1; i <= 100; ++i)
        text += "{\"n\":" + std::to_string(i) + "}\r\n" + (i % 7 ? "" : "\n");
    bool crlf = false;
    auto r = parseNdjson(text, two, &crlf);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(crlf);
    EXPECT_EQ(toJson(r.value()), toJson(parseNdjson(text).value()));
    // One root array plus an object and a number for each of the 100 records makes 201 nodes.
    EXPECT_EQ(nodeSize(r.value()), 201u);
    EXPECT_GT(consumed.load(), text.size() / 2);
    std::string bad = text + "{\"n\":}\n";
    EXPECT_EQ(parseNdjson(bad, two).error().message,
        "Ungültige JSON-Zeile 115: Unerwartetes Zeichen '}' in Zeile 115, Spalte 6");
}

TEST(SplitParse, ObjectsInTwo)
{
    ParseOptions one;
    one.threads = 1;
    ParseOptions two;
    two.parallelMinBytes = 0;
    two.progressStep = 64;
    two.splitObjects = true;
    auto member = [](const std::string& k, const std::string& v) { return "  \"" + k + "\": " + v; };
    std::vector<std::string> texts;
    // Variant 0 is the plain case and variant 3 plants a mismatched bracket near the end. The
    // other two concern members whose final place depends on both halves.
    for (int variant = 0; variant < 4; ++variant) {
        std::string text = "{\n";
        for (int i = 0; i < 300; ++i) {
            std::string key = "k" + std::to_string(i);
            if (variant == 1 && i == 250)
                key = "k3"; // a repeat whose first place is in the head, last value in the tail
            if (variant == 2 && i % 50 == 7)
                key = std::to_string(1000 - i); // array-index names on both sides
            text += (i ? ",\n" : "")
                + member(key, variant == 3 && i == 290 ? "[1,}" : "{\"v\": " + std::to_string(i) + "}");
        }
        texts.push_back(text + "\n}");
    }
    // The repeated "a" replaces an object by a number, so the nodes of the first value must not
    // linger in sizes or depths.
    texts.push_back("{\"a\":{\"b\":1,\"c\":2},\"d\":3,\"a\":4}");
    texts.push_back("{\"x\":\"a,\\\"b\",\"y\":[1,\"z\",2],\"w\":{\"q\":[]}}");
    for (const std::string& text : texts) {
        auto a = parseJson(text, one);
        auto b = parseJson(text, two);
        // Both runs must agree on success before either value is touched; on failure the messages
        // are compared and the text is done.
        ASSERT_EQ(a.ok(), b.ok()) << text;
        if (!a.ok()) {
            EXPECT_EQ(b.error().message, a.error().message);
            continue;
        }
        EXPECT_EQ(toJson(b.value()), toJson(a.value()));
        EXPECT_EQ(nodeDepths(b.value()), nodeDepths(a.value()));
        if (a.value().size() > 0) {
            // Finds the first member by name and by place and compares the raw value bits, so the
            // look-up and the member order of the joined object must point to the same entry.
            EXPECT_EQ(b.value().find(a.value().keyAt(0).str())->bits(), b.value().at(0).bits());
        }
    }
}
