/*
 * Checks how a file's bytes become text: which host command readFileContent tries first for a
 * given size, how it falls back and words its errors, and how repairUtf8 replaces invalid
 * sequences. Two display helpers, for sizes and file names, are tested at the end. The reader
 * tests run against FakeFiles, whose call() takes the host's place: it logs the commands, serves
 * an in-memory buffer and returns chosen failures. A reader test fills the fake, passes its call()
 * to the reader with the small limits, and compares the result, in some cases also with the log.
 */
#include "interface/editor/io/model/filereader.h"
#include "interface/editor/io/model/utf8repair.h"
#include "interface/editor/ui/model/format.h"

#include <gtest/gtest.h>

#include <map>

using namespace voxtrel;
using namespace voxtrel::editor;
using host::CommandResult;
using host::Json;
using host::Reply;

namespace {

// A host with one file in memory; each command can be made to fail.
struct FakeFiles {
    QByteArray content;
    std::map<std::string, std::string> failures; // command -> error text
    // When false, get_file_size fails while the read commands go on working.
    bool sizeKnown = true;
    std::vector<std::string> calls;
    // Offset and length of the chunk requests that were answered; one refused through `failures`
    // is not recorded here.
    std::vector<std::pair<uint64_t, uint64_t>> chunks;

    HostCall call()
    {
        // The callback holds a pointer to this object, so the object must outlive it and stay in
        // place; content or failures set later still take effect.
        return [this](std::string_view name, Json args) -> CommandResult {
            std::string command(name);
            // Logged before the failure lookup, so a refused attempt still counts for firstRead().
            calls.push_back(command);
            if (auto f = failures.find(command); f != failures.end())
                return CommandResult::fail(f->second);
            if (command == "get_file_size") {
                if (!sizeKnown)
                    return CommandResult::fail("Fehler Metadaten: gone");
                return CommandResult::ok(Reply::json(Json(uint64_t(content.size()))));
            }
            if (command == "read_file_fast")
                return CommandResult::ok(Reply::json(Json(content.toStdString())));
            if (command == "read_file_raw")
                return CommandResult::ok(Reply::bytes(content));
            if (command == "read_file_chunk") {
                uint64_t offset = args.find("offset")->toUInt();
                uint64_t length = args.find("length")->toUInt();
                chunks.emplace_back(offset, length);
                // mid() clips a length that runs past the end instead of failing, so wrong
                // requests show up only in `chunks`.
                return CommandResult::ok(
                    Reply::bytes(content.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(length))));
            }
            return CommandResult::fail("unexpected " + command);
        };
    }
    std::string firstRead() const
    {
        // The size query is skipped because it precedes the choice of a read method; the result is
        // empty when no read was tried.
        for (const auto& c : calls) {
            if (c != "get_file_size")
                return c;
        }
        return {};
    }
};

// Up to 50 bytes start with the text transfer, up to 200 with the raw read, and larger files are
// read in pieces of 64.
const ReadLimits small { 50, 200, 64 }; // the real thresholds, scaled down to bytes

} // namespace

TEST(ReadStrategy, ThresholdsChooseTheFirstMethod)
{
    struct Case {
        int size;
        const char* first;
    };
    // The sizes lie on both sides of each limit, so a comparison that moves by one byte changes a
    // row.
    const Case cases[] = {
        { 10, "read_file_fast" },
        { 50, "read_file_fast" }, // exactly the threshold: text transfer first
        { 51, "read_file_raw" },
        { 200, "read_file_raw" }, // exactly 200 is not read in chunks first
        { 201, "read_file_chunk" },
    };
    for (const auto& c : cases) {
        FakeFiles files;
        files.content = QByteArray(c.size, 'x');
        auto r = readFileContent(files.call(), QStringLiteral("/d/a.json"), {}, nullptr, small);
        ASSERT_TRUE(r.ok) << c.size;
        EXPECT_EQ(files.firstRead(), c.first) << c.size;
        EXPECT_EQ(r.text, files.content);
        EXPECT_EQ(r.size, uint64_t(c.size));
    }
}

TEST(ReadStrategy, ChunksJoinCharactersSplitAcrossBorders)
{
    FakeFiles files;
    // 300 "units": ASCII with multi-byte characters placed across the 64-byte borders.
    QByteArray content;
    // One unit is 61 ASCII bytes and characters of 2, 3 and 4 bytes, 70 in all. The euro sign
    // takes bytes 63 to 65, so the border at 64 cuts it after its first byte.
    while (content.size() < 300)
        content += QByteArray(
            "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXY\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
    // Five units make 350 bytes. The cut at 297 falls among the fifth unit's letters, and "end"
    // brings the total to 300, above the limit of 200.
    content.truncate(300 - 3);
    content += "end";
    files.content = content;
    auto r = readFileContent(files.call(), QStringLiteral("/d/big.json"), {}, nullptr, small);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, content.left(r.text.size())); // replacement only where the cut ends mid-character
    // 300 is 4 * 64 + 44: the last request asks for just the rest, and no empty request follows
    // it.
    std::vector<std::pair<uint64_t, uint64_t>> expected { { 0, 64 }, { 64, 64 }, { 128, 64 }, { 192, 64 },
        { 256, 44 } };
    EXPECT_EQ(files.chunks, expected);
}

