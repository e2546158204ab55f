// The inspection tools over the real widgets: the JSONPath bar, the schema, the raw view,
// the duplicate finder and the JSON Patch export.

#include "tests/gui/appviewtest.h"

#include "interface/core/parser.h"
#include "interface/core/patch/jsonpatch.h"
#include "interface/core/schema/schema.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/tools/dupes/dupesdialog.h"
#include "interface/tools/jsonpath/jsonpathbar.h"
#include "interface/tools/patch/patchexport.h"
#include "interface/tools/raw/rawview.h"
#include "interface/tools/schema/schemadialog.h"
#include "interface/tools/tools.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;

namespace {

class ToolsTest : public test::AppViewTest {
protected:
    ToolsTest()
    {
        new workspace::Workspace(m_view);
        m_tools = new tools::Tools(m_view);
        m_view->chooser().setDownloadFolder(m_dir.path());
        m_window.resize(1200, 800);
        m_view->resize(1200, 800);
        m_window.show();
    }
    editor::Editor* editor() const { return m_view->editor(); }
    QString load(const std::string& content, const char* name = "d.json")
    {
        const QString path = file(name, content);
        m_view->open(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy() && editor()->hasDocument(); }, 10000));
        return path;
    }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    QString notification() const { return find<editor::Notification>("notification")->text(); }
    void clickTool(const char* button) { QTest::mouseClick(find<QToolButton>(button), Qt::LeftButton); }
    static std::string read(const QString& path)
    {
        std::ifstream in(path.toStdString());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    tools::Tools* m_tools;
};

