// The bulk operations dialog over the real widgets: its fields per operation, the preview
// count, the apply as one undo step, applies that change nothing or fail, and a document
// that changed while the apply ran.

#include "tests/gui/appviewtest.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/ui/notification.h"
#include "interface/tools/bulk/bulkdialog.h"
#include "interface/tools/tools.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// Adds the workspace and the tools to the base fixture's view and operates the bulk dialog through
// its widgets. Fields and buttons are looked up by object name, while the outcome is read from the
// document, the notification and the undo stack.
class BulkDialogTest : public test::AppViewTest {
protected:
    BulkDialogTest()
    {
        new workspace::Workspace(m_view);
        m_tools = new tools::Tools(m_view);
        m_window.show();
    }
    // Searches the view's whole widget tree. An unknown name or a wrong type gives nullptr, and
    // callers use the result directly, so a renamed widget shows up as a crash in the test.
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    editor::Editor* ed() const { return m_view->editor(); }
    tools::BulkDialog* dialog() const { return m_tools->bulkDialog(); }
    // Serialises the whole document, so a comparison of two results covers the order of members as
    // well as their values.
    std::string document() const { return core::toJson(*ed()->jsonData()); }
    QString note() const { return find<editor::Notification>("notification")->text(); }
    QString noteType() const { return find<editor::Notification>("notification")->type(); }
    size_t undoCount() const { return ed()->document().undoStack().size(); }

    // Loading goes on after open() returns, so the helper waits until the editor is idle and holds
    // a document. A failed ASSERT leaves just this helper, not the calling test. The condition
    // cannot tell a second document from the first.
    void openDocument(const std::string& content)
    {
        m_view->open(file("data.json", content));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ed()->isBusy() && ed()->hasDocument(); }, 10000));
    }
    void openDialog()
    {
        QTest::mouseClick(find<QToolButton>("btnBulk"), Qt::LeftButton);
        ASSERT_TRUE(find<QWidget>("bulkOverlay")->isVisible());
    }
    // Selects the operation by the code stored as item data, not by its German label. Inputs that
    // are left out are set to empty text, so nothing typed for an earlier case leaks into the next
    // one.
    void fill(const char* op, const QString& from, const QString& to = QString(), const QString& value = QString())
    {
        auto* ops = find<QComboBox>("bulkOp");
        ops->setCurrentIndex(ops->findData(QString::fromLatin1(op)));
        find<QLineEdit>("bulkKeyFrom")->setText(from);
        find<QLineEdit>("bulkKeyTo")->setText(to);
        find<QLineEdit>("bulkNewValue")->setText(value);
    }
    // Clicks Anwenden and waits for the apply to end; gives whether it changed the document.
    bool apply()
    {
        // The spy has to exist before the click, because an apply refused for its input can finish
        // inside the click itself.
        QSignalSpy finished(dialog(), &tools::BulkDialog::applyFinished);
        QTest::mouseClick(find<QPushButton>("btnBulkApply"), Qt::LeftButton);
        // QSignalSpy::wait() waits for a further emission. Calling it after the signal has already
        // arrived would run into the 10 s timeout.
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(10000));
        }
        // The first signal argument tells whether the document changed, so both a refused apply
        // and one with zero changes give false.
        return !finished.isEmpty() && finished.first().first().toBool();
    }
    QString preview()
    {
        QSignalSpy finished(dialog(), &tools::BulkDialog::previewFinished);
        QTest::mouseClick(find<QPushButton>("btnBulkPreview"), Qt::LeftButton);
        // A refused preview starts no run, so there would be nothing to wait for.
        if (dialog()->isRunning()) {
            EXPECT_TRUE(finished.wait(10000));
        }
        auto* text = find<QLabel>("bulkPreview");
        // Empty text stands for a hidden label, which lets a test tell a refused preview from one
        // that counted 0.
        return text->isVisible() ? text->text() : QString();
    }

    tools::Tools* m_tools;
};

// Holds three members named id (values 0, 1 and 2), three named status (one in an array item, one
// in a nested object, one in an array inside the array) and one named key. That key shares its
// object with an id, so renaming id to key collides there but nowhere else.
const char* const kRecords = R"({"id": 0, "items": [{"id": 1, "key": "k"}, {"a": 1, "c": 2, "status": "old"},)"
                             R"( {"sub": {"status": "new", "id": 2}}, [{"status": 1}]]})";

} // namespace

