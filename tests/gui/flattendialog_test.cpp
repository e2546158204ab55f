// The flatten dialog over the real widgets: preview, applying to the whole document or the
// selected node as one undo step, a new unsaved tab, a failure, and cancelling by a change
// of the options.

#include "tests/gui/appviewtest.h"

#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/notification.h"
#include "interface/window/appview.h"
#include "interface/workspace/transform/flattendialog.h"
#include "interface/workspace/workspace.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// Drives the flatten dialog through simulated clicks and combo box changes, and checks the
// resulting document, notification and summary text. A test loads JSON into the active editor,
// opens the overlay, sets options by their item data and starts a build, which finishes
// asynchronously. The helpers therefore spin the event loop until loading or building has ended,
// and the checks come after that. The cancel test clicks the button directly instead, because it
// has to act while the build is still running.
class FlattenDialogTest : public test::AppViewTest {
protected:
    FlattenDialogTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_window.resize(1300, 850);
        m_view->resize(1300, 850);
        m_window.show();
    }
    // Asks the view on each call instead of keeping a pointer, because the active editor changes
    // when a result opens in a new tab.
    editor::Editor* editor() const { return m_view->editor(); }
    void load(const std::string& content, const char* name)
    {
        m_view->open(file(name, content));
        // Loading goes on after open() returns, so both conditions are awaited. ASSERT macros need
        // a void function and leave only the helper they stand in, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy() && editor()->hasDocument(); }, 20000));
    }
    void open()
    {
        QTest::mouseClick(m_view->findChild<QToolButton*>(QStringLiteral("btnTransform")), Qt::LeftButton);
        ASSERT_TRUE(find<QWidget>("transformOverlay")->isVisible());
    }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    void choose(const char* list, const char* value)
    {
        auto* combo = find<QComboBox>(list);
        // Selects by the item's data, so the tests do not depend on the displayed wording. An
        // unknown value gives index -1, which clears the selection.
        combo->setCurrentIndex(combo->findData(QString::fromLatin1(value)));
    }
    // Clicks `button` and waits for the build to end.
    void runWith(const char* button)
    {
        // The spy must exist before the click. wait() reacts only to a signal that arrives while
        // it runs, so the build has to end through the event loop, not inside the click.
        QSignalSpy done(m_workspace->flattenDialog(), &workspace::FlattenDialog::buildFinished);
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        ASSERT_TRUE(done.wait(20000)) << summary().toStdString();
        // One more turn of the event loop delivers what was queued at the end of the build before
        // the caller checks the widgets.
        QTest::qWait(1);
    }
    QString summary() const { return find<QLabel>("transformSummary")->text(); }
    QString notification() const { return find<editor::Notification>("notification")->text(); }
    // The expected strings compare the serialised text exactly, so key order and the compact
    // spacing count too.
    std::string document() const { return core::toJson(*editor()->jsonData()); }

    workspace::Workspace* m_workspace;
};

TEST_F(FlattenDialogTest, WholeDocumentPreviewApplyUndoRedo)
{
    load(R"([{"user": {"name": "Ada", "tags": ["x"]}}, {"user": {"name": "Bob"}}])", "users.json");
    m_view->tree()->selectRow(0);
    open();
    // The root is no selection: the scope is the whole document.
    auto* scope = qobject_cast<QStandardItemModel*>(find<QComboBox>("transformScope")->model());
    EXPECT_FALSE(scope->item(1)->isEnabled());
    EXPECT_EQ(find<QComboBox>("transformScope")->currentData().toString(), QStringLiteral("document"));
    EXPECT_EQ(summary(), QStringLiteral("Noch keine Vorschau erstellt."));
    EXPECT_EQ(find<QPlainTextEdit>("transformPreview")->toPlainText(),
        QStringLiteral("Die Vorschau zeigt maximal 12.000 Zeichen."));

    runWith("btnTransformPreview");
    EXPECT_TRUE(summary().startsWith(QStringLiteral("Stichprobe: maximal 300 Werte"))) << summary().toStdString();
    // The separator has not been changed yet, so the dialog's initial "." joins "user" and "name".
    EXPECT_TRUE(
        find<QPlainTextEdit>("transformPreview")->toPlainText().contains(QStringLiteral("\"user.name\": \"Ada\"")));
    EXPECT_FALSE(editor()->isModified());

    choose("transformSeparator", "_");
    choose("transformArrays", "indices");
    EXPECT_EQ(summary(), QStringLiteral("Noch keine Vorschau erstellt.")) << "a change drops the preview";
    // Taken before applying, so that undo can be compared with the earlier value by sameAs() and
    // not just by equal text.
    const core::Value before = *editor()->jsonData();
    runWith("btnTransformApply");
    EXPECT_FALSE(find<QWidget>("transformOverlay")->isVisible());
    EXPECT_EQ(notification(), QStringLiteral("Flatten: Transformation angewendet."));
    // Both array elements are flattened on their own and the outer array stays. With "_" and index
    // mode, user → tags → first entry becomes "user_tags[0]".
    const std::string flat = R"([{"user_name":"Ada","user_tags[0]":"x"},{"user_name":"Bob"}])";
    EXPECT_EQ(document(), flat);
    EXPECT_TRUE(editor()->isModified());
    // Six rows: the root, two objects and three members. Before flattening there were nine: the
    // root, two elements, two "user" objects, two names, "tags" and its one entry.
    EXPECT_EQ(editor()->rowModel().totalExpandedCount(), 6u);

    editor()->undo();
    EXPECT_TRUE(editor()->jsonData()->sameAs(before)) << "the previous document itself comes back";
    EXPECT_EQ(editor()->rowModel().totalExpandedCount(), 9u);
    editor()->redo();
    EXPECT_EQ(document(), flat);
}

