// Checking a document against a JSON Schema through the window: the command, the error
// panel and its jumps into the tree, the marks, the check again after an edit, the schema
// remembered for the file, a schema that cannot be used, the dialect shown and picked, the
// catalog, and the inferred schema saved (in the dialect chosen) and used.

#include "tests/gui/appviewtest.h"
#include "tests/testfiles.h"

#include "interface/core/value.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/tools/schema/model/schemachoices.h"
#include "interface/tools/schema/model/schemareport.h"
#include "interface/tools/schema/schemacatalogdialog.h"
#include "interface/tools/schema/schemacheck.h"
#include "interface/tools/schema/schemadialog.h"
#include "interface/tools/schema/schemaerrorpanel.h"
#include "interface/tools/tools.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

const QString kOrders = QString::fromStdString(test::dataPath("schema/orders.json"));
const QString kOrdersSchema = QString::fromStdString(test::dataPath("schema/orders.schema.json"));

class SchemaCheckTest : public test::AppViewTest {
protected:
    SchemaCheckTest()
    {
        new workspace::Workspace(m_view);
        m_tools = new tools::Tools(m_view);
        check()->setOpenDialog([this] {
            ++m_dialogs;
            return m_chosen;
        });
        m_window.resize(1200, 800);
        m_view->resize(1200, 800);
        m_window.show();
    }
    editor::Editor* editor() const { return m_view->editor(); }
    tools::SchemaCheck* check() const { return m_tools->schemaCheck(); }
    tools::SchemaErrorPanel* panel() const { return check()->panel(); }
    QTreeWidget* list() const { return panel()->list(); }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }

    void open(const QString& path)
    {
        m_view->open(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy() && editor()->currentFilePath() == path; }, 10000));
    }
    // Runs `action` and waits for the check it starts (or the automatic one after it).
    void checked(const std::function<void()>& action)
    {
        QSignalSpy done(check(), &tools::SchemaCheck::checked);
        action();
        ASSERT_TRUE(done.wait(5000));
    }
    void clickToolbar()
    {
        QTest::mouseClick(m_view->toolbar()->button(QStringLiteral("btnValidateSchema")), Qt::LeftButton);
    }
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list()->topLevelItem(i);
            out << item->text(0) + QLatin1Char(' ') + item->text(1);
        }
        return out;
    }
    // The colour at the left edge of a path's row, as painted.
    QColor edgeOf(const std::string& path)
    {
        const int64_t index = editor()->rowModel().indexOfPath(path);
        EXPECT_GE(index, 0) << path;
        const int y = static_cast<int>(index * editor::TreeView::kRowHeight - m_view->tree()->scrollTop()) + 11;
        return m_view->tree()->list()->grab().toImage().pixelColor(1, y);
    }
    // Types a new value into a node's inline editor, as a double-click opens it.
    void editValue(const std::string& path, const QString& text)
    {
        editor()->expandToPath(path);
        const auto row = editor()->rowModel().row(editor()->rowModel().indexOfPath(path));
        ASSERT_TRUE(row);
        QTest::mouseDClick(m_view->tree()->list(), Qt::LeftButton, {}, m_view->tree()->valueRect(*row).center());
        ASSERT_TRUE(m_view->tree()->isEditing());
        QTest::keyClicks(m_view->tree()->inlineEditor(), text);
        QTest::keyClick(m_view->tree()->inlineEditor(), Qt::Key_Return);
    }
    static bool isRed(const QColor& c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; }

    tools::Tools* m_tools;
    QString m_chosen;
    int m_dialogs = 0;
};

