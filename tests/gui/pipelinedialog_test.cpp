// The transformation assistant over the real widgets: composing steps, the sample preview,
// applying as one undo step, a new unsaved tab, profiles, cancelling and the check that
// the document is unchanged.

#include "tests/gui/appviewtest.h"

#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/window/appview.h"
#include "interface/workspace/transform/pipelinedialog.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// Drives the transformation assistant through its widgets and compares the document, the tabs and
// the stored profiles with what each run should leave. A test loads a document, opens the dialog,
// fills step rows and starts a run; the helpers wait for the dialog's finishing signal, after
// which status line and document can be read. The dialog takes its source document when it is
// opened, so load must come before open, and a change in between makes the run refuse. Step rows
// are rebuilt while steps are edited, which is why widgets in them are looked up by row number
// each time.
class PipelineDialogTest : public test::AppViewTest {
protected:
    PipelineDialogTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_window.resize(1300, 850);
        m_view->resize(1300, 850);
        m_window.show();
    }
    editor::Editor* editor() const { return m_view->editor(); }
    void load(const std::string& content, const char* name)
    {
        m_view->open(file(name, content));
        // The assertion leaves this helper and not the calling test, which goes on after a failed
        // load.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy() && editor()->hasDocument(); }, 20000));
    }
    void open()
    {
        QTest::mouseClick(find<QToolButton>("btnPipeline"), Qt::LeftButton);
        ASSERT_TRUE(find<QWidget>("pipelineOverlay")->isVisible());
    }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    // The widget `name` of step row `row` (from 0).
    template <class W> W* inRow(int row, const char* name) const
    {
        // Looked up anew on each call, because a pointer kept from before a redraw may belong to a
        // deleted row.
        const auto rows = find<QWidget>("pipelineSteps")->findChildren<QWidget*>(QStringLiteral("pipelineStep"));
        EXPECT_GT(rows.size(), row);
        // EXPECT_GT does not return, so a row out of range needs this second check and gives null.
        return rows.size() > row ? rows[row]->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }
    int rowCount() const
    {
        return static_cast<int>(
            find<QWidget>("pipelineSteps")->findChildren<QWidget*>(QStringLiteral("pipelineStep")).size());
    }
    void chooseOperation(int row, const char* op)
    {
        auto* list = inRow<QComboBox>(row, "stepOp");
        list->setCurrentIndex(list->findData(QString::fromLatin1(op)));
        // Setting the index in code does not emit activated, which Qt keeps for the user's choice,
        // so it is sent by hand.
        Q_EMIT list->activated(list->currentIndex());
        QTest::qWait(1); // the row is redrawn after the handler
    }
    void type(int row, const char* field, const QString& text)
    {
        auto* edit = inRow<QLineEdit>(row, field);
        ASSERT_NE(edit, nullptr) << field;
        edit->clear();
        // Typed key by key, as a user would: setText would not emit textEdited.
        QTest::keyClicks(edit, text);
    }
    // Clicks `button` and waits for the run to end.
    void runWith(const char* button)
    {
        // Created before the click so that no emission is missed. A run that fails or is refused
        // must emit runFinished too, since tests wait here for those as well; a click stopped by
        // validation starts no run and must not go through this helper.
        QSignalSpy done(m_workspace->pipelineDialog(), &workspace::PipelineDialog::runFinished);
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        ASSERT_TRUE(done.wait(20000)) << status().toStdString();
        QTest::qWait(1);
    }
    QString status() const { return find<QLabel>("pipelineStatus")->text(); }
    // Compact text, without spaces after colons and commas, unlike the indented text of the
    // preview.
    std::string document() const { return core::toJson(*editor()->jsonData()); }

    workspace::Workspace* m_workspace;
};