TEST_F(BulkDialogTest, EachOperationShowsItsFields)
{
    openDocument(kRecords);
    openDialog();
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("⚡ Bulk-Operationen"));
    EXPECT_EQ(find<QLabel>("bulkOpLabel")->text(), QStringLiteral("Operation:"));
    EXPECT_EQ(find<QToolButton>("btnBulkClose")->text(), QStringLiteral("✕"));
    EXPECT_EQ(find<QPushButton>("btnBulkPreview")->text(), QStringLiteral("Vorschau"));
    EXPECT_EQ(find<QPushButton>("btnBulkApply")->text(), QStringLiteral("Anwenden"));
    EXPECT_EQ(find<QLineEdit>("bulkKeyFrom")->placeholderText(), QStringLiteral("z.B. old_name"));
    EXPECT_EQ(find<QLineEdit>("bulkKeyTo")->placeholderText(), QStringLiteral("z.B. new_name"));
    EXPECT_EQ(find<QLineEdit>("bulkNewValue")->placeholderText(), QStringLiteral(R"(z.B. "text", 42, true, null)"));
    EXPECT_FALSE(find<QLabel>("bulkPreview")->isVisible());

    // A nullptr in value means a hidden field too, just as for to.
    struct Case {
        const char* code;
        const char* label;
        const char* from;
        const char* to; // nullptr: hidden
        const char* value;
    };
    // The table must follow the order of the combo box entries, since one index serves both.
    // Labels are read as UTF-8 because of their umlauts.
    const Case cases[] = {
        { "renameKey", "Key umbenennen", "Alter Key-Name:", "Neuer Key-Name:", nullptr },
        { "deleteKey", "Key löschen", "Key zum Löschen:", nullptr, nullptr },
        { "replaceValue", "Wert ersetzen", "Key-Name:", "Suchwert (JSON):", "Neuer Wert (JSON):" },
        { "addKey", "Key hinzufügen", "Neuer Key-Name:", nullptr, "Wert (JSON):" },
    };
    auto* ops = find<QComboBox>("bulkOp");
    ASSERT_EQ(ops->count(), 4);
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ops->itemData(i).toString(), QString::fromLatin1(c.code));
        ops->setCurrentIndex(i);
        EXPECT_EQ(ops->currentText(), QString::fromUtf8(c.label));
        EXPECT_EQ(find<QLabel>("bulkFieldFromLabel")->text(), QString::fromUtf8(c.from)) << c.code;
        // The first field stays visible for all four operations; just its label changes.
        EXPECT_TRUE(find<QWidget>("bulkFieldFrom")->isVisible());
        EXPECT_EQ(find<QWidget>("bulkFieldTo")->isVisible(), c.to != nullptr) << c.code;
        if (c.to) {
            EXPECT_EQ(find<QLabel>("bulkFieldToLabel")->text(), QString::fromUtf8(c.to)) << c.code;
        }
        EXPECT_EQ(find<QWidget>("bulkFieldValue")->isVisible(), c.value != nullptr) << c.code;
        if (c.value) {
            EXPECT_EQ(find<QLabel>("bulkFieldValueLabel")->text(), QString::fromUtf8(c.value)) << c.code;
        }
    }

    // Escape inside an input leaves the dialog open; elsewhere it closes it. The operation
    // and the inputs stay for the next opening, the preview text does not.
    fill("replaceValue", QStringLiteral("status"), QStringLiteral("\"old\""), QStringLiteral("1"));
    // Puts text into the preview label, so that the check after reopening has something that must
    // be gone.
    EXPECT_FALSE(preview().isEmpty());
    // Qt gives a widget keyboard focus only in the active window, so the window is activated
    // before setFocus().
    QApplication::setActiveWindow(&m_window);
    find<QLineEdit>("bulkKeyTo")->setFocus();
    QTest::keyClick(find<QLineEdit>("bulkKeyTo"), Qt::Key_Escape);
    EXPECT_TRUE(dialog()->isVisible());
    // With the focus on the combo box instead of a line edit, the same key closes the dialog.
    ops->setFocus();
    QTest::keyClick(ops, Qt::Key_Escape);
    EXPECT_FALSE(dialog()->isVisible());
    openDialog();
    EXPECT_EQ(ops->currentData().toString(), QStringLiteral("replaceValue"));
    EXPECT_EQ(find<QLineEdit>("bulkKeyTo")->text(), QStringLiteral("\"old\""));
    // The label matches the kept operation, so the fields are still set up for replaceValue after
    // reopening.
    EXPECT_EQ(find<QLabel>("bulkFieldValueLabel")->text(), QStringLiteral("Neuer Wert (JSON):"));
    EXPECT_FALSE(find<QLabel>("bulkPreview")->isVisible());
    QTest::mouseClick(find<QToolButton>("btnBulkClose"), Qt::LeftButton);
    EXPECT_FALSE(dialog()->isVisible());
}

