/*
 * Checks the editor's save and export code against real files. A document goes through
 * saveDocument or writeExport, whose commands pass through a Recorder to a host, and the bytes
 * left on disk are compared. The Recorder notes commands and slice sizes and can fail a chosen
 * command, which shows what a broken save leaves behind. Later tests load a file through
 * SourceFile, edit it, refresh its sizes and save it, in that order, to see how much of the
 * source's own text survives.
 */
#include "host/host.h"
#include "interface/core/loader.h"
#include "interface/core/parser.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/exports.h"
#include "interface/editor/io/model/saver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace voxtrel;
using namespace voxtrel::editor;

namespace {

// Binary mode lets CR LF and final newlines compare exactly. A file that cannot be opened reads as
// an empty string, so a missing target shows up as a mismatch.
std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the text is flushed and closed by the end of the statement. An
// existing file is rewritten in place.
void writeAll(const QString& path, const std::string& text)
{
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

core::Value parse(const std::string& text) { return core::parseJson(text).value(); }

// The callable from call() holds a pointer to its Recorder, so the Recorder must outlive it. The
// lists are not cleared between saves, which matters to a test that counts calls or slices.
struct Recorder {
    host::Host host { { "test" }, nullptr };
    std::vector<std::string> calls;
    std::vector<size_t> chunkUnits;
    std::string failOn;
    HostCall call()
    {
        return [this](std::string_view name, host::Json args) {
            calls.emplace_back(name);
            // Read here because args is moved into the host below.
            if (name == "save_file_chunk")
                chunkUnits.push_back(utf16Units(args.find("content")->toString()));
            // The command is already noted but does not reach the host, so calls lists the failed
            // one too.
            if (!failOn.empty() && name == failOn)
                return host::CommandResult::fail("Fehler beim Schreiben: disk full (os error 28)");
            return host.call(name, std::move(args));
        };
    }
};

} // namespace

TEST(Saver, SavesInTheSourcesStyle)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        SaveRequest request;
        const char* expected;
    };
    const QString out = dir.filePath(QStringLiteral("out.json"));
    // The fields run document, target, current file, modified, concatenated, indent, crlf, other
    // documents. Numbers are written anew, so 2.50 becomes 2.5. With the concatenated flag the top
    // array's elements become separate values, each ended by a newline. The last case shows that
    // .JSONL is matched whatever its case and overrides the indent.
    const Case cases[] = {
        { "tab indent with CR LF", { parse(R"({"a":[1,2],"b":{}})"), out, {}, true, false, "\t", true, {} },
            "{\r\n\t\"a\": [\r\n\t\t1,\r\n\t\t2\r\n\t],\r\n\t\"b\": {}\r\n}" },
        { "compact", { parse(R"({"a": [1, 2.50]})"), out, {}, true, false, "", false, {} }, R"({"a":[1,2.5]})" },
        { "concatenated", { parse(R"([{"x":1},{"x":2}])"), out, {}, true, true, "  ", false, {} },
            "{\n  \"x\": 1\n}\n{\n  \"x\": 2\n}\n" },
        { "JSON Lines target",
            { parse(R"([{"x":1},[2]])"), dir.filePath(QStringLiteral("o.JSONL")), {}, true, false, "  ", false, {} },
            "{\"x\":1}\n[2]\n" },
    };
    Recorder rec;
    for (const auto& c : cases) {
        auto result = saveDocument(rec.call(), c.request);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error.toStdString();
        EXPECT_FALSE(result.copied) << c.name;
        EXPECT_EQ(readAll(c.request.target), c.expected) << c.name;
    }
}