TEST_F(FlattenDialogTest, SelectedNodeNewTabAndFailures)
{
    // The upper-case suffix matters further down, where the new tab's name must end in
    // "-flatten.json" and not keep ".JSON".
    load(R"({"keep": 1, "flat": {"a.b": 1, "a.c": 2}})", "orders.JSON");
    editor()->expandToPath("root.flat");
    ASSERT_EQ(editor()->selectedPath(), "root.flat");
    open();
    choose("transformScope", "selected");
    choose("transformOperation", "unflatten");
    EXPECT_FALSE(find<QComboBox>("transformArrays")->isEnabled()) << "unflatten has no array mode";
    runWith("btnTransformApply");
    EXPECT_EQ(notification(), QStringLiteral("Unflatten: Transformation angewendet."));
    // "a.b" and "a.c" share the prefix "a", so they merge into one object. "keep" lies outside the
    // selected node and stays as it was.
    EXPECT_EQ(document(), R"({"keep":1,"flat":{"a":{"b":1,"c":2}}})");
    editor()->undo();
    EXPECT_EQ(document(), R"({"keep":1,"flat":{"a.b":1,"a.c":2}})");

    // A conflict fails with the core's message and resets the preview.
    editor()->session().change(
        [](editor::EditDocument& doc) { return doc.setValueAtPath("root.flat.a", core::Value::number(3)); });
    open();
    choose("transformScope", "selected");
    choose("transformOperation", "unflatten");
    runWith("btnTransformPreview");
    // "flat" now holds "a.b", "a.c" and "a": 3. The first two need "a" to be an object while the
    // third makes it a number, so no result can hold them all.
    EXPECT_EQ(notification(), QStringLiteral("Doppelter oder widersprüchlicher Pfad „a“"));
    EXPECT_EQ(find<editor::Notification>("notification")->type(), QStringLiteral("error"));
    EXPECT_EQ(summary(), QStringLiteral("Noch keine Vorschau erstellt."));

    // The whole document flattened into a new unsaved tab.
    choose("transformScope", "document");
    choose("transformOperation", "flatten");
    // Remembered before the build, since the new tab becomes the active one and the change of id
    // is what shows that it has opened.
    const uint64_t source = m_workspace->activeId();
    runWith("btnTransformNewTab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_workspace->activeId() != source; }, 5000));
    EXPECT_EQ(editor()->fileName(), QStringLiteral("orders-flatten.json"));
    // An empty path together with the modified flag marks the tab as content that has not been
    // saved.
    EXPECT_TRUE(editor()->currentFilePath().isEmpty());
    EXPECT_TRUE(editor()->isModified());
    EXPECT_GT(editor()->fileSize(), 0u);
    // The key "a.b" inside "flat" becomes flat.a\.b, which tells its own dot from the separator;
    // JSON text doubles the backslash. "flat.a" comes last because it was added after the other
    // two.
    EXPECT_EQ(document(), R"({"keep":1,"flat.a\\.b":1,"flat.a\\.c":2,"flat.a":3})") << "dots in names are escaped";
}

TEST_F(FlattenDialogTest, ChangingAnOptionCancelsTheRunningBuild)
{
    // 150000 nested objects keep the build busy long enough for the option change 60 ms later to
    // hit it midway. A build that finished first would close the overlay and modify the document.
    std::string big = "[";
    for (int i = 0; i < 150000; ++i)
        big += (i ? "," : "") + std::string(R"({"a": {"b": )") + std::to_string(i) + R"(, "c": {"d": "x"}}})";
    load(big + "]", "big.json");
    open();
    QTest::mouseClick(find<QPushButton>("btnTransformApply"), Qt::LeftButton);
    EXPECT_TRUE(m_workspace->flattenDialog()->isBusy());
    EXPECT_FALSE(find<QPushButton>("btnTransformPreview")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("btnTransformCancel")->isEnabled());
    EXPECT_EQ(summary(), QStringLiteral("Transformation läuft… Abbrechen ist jederzeit möglich."));
    QTest::qWait(60);
    choose("transformSeparator", "/");
    EXPECT_FALSE(m_workspace->flattenDialog()->isBusy());
    EXPECT_EQ(summary(), QStringLiteral("Noch keine Vorschau erstellt."));
    // The dialog is idle at once, but the editor may still be winding down. Waiting for it, plus a
    // few milliseconds, gives a late result the chance to show up before the document is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy(); }, 20000));
    QTest::qWait(10);
    EXPECT_FALSE(editor()->isModified());
    EXPECT_TRUE(find<QWidget>("transformOverlay")->isVisible());

    // Closing cancels too.
    QTest::mouseClick(find<QPushButton>("btnTransformApply"), Qt::LeftButton);
    QTest::qWait(60);
    QTest::keyClick(find<QWidget>("transformOverlay"), Qt::Key_Escape);
    EXPECT_FALSE(find<QWidget>("transformOverlay")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy(); }, 20000));
    QTest::qWait(10);
    EXPECT_FALSE(editor()->isModified());
    // Neither cancelled run may leave an undo step behind, not even one without effect.
    EXPECT_TRUE(editor()->document().undoStack().empty());
}

} // namespace
