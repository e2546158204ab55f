// get_file_size, read_file_fast, read_file_raw, read_file_chunk and get_file_stats.

#include "tests/hostfiles/hostfilestest.h"

#include "host/files/filecommands.h"

#include <cstdint>
#include <functional>
#include <vector>

using namespace voxtrel::host;
using voxtrel::test::bytesOf;
using voxtrel::test::outcome;

namespace {

class FileReading : public voxtrel::test::TempDirTest { };

// The system's part of the message. Each command puts its own words in front, which is what the
// tests compare.
const char* const kMissing = "No such file or directory (os error 2)";

TEST_F(FileReading, ChunkOffsetsAndLimits)
{
    // 100 bytes running through the alphabet, so a read shifted by a few bytes gives other text:
    // offset 10 with length 5 is "klmno".
    std::string content;
    for (int i = 0; i < 100; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    const std::string file = path("hundred.json");
    write(file, content);
    struct Case {
        const char* name;
        std::string path;
        uint64_t offset, length;
        std::string result; // the bytes, or the error text
    };
    // The end itself is a valid offset: 100 gives no bytes, 101 is an error. A length reaching
    // past the end is cut, so 64 bytes from offset 90 give 10. The limit is 64 * 1048576 =
    // 67108864 bytes, inclusive, and is checked on the length asked for before the file is looked
    // at, as the missing file shows.
    const std::vector<Case> cases = {
        { "whole", file, 0, 100, content },
        { "middle", file, 10, 5, content.substr(10, 5) },
        { "short_at_end", file, 90, 64, content.substr(90) },
        { "at_end", file, 100, 10, "" },
        { "zero_length", file, 5, 0, "" },
        { "past_end", file, 101, 10, "Der Lese-Offset liegt hinter dem Dateiende" },
        { "limit_accepted", file, 0, 67'108'864, content },
        { "over_limit", file, 0, 67'108'865, "Ein Lese-Chunk darf höchstens 64 MB groß sein" },
        { "over_limit_before_metadata", path("missing.json"), 0, 67'108'865,
            "Ein Lese-Chunk darf höchstens 64 MB groß sein" },
        { "missing", path("missing.json"), 0, 10, std::string("Fehler beim Lesen der Metadaten: ") + kMissing },
        { "unsupported", path("data.csv"), 0, 10, "Nur JSON/TXT-Dateien können gelesen werden" },
    };
    for (const Case& c : cases) {
        auto result = files::readFileChunk(c.path, c.offset, c.length);
        EXPECT_EQ(result.isOk() ? bytesOf(result) : result.error(), c.result) << c.name;
        if (result.isOk()) {
            // The chunk must arrive as raw bytes, not wrapped in JSON, even when it is empty.
            EXPECT_EQ(result.reply().kind(), Reply::Kind::Bytes) << c.name;
        }
    }
}

TEST_F(FileReading, FailuresOfEveryCommand)
{
    // The byte E4 followed by "s" is not valid UTF-8, so this file separates the commands that
    // return text from those that return bytes.
    const std::string latin1 = path("latin1.json");
    write(latin1, "\"K\xE4se\"");
    // Valid JSON under a refused extension: the name decides, not the content. The nothing.csv
    // check below shows that a refused file need not even exist.
    write(path("data.csv"), "[]");
    const std::string notReadable = "Nur JSON/TXT-Dateien können gelesen werden";
    using Command = std::function<CommandResult(const std::string&)>;
    // One signature for all five, so the same checks can run over them; the chunk command gets a
    // fixed range for that.
    const std::vector<std::pair<const char*, Command>> commands = {
        { "get_file_size", files::getFileSize },
        { "read_file_fast", files::readFileFast },
        { "read_file_raw", files::readFileRaw },
        { "read_file_chunk", [](const std::string& p) { return files::readFileChunk(p, 0, 10); } },
        { "get_file_stats", files::getFileStats },
    };
    // Paired with the commands above by index, so a row added or moved there must be added or
    // moved here too.
    const std::vector<std::string> missingTexts = {
        std::string("Fehler Metadaten: ") + kMissing,
        std::string("Fehler beim Lesen der Metadaten: ") + kMissing,
        std::string("Fehler beim Lesen: ") + kMissing,
        std::string("Fehler beim Lesen der Metadaten: ") + kMissing,
        std::string("Fehler Metadaten: ") + kMissing,
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        const auto& [name, run] = commands[i];
        EXPECT_EQ(outcome(run(path("data.csv"))), notReadable) << name;
        EXPECT_EQ(outcome(run(path("nothing.csv"))), notReadable) << name;
        EXPECT_EQ(outcome(run(path("missing.json"))), missingTexts[i]) << name;
        // A NUL byte must not cut the path short to the .csv file in front of it.
        EXPECT_NE(outcome(run(path("data.csv") + std::string(1, '\0') + ".json")), "ok") << name;
    }
    EXPECT_EQ(outcome(files::readFileFast(latin1)), "Fehler beim Lesen: stream did not contain valid UTF-8");
    EXPECT_EQ(outcome(files::getFileStats(latin1)), "Fehler beim Lesen: stream did not contain valid UTF-8");
    // The raw read does not check the encoding and returns the same bytes that the text commands
    // refused.
    auto raw = files::readFileRaw(latin1);
    ASSERT_TRUE(raw.isOk());
    EXPECT_EQ(bytesOf(raw), "\"K\xE4se\"");
}

TEST_F(FileReading, WholeFileReads)
{
    const std::string file = path("bom.json");
    write(file, "\xEF\xBB\xBF[1]");
    auto size = files::getFileSize(file);
    ASSERT_TRUE(size.isOk());
    // Three bytes of mark and three of JSON. The reply is a bare number, not an object.
    EXPECT_EQ(size.reply().json(), Json(uint64_t(6)));
    auto fast = files::readFileFast(file);
    ASSERT_TRUE(fast.isOk());
    EXPECT_EQ(fast.reply().json(), Json("\xEF\xBB\xBF[1]")); // the mark stays
    write(path("empty.json"), "");
    // An empty file is a success with an empty result for both kinds of read.
    EXPECT_EQ(files::readFileFast(path("empty.json")).reply().json(), Json(""));
    EXPECT_EQ(bytesOf(files::readFileRaw(path("empty.json"))), "");
}

// The count follows the parsed document, so a name given twice contributes its last value only.
TEST_F(FileReading, StatsCountValues)
{
    struct Case {
        const char* name;
        std::string text;
        std::string result; // node_count, or the error text
    };
    // {"a":[1,2],"b":null} counts object, array, two numbers and null, so 5. This command takes
    // exactly one document from the first byte on: a second line or a byte order mark is an error
    // here, although parseJsonCompact accepts both.
    const std::vector<Case> cases = {
        { "empty_array", "[]", "1" },
        { "nested", "{\"a\":{\"b\":[true]}}", "4" },
        { "example", "{\"a\":[1,2],\"b\":null}", "5" },
        { "scalar", " 7 ", "1" },
        { "repeated_name_counts_last_value", "{\"a\":[1,2,3],\"a\":null}", "2" },
        { "json_lines", "{\"a\":1}\n{\"a\":2}\n", "JSON-Parse-Fehler: trailing characters at line 2 column 1" },
        { "bom", "\xEF\xBB\xBF{}", "JSON-Parse-Fehler: expected value at line 1 column 1" },
        { "empty", "", "JSON-Parse-Fehler: EOF while parsing a value at line 1 column 0" },
    };
    for (const Case& c : cases) {
        const std::string file = path(std::string(c.name) + ".json");
        write(file, c.text);
        auto result = files::getFileStats(file);
        if (!result.isOk()) {
            EXPECT_EQ(result.error(), c.result) << c.name;
            continue;
        }
        const Json& stats = result.reply().json();
        // The members are read by position below, so the count has to hold first.
        ASSERT_EQ(stats.toObject().size(), 2u);
        EXPECT_EQ(stats.toObject()[0].first, "size_bytes");
        EXPECT_EQ(stats.toObject()[0].second, Json(uint64_t(c.text.size())));
        EXPECT_EQ(stats.toObject()[1].first, "node_count");
        EXPECT_EQ(std::to_string(stats.toObject()[1].second.toUInt()), c.result) << c.name;
    }
}

TEST_F(FileReading, StatsCountUpToFiftyMebibytes)
{
    // 50 * 1048576 bytes.
    const size_t limit = 52'428'800;
    const std::string file = path("limit.json");
    // Two characters in front and one behind, so limit - 3 spaces make the file exactly as long as
    // the limit.
    std::string text = "[1" + std::string(limit - 3, ' ') + "]";
    write(file, text);
    auto atLimit = files::getFileStats(file);
    ASSERT_TRUE(atLimit.isOk()) << atLimit.error();
    // The array and its one number: at the limit the file is still parsed.
    EXPECT_EQ(atLimit.reply().json().find("node_count")->toUInt(), 2u);

    // One more space inside the array leaves the document valid, so only the size can change the
    // result.
    text.insert(text.begin() + 1, ' ');
    write(file, text);
    auto overLimit = files::getFileStats(file);
    // Too large to count is not an error: the size is still reported, and the count is 0, which no
    // valid document has.
    ASSERT_TRUE(overLimit.isOk());
    EXPECT_EQ(overLimit.reply().json().find("size_bytes")->toUInt(), limit + 1);
    EXPECT_EQ(overLimit.reply().json().find("node_count")->toUInt(), 0u);
}

} // namespace