TEST_F(BulkDialogTest, RefusedWithoutADocumentAndForAWideOne)
{
    // Runs the action by name, which needs no toolbar button. Nothing has been opened yet, so the
    // dialog must stay hidden.
    m_view->runAction(QStringLiteral("showBulk"));
    EXPECT_FALSE(dialog()->isVisible());

    std::string wide = "{";
    // The bound is inclusive: keys k0 to k100000 make 100001 members in one object.
    for (int i = 0; i <= 100000; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": 0";
    openDocument(wide + "}");
    m_view->runAction(QStringLiteral("showBulk"));
    EXPECT_FALSE(dialog()->isVisible());
    // The refusal gives the editor's own reason text, so the test does not repeat its wording.
    EXPECT_EQ(note(), editor::Editor::featureRestrictionReason());
    EXPECT_EQ(find<editor::Notification>("notification")->durationMs(), 6000);
}

TEST_F(BulkDialogTest, PreviewCountsTheNameWhateverTheOperation)
{
    openDocument(kRecords);
    // Kept to show at the end that previewing only counts and leaves the document as it was.
    const std::string before = document();
    openDialog();
    // A whitespace-only key is no key.
    fill("deleteKey", QStringLiteral("   "));
    EXPECT_EQ(preview(), QString());
    EXPECT_EQ(note(), QStringLiteral("Bitte Key-Name eingeben"));
    // The name is checked before any work starts, so no run is pending after the refusal.
    EXPECT_FALSE(dialog()->isRunning());

    struct Case {
        const char* op;
        const char* key;
        const char* text;
    };
    // The counts follow from kRecords. The blanks around status are trimmed before counting, and
    // the message shows the trimmed name. A name that does not occur is a valid preview with 0,
    // not an error.
    const Case cases[] = {
        // every member of that name, nested ones and those in arrays included
        { "deleteKey", " status ", R"(Gefunden: 3 Vorkommen von "status" werden betroffen.)" },
        // for a replace also the members holding another value
        { "replaceValue", "id", R"(Gefunden: 3 Vorkommen von "id" werden betroffen.)" },
        // for an add the objects that have it already, which the add leaves alone
        { "addKey", "key", R"(Gefunden: 1 Vorkommen von "key" werden betroffen.)" },
        { "renameKey", "missing", R"(Gefunden: 0 Vorkommen von "missing" werden betroffen.)" },
    };
    for (const Case& c : cases) {
        // The second name and the value are filled in for all cases, including operations that
        // hide those fields; the expected count depends on the key name alone.
        fill(c.op, QString::fromLatin1(c.key), QStringLiteral("\"x\""), QStringLiteral("1"));
        EXPECT_EQ(preview(), QString::fromUtf8(c.text)) << c.op;
    }
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(document(), before);
    EXPECT_FALSE(ed()->isModified());
    EXPECT_EQ(undoCount(), 0u);
}

TEST_F(BulkDialogTest, AnApplyIsOneUndoStep)
{
    // The name a occurs three times: in the root, in list[0] and inside the object held by that
    // second one. list[1] has a b but no a, so the rename meets no collision. The number n is too
    // large for a signed 64-bit integer and has no exact double, so its digits survive only if it
    // is never rounded.
    const std::string text = R"({"a": 1, "c": 2, "list": [{"a": {"a": true}}, {"b": 0}], "n": 12345678901234567890})";
    openDocument(text);
    const std::string before = document();
    // Opens the list before the apply, so that there is an expanded path to preserve.
    ed()->rowModel().toggle("root.list");
    ed()->session().viewChanged();
    openDialog();
    // Both names carry blanks that are trimmed: " a " is looked up as a, and "b " is written as b.
    fill("renameKey", QStringLiteral(" a "), QStringLiteral("b "));
    EXPECT_TRUE(apply());
    // One change for each renamed member, nested ones included.
    EXPECT_EQ(note(), QStringLiteral("3 Änderungen angewendet"));
    EXPECT_EQ(noteType(), QStringLiteral("info"));
    EXPECT_FALSE(dialog()->isVisible());
    // The renamed member moves to the end of its object.
    EXPECT_EQ(document(), R"({"c":2,"list":[{"b":{"b":true}},{"b":0}],"n":12345678901234567890,"b":1})");
    EXPECT_TRUE(ed()->isModified());
    EXPECT_EQ(undoCount(), 1u);
    EXPECT_TRUE(find<QToolButton>("btnUndo")->isEnabled());
    // The tree keeps what was open.
    EXPECT_TRUE(ed()->rowModel().expandedPaths().contains("root.list"));
    // list[1] has a row of its own just while the list is open, and root.b shows that the rows
    // follow the renamed document.
    EXPECT_GE(ed()->rowModel().ownRowIndex("root.list[1]"), 0);
    EXPECT_GE(ed()->rowModel().ownRowIndex("root.b"), 0);

    // One undo takes back all three renames and puts the members back into their old order, which
    // the text comparison would notice.
    ed()->undo();
    EXPECT_EQ(document(), before);
    EXPECT_EQ(undoCount(), 0u);
    ed()->redo();
    EXPECT_EQ(document(), R"({"c":2,"list":[{"b":{"b":true}},{"b":0}],"n":12345678901234567890,"b":1})");
}

TEST_F(BulkDialogTest, WrittenValuesAreCopiesOfTheirOwn)
{
    // Every replaced member gets its own copy; an empty value field writes null to every
    // object without the key, the root and objects in arrays included.
    openDocument(R"({"s": [{"status": "old"}, {"status": "old"}, {"status": "new"}], "x": 1})");
    openDialog();
    // The search value is JSON text, so the quotes belong to it. It matches two of the three
    // status members.
    fill("replaceValue", QStringLiteral("status"), QStringLiteral("\"old\""), QStringLiteral(R"({"tags": []})"));
    EXPECT_TRUE(apply());
    EXPECT_EQ(note(), QStringLiteral("2 Änderungen angewendet"));
    // Writes 7 into the first written object only. If both replacements shared one value, the
    // second tags array would show the 7 as well.
    ed()->session().change([](editor::EditDocument& doc) {
        return doc.setValueAtPath("root.s[0].status.tags[0]", core::Value::number(7));
    });
    EXPECT_EQ(document(), R"({"s":[{"status":{"tags":[7]}},{"status":{"tags":[]}},{"status":"new"}],"x":1})");
    openDialog();
    // A value made of blanks counts as empty and therefore stands for null.
    fill("addKey", QStringLiteral("x"), QString(), QStringLiteral("  "));
    EXPECT_TRUE(apply());
    // The five are the three objects in s and the two status objects written by the replace. The
    // root has an x already and keeps its 1.
    EXPECT_EQ(note(), QStringLiteral("5 Änderungen angewendet"));
    EXPECT_EQ(document(),
        R"({"s":[{"status":{"tags":[7],"x":null},"x":null},{"status":{"tags":[],"x":null},"x":null},)"
        R"({"status":"new","x":null}],"x":1})");
    EXPECT_EQ(undoCount(), 2u) << "the two applies; the edit between them recorded none";
}

TEST_F(BulkDialogTest, AnApplyWithoutChangesRecordsNothing)
{
    openDocument(kRecords);
    const std::string before = document();
    struct Case {
        const char* op;
        const char* from;
        const char* to;
        const char* value;
    };
    // Three ways to change nothing without an error: a rename onto the same name, a key that does
    // not occur, and a search value that no status member holds.
    const Case cases[] = {
        { "renameKey", "id", "id", "" },
        { "deleteKey", "missing", "", "" },
        { "replaceValue", "status", "\"gone\"", "1" },
    };
    for (const Case& c : cases) {
        // An apply with zero changes still closes the dialog, so each case has to open it again.
        openDialog();
        fill(c.op, QString::fromLatin1(c.from), QString::fromLatin1(c.to), QString::fromLatin1(c.value));
        // False here means that nothing changed; the notification still reports a finished apply.
        EXPECT_FALSE(apply()) << c.op;
        EXPECT_EQ(note(), QStringLiteral("0 Änderungen angewendet")) << c.op;
        EXPECT_FALSE(dialog()->isVisible()) << c.op;
        EXPECT_EQ(document(), before) << c.op;
        EXPECT_FALSE(ed()->isModified()) << c.op;
        EXPECT_EQ(undoCount(), 0u) << c.op;
    }
    EXPECT_FALSE(find<QToolButton>("btnUndo")->isEnabled());
}

TEST_F(BulkDialogTest, AFailedApplyChangesNothingAndStaysOpen)
{
    openDocument(kRecords);
    const std::string before = document();
    openDialog();
    struct Case {
        const char* op;
        const char* from;
        const char* to;
        const char* value;
        // A std::string rather than a literal, because two of the messages are produced by the
        // parser at run time.
        std::string message;
    };
    // The expected parse errors come from running the parser on the same text, so they follow its
    // wording. In the collision case the root and the nested sub object could be renamed on their
    // own, yet they must stay as they are too.
    const Case cases[] = {
        // one object holds both names: no object changes, not even the others
        { "renameKey", "id", "key", "", "Der Ziel-Key \"key\" existiert bereits. Keine Änderungen vorgenommen." },
        { "renameKey", "id", " ", "", "Bitte neuen Key-Namen eingeben" },
        { "deleteKey", "", "", "", "Bitte Key-Name eingeben" },
        // a search value must be JSON: a string needs its quotes
        { "replaceValue", "status", "old", "1", core::parseJson("old").error().message },
        { "addKey", "x", "", "{oops", core::parseJson("{oops").error().message },
    };
    for (const Case& c : cases) {
        // The dialog is opened once before the loop; a failed apply leaves it open, so the next
        // case can fill it straight away.
        fill(c.op, QString::fromLatin1(c.from), QString::fromLatin1(c.to), QString::fromLatin1(c.value));
        EXPECT_FALSE(apply()) << c.op;
        EXPECT_EQ(note(), QString::fromStdString(c.message)) << c.op;
        EXPECT_EQ(noteType(), QStringLiteral("error")) << c.op;
        EXPECT_TRUE(dialog()->isVisible()) << c.op;
        EXPECT_EQ(document(), before) << c.op;
        EXPECT_FALSE(ed()->isModified()) << c.op;
        EXPECT_EQ(undoCount(), 0u) << c.op;
    }
}

TEST_F(BulkDialogTest, ADocumentChangedDuringTheApplyIsLeftAlone)
{
    openDocument(R"([{"a": 1}, {"a": 2}])");
    openDialog();
    fill("deleteKey", QStringLiteral("a"));
    // The steps of apply() are spelled out here, because the edit has to fall between the click
    // and the end of the run.
    QSignalSpy finished(dialog(), &tools::BulkDialog::applyFinished);
    QTest::mouseClick(find<QPushButton>("btnBulkApply"), Qt::LeftButton);
    // The rest of the test needs the apply to be still under way when the click returns.
    ASSERT_TRUE(dialog()->isRunning());
    EXPECT_FALSE(find<QPushButton>("btnBulkApply")->isEnabled());
    // An edit asked for while the apply reads the document waits for it, and wins.
    ed()->session().change([](editor::EditDocument& doc) {
        // Records the undo step of this edit, which is the single step expected at the end.
        doc.saveUndoState("root[0]");
        return doc.setValueAtPath("root[0].b", core::Value::number(3));
    });
    ASSERT_TRUE(finished.wait(10000));
    // The apply reports no change: its result was worked out from a document that is no longer
    // current, and writing it would lose the new member.
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(note(),
        QStringLiteral("Das Dokument wurde während der Bulk-Operation geändert. Keine Änderungen vorgenommen."));
    EXPECT_EQ(noteType(), QStringLiteral("error"));
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_TRUE(find<QPushButton>("btnBulkApply")->isEnabled());
    // The waiting edit may end later than the apply's signal, so the document is read only once
    // the editor is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ed()->isBusy(); }, 5000));
    // Both a members are still there and the edit's b has been added, so nothing of the delete got
    // through.
    EXPECT_EQ(document(), R"([{"a":1,"b":3},{"a":2}])");
    EXPECT_EQ(undoCount(), 1u);
}
