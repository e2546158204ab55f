// write_json_pretty: the three layouts, the indent unit, CR LF, and the error texts.

#include "tests/hostfiles/hostfilestest.h"

#include "host/files/filecommands.h"
#include "host/host.h"

#include <optional>
#include <vector>

using namespace voxtrel::host;
using voxtrel::test::FileSizeLimit;
using voxtrel::test::outcome;

namespace {

class PrettyWriter : public voxtrel::test::TempDirTest { };

// For texts known to be valid only: the optional is dereferenced without a check.
Json parsed(const std::string& text) { return *parseJson(text).value; }

TEST_F(PrettyWriter, Layouts)
{
    const std::string record = "{\"a\":[1,2],\"b\":{}}";
    const std::string records = "[{\"x\":1},{\"x\":2}]";
    // An empty optional stands for an argument the caller left out, so the rows can tell "not
    // given" from an explicit false or an empty indent.
    struct Case {
        const char* name;
        std::string data;
        std::optional<bool> pretty, concatenated;
        std::optional<std::string> indent;
        std::optional<bool> crlf;
        std::string file;
    };
    // Without an indent, two spaces are used; an empty indent still breaks the lines.
    // `concatenated` outweighs `pretty`: even with pretty false each array element is indented,
    // and each ends with a line break. A value that is no array is written once, without that
    // break, and an empty array leaves a lone break. CR LF affects only breaks the layout adds, so
    // compact text and the escaped line feed inside a string stay as they are.
    const std::vector<Case> cases = {
        { "pretty", record, true, {}, {}, {}, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}" },
        { "compact", record, {}, {}, {}, {}, record },
        { "compact_ignores_crlf", "{\"a\":[1]}", false, false, "\t", true, "{\"a\":[1]}" },
        { "tab", "[1,[2]]", true, {}, "\t", {}, "[\n\t1,\n\t[\n\t\t2\n\t]\n]" },
        { "empty_indent", "{\"a\":[1]}", true, {}, "", {}, "{\n\"a\": [\n1\n]\n}" },
        { "pretty_crlf", "{\"a\":[1]}", true, {}, {}, true, "{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}" },
        { "concatenated", records, {}, true, {}, {}, "{\n  \"x\": 1\n}\n{\n  \"x\": 2\n}\n" },
        { "concatenated_crlf", records, false, true, {}, true, "{\r\n  \"x\": 1\r\n}\r\n{\r\n  \"x\": 2\r\n}\r\n" },
        { "concatenated_scalars", "[1,\"a\",[]]", {}, true, {}, {}, "1\n\"a\"\n[]\n" },
        { "concatenated_not_an_array", "{\"x\":1}", false, true, {}, {}, "{\n  \"x\": 1\n}" },
        { "concatenated_empty", "[]", {}, true, {}, {}, "\n" },
        { "concatenated_empty_crlf", "[]", {}, true, {}, true, "\r\n" },
        { "line_feed_in_string", "{\"s\":\"a\\nb\"}", true, {}, {}, true, "{\r\n  \"s\": \"a\\nb\"\r\n}" },
        { "scalar", "\"x\"", true, {}, {}, {}, "\"x\"" },
    };
    for (const Case& c : cases) {
        const std::string target = path(std::string(c.name) + ".json");
        // Longer than each expected text, so a write that didn't drop the old content would leave
        // its tail behind and fail the comparison.
        write(target, "previous content that is longer than the new one");
        ASSERT_EQ(
            outcome(files::writeJsonPretty(target, parsed(c.data), c.pretty, c.concatenated, c.indent, c.crlf)), "ok")
            << c.name;
        EXPECT_EQ(read(target), c.file) << c.name;
    }
}

TEST_F(PrettyWriter, LargeValuesStreamThroughTheBuffer)
{
    std::string text = "[";
    // Gives over 600,000 bytes of output, many times the 64 KiB buffer. The records' lengths vary
    // with the digits of `i`, so the buffer's edges fall at different places within them.
    for (int i = 0; i < 20'000; ++i)
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"n\\u00e9\\\"" + std::to_string(i) + "\"},";
    text.back() = ']';
    const Json data = parsed(text);
    const std::string target = path("large.json");
    ASSERT_TRUE(files::writeJsonPretty(target, data, false, false, std::nullopt, true).isOk());
    // Compared with toJsonText and not with `text`, because the escaped é comes back as two raw
    // bytes.
    EXPECT_EQ(read(target), toJsonText(data));
    ASSERT_TRUE(files::writeJsonPretty(target, data, true, false, std::string(" "), false).isOk());
    // The indented text is checked by reading it back: a byte lost or doubled at a buffer edge
    // would break the syntax or change a value.
    EXPECT_EQ(*parseJson(read(target)).value, data);
}

TEST_F(PrettyWriter, Failures)
{
    const Json data = parsed("[1]");
    // Each stage has its own message, and the cases follow the stages: file type, creation, value,
    // line break, final flush.
    EXPECT_EQ(outcome(files::writeJsonPretty(path("a.csv"), data, {}, {}, {}, {})),
        "Nur JSON/TXT-Dateien können geschrieben werden");
    EXPECT_EQ(outcome(files::writeJsonPretty(path("missing/a.json"), data, {}, {}, {}, {})),
        "Fehler beim Erstellen: No such file or directory (os error 2)");
    {
        FileSizeLimit limit(100'000);
        // Twice the limit and larger than the buffer, so the failure comes while the value itself
        // is being written.
        const Json big = Json(std::string(200'000, 'x'));
        EXPECT_EQ(outcome(files::writeJsonPretty(path("big.json"), big, {}, {}, {}, {})),
            "Fehler beim Schreiben: File too large (os error 27)");
    }
    {
        // The value fills the 64 KiB buffer exactly; writing it out fails at the line break.
        FileSizeLimit limit(1000);
        JsonArray values;
        // 65,534 characters and two quotes make 65,536 bytes. `concatenated` is needed for a line
        // break to follow.
        values.push_back(Json(std::string(65'534, 'x')));
        EXPECT_EQ(outcome(files::writeJsonPretty(path("separator.json"), Json(std::move(values)), {}, true, {}, {})),
            "Schreibfehler: File too large (os error 27)");
    }
    {
        // Held in the 64 KiB buffer until the final flush.
        FileSizeLimit limit(10);
        // The text has 19 bytes, 9 more than the limit allows.
        EXPECT_EQ(outcome(files::writeJsonPretty(path("flush.json"), parsed("[1,2,3,4,5,6,7,8,9]"), {}, {}, {}, {})),
            "Flush-Fehler: File too large (os error 27)");
    }
}

TEST_F(PrettyWriter, ThroughTheCommandTable)
{
    Host host({}, nullptr);
    const std::string target = path("table.json");
    auto result = host.call("write_json_pretty",
        parsed("{\"path\":" + toJsonText(Json(target)) + ",\"data\":{\"a\":[1]},\"pretty\":null,\"crlf\":null}"));
    ASSERT_TRUE(result.isOk()) << result.error();
    EXPECT_EQ(read(target), "{\"a\":[1]}");
}

} // namespace