TEST_F(ToolsTest, JsonPathBarRunsExportsAndKeepsMatchesOnNoResult)
{
    load(R"({"users": [{"name": "a", "id": 1}, {"id": 2}, {"name": "c"}]})");
    auto* bar = m_tools->jsonPathBar();
    EXPECT_FALSE(bar->isVisible());
    m_view->tree()->list()->setFocus();
    QTest::keyClick(m_view->tree()->list(), Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->input()->hasFocus());

    QSignalSpy ran(bar, &tools::JsonPathBar::ran);
    QTest::keyClicks(bar->input(), QStringLiteral("$.users[*].name"));
    QTest::keyClick(bar->input(), Qt::Key_Return);
    ASSERT_TRUE(ran.wait(5000));
    EXPECT_EQ(find<QLabel>("jsonpathResultCount")->text(), QStringLiteral("2 Treffer"));
    EXPECT_EQ(notification(), QStringLiteral("JSONPath: 2 Treffer"));
    ASSERT_EQ(editor()->searchMatches().size(), 2u);
    EXPECT_EQ(editor()->searchMatches().path(1), "root.users[2].name");
    EXPECT_EQ(editor()->currentMatchIndex(), 0);

    // Nothing found: the matches stay.
    bar->input()->setText(QStringLiteral("$.nothing"));
    QTest::mouseClick(find<QPushButton>("btnJsonPathRun"), Qt::LeftButton);
    ASSERT_TRUE(ran.wait(5000));
    EXPECT_EQ(find<QLabel>("jsonpathResultCount")->text(), QStringLiteral("0 Treffer"));
    EXPECT_EQ(notification(), QStringLiteral("JSONPath: Keine Treffer"));
    EXPECT_EQ(editor()->searchMatches().size(), 2u);

    // The export: one result is the value itself; two a list; the name is kept free.
    QSignalSpy exported(bar, &tools::JsonPathBar::exported);
    bar->input()->setText(QStringLiteral("$.users[1]"));
    QTest::mouseClick(find<QPushButton>("btnJsonPathExport"), Qt::LeftButton);
    ASSERT_TRUE(exported.wait(5000));
    EXPECT_EQ(exported.last().first().toString(), m_dir.filePath(QStringLiteral("jsonpath-result.json")));
    EXPECT_EQ(read(exported.last().first().toString()), "{\n  \"id\": 2\n}");
    bar->input()->setText(QStringLiteral("..id"));
    QTest::mouseClick(find<QPushButton>("btnJsonPathExport"), Qt::LeftButton);
    ASSERT_TRUE(exported.wait(5000));
    EXPECT_EQ(exported.last().first().toString(), m_dir.filePath(QStringLiteral("jsonpath-result (1).json")));
    EXPECT_EQ(read(exported.last().first().toString()), "[\n  1,\n  2\n]");

    // Escape in the field hides the bar.
    QTest::keyClick(bar->input(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
}

// A limit that cut a result is said: in the result count, the notification and the export's
// notice, and by the duplicate finder.
TEST_F(ToolsTest, ResultsCutByALimitSaySo)
{
    std::string doc = "[";
    for (int i = 0; i < 100100; ++i)
        doc += (i ? ",{\"k\":" : "{\"k\":") + std::to_string(i % 7) + "}";
    doc += "]";
    load(doc);
    auto* bar = m_tools->jsonPathBar();
    m_view->runAction(QStringLiteral("showJsonPath"));
    QSignalSpy ran(bar, &tools::JsonPathBar::ran);
    bar->input()->setText(QStringLiteral("$[*].k"));
    QTest::mouseClick(find<QPushButton>("btnJsonPathRun"), Qt::LeftButton);
    ASSERT_TRUE(ran.wait(20000));
    EXPECT_EQ(find<QLabel>("jsonpathResultCount")->text(), QStringLiteral("10001+ Treffer (Grenze)"));
    EXPECT_TRUE(notification().contains(QStringLiteral("Grenze von 10.000 Treffern erreicht")))
        << notification().toStdString();
    QSignalSpy exported(bar, &tools::JsonPathBar::exported);
    QTest::mouseClick(find<QPushButton>("btnJsonPathExport"), Qt::LeftButton);
    ASSERT_TRUE(exported.wait(20000));
    EXPECT_TRUE(notification().contains(QStringLiteral("Grenze von 10.000 Treffern erreicht")))
        << notification().toStdString();

    // The duplicate finder visits 100,000 containers of the 100,101.
    QSignalSpy shown(m_tools->dupesDialog(), &tools::DupesDialog::shown);
    m_view->runAction(QStringLiteral("showDuplicates"));
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_TRUE(notification().contains(QStringLiteral("nach 100.000 Containern aufgehört")))
        << notification().toStdString();
    EXPECT_EQ(shown.last().first().toInt(), 7);
}

TEST_F(ToolsTest, SchemaRawViewAndDuplicates)
{
    const std::string doc = R"({"a": [{"x": 1, "s": "a\"b"}, {"x": 1, "s": "a\"b"}], "n": -2.5})";
    load(doc);
    QSignalSpy schemaShown(m_tools->schemaDialog(), &tools::SchemaDialog::shown);
    clickTool("btnSchema");
    ASSERT_TRUE(schemaShown.wait(5000));
    EXPECT_EQ(m_tools->schemaDialog()->text().trimmed(),
        QString::fromStdString(
            core::schemaText(core::renderSchemaTree(core::inferSchema(core::parseJson(doc).value())))));
    m_tools->schemaDialog()->hide();

    // The raw view of the selected string member: the string with its escapes.
    editor()->expandToPath("root.a[0].s");
    QSignalSpy rawShown(m_tools->rawView(), &tools::RawView::shown);
    clickTool("btnRawView");
    ASSERT_TRUE(rawShown.wait(5000));
    EXPECT_EQ(m_tools->rawView()->content()->toPlainText(), QStringLiteral("\"a\\\"b\""));
    // Escape in the text closes it; it opens again.
    m_tools->rawView()->content()->setFocus();
    QTest::keyClick(m_tools->rawView()->content(), Qt::Key_Escape);
    EXPECT_FALSE(m_tools->rawView()->isVisible());
    clickTool("btnRawView");
    ASSERT_TRUE(rawShown.wait(5000));
    EXPECT_TRUE(m_tools->rawView()->isVisible());
    m_tools->rawView()->hide();

    QSignalSpy dupesShown(m_tools->dupesDialog(), &tools::DupesDialog::shown);
    clickTool("btnDuplicates");
    ASSERT_TRUE(dupesShown.wait(5000));
    QListWidget* list = m_tools->dupesDialog()->list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("2× identisch: {\"x\":1,\"s\":\"a\\\"b\"}"));
    EXPECT_EQ(find<QLabel>("statusText")->text(), QStringLiteral("1 Duplikat-Gruppen gefunden"));
    // A click on a path shows that node in the tree.
    list->scrollToItem(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_FALSE(m_tools->dupesDialog()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor()->selectedPath() == "root.a[1]"; }, 2000));
}