TEST_F(PipelineDialogTest, PreviewThenApplyAsOneUndoStep)
{
    load(R"([{"name": " Ada ", "age": "36"}, {"name": "Bob", "age": "7"}])", "people.json");
    open();
    EXPECT_EQ(m_workspace->pipelineDialog()->titleLabel()->text(), QStringLiteral("Transformationsassistent"));
    ASSERT_EQ(rowCount(), 1);
    // The dialog opens with one step already there, set to trimming.
    EXPECT_EQ(inRow<QComboBox>(0, "stepOp")->currentText(), QStringLiteral("Text trimmen"));
    type(0, "stepField", QStringLiteral("name"));
    QTest::mouseClick(find<QPushButton>("btnPipelineAddStep"), Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_EQ(rowCount(), 2);
    chooseOperation(1, "convert");
    type(1, "stepField", QStringLiteral("age"));
    auto* typeList = inRow<QComboBox>(1, "stepType");
    typeList->setCurrentIndex(typeList->findData(QStringLiteral("number")));
    Q_EMIT typeList->activated(typeList->currentIndex());
    // The first row cannot move up and the last cannot move down; with two rows, each has one
    // button off.
    EXPECT_FALSE(inRow<QPushButton>(0, "btnStepUp")->isEnabled());
    EXPECT_FALSE(inRow<QPushButton>(1, "btnStepDown")->isEnabled());

    runWith("btnPipelinePreview");
    EXPECT_TRUE(status().startsWith(QStringLiteral("Stichprobe: maximal 300 Knoten"))) << status().toStdString();
    const QString preview = find<QPlainTextEdit>("pipelinePreview")->toPlainText();
    EXPECT_TRUE(preview.contains(QStringLiteral("\"name\": \"Ada\""))) << preview.toStdString();
    // The number without quotes shows that the second step ran on "36" as well as the first on the
    // name.
    EXPECT_TRUE(preview.contains(QStringLiteral("\"age\": 36")));
    EXPECT_FALSE(editor()->isModified()) << "a preview changes nothing";

    const core::Value before = *editor()->jsonData();
    // The focus in one of the dialog's fields goes back to the tree when it closes, so that
    // Ctrl+Z then acts on the document.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    inRow<QLineEdit>(0, "stepField")->setFocus();
    // Focus arrives only in an active window and through events. Without this wait the later check
    // could pass although the dialog never held the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inRow<QLineEdit>(0, "stepField")->hasFocus(); }, 2000));
    runWith("btnPipelineApply");
    EXPECT_FALSE(find<QWidget>("pipelineOverlay")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), m_view->tree()->list())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    EXPECT_EQ(document(), R"([{"name":"Ada","age":36},{"name":"Bob","age":7}])");
    EXPECT_TRUE(editor()->isModified());
    EXPECT_TRUE(editor()->rowModel().document()->sameAs(*editor()->jsonData()));
    // The root, two objects and two fields in each: 1 + 2 + 4 = 7 rows. Undo keeps the shape, so
    // the number stays.
    EXPECT_EQ(editor()->rowModel().totalExpandedCount(), 7u);

    // One undo brings back the previous document itself, redo the result.
    editor()->undo();
    EXPECT_TRUE(editor()->jsonData()->sameAs(before));
    EXPECT_EQ(editor()->rowModel().totalExpandedCount(), 7u);
    editor()->redo();
    EXPECT_EQ(document(), R"([{"name":"Ada","age":36},{"name":"Bob","age":7}])");
}