TEST_F(SchemaCheckTest, ErrorsListedMarkedAndCheckedAgainAfterAnEdit)
{
    open(kOrders);
    EXPECT_FALSE(panel()->isVisible());
    m_chosen = kOrdersSchema;
    checked([&] { clickToolbar(); });
    EXPECT_EQ(m_dialogs, 1);
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(find<QLabel>("schemaFileName")->text(), QStringLiteral("orders.schema.json"));
    EXPECT_EQ(panel()->summary(), QStringLiteral("3 Fehler"));
    EXPECT_EQ(rows(),
        (QStringList { QStringLiteral("root.orders[1].qty minimum"), QStringLiteral("root.orders[1].sku pattern"),
            QStringLiteral("root.orders[2].id type") }));

    // Choosing a row reveals and selects its node, whose row carries the error bar.
    QTreeWidgetItem* qty = list()->topLevelItem(0);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(qty).center());
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.orders[1].qty");
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->topLevelItem(2)).center());
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.orders[2].id");
    EXPECT_TRUE(isRed(edgeOf("root.orders[1].qty")));
    EXPECT_TRUE(isRed(edgeOf("root.orders[1].sku")));
    EXPECT_FALSE(isRed(edgeOf("root.orders[1]"))); // open containers show no bar of their own
    EXPECT_FALSE(isRed(edgeOf("root.orders[1].id")));

    // The English texts follow the language.
    m_view->setLanguage(QStringLiteral("en"));
    EXPECT_EQ(panel()->summary(), QStringLiteral("3 errors"));
    EXPECT_EQ(list()->headerItem()->text(2), QStringLiteral("Message"));
    m_view->setLanguage(QStringLiteral("de"));

    // An edit that fixes one error: the automatic check drops it and keeps the others.
    checked([&] { editValue("root.orders[1].qty", QStringLiteral("5")); });
    EXPECT_EQ(panel()->summary(), QStringLiteral("2 Fehler"));
    EXPECT_EQ(rows(),
        (QStringList { QStringLiteral("root.orders[1].sku pattern"), QStringLiteral("root.orders[2].id type") }));
    EXPECT_FALSE(m_view->tree()->hasErrorMark("root.orders[1].qty"));
    EXPECT_FALSE(isRed(edgeOf("root.orders[1].qty")));
    EXPECT_TRUE(isRed(edgeOf("root.orders[1].sku")));

    // Closing the panel takes the marks along.
    QTest::mouseClick(find<QToolButton>("btnSchemaPanelClose"), Qt::LeftButton);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(m_view->tree()->hasErrorMark("root.orders[1].sku"));
}

TEST_F(SchemaCheckTest, TheSchemaChosenForAFileIsUsedAgainAfterReopening)
{
    open(kOrders);
    m_chosen = kOrdersSchema;
    checked([&] { m_view->runAction(QStringLiteral("validateSchema")); }); // the menu's route
    EXPECT_EQ(m_dialogs, 1);
    m_view->runAction(QStringLiteral("closeDocument"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->hasDocument(); }, 5000));
    EXPECT_FALSE(panel()->isVisible());

    // Kept in the preference store, where a restarted window reads it.
    editor::Preferences store;
    EXPECT_EQ(tools::SchemaChoices(&store).schemaFor(kOrders), kOrdersSchema);

    open(kOrders);
    EXPECT_FALSE(panel()->isVisible()); // a new document starts without a result
    m_chosen.clear(); // a dialog now would choose nothing
    checked([&] { clickToolbar(); });
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(panel()->summary(), QStringLiteral("3 Fehler"));
}

TEST_F(SchemaCheckTest, ASchemaThatCannotBeUsedIsSaidInsteadOfAList)
{
    open(kOrders);
    m_chosen = kOrdersSchema;
    checked([&] { clickToolbar(); });
    // Another schema through the panel's button: its $ref names a file that is not there.
    m_chosen = QString::fromStdString(test::dataPath("schema/broken.schema.json"));
    checked([&] { QTest::mouseClick(find<QPushButton>("btnChooseSchema"), Qt::LeftButton); });
    EXPECT_EQ(panel()->summary(), QStringLiteral("Schema nicht verwendbar"));
    auto* problem = find<QLabel>("schemaProblem");
    ASSERT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().startsWith(QStringLiteral("Referenziertes Schema kann nicht geladen werden: file://")))
        << problem->text().toStdString();
    EXPECT_TRUE(problem->text().contains(QStringLiteral("order-list.schema.json")));
    EXPECT_FALSE(list()->isVisible());
    EXPECT_FALSE(m_view->tree()->hasErrorMark("root.orders[1].qty"));
}

