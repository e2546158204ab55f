// Load, edit, save, load again: the file holds exactly the edited document in the source's
// style, for the project's own files of every style and for every file of the corpus.
#include "host/host.h"
#include "interface/core/path.h"
#include "interface/core/writer.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/io/model/saver.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace voxtrel;
using namespace voxtrel::editor;

namespace {

// The path of the first primitive in document order, and of the first container.
void firstPaths(const core::Value& root, std::string& primitive, std::string& container)
{
    // Goes down through the first child at each level, in a loop so that deep nesting needs no
    // stack. For {"a":[5]} the primitive is root.a[0] and the container is root.
    core::Value v = root;
    std::string path = "root";
    // The first container is the root itself, or none when the root is a primitive.
    container = v.isContainer() ? path : std::string();
    while (v.isContainer() && v.size() > 0) {
        path = v.isArray() ? core::appendPath(path, uint64_t(0)) : core::appendPath(path, v.keyAt(0).str());
        core::Value next = v.at(0);
        v = next;
    }
    // A walk that ends at an empty container gives no primitive: for {"a":[],"b":1} it stops at
    // the empty array, and the caller then skips the value edit.
    primitive = v.isContainer() ? std::string() : path;
}

// Edits the first primitive and adds a child to the first container, saves in the
// source's style, and reads the saved file back.
void expectEditedSaveReloads(const HostCall& call, const QString& file, const QTemporaryDir& tmp)
{
    SCOPED_TRACE(file.toStdString());
    auto loaded = readAndParseFile(call, file);
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EditDocument doc;
    doc.reset(loaded.result.data);
    std::string primitive, container;
    firstPaths(*doc.root(), primitive, container);
    if (!primitive.empty()) {
        const core::Value old = *doc.getValueAtPath(primitive);
        // The new text keeps the type, except that null becomes a number. The string has
        // characters of three and four UTF-8 bytes, the number has more digits than a double can
        // hold exactly, and a bool is flipped so that the edit really changes it.
        const char* text = old.isString() ? "edited ✓ 😀"
            : old.isNumber()              ? "12345678901234567890"
            : old.isBool()                ? (old.toBool() ? "false" : "true")
                                          : "7";
        ASSERT_TRUE(doc.commitValueEdit(primitive, text).changed);
    }
    // Done after the value edit, so that the path found above is used before the tree changes
    // shape. In JSON Lines and concatenated files the root is the array of records, so the child
    // is one more record.
    if (!container.empty()) {
        ASSERT_TRUE(doc.addChild(container).has_value());
    }
    // The file name must be kept: its ending decides whether the same lines are read back as JSON
    // Lines or as concatenated values.
    const QString target = tmp.filePath(QFileInfo(file).fileName());
    // The style comes from what the load detected, so a wrong detection would carry over into the
    // saved file.
    SaveRequest request { *doc.root(), target, file, true, loaded.result.wasConcatenated, loaded.result.indent,
        loaded.result.crlf, {} };
    auto saved = saveDocument(call, request);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    auto reloaded = readAndParseFile(call, target);
    ASSERT_TRUE(reloaded.ok) << reloaded.error.toStdString();
    // Compact text compares the content alone and is blind to layout, so the three style
    // properties are checked separately below.
    EXPECT_EQ(core::toJson(reloaded.result.data), core::toJson(*doc.root()));
    EXPECT_EQ(reloaded.result.indent, loaded.result.indent);
    EXPECT_EQ(reloaded.result.crlf, loaded.result.crlf);
    EXPECT_EQ(reloaded.result.wasConcatenated, loaded.result.wasConcatenated);
}

} // namespace

TEST(RoundTrip, EditedFilesOfEveryStyleSaveAndReloadExactly)
{
    // How each file reads: indent, CR LF, concatenated values, invalid UTF-8 replaced.
    const struct {
        const char* file;
        const char* indent;
        bool crlf;
        bool concatenated;
        size_t replaced;
    } cases[] = {
        { "styled-2space.json", "  ", false, false, 0 },
        { "styled-4space-crlf.json", "    ", true, false, 0 },
        { "styled-tabs.json", "\t", false, false, 0 },
        { "styled-bom.json", "  ", false, false, 0 },
        { "styled-compact-escaped.json", "", false, false, 0 },
        { "concatenated.json", "  ", false, true, 0 },
        { "records.jsonl", "", false, false, 0 },
        { "records-crlf.ndjson", "", true, false, 0 },
        { "numbers.json", "  ", false, false, 0 },
        { "deep.json", "", false, false, 0 },
        { "invalid-utf8.json", "  ", false, false, 10 },
    };
    host::Host host({ "test" }, nullptr);
    HostCall call = [&host](std::string_view name, host::Json args) { return host.call(name, std::move(args)); };
    QTemporaryDir tmp;
    for (const auto& c : cases) {
        const QString file = QString::fromStdString(test::dataPath(c.file));
        // This load only checks how the file is read; the helper loads it again for its edits.
        auto loaded = readAndParseFile(call, file);
        ASSERT_TRUE(loaded.ok) << c.file << ": " << loaded.error.toStdString();
        EXPECT_EQ(loaded.result.indent, c.indent) << c.file;
        EXPECT_EQ(loaded.result.crlf, c.crlf) << c.file;
        EXPECT_EQ(loaded.result.wasConcatenated, c.concatenated) << c.file;
        EXPECT_EQ(loaded.result.replacedSequences, c.replaced) << c.file;
        // A fatal failure inside the helper ends only the helper, so the loop goes on with the
        // next file, whereas the ASSERT above ends the whole test.
        expectEditedSaveReloads(call, file, tmp);
    }
}

TEST(RoundTrip, EditedCorpusFilesSaveAndReloadExactly)
{
    VOXTREL_SKIP_WITHOUT_CORPUS();
    QStringList files;
    const std::string corpus = test::corpusDir();
    for (const std::string& dir : { corpus, corpus + "/small" }) {
        for (const std::string& file : test::documentFiles(dir))
            files << QString::fromStdString(file);
    }
    // Without a minimum, an empty or misplaced corpus folder would pass with nothing checked.
    ASSERT_GE(files.size(), 20);
    host::Host host({ "test" }, nullptr);
    HostCall call = [&host](std::string_view name, host::Json args) { return host.call(name, std::move(args)); };
    QTemporaryDir tmp;
    // The targets share one folder, but each saved file is read back before the next is written,
    // so equal names in the two corpus folders do not disturb each other.
    for (const QString& file : files)
        expectEditedSaveReloads(call, file, tmp);
}