TEST_F(ToolsTest, RawViewCutsLongTexts)
{
    // 250,000 one-character strings: the indented text is far beyond 500,000 characters.
    std::string big = "[";
    for (int i = 0; i < 250000; ++i)
        big += i ? ",\"x\"" : "\"x\"";
    load(big + "]");
    QSignalSpy rawShown(m_tools->rawView(), &tools::RawView::shown);
    clickTool("btnRawView");
    ASSERT_TRUE(rawShown.wait(10000));
    const QString text = m_tools->rawView()->content()->toPlainText();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n... (abgeschnitten bei 500 KB)")));
    EXPECT_EQ(text.size(), 500000 + 32);
}

TEST_F(ToolsTest, PatchExportRoundTrips)
{
    const std::string original = R"({"users": [{"name": "a", "id": 1}, {"id": 2}], "x/y": {"~k": true}, "drop": 0})";
    const QString path = load(original);
    auto* patch = m_tools->patchExport();
    QSignalSpy finished(patch, &tools::PatchExport::finished);
    patch->exportPatch();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(notification(), QStringLiteral("Keine Änderungen zum Exportieren"));

    // Edits through the editor: a value, a renamed member, a deletion, an added element.
    auto& session = editor()->session();
    session.change([](editor::EditDocument& d) { return d.commitValueEdit("root.users[0].name", "b").changed; });
    session.change([](editor::EditDocument& d) { return d.renameKey(R"(root["x/y"])", "z~1"); });
    session.change([](editor::EditDocument& d) { return d.remove("root.drop"); });
    session.change([](editor::EditDocument& d) { return d.addChild("root.users").has_value(); });
    patch->exportPatch();
    ASSERT_TRUE(finished.wait(5000));
    const QString written = finished.last().first().toString();
    EXPECT_EQ(written, m_dir.filePath(QStringLiteral("patch.json")));
    EXPECT_EQ(
        notification(), QStringLiteral("%1 Patch-Operationen exportiert").arg(finished.last().at(1).toULongLong()));
    const core::Value ops = core::parseJson(read(written)).value();
    auto applied = core::applyPatch(core::parseJson(original).value(), ops);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(core::equals(applied.value(), *editor()->jsonData())) << read(written);
    EXPECT_NE(read(written).find("\"op\": \"move\""), std::string::npos) << "the rename is a move";

    // A downloads folder that is missing (and not the desktop's own) is not made: the save
    // dialog asks, starting at home, and the file goes where the user chose.
    const QString gone = m_dir.filePath(QStringLiteral("gone"));
    m_view->chooser().setDownloadFolder(gone);
    QString proposed;
    m_view->chooser().setSaveDialog([&](const QString& name, const QString&) {
        proposed = name;
        return m_dir.filePath(QStringLiteral("chosen.json"));
    });
    patch->exportPatch();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.last().first().toString(), m_dir.filePath(QStringLiteral("chosen.json")));
    EXPECT_EQ(proposed, QDir::home().filePath(QStringLiteral("patch.json")));
    EXPECT_FALSE(QFileInfo::exists(gone));
    m_view->chooser().setDownloadFolder(m_dir.path());

    // python3-jsonpatch applies it the same way.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"),
                QStringLiteral(
                    "import json, sys\ntry:\n import jsonpatch\nexcept ImportError:\n print('skip'); sys.exit()\n"
                    "print(json.dumps(jsonpatch.apply_patch(json.load(open(sys.argv[1])), "
                    "json.load(open(sys.argv[2]))), sort_keys=True))"),
                path, written });
        ASSERT_TRUE(python.waitForFinished(20000));
        const std::string out = python.readAllStandardOutput().trimmed().toStdString();
        if (out != "skip") {
            EXPECT_TRUE(core::equals(core::parseJson(out).value(), *editor()->jsonData())) << out;
        }
    }

    // A file changed on disk since loading gives no patch.
    QTest::qWait(20);
    std::ofstream(path.toStdString()) << "[1, 2, 3]";
    patch->exportPatch();
    EXPECT_EQ(notification(),
        QStringLiteral("Die Datei wurde seit dem Laden oder Speichern verändert; ein Patch wäre ungültig."));
}

} // namespace

