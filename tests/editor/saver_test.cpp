#include "host/host.h"
#include "interface/core/parser.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"
#include "interface/editor/io/model/exports.h"
#include "interface/editor/io/model/saver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace voxtrel;
using namespace voxtrel::editor;

namespace {

std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const QString& path, const std::string& text)
{
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

core::Value parse(const std::string& text) { return core::parseJson(text).value(); }

struct Recorder {
    host::Host host { { "test" }, nullptr };
    std::vector<std::string> calls;
    std::vector<size_t> chunkUnits;
    std::string failOn;
    HostCall call()
    {
        return [this](std::string_view name, host::Json args) {
            calls.emplace_back(name);
            if (name == "save_file_chunk")
                chunkUnits.push_back(utf16Units(args.find("content")->toString()));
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
    const std::string text = "{\"a\":1}\r\n\r\n{\"a\":2}";
    writeAll(source, text);
    Recorder rec;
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
    text += std::string(3000000 - 1048577, 'b');
    ASSERT_EQ(utf16Units(text), 3000000u);
    const QString path = dir.filePath(QStringLiteral("e.json"));
    auto r = writeExport(rec.call(), path, text, {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    std::vector<size_t> expected { 1048575, 1048576, 902849 };
    EXPECT_EQ(rec.chunkUnits, expected);
    EXPECT_EQ(readAll(path), text);
}

TEST(Exports, CsvAndNames)
{
    auto csv = csvExportText(parse(R"({"a": [1, null], "b": {"c": "x\"y"}, "e": [], "f": {}})"));
    EXPECT_EQ(csv.rows, 3u);
    EXPECT_EQ(csv.text,
        "Path,Value,Type\n\"a[0]\",\"1\",\"number\"\n\"a[1]\",\"null\",\"null\"\n\"b.c\",\"x\"\"y\",\"string\"");
    EXPECT_EQ(csvExportText(parse("true")).text, "Path,Value,Type\n\"\",\"true\",\"boolean\"");
    EXPECT_EQ(exportNameFor("root.items[3]", "_export.csv"), "items_export.csv");
    EXPECT_EQ(exportNameFor("root.user", "_export.jsonl"), "user_export.jsonl");
}

// A document is written as it is serialised, in slices: elements large enough to stream on
// their own and small ones gathered alike give the whole text, in every save form, and a
// failing slice cancels the save without touching the target.
TEST(Saver, LargeDocumentsStreamInSlicesInEveryForm)
{
    QTemporaryDir dir;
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
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "save_file_chunk"), 1);
    EXPECT_EQ(rec.calls.back(), "save_file_cancel");
    EXPECT_EQ(readAll(kept), "[\"keep\"]");
}