TEST_F(PipelineDialogTest, NewTabFailuresAndMissingFields)
{
    load(R"({"a": 1, "b": "x"})", "orders.JSON");
    open();
    // A failing step is reported and changes nothing.
    chooseOperation(0, "convert");
    type(0, "stepField", QStringLiteral("b"));
    auto* typeList = inRow<QComboBox>(0, "stepType");
    typeList->setCurrentIndex(typeList->findData(QStringLiteral("number")));
    Q_EMIT typeList->activated(typeList->currentIndex());
    // A failed run ends with runFinished like a good one, while the overlay stays open so that the
    // step can be corrected.
    runWith("btnPipelineApply");
    // Steps are numbered from 1 in messages, though row 0 is meant here.
    EXPECT_EQ(status(), QStringLiteral("Schritt 1: Wert kann nicht eindeutig in number konvertiert werden."));
    EXPECT_TRUE(find<QWidget>("pipelineOverlay")->isVisible());
    EXPECT_FALSE(editor()->isModified());

    // Validation stops before anything runs.
    chooseOperation(0, "rename");
    type(0, "stepField", QStringLiteral("a"));
    QTest::mouseClick(find<QPushButton>("btnPipelineApply"), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Bitte Zielfeld(er) angeben."));
    // The message is there as soon as the click returns and no run has begun, so there is nothing
    // to wait for.
    EXPECT_FALSE(m_workspace->pipelineDialog()->isRunning());

    // A delete of a missing field still gives a modified result, here in a new tab.
    chooseOperation(0, "delete");
    type(0, "stepField", QStringLiteral("missing"));
    const uint64_t source = m_workspace->activeId();
    runWith("btnPipelineNewTab");
    // The tab may appear after the run has reported its end, so its arrival is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_workspace->documents().size() == 2; }, 5000));
    EXPECT_NE(m_workspace->activeId(), source);
    // The extension is cut off whatever its case, and the new name ends in lower-case ".json".
    EXPECT_EQ(editor()->fileName(), QStringLiteral("orders-transformed.json"));
    EXPECT_TRUE(editor()->currentFilePath().isEmpty());
    EXPECT_TRUE(editor()->isModified());
    // The content equals the source, so the modified state above comes from the tab being an
    // unsaved result and not from a difference in text.
    EXPECT_EQ(document(), R"({"a":1,"b":"x"})");
    EXPECT_FALSE(m_workspace->documents().front().session->isModified()) << "the source tab is unchanged";
}

TEST_F(PipelineDialogTest, Profiles)
{
    load(R"([{"a": 1}])", "p.json");
    open();
    QTest::mouseClick(find<QPushButton>("btnPipelineSaveProfile"), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Bitte oben einen Profilnamen eingeben."));
    QTest::keyClicks(find<QLineEdit>("pipelineProfileName"), QStringLiteral("Umbenennen"));
    chooseOperation(0, "rename");
    type(0, "stepField", QStringLiteral("a"));
    QTest::mouseClick(find<QPushButton>("btnPipelineSaveProfile"), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Schritt 1: Bitte das markierte Pflichtfeld ausfüllen."));
    // A missing required field also takes the focus, so typing can go on right there.
    EXPECT_TRUE(inRow<QLineEdit>(0, "stepTarget")->hasFocus());
    type(0, "stepTarget", QStringLiteral("b"));
    QTest::mouseClick(find<QPushButton>("btnPipelineSaveProfile"), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Profil gespeichert: Umbenennen"));
    auto* profiles = find<QComboBox>("pipelineProfiles");
    EXPECT_EQ(profiles->currentText(), QStringLiteral("Umbenennen"));
    EXPECT_TRUE(m_view->preferences()
                    .read(QStringLiteral("voxtrel-pipelines"), QString())
                    .contains(QStringLiteral("\"target\":\"b\"")));

    // Reopened, the stored profile fills the step list again.
    find<QWidget>("pipelineOverlay")->hide();
    open();
    // The placeholder at index 0 and the one saved profile, which is therefore index 1.
    ASSERT_EQ(profiles->count(), 2);
    EXPECT_EQ(profiles->itemText(0), QStringLiteral("Profil laden…"));
    profiles->setCurrentIndex(1);
    Q_EMIT profiles->activated(1);
    ASSERT_EQ(m_workspace->pipelineDialog()->steps().size(), 1u);
    EXPECT_EQ(inRow<QLineEdit>(0, "stepTarget")->text(), QStringLiteral("b"));
    EXPECT_EQ(find<QLineEdit>("pipelineProfileName")->text(), QStringLiteral("Umbenennen"));
    QTest::mouseClick(find<QPushButton>("btnPipelineDeleteProfile"), Qt::LeftButton);
    EXPECT_EQ(profiles->count(), 1);
    // Deleting the last profile leaves an empty array in the preferences, not a missing key.
    EXPECT_EQ(m_view->preferences().read(QStringLiteral("voxtrel-pipelines"), QString()), QStringLiteral("[]"));
}

TEST_F(PipelineDialogTest, CancelAndTheUnchangedDocumentCheck)
{
    std::string big = "[";
    // The many records keep the run going long enough to be cancelled; a small document could be
    // finished before the click on Cancel.
    for (int i = 0; i < 200000; ++i)
        big += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "t": " padded text "})";
    load(big + "]", "big.json");
    open();
    type(0, "stepField", QStringLiteral("t"));
    // Clicked directly, because runWith would wait for the end of the run that is to be cancelled.
    QTest::mouseClick(find<QPushButton>("btnPipelineApply"), Qt::LeftButton);
    EXPECT_FALSE(find<QPushButton>("btnPipelineApply")->isEnabled()) << "controls are off while it runs";
    EXPECT_TRUE(find<QPushButton>("btnPipelineCancel")->isEnabled());
    // Gives the run time to get under way, so that Cancel meets work in progress.
    QTest::qWait(40);
    QTest::mouseClick(find<QPushButton>("btnPipelineCancel"), Qt::LeftButton);
    EXPECT_FALSE(find<QWidget>("pipelineOverlay")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy(); }, 20000));
    // A result still queued would be delivered here, before the checks that nothing was applied.
    QTest::qWait(5);
    EXPECT_FALSE(editor()->isModified());
    // Stronger than the modified flag: a result applied and taken back would leave a trace in the
    // history.
    EXPECT_TRUE(editor()->document().undoStack().empty());

    // The document changes after the dialog took it as its source: nothing is applied.
    load(R"([{"t": " x "}])", "small.json");
    open();
    type(0, "stepField", QStringLiteral("t"));
    // Made between open and apply, so the dialog still holds " x " as its source.
    editor()->session().change(
        [](editor::EditDocument& doc) { return doc.setValueAtPath("root[0].t", core::Value::string(" y ")); });
    runWith("btnPipelineApply");
    EXPECT_EQ(status(), QStringLiteral("Das aktive Dokument hat sich geändert."));
    EXPECT_TRUE(find<QWidget>("pipelineOverlay")->isVisible());
    // The spaces around "y" are the proof: a result from the old source would read "x", one from
    // the new document "y".
    EXPECT_EQ(document(), R"([{"t":" y "}])");
    EXPECT_TRUE(find<QPushButton>("btnPipelineApply")->isEnabled()) << "the controls come back";
}

} // namespace
