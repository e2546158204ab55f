// Load, edit, save, load again: the file holds exactly the edited document, for every file
// of the corpus.
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/io/model/saver.h"
#include "host/host.h"
#include "interface/core/path.h"
#include "interface/core/writer.h"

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
    core::Value v = root;
    std::string path = "root";
    container = v.isContainer() ? path : std::string();
    while (v.isContainer() && v.size() > 0) {
        path = v.isArray() ? core::appendPath(path, uint64_t(0)) : core::appendPath(path, v.keyAt(0).str());
        core::Value next = v.at(0);
        v = next;
    }
    primitive = v.isContainer() ? std::string() : path;
}

} // namespace

TEST(RoundTrip, EditedCorpusFilesSaveAndReloadExactly)
{
    QStringList files;
    for (const char* dir : { VOXTREL_CORPUS_DIR, VOXTREL_CORPUS_DIR "/small" }) {
        const auto entries = QDir(QString::fromUtf8(dir)).entryInfoList({ QStringLiteral("*.json"), QStringLiteral("*.ndjson") }, QDir::Files);
        for (const auto& e : entries)
            files << e.absoluteFilePath();
    }
    ASSERT_GE(files.size(), 20);
    host::Host host({ "test" }, nullptr);
    HostCall call = [&host](std::string_view name, host::Json args) { return host.call(name, std::move(args)); };
    QTemporaryDir tmp;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        auto loaded = readAndParseFile(call, file);
        ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
        EditDocument doc;
        doc.reset(loaded.result.data);
        std::string primitive, container;
        firstPaths(*doc.root(), primitive, container);
        if (!primitive.empty()) {
            const core::Value old = *doc.getValueAtPath(primitive);
            const char* text = old.isString() ? "edited ✓ 😀" : old.isNumber() ? "12345678901234567890" : old.isBool() ? (old.toBool() ? "false" : "true") : "7";
            ASSERT_TRUE(doc.commitValueEdit(primitive, text).changed);
        }
        if (!container.empty()) {
            ASSERT_TRUE(doc.addChild(container).has_value());
        }
        const QString target = tmp.filePath(QFileInfo(file).fileName());
        SaveRequest request { *doc.root(), target, file, true, loaded.result.wasConcatenated, loaded.result.indent,
            loaded.result.crlf, {} };
        auto saved = saveDocument(call, request);
        ASSERT_TRUE(saved.ok) << saved.error.toStdString();
        auto reloaded = readAndParseFile(call, target);
        ASSERT_TRUE(reloaded.ok) << reloaded.error.toStdString();
        EXPECT_EQ(core::toJson(reloaded.result.data), core::toJson(*doc.root()));
        EXPECT_EQ(reloaded.result.indent, loaded.result.indent);
        EXPECT_EQ(reloaded.result.crlf, loaded.result.crlf);
    }
}