TEST(Saver, UnchangedSameFormatIsAByteCopy)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src.ndjson"));
    // CR LF ends, a blank line and no final newline: serialising the two values would not give
    // this text back, so equality below proves a copy.
    const std::string text = "{\"a\":1}\r\n\r\n{\"a\":2}";
    writeAll(source, text);
    Recorder rec;
    // Modified is false, and .ndjson and .jsonl count as one format; the copy needs both.
    SaveRequest request { parse(R"([{"a":1},{"a":2}])"), dir.filePath(QStringLiteral("copy.jsonl")), source, false,
        false, "", true, {} };
    auto copied = saveDocument(rec.call(), request);
    ASSERT_TRUE(copied.ok);
    EXPECT_TRUE(copied.copied);
    EXPECT_EQ(readAll(request.target), text);

    // JSON Lines source saved as .json: the formats differ, so it is serialised.
    request.target = dir.filePath(QStringLiteral("array.json"));
    auto serialised = saveDocument(rec.call(), request);
    ASSERT_TRUE(serialised.ok);
    EXPECT_FALSE(serialised.copied);
    EXPECT_EQ(readAll(request.target), "[{\"a\":1},{\"a\":2}]");
}

TEST(Saver, OpenDocumentsAreProtectedAndFailuresLeaveTheTarget)
{
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.json"));
    writeAll(other, "[\"keep\"]");
    Recorder rec;
    SaveRequest request { parse("[1]"), other, {}, true, false, "  ", false, { other } };
    auto refused = saveDocument(rec.call(), request);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(readAll(other), "[\"keep\"]");

    request.otherDocuments.clear();
    // The text has been handed over in slices by the time this step fails, yet the target must
    // still hold its old content and the save must end with a cancel.
    rec.failOn = "save_file_finish";
    auto failed = saveDocument(rec.call(), request);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, QStringLiteral("Fehler beim Schreiben: disk full (os error 28)"));
    EXPECT_EQ(rec.calls.back(), "save_file_cancel");
    EXPECT_EQ(readAll(other), "[\"keep\"]");
}

TEST(Saver, SlicesNeverSplitACharacter)
{
    QTemporaryDir dir;
    Recorder rec;
    // 3,000,000 code units in slices of 1,048,576; an emoji (two units) straddles the first border.
    std::string text(1048575, 'a');
    text += "\xF0\x9F\x98\x80";
    // The emoji is two units but four bytes, so 1,048,575 + 2 + 1,951,423 makes 3,000,000 units in
    // 3,000,002 bytes.
    text += std::string(3000000 - 1048577, 'b');
    ASSERT_EQ(utf16Units(text), 3000000u);
    const QString path = dir.filePath(QStringLiteral("e.json"));
    auto r = writeExport(rec.call(), path, text, {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The first slice stops one unit short, because the emoji would take it to 1,048,577. The
    // second holds the emoji and 1,048,574 of the b's; the last takes the remaining 1,951,423 -
    // 1,048,574 = 902,849.
    std::vector<size_t> expected { 1048575, 1048576, 902849 };
    EXPECT_EQ(rec.chunkUnits, expected);
    EXPECT_EQ(readAll(path), text);
}

TEST(Exports, CsvAndNames)
{
    // Only leaves make rows: a[0], a[1] and b.c give three, the empty containers e and f none.
    // Fields below the header are quoted, with inner quotes doubled, and no line break follows the
    // last row.
    auto csv = csvExportText(parse(R"({"a": [1, null], "b": {"c": "x\"y"}, "e": [], "f": {}})"));
    EXPECT_EQ(csv.rows, 3u);
    EXPECT_EQ(csv.text,
        "Path,Value,Type\n\"a[0]\",\"1\",\"number\"\n\"a[1]\",\"null\",\"null\"\n\"b.c\",\"x\"\"y\",\"string\"");
    EXPECT_EQ(csvExportText(parse("true")).text, "Path,Value,Type\n\"\",\"true\",\"boolean\"");
    // The name is the last path segment without its index.
    EXPECT_EQ(exportNameFor("root.items[3]", "_export.csv"), "items_export.csv");
    EXPECT_EQ(exportNameFor("root.user", "_export.jsonl"), "user_export.jsonl");
}

// A document is written as it is serialised, in slices: elements large enough to stream on
// their own and small ones gathered alike give the whole text, in every save form, and a
// failing slice cancels the save without touching the target.
TEST(Saver, LargeDocumentsStreamInSlicesInEveryForm)
{
    QTemporaryDir dir;
    // 70,000 objects put each big array over the node count checked below. The accented letter is
    // two bytes but one UTF-16 unit, so byte and unit counts differ.
    std::string big = "[";
    for (int i = 0; i < 70000; ++i)
        big += std::string(i ? "," : "") + "{\"k\":\"\xC3\xA9" + std::to_string(i) + "\"}";
    big += "]";
    const core::Value doc = parse("[" + big + ",{\"small\":1},2," + big + "]");
    ASSERT_GT(core::nodeSize(doc.elements()[0]), 65536u);
    std::string concatenated;
    for (const core::Value& e : doc.elements())
        concatenated += core::toJson(e, "  ") + "\n";
    struct Case {
        QString target;
        bool wasConcatenated;
        std::string expected;
    };
    const Case cases[] = {
        { dir.filePath(QStringLiteral("whole.json")), false, core::toJson(doc, "  ") },
        { dir.filePath(QStringLiteral("values.json")), true, concatenated },
        { dir.filePath(QStringLiteral("lines.jsonl")), false, core::jsonToJsonl(&doc).value() },
    };
    for (const Case& c : cases) {
        Recorder rec;
        SaveRequest request { doc, c.target, {}, true, c.wasConcatenated, "  ", false, {} };
        request.expectedBytes = c.expected.size();
        auto r = saveDocument(rec.call(), request, {}, 100000);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(readAll(c.target), c.expected);
        EXPECT_EQ(serialiseForSave(request), c.expected);
        // In compact form each big array alone has 1,038,891 units, so at 100,000 a slice the
        // document cannot take fewer than 21 slices.
        EXPECT_GT(rec.chunkUnits.size(), 10u);
        for (size_t units : rec.chunkUnits)
            EXPECT_LE(units, 100000u);
    }
    const QString kept = dir.filePath(QStringLiteral("kept.json"));
    writeAll(kept, "[\"keep\"]");
    Recorder rec;
    rec.failOn = "save_file_chunk";
    SaveRequest request { doc, kept, {}, true, false, "  ", false, {} };
    auto failed = saveDocument(rec.call(), request, {}, 100000);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, QStringLiteral("Fehler beim Schreiben: disk full (os error 28)"));
    // The first refused slice ends the save: no retry and no further slices.
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "save_file_chunk"), 1);
    EXPECT_EQ(rec.calls.back(), "save_file_cancel");
    EXPECT_EQ(readAll(kept), "[\"keep\"]");
}