// The panel shows the dialect: the one "$schema" names (fixed), else the one picked for the
// schema file, remembered across reopening.
TEST_F(SchemaCheckTest, TheDialectIsShownAndPickedPerSchemaFile)
{
    open(kOrders);
    m_chosen = kOrdersSchema;
    checked([&] { clickToolbar(); });
    auto* dialect = find<QComboBox>("cmbSchemaDialect");
    ASSERT_TRUE(dialect->isVisible());
    EXPECT_EQ(dialect->currentText(), QStringLiteral("draft-07"));
    EXPECT_FALSE(dialect->isEnabled()); // the schema's "$schema" names it

    // Without "$schema": draft-07 reads the flag as a number where none belongs; draft-04
    // reads it as exclusive maximum.
    const QString flags = file("flags.schema.json",
        R"({"properties": {"orders": {"items": {"properties": {"qty": {"maximum": 2, "exclusiveMaximum": true}}}}}})");
    m_chosen = flags;
    checked([&] { QTest::mouseClick(find<QPushButton>("btnChooseSchema"), Qt::LeftButton); });
    EXPECT_EQ(panel()->summary(), QStringLiteral("Schema nicht verwendbar"));
    EXPECT_TRUE(dialect->isEnabled());
    EXPECT_EQ(dialect->currentText(), QStringLiteral("draft-07"));
    checked([&] { dialect->activated(dialect->findText(QStringLiteral("draft-04"))); });
    EXPECT_EQ(dialect->currentText(), QStringLiteral("draft-04"));
    EXPECT_EQ(panel()->summary(), QStringLiteral("1 Fehler")); // qty 2 is not below 2
    EXPECT_EQ(rows(), QStringList { QStringLiteral("root.orders[0].qty maximum") });

    editor::Preferences store;
    EXPECT_EQ(tools::SchemaChoices(&store).dialectFor(flags), core::SchemaDialect::Draft04);
    m_view->runAction(QStringLiteral("closeDocument"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->hasDocument(); }, 5000));
    open(kOrders);
    checked([&] { clickToolbar(); });
    EXPECT_EQ(dialect->currentText(), QStringLiteral("draft-04"));
    EXPECT_EQ(panel()->summary(), QStringLiteral("1 Fehler"));
}

// The catalog serves a URI prefix from a folder: a schema whose reference could not be
// read before is checked once the catalog names the folder.
TEST_F(SchemaCheckTest, TheCatalogServesReferencesFromFolders)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("remote"));
    file("remote/qty.json", R"({"type": "integer", "minimum": 1})");
    const QString schema = file("catalogued.schema.json",
        R"({"$schema": "https://json-schema.org/draft/2020-12/schema",
            "properties": {"orders": {"items": {"properties": {"qty": {"$ref": "http://schemas.test/qty.json"}}}}}})");
    open(kOrders);
    m_chosen = schema;
    checked([&] { clickToolbar(); });
    EXPECT_EQ(panel()->summary(), QStringLiteral("Schema nicht verwendbar"));
    EXPECT_EQ(find<QComboBox>("cmbSchemaDialect")->currentText(), QStringLiteral("2020-12"));
    EXPECT_FALSE(find<QComboBox>("cmbSchemaDialect")->isEnabled());

    std::vector<core::UriMapping> shown;
    check()->setCatalogDialog([&](const std::vector<core::UriMapping>& current) {
        shown = current;
        return std::vector<core::UriMapping> { { "http://schemas.test/",
            m_dir.filePath(QStringLiteral("remote")).toStdString() } };
    });
    checked([&] { QTest::mouseClick(find<QPushButton>("btnSchemaCatalog"), Qt::LeftButton); });
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(panel()->summary(), QStringLiteral("1 Fehler")); // qty 0
    EXPECT_EQ(rows(), QStringList { QStringLiteral("root.orders[1].qty minimum") });
    EXPECT_FALSE(find<QComboBox>("cmbSchemaDialect")->isEnabled());
    editor::Preferences store;
    ASSERT_EQ(tools::SchemaChoices(&store).catalog().size(), 1u);

    // The dialog itself: rows in, rows without a prefix or folder left out.
    tools::SchemaCatalogDialog dialog(tools::SchemaChoices(&store).catalog());
    ASSERT_EQ(dialog.table()->rowCount(), 1);
    EXPECT_EQ(dialog.table()->item(0, 0)->text(), QStringLiteral("http://schemas.test/"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCatalogAdd")), Qt::LeftButton);
    dialog.table()->item(1, 0)->setText(QStringLiteral("urn:x:"));
    dialog.addRow(QStringLiteral("urn:y:"), QStringLiteral("/y"));
    const auto edited = dialog.catalog();
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[1].prefix, "urn:y:");
    dialog.table()->setCurrentCell(0, 0);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCatalogRemove")), Qt::LeftButton);
    EXPECT_EQ(dialog.table()->rowCount(), 2);
}