TEST(ReadStrategy, FallsBackAndCollectsErrors)
{
    {
        // No size: straight to text transfer; the size becomes the text's UTF-16 length.
        FakeFiles files;
        files.content = QByteArray("[\"\xf0\x9f\x98\x80\"]");
        files.sizeKnown = false;
        auto r = readFileContent(files.call(), QStringLiteral("/d/a.json"), {}, nullptr, small);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(files.firstRead(), "read_file_fast");
        // Eight bytes, but six UTF-16 units: four ASCII characters and a surrogate pair.
        EXPECT_EQ(r.size, 6u);
    }
    {
        // Text transfer refuses invalid UTF-8; the byte read takes over and repairs it.
        FakeFiles files;
        files.content = QByteArray("[\"Gr\xe4tz\"]");
        // The fake hands its bytes over unchecked, so the refusal has to be set up here.
        files.failures["read_file_fast"] = "Fehler beim Lesen: stream did not contain valid UTF-8";
        auto r = readFileContent(files.call(), QStringLiteral("/d/a.json"), {}, nullptr, small);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.text, QByteArray("[\"Gr\xef\xbf\xbdtz\"]"));
        EXPECT_EQ(r.replacedSequences, 1u);
    }
    {
        FakeFiles files;
        // No command reports an error here, yet empty data from every method counts as a failed
        // read.
        files.content = QByteArray();
        auto r = readFileContent(files.call(), QStringLiteral("/d/empty.json"), {}, nullptr, small);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error,
            QStringLiteral("Datei konnte nicht gelesen werden: /d/empty.json\n"
                           "Dateigröße laut Metadaten: 0 Bytes\n"
                           "Alle Lesemethoden haben leere Daten zurückgegeben."));
    }
    {
        FakeFiles files;
        files.content = QByteArray(100, 'x');
        // At 100 bytes the raw read comes first, so A leads the message; the chunk read's
        // identical text is not listed again.
        files.failures = { { "read_file_raw", "Fehler beim Lesen: A" }, { "read_file_fast", "Fehler beim Lesen: B" },
            { "read_file_chunk", "Fehler beim Lesen: A" } };
        auto r = readFileContent(files.call(), QStringLiteral("/d/a.json"), {}, nullptr, small);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error,
            QStringLiteral("Datei konnte nicht gelesen werden: /d/a.json\n"
                           "Dateigröße laut Metadaten: 100 Bytes\n"
                           "Fehler beim Lesen: A\nFehler beim Lesen: B"));
    }
}

TEST(Utf8Repair, ReplacesMaximalInvalidSubparts)
{
    struct Case {
        QByteArray in;
        QByteArray out;
        size_t replaced;
    };
    const QByteArray fffd("\xef\xbf\xbd");
    // Bytes that begin a valid sequence share one replacement, as E2 82 does. After ED only 80 to
    // 9F may follow, so A0 breaks off at once and all three bytes are replaced singly.
    const Case cases[] = {
        { "plain", "plain", 0 },
        { "\xc3\xa4\xe2\x82\xac", "\xc3\xa4\xe2\x82\xac", 0 },
        { "a\xe4z", "a" + fffd + "z", 1 },
        { "\xe2\x82", fffd, 1 }, // truncated sequence: one replacement
        { "\xed\xa0\x80", fffd + fffd + fffd, 3 }, // encoded surrogate
        { "\xc0\xaf", fffd + fffd, 2 }, // overlong
        { "\xf0\x9f\x98", fffd, 1 },
        { "\xff\xfe", fffd + fffd, 2 },
    };
    for (const auto& c : cases) {
        // The repair works in place, so it gets a copy and the input stays available for the
        // failure message.
        QByteArray bytes = c.in;
        EXPECT_EQ(repairUtf8(bytes), c.replaced) << c.in.toHex().constData();
        EXPECT_EQ(bytes, c.out) << c.in.toHex().constData();
    }
}

TEST(Format, SizesAndNames)
{
    EXPECT_EQ(formatSize(0), QStringLiteral("0 B"));
    EXPECT_EQ(formatSize(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(formatSize(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(formatSize(5 * 1024 * 1024 + 100), QStringLiteral("5.0 MB"));
    // MB is the largest unit: 3 GiB is shown as 3 * 1024 MB.
    EXPECT_EQ(formatSize(3ull * 1024 * 1024 * 1024), QStringLiteral("3072.0 MB"));
    EXPECT_EQ(fileNameOf(QStringLiteral("/a/b/c.json")), QStringLiteral("c.json"));
    EXPECT_EQ(fileNameOf(QStringLiteral("C:\\x\\y.json")), QStringLiteral("y.json"));
    // Nothing follows the last slash, so the whole path comes back instead of an empty name.
    EXPECT_EQ(fileNameOf(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
}