namespace {

// A file loaded, edited through the editor's operations with the size refresh each edit is
// followed by, and saved over itself in its own form.
struct SourceFile {
    QString path;
    // Kept beside doc because save() still needs its source, indent, line ends and concatenated
    // flag after the data has been edited.
    core::LoadedDocument loaded;
    EditDocument doc;

    bool load()
    {
        auto r = core::loadDocument(path.toStdString());
        if (!r)
            return false;
        loaded = std::move(r.value());
        doc.reset(loaded.data);
        return true;
    }
    // Runs between an edit or undo and the next save. Only the changed slots are refreshed when a
    // list of them is there; a null list means computing the whole tree. The dirty mark is cleared
    // last, once the sizes are right again.
    void refresh()
    {
        if (const auto* slots = doc.changedSlots())
            core::refreshSubtreeSizes(*doc.root(), *slots);
        else
            core::computeSubtreeSizes(*doc.root());
        doc.clearMetadataDirty();
    }
    SaveOutcome save(const QString& target)
    {
        SaveRequest request;
        request.document = *doc.root();
        request.target = target;
        request.currentFilePath = path;
        // Set even after an undo, so the save is never told that the document is unchanged.
        request.modified = true;
        request.wasConcatenated = loaded.wasConcatenated;
        request.indent = loaded.indent;
        request.crlf = loaded.crlf;
        // This is what lets unedited parts keep their own spelling; the requests built by hand
        // above leave it out.
        request.source = loaded.source;
        Recorder rec;
        return saveDocument(rec.call(), request);
    }
};

// Replaces the first occurrence only. A missing text is reported and the input returned as it was,
// since std::string::replace would throw on npos.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

} // namespace

