// parse_json_compact and get_compact_bytes: the compact text, the value count, the style,
// the concatenated and JSON Lines forms, the error texts, and the quick road agreeing with
// the reader on files of every style and on real files.

#include "tests/hostfiles/hostfilestest.h"
#include "tests/testfiles.h"

#include "host/files/fastcompactor.h"
#include "host/files/filecommands.h"

#include <QByteArray>

#include <filesystem>
#include <set>
#include <vector>

using namespace voxtrel::host;
using voxtrel::test::bytesOf;
using voxtrel::test::outcome;

namespace {

// Gives each test its own empty store beside the temporary folder, so compact text left by one
// test cannot be taken by the next. The cases inside one test do share the store.
class CompactParse : public voxtrel::test::TempDirTest {
protected:
    CompactStore m_store;
};

// Every bracket pair is one array, so the depth is also the value count: nested(2) is "[[]]",
// which counts 2.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An object of `count` members "k0".."k{count-1}" with value i, then `extra` appended.
std::string wide(int count, const std::string& extra = "")
{
    // wide(2) gives {"k0": 0,"k1": 1}: one space after each colon and none elsewhere, which is
    // what the expected compact texts erase.
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    text += extra;
    // Each member ends in a comma, so without an extra the last one has to go. An extra that ends
    // without a comma stays as it is, and a count of 0 without an extra leaves "{}".
    if (text.back() == ',')
        text.pop_back();
    return text + "}";
}

// Runs every case through the same two calls, parse and then take, and checks that the reported
// sizes and counts describe the bytes handed out.
TEST_F(CompactParse, ResultsAndErrors)
{
    struct Case {
        const char* name;
        const char* extension;
        std::string content;
        std::string compact; // or the error text when nodes is 0
        // Containers and scalars count, member names do not: {"a":[1,2.5],"b":{}} is object,
        // array, two numbers and an object, so 5. The array put around concatenated values counts
        // too. Since a successful parse has at least one value, 0 is free to mark a failure.
        uint64_t nodes;
        // True for several values in a .json file. The JSON Lines forms also come out as an array,
        // but report false.
        bool concatenated;
    };
    // Positions in the error texts follow the form. In .json they count from the start of the
    // text: 1e400 ends at column 17. In JSON Lines the line number includes blank lines, while the
    // column counts within the trimmed line: "  [1,,2]  " fails at column 4, the second comma.
    // UTF-8 errors give a byte index into the whole file.
    const std::vector<Case> cases = {
        { "indented", "json", "{\n  \"a\": [1, 2.50],\n  \"b\": {}\n}\n", "{\"a\":[1,2.5],\"b\":{}}", 5, false },
        { "bom", "json", "\xEF\xBB\xBF{\"a\": 1}", "{\"a\":1}", 2, false },
        { "only_bom", "json", "\xEF\xBB\xBF", "JSON-Parse-Fehler: EOF while parsing a value at line 1 column 0", 0,
            false },
        { "empty", "json", "", "JSON-Parse-Fehler: EOF while parsing a value at line 1 column 0", 0, false },
        { "concatenated", "json", "{\"a\":1}\n{\"a\":2}", "[{\"a\":1},{\"a\":2}]", 5, true },
        { "concatenated_glued", "json", "{}{}[]\"s\"", "[{},{},[],\"s\"]", 5, true },
        { "concatenated_scalars", "json", "1 2\n[3]", "[1,2,[3]]", 5, true },
        { "trailing_comma", "json", "[1,2,]", "JSON-Parse-Fehler (Objekt 1): trailing comma at line 1 column 6", 0,
            false },
        { "glued_literals", "json", "truefalse", "JSON-Parse-Fehler (Objekt 1): trailing characters at line 1 column 5",
            0, false },
        { "bad_second_value", "json", "{}\n x", "JSON-Parse-Fehler (Objekt 2): expected value at line 2 column 2", 0,
            false },
        { "not_json", "txt", "hello", "JSON-Parse-Fehler: expected value at line 1 column 1", 0, false },
        { "too_deep", "json", nested(128), "JSON-Parse-Fehler: recursion limit exceeded at line 1 column 128", 0,
            false },
        { "deepest", "json", nested(127), nested(127), 127, false },
        { "repeated_name", "json", "{\"a\":[1,2],\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}", 3, false },
        { "wide", "json", wide(40),
            [] {
                std::string compact = wide(40);
                // Erasing every space is right here because no name or value in the text contains
                // one.
                std::erase(compact, ' ');
                return compact;
            }(),
            41, false },
        { "wide_repeated_name", "json", wide(40, "\"k3\": \"last\""),
            [] {
                // A repeated name keeps its first place and takes the last value, so the expected
                // text is the plain one with k3 changed where it stands, and the count stays at 40
                // members plus the object.
                std::string compact = wide(40);
                std::erase(compact, ' ');
                // The 6 characters replaced are "k3":3 with its quotes. The closing quote in the
                // search keeps it from matching k30 to k39.
                return compact.replace(compact.find("\"k3\":3"), 6, "\"k3\":\"last\"");
            }(),
            41, false },
        { "numbers_growing", "json", "[1e5,1E2,-0,1e400]", "JSON-Parse-Fehler: number out of range at line 1 column 17",
            0, false },
        { "numbers_reformatted", "json", "[1e5,1E2,-0,0.50,1e-7]", "[100000.0,100.0,-0.0,0.5,1e-7]", 6, false },
        { "escapes", "json", "[\"\\u00e9\\/\\u0041\\ud83d\\ude00\\u001F\"]", "[\"\xC3\xA9/A\xF0\x9F\x98\x80\\u001f\"]",
            2, false },
        { "invalid_utf8", "json", "[\"\xFF\"]", "JSON-Parse-Fehler: invalid unicode code point at line 1 column 3", 0,
            false },
        { "lines", "jsonl", "{\"x\":1}\n\n{\"x\": 2}\r\n", "[{\"x\":1},{\"x\":2}]", 5, false },
        { "lines_one_record", "jsonl", "{\"x\":1}\n", "[{\"x\":1}]", 3, false },
        { "lines_unicode_space", "ndjson", "\xC2\xA0[1] \xE3\x80\x80\n\t\n", "[[1]]", 3, false },
        { "lines_third_fails", "jsonl",
            "{\"x\":1}\n\n{\"x\":", "Ungültige JSON-Zeile 3: EOF while parsing a value at line 1 column 5", 0, false },
        { "lines_position_in_line", "JSONL", "1\n  [1,,2]  \n",
            "Ungültige JSON-Zeile 2: expected value at line 1 column 4", 0, false },
        { "lines_concatenated_is_an_error", "jsonl", "{}{}",
            "Ungültige JSON-Zeile 1: trailing characters at line 1 column 3", 0, false },
        { "lines_only_blank", "ndjson", "\n \n\r\n", "Die JSONL-Datei enthält keine Datensätze", 0, false },
        { "lines_empty", "ndjson", "", "Die JSONL-Datei enthält keine Datensätze", 0, false },
        { "lines_not_utf8", "jsonl", "[1]\n[\"\xE4\"]\n",
            "UTF-8-Fehler: invalid utf-8 sequence of 1 bytes from index 6", 0, false },
        { "lines_cut_utf8", "jsonl", "[1]\n\xE2\x82", "UTF-8-Fehler: incomplete utf-8 byte sequence from index 4", 0,
            false },
    };
    for (const Case& c : cases) {
        // The extension chooses between the document reader and the line reader, and "JSONL" in
        // the table shows that its case does not matter.
        const std::string file = path(std::string(c.name) + "." + c.extension);
        write(file, c.content);
        auto result = files::parseJsonCompact(m_store, file);
        if (c.nodes == 0) {
            // An unexpected success shows up as "ok" against the expected error text, so this
            // comparison covers both ways to go wrong.
            EXPECT_EQ(outcome(result), c.compact) << c.name;
            continue;
        }
        // The reply is read below, so a failed parse has to end the test here.
        ASSERT_TRUE(result.isOk()) << c.name << ": " << result.error();
        const Json& info = result.reply().json();
        EXPECT_EQ(info.find("compact_size")->toUInt(), c.compact.size()) << c.name;
        // The size of the file as stored: the byte order mark and all white space are included.
        EXPECT_EQ(info.find("original_size")->toUInt(), c.content.size()) << c.name;
        EXPECT_EQ(info.find("node_count")->toUInt(), c.nodes) << c.name;
        EXPECT_EQ(info.find("was_concatenated")->toBool(), c.concatenated) << c.name;
        // Taking the bytes also empties the store, so a later case cannot be handed this one's
        // text.
        auto bytes = files::getCompactBytes(m_store);
        ASSERT_TRUE(bytes.isOk());
        EXPECT_EQ(bytesOf(bytes), c.compact) << c.name;
    }
}

// Compares the whole reply as text, which pins the order of the members as well as their values.
TEST_F(CompactParse, ResultMembersInOrder)
{
    write(path("a.json"), "{\r\n\t\"a\": 1\r\n}");
    auto result = files::parseJsonCompact(m_store, path("a.json"));
    ASSERT_TRUE(result.isOk());
    // The file has 13 bytes: two braces, two CR LF pairs, a tab, the name with its quotes, a
    // colon, a space and the digit. Without its white space it is {"a":1}, 7 bytes.
    EXPECT_EQ(toJsonText(result.reply().json()),
        "{\"compact_size\":7,\"original_size\":13,\"node_count\":2,\"was_concatenated\":false,\"indent\":\"\\t\","
        "\"uses_crlf\":true}");
    // The .csv file was never written, so the refusal by extension must come before the file is
    // looked at.
    EXPECT_EQ(outcome(files::parseJsonCompact(m_store, path("a.csv"))), "Nur JSON/TXT-Dateien können gelesen werden");
    EXPECT_EQ(outcome(files::parseJsonCompact(m_store, path("missing.json"))),
        "Metadaten-Fehler: No such file or directory (os error 2)");
}

// The store holds one text at a time, and handing it out removes it.
TEST_F(CompactParse, StoreIsTakenOnce)
{
    // Nothing stored is an error, not an empty reply, so a caller can tell the two apart.
    EXPECT_EQ(outcome(files::getCompactBytes(m_store)), "Keine kompakten Daten vorhanden");
    write(path("a.json"), "[1]");
    write(path("b.json"), "[1,");
    ASSERT_TRUE(files::parseJsonCompact(m_store, path("a.json")).isOk());
    // A failed parse leaves the earlier text in place.
    EXPECT_FALSE(files::parseJsonCompact(m_store, path("b.json")).isOk());
    // Still the text of a.json, although the failed parse of b.json came later.
    EXPECT_EQ(bytesOf(files::getCompactBytes(m_store)), "[1]");
    EXPECT_EQ(outcome(files::getCompactBytes(m_store)), "Keine kompakten Daten vorhanden");
}

// Calls the detection directly on samples, without files or a store.
TEST(DetectStyle, IndentAndLineEnds)
{
    // Puts one member on a line per entry in counts, indented by that many spaces. There are no
    // commas between them: the sample has to look like JSON only in its line starts.
    auto lines = [](std::vector<int> counts, const char* lineEnd = "\n") {
        std::string text = "{";
        for (int n : counts)
            text += std::string(lineEnd) + std::string(static_cast<size_t>(n), ' ') + "\"k\": 1";
        return text + lineEnd + "}";
    };
    struct Case {
        const char* name;
        std::string sample;
        std::string indent;
        bool crlf;
    };
    // The step between lines matters, not the depth itself: 4, 6, 8 has one step of four and two
    // of two, so two wins. A single tabbed line beats two lines indented by spaces, and a CR
    // without a LF does not count as CRLF.
    const std::vector<Case> cases = {
        { "two", lines({ 2, 4, 6, 4, 2 }), "  ", false },
        { "four", lines({ 4, 8, 12, 8, 4 }), "    ", false },
        { "four_then_two", lines({ 4, 6, 8 }), "  ", false },
        { "minified", "{\"a\":[1,2]}", "  ", false },
        { "one_line_of_three", lines({ 3 }), "   ", false },
        { "jump_too_large", lines({ 2, 20 }), "  ", false },
        { "only_decreasing", lines({ 6, 3 }), "   ", false },
        { "tabs_win", "{\n  \"a\": [\n\t\t1\n  ]\n}", "\t", false },
        { "crlf", lines({ 2, 4 }, "\r\n"), "  ", true },
        { "lone_cr", "{\r  \"a\": 1\r}", "  ", false },
    };
    for (const Case& c : cases) {
        voxtrel::TextStyle style = detectTextStyle(c.sample, files::kCompactIndent);
        EXPECT_EQ(style.indent, c.indent) << c.name;
        EXPECT_EQ(style.crlf, c.crlf) << c.name;
    }
}

TEST_F(CompactParse, StyleSampleIsTheFirst32KiB)
{
    // The pair CR LF at bytes 32776 and 32777: outside the sample.
    write(path("late.json"), "[\n" + std::string(32'770, ' ') + "1,\n2\r\n]");
    auto late = files::parseJsonCompact(m_store, path("late.json"));
    ASSERT_TRUE(late.isOk());
    // The file does contain a CR LF pair, but past the first 32768 bytes, and the line ends before
    // it are plain LF.
    EXPECT_FALSE(late.reply().json().find("uses_crlf")->toBool());
    // At bytes 32767 and 32768 of the file, but the byte order mark is not part of the
    // sample, so the pair is inside it.
    write(path("early.json"), "\xEF\xBB\xBF[\n" + std::string(32'760, ' ') + "1,\r\n2]");
    auto early = files::parseJsonCompact(m_store, path("early.json"));
    ASSERT_TRUE(early.isOk());
    // Had the mark counted, the sample would have ended between the CR at 32767 and the LF at
    // 32768.
    EXPECT_TRUE(early.reply().json().find("uses_crlf")->toBool());
}

// Runs the quick road and the reader over one file. The quick road may decline, and must
// when the reader fails; what it gives must be exactly what the reader and the writer
// give. Says whether it took the file.
void expectFastAgreesWithTheReader(const std::string& name, bool& taken)
{
    // Adds the file's name to each failure reported from here on, as many files run through the
    // same checks.
    SCOPED_TRACE(name);
    const std::string text = voxtrel::test::readFile(name);
    // Both roads start behind the byte order mark: the reader gets a shortened view, the quick
    // road the whole content and an offset of 0 or 3.
    const size_t from = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    QByteArray content(text.data(), static_cast<qsizetype>(text.size()));
    std::string error;
    bool concatenated = false;
    // The reader's result is the reference. An empty value means that it failed, with the reason
    // in error.
    std::optional<Json> exact;
    std::optional<files::FastCompactResult> fast;
    // The line form has no concatenated flag, so it stays false and the comparison below demands
    // false from the quick road too.
    if (name.ends_with(".ndjson") || name.ends_with(".jsonl")) {
        exact = files::parseNdjsonBytes(std::string_view(text).substr(from), error);
        fast = files::compactNdjsonFast(content, static_cast<qsizetype>(from));
    } else {
        exact = files::parseJsonDocument(std::string_view(text).substr(from), concatenated, error);
        fast = files::compactJsonFast(content, static_cast<qsizetype>(from));
    }
    // Set before the early returns, so that the caller learns the answer on every path.
    taken = fast.has_value();
    if (!exact) {
        EXPECT_FALSE(fast) << "the reader failed: " << error;
        return;
    }
    // Declining is no failure here; whether this file may be declined is decided by the caller
    // from taken.
    if (!fast)
        return;
    EXPECT_EQ(fast->nodeCount, files::countJsonValue(*exact));
    EXPECT_EQ(fast->concatenated, concatenated);
    // Compared as a bool, so a mismatch in a large file does not print both texts in full.
    EXPECT_TRUE(fast->compact.toStdString() == toJsonText(*exact));
}

} // namespace

// Every style of file the quick road takes, and the one it must leave to the reader.
TEST(FastCompactor, AgreesWithTheReaderOnEveryStyle)
{
    // Names without their folder; the test below strips the path before looking them up.
    const std::set<std::string> declined = { "invalid-utf8.json" };
    const auto files = voxtrel::test::documentFiles(voxtrel::test::dataPath());
    // With no files the loop would check nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        bool taken = false;
        expectFastAgreesWithTheReader(file, taken);
        // Holds in both directions: a listed file that is taken fails as much as an unlisted one
        // that is declined.
        EXPECT_EQ(taken, !declined.contains(std::filesystem::path(file).filename().string())) << file;
    }
}

// On real files the quick road is taken every time and agrees with the reader.
TEST(FastCompactor, AgreesWithTheReaderOnTheCorpus)
{
    VOXTREL_SKIP_WITHOUT_CORPUS();
    const auto files = voxtrel::test::documentFiles(voxtrel::test::corpusDir(), true);
    for (const std::string& file : files) {
        bool taken = false;
        expectFastAgreesWithTheReader(file, taken);
        EXPECT_TRUE(taken) << file;
    }
    // Guards against a corpus folder that exists but holds next to nothing.
    EXPECT_GT(files.size(), 20u);
}