// The bar's two dialects over one document: the standard one a new preference store starts
// on, the built-in one beside it; a query that fails in one but reads in the other offers
// the switch; the export of normalized paths; a saved view from before the standard dialect
// keeps the built-in meaning of its query, one saved now its dialect.
class JsonPathDialectsTest : public test::AppViewTest {
protected:
    JsonPathDialectsTest()
    {
        // A view saved before the dialects existed, and a user who chose the standard since.
        m_view->preferences().write(
            QStringLiteral("voxtrel-saved-views"), QStringLiteral(R"([{"name": "Alt", "jsonPath": "$.a[1:3]"}])"));
        m_view->preferences().write(QStringLiteral("voxtrel-jsonpath-dialect"), QStringLiteral("standard"));
        new workspace::Workspace(m_view);
        m_tools = new tools::Tools(m_view);
        m_view->chooser().setDownloadFolder(m_dir.path());
        m_window.resize(1400, 800);
        m_view->resize(1400, 800);
        m_window.show();
    }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    QString count() const { return find<QLabel>("jsonpathResultCount")->text(); }
    // Runs `query` with Enter, in the dialect the switch shows.
    void run(const QString& query)
    {
        QSignalSpy ran(m_tools->jsonPathBar(), &tools::JsonPathBar::ran);
        auto* input = m_tools->jsonPathBar()->input();
        input->clear();
        QTest::keyClicks(input, query);
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_TRUE(ran.wait(5000)) << query.toStdString();
    }
    void choose(int index)
    {
        auto* dialect = find<QComboBox>("jsonpathDialect");
        dialect->setCurrentIndex(index);
        Q_EMIT dialect->activated(index);
    }
    std::string matches() const
    {
        std::string out;
        const auto& list = m_view->editor()->searchMatches();
        for (size_t i = 0; i < list.size(); ++i)
            out += (i ? " " : "") + list.path(i);
        return out;
    }
    tools::Tools* m_tools;
};