TEST(Saver, SavingOverTheSourceChangesOnlyWhatWasEditedInEveryForm)
{
    // The texts hold spellings that a fresh write need not keep, such as 826097.0, 1E+02, 0.10 and
    // escaped characters, so any rewriting outside the edit shows.
    struct Case {
        const char* name;
        std::string text;
        const char* path; // edited to 5
        std::string from, to; // the edit's text in the file
    } cases[] = {
        { "pretty.json", "{\n    \"a\": 826097.0,\n    \"b\": [1E+02, -0, \"\\u00eb\"],\n    \"c\": {\"d\": 0.10}\n}",
            "root.c.d", "\"d\": 0.10", "\"d\": 5" },
        { "crlf.json", "[\r\n  {\"x\": 1.0},\r\n  {\"x\": 2.0, \"y\": \"\\/\"}\r\n]", "root[1].x", "\"x\": 2.0",
            "\"x\": 5" },
        { "min.json", R"({"a":[1.0,{"b":"\u00eb"}],"c":{"d":1E+02,"e":-0}})", "root.c.e", "\"e\":-0", "\"e\":5" },
        { "log.jsonl", "{\"n\":1.0,\"t\":\"\\u00e9\"}\n{\"n\":2.50}\n", "root[1].n", "2.50", "5" },
        { "many.json", "{\"v\": 1.0}\n{\"v\": 2.0}\n", "root[0].v", "1.0", "5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SourceFile file;
        file.path = dir.filePath(QString::fromLatin1(c.name));
        writeAll(file.path, c.text);
        ASSERT_TRUE(file.load());
        ASSERT_TRUE(file.doc.commitValueEdit(c.path, "5").changed);
        file.refresh();
        SaveOutcome out = file.save(file.path);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        EXPECT_FALSE(out.sourceChanged);
        // The whole-document writer would have written the rest anew; here it stays.
        const std::string expected = replacedOnce(c.text, c.from, c.to);
        // Files with one value per line keep their final newline. The others are compared without
        // one; none of the three here ends in a newline, so the trim takes nothing away.
        const bool lines = std::string(c.name).ends_with(".jsonl") || std::string(c.name) == "many.json";
        EXPECT_EQ(readAll(file.path), lines ? expected : expected.substr(0, expected.find_last_not_of("\n") + 1));

        // The next save over it copies again (from the loaded bytes, held open), and an undo
        // back to the loaded value gives the source's own text back.
        ASSERT_TRUE(file.doc.undo());
        file.refresh();
        ASSERT_TRUE(file.save(file.path).ok);
        EXPECT_EQ(readAll(file.path), lines ? c.text : c.text.substr(0, c.text.find_last_not_of("\n") + 1));
    }
}

TEST(Saver, ASourceChangedOrCutShortOnDiskIsWrittenAnewFromTheDocument)
{
    for (const bool truncate : { false, true }) {
        QTemporaryDir dir;
        SourceFile file;
        file.path = dir.filePath(QStringLiteral("doc.json"));
        // The inner object is on one line here but spread over three in the expected output, which
        // shows that it was not copied from the source.
        const std::string text = "{\n  \"a\": 1.0,\n  \"list\": [\n    {\"k\": \"v\"}\n  ]\n}";
        writeAll(file.path, text);
        ASSERT_TRUE(file.load());
        ASSERT_TRUE(file.doc.commitValueEdit("root.a", "2").changed);
        file.refresh();
        // Another program writes the file in place, or cuts it short.
        if (truncate)
            std::filesystem::resize_file(file.path.toStdString(), 10);
        else
            writeAll(file.path, std::string(text.size(), ' '));
        const QString target = dir.filePath(QStringLiteral("out.json"));
        SaveOutcome out = file.save(target);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        EXPECT_TRUE(out.sourceChanged);
        EXPECT_EQ(readAll(target), "{\n  \"a\": 2,\n  \"list\": [\n    {\n      \"k\": \"v\"\n    }\n  ]\n}");
    }
}