// A large document is not checked again by itself: its result says it is outdated until
// "Erneut prüfen".
TEST_F(SchemaCheckTest, LargeDocumentsWaitForCheckAgain)
{
    check()->setAutoRecheckLimits(100, 100); // the file has some 250 bytes
    open(kOrders);
    m_chosen = kOrdersSchema;
    checked([&] { clickToolbar(); });
    QSignalSpy done(check(), &tools::SchemaCheck::checked);
    editValue("root.orders[1].qty", QStringLiteral("5"));
    EXPECT_FALSE(done.wait(tools::SchemaCheck::kRecheckDelayMs + 300));
    EXPECT_EQ(panel()->summary(), QStringLiteral("3 Fehler · veraltet: das Dokument wurde geändert"));
    EXPECT_EQ(find<QPushButton>("btnRecheckSchema")->property("attention").toString(), QStringLiteral("true"));
    checked([&] { QTest::mouseClick(find<QPushButton>("btnRecheckSchema"), Qt::LeftButton); });
    EXPECT_EQ(panel()->summary(), QStringLiteral("2 Fehler"));
}

// The schema dialog's structure, saved as a JSON Schema file and used right away: the
// document it came from is valid against both.
TEST_F(SchemaCheckTest, InferredSchemaSavedAndUsed)
{
    open(kOrders);
    tools::SchemaDialog* dialog = m_tools->schemaDialog();
    QSignalSpy shown(dialog, &tools::SchemaDialog::shown);
    QTest::mouseClick(m_view->toolbar()->button(QStringLiteral("btnSchema")), Qt::LeftButton);
    ASSERT_TRUE(shown.wait(5000));
    auto* save = find<QPushButton>("btnSaveAsJsonSchema");
    EXPECT_EQ(save->text(), QStringLiteral("Als JSON Schema speichern…"));
    auto* dialect = find<QComboBox>("cmbSchemaSaveDialect");
    EXPECT_EQ(dialect->currentText(), QStringLiteral("2020-12"));
    EXPECT_EQ(dialect->count(), 2);
    const QString target = m_dir.filePath(QStringLiteral("inferred.schema.json"));
    QString proposed;
    m_view->chooser().setSaveDialog([&](const QString& name, const QString&) {
        proposed = name;
        return target;
    });
    QSignalSpy saved(dialog, &tools::SchemaDialog::saved);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(saved.wait(5000));
    EXPECT_TRUE(saved.first().first().toBool());
    // Beside the document.
    EXPECT_EQ(proposed, QFileInfo(kOrders).absoluteDir().filePath(QStringLiteral("orders.schema.json")));
    auto savedText = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(savedText().contains(QStringLiteral("\"https://json-schema.org/draft/2020-12/schema\"")));
    dialect->setCurrentIndex(dialect->findText(QStringLiteral("draft-07")));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(saved.wait(5000));
    EXPECT_TRUE(savedText().contains(QStringLiteral("\"http://json-schema.org/draft-07/schema#\"")));

    checked([&] { QTest::mouseClick(find<QPushButton>("btnUseAsSchema"), Qt::LeftButton); });
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(find<QLabel>("schemaFileName")->text(), QStringLiteral("abgeleitetes Schema"));
    EXPECT_EQ(panel()->summary(), QStringLiteral("✓ Gültig"));

    m_chosen = target;
    checked([&] { QTest::mouseClick(find<QPushButton>("btnChooseSchema"), Qt::LeftButton); });
    EXPECT_EQ(find<QLabel>("schemaFileName")->text(), QStringLiteral("inferred.schema.json"));
    EXPECT_EQ(panel()->summary(), QStringLiteral("✓ Gültig"));
    EXPECT_FALSE(list()->isVisible());
}

} // namespace