TEST_F(JsonPathDialectsTest, BothDialectsOnOneDocumentAndAnOldSavedView)
{
    const QString path
        = file("d.json", R"({"a": [10, 20, 30], "users": [{"name": "x", "age": 40}, {"name": "y", "age": 20}]})");
    m_view->open(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy() && m_view->editor()->hasDocument(); }, 10000));
    m_view->runAction(QStringLiteral("showJsonPath"));
    auto* bar = m_tools->jsonPathBar();
    auto* dialect = find<QComboBox>("jsonpathDialect");
    auto* offer = find<QPushButton>("btnJsonPathSwitchDialect");
    EXPECT_EQ(dialect->currentText(), QStringLiteral("Standard (RFC 9535)"));
    EXPECT_EQ(find<QLabel>("jsonpathDollar")->text(), QStringLiteral("$"));

    // One query, two meanings.
    run(QStringLiteral("$.a[1:3]"));
    EXPECT_EQ(count(), QStringLiteral("2 Treffer"));
    EXPECT_EQ(matches(), "root.a[1] root.a[2]");
    choose(1);
    EXPECT_EQ(dialect->currentText(), QStringLiteral("Eingebaut"));
    run(QStringLiteral("$.a[1:3]"));
    EXPECT_EQ(count(), QStringLiteral("1 Treffer"));
    EXPECT_EQ(matches(), "root.a[1]");
    EXPECT_EQ(m_view->preferences().read(QStringLiteral("voxtrel-jsonpath-dialect")), QStringLiteral("builtin"));

    // A filter reads as nothing in the built-in dialect: the standard is offered and runs.
    run(QStringLiteral(".users[?@.age > 30].name"));
    EXPECT_EQ(count(), QStringLiteral("0 Treffer"));
    ASSERT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->text(), QStringLiteral("Als Standard (RFC 9535) ausführen"));
    QSignalSpy ran(bar, &tools::JsonPathBar::ran);
    QTest::mouseClick(offer, Qt::LeftButton);
    ASSERT_TRUE(ran.wait(5000));
    EXPECT_EQ(dialect->currentText(), QStringLiteral("Standard (RFC 9535)"));
    EXPECT_EQ(count(), QStringLiteral("1 Treffer"));
    EXPECT_EQ(matches(), "root.users[0].name");
    EXPECT_FALSE(offer->isVisible());

    // A name without its dot fails in the standard with the position; the built-in reads it.
    run(QStringLiteral("a[2]"));
    EXPECT_EQ(count(), QStringLiteral("Fehler"));
    EXPECT_EQ(find<editor::Notification>("notification")->text(),
        QStringLiteral("JSONPath Fehler: Ungültiger JSONPath an Position 1: Unerwartetes Zeichen \"a\""));
    ASSERT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->text(), QStringLiteral("Im eingebauten Dialekt ausführen"));
    QTest::mouseClick(offer, Qt::LeftButton);
    ASSERT_TRUE(ran.wait(5000));
    EXPECT_EQ(dialect->currentText(), QStringLiteral("Eingebaut"));
    EXPECT_EQ(matches(), "root.a[2]");

    // The export of normalized paths, in either dialect.
    choose(0);
    bar->input()->setText(QStringLiteral("..name"));
    QSignalSpy exported(bar, &tools::JsonPathBar::exported);
    QTest::mouseClick(find<QPushButton>("btnJsonPathExportPaths"), Qt::LeftButton);
    ASSERT_TRUE(exported.wait(5000));
    EXPECT_EQ(exported.last().first().toString(), m_dir.filePath(QStringLiteral("jsonpath-paths.json")));
    std::ifstream in(exported.last().first().toString().toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[\n  \"$['users'][0]['name']\",\n  \"$['users'][1]['name']\"\n]");

    // The old view keeps its built-in meaning while the bar is on the standard.
    auto* select = find<QComboBox>("savedViewSelect");
    ASSERT_EQ(select->count(), 2);
    Q_EMIT select->activated(1);
    ASSERT_TRUE(ran.wait(5000));
    EXPECT_EQ(dialect->currentText(), QStringLiteral("Eingebaut"));
    EXPECT_EQ(matches(), "root.a[1]");

    // A view saved now keeps the standard; the old one stays as it was.
    choose(0);
    run(QStringLiteral("$.a[-1]"));
    QTest::mouseClick(find<QToolButton>("btnManageViews"), Qt::LeftButton);
    QTest::keyClicks(find<QLineEdit>("viewNameInput"), QStringLiteral("Neu"));
    QTest::mouseClick(find<QPushButton>("btnSaveView"), Qt::LeftButton);
    const QString stored = m_view->preferences().read(QStringLiteral("voxtrel-saved-views"), QString());
    EXPECT_TRUE(stored.contains(QStringLiteral(R"("jsonPath":"$.a[1:3]","jsonPathDialect":"builtin")")))
        << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral(R"("jsonPath":"$.a[-1]","jsonPathDialect":"standard")")))
        << stored.toStdString();
}
