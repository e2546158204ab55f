/*
 * Exercises the JSON editor through its real widgets: clicks, keystrokes and shortcuts go in, and
 * the resulting tree rows, labels, notifications, document contents and files on disk are checked.
 * The fixture shows the main window and turns the asynchronous opening of a file into a blocking
 * call, so a test normally starts by writing a small file and loading it. Loads, searches, saves
 * and some exports finish through the event loop, which is why checks on their results first wait
 * for a signal or a state change. File dialogs are replaced by callbacks on the chooser, and
 * questions to the user are answered by button name. Expected texts are the German interface
 * strings, and expected row numbers count the root as row 0.
 */
#include "tests/gui/appviewtest.h"
#include "tests/testlocale.h"

#include "host/host.h"
#include "interface/core/writer.h"
#include "interface/editor/document/bookmarkspanel.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/matchlistpanel.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/model/textfilewriter.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/window/appview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace voxtrel;

namespace {

// Fixture shared by the editor tests. The view, window, temporary folder, host bridge and recorded
// host calls come from the base class; this layer adds a visible window, a blocking load and two
// lookup helpers.
class EditorTest : public test::AppViewTest {
protected:
    // Qt reports a child widget as visible only while its ancestors are shown, so the isVisible()
    // checks below depend on the window being shown before a test body runs.
    EditorTest() { m_window.show(); }

    // Opens a file and runs the event loop until the open flow reports a result or 20 seconds
    // pass. A timeout leaves ok at false, so the caller cannot tell it from a failed load. Unsaved
    // changes in the current document must be dealt with first, because opening then waits for an
    // answer to a question.
    bool load(const QString& path)
    {
        bool ok = false;
        bool done = false;
        // Connected before open() is called, so that a result reported from inside that call is
        // caught as well.
        auto c = QObject::connect(m_view->openFlow(), &editor::OpenFlow::loadFinished,
            [&](editor::DocumentSession*, const QString&, bool result) {
                ok = result;
                done = true;
            });
        m_view->open(path);
        (void)QTest::qWaitFor([&] { return done; }, 20000);
        // The lambda refers to ok and done on this stack frame. Left connected, it would write to
        // dead variables at the next load.
        QObject::disconnect(c);
        return ok;
    }

    // Reads the text of a label by object name. The name has to match an existing QLabel below the
    // view, since the lookup result is dereferenced directly.
    QString label(const char* name) { return m_view->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QToolButton* button(const char* id) { return m_view->toolbar()->button(QString::fromLatin1(id)); }
};

} // namespace

TEST_F(EditorTest, ToolbarStartsWithOnlyTheDocumentFreeControlsEnabled)
{
    // Goes over the toolbar's own id list instead of a fixed one, so a newly added button breaks
    // the count of 28 and then has to be classed as usable without a document or not.
    const QStringList ids = m_view->toolbar()->buttonIds();
    EXPECT_EQ(ids.size(), 28);
    for (const QString& id : ids) {
        // These four act without a loaded document; the remaining buttons have to start disabled.
        bool enabled = id == QLatin1String("btnOpen") || id == QLatin1String("btnRestClient")
            || id == QLatin1String("btnHelp") || id == QLatin1String("btnCheckUpdates");
        EXPECT_EQ(m_view->toolbar()->button(id)->isEnabled(), enabled) << id.toStdString();
    }
    EXPECT_EQ(button("btnSave")->toolTip(), QStringLiteral("Speichern (Ctrl+S)"));
    EXPECT_EQ(button("btnRedo")->toolTip(), QStringLiteral("Wiederholen (Ctrl+Shift+Z)"));
    EXPECT_EQ(m_view->toolbar()->statusText(), QStringLiteral("Bereit"));
}

TEST_F(EditorTest, LoadingShowsTheDocument)
{
    ASSERT_TRUE(load(file("data.json", R"({"b": [1, 2, {"c": "x"}], "a": null})")));
    auto* area = m_view->findChild<QStackedWidget*>(QStringLiteral("treeArea"));
    EXPECT_EQ(area->currentIndex(), 1); // the drop zone gave way to the tree
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("data.json - Voxtrel/Editor"));
    // Containers count as nodes too: root, a, b, the three elements of b and the member c make 7.
    EXPECT_EQ(label("nodeCount"), QStringLiteral("7 Knoten"));
    EXPECT_TRUE(label("loadTime").startsWith(QStringLiteral("Geladen in ")));
    EXPECT_EQ(m_view->toolbar()->statusText(), QStringLiteral("data.json"));
    EXPECT_FALSE(button("btnUndo")->isEnabled());
    EXPECT_FALSE(button("btnRedo")->isEnabled());
    for (const char* id : { "btnSave", "btnExpand", "btnCollapse", "btnStats", "btnRestClient", "btnTableView" })
        EXPECT_TRUE(button(id)->isEnabled()) << id;
    EXPECT_FALSE(button("btnLevelDown")->isEnabled());
    EXPECT_TRUE(button("btnLevelUp")->isEnabled());
    // A fresh document opens one level deep: root, a and b have rows, while the contents of b stay
    // hidden until it is expanded.
    EXPECT_EQ(m_view->tree()->rowCount(), 3);
    // The source stands on a single line, so there is no indentation to detect.
    EXPECT_EQ(m_view->editor()->originalIndent(), QString());

    // Expand all through the toolbar, then click a row to select it.
    QTest::mouseClick(button("btnExpand"), Qt::LeftButton);
    EXPECT_EQ(m_view->tree()->rowCount(), 7);
    QWidget* list = m_view->tree()->list();
    // The y value lies five pixels into the third row. Rows show object members in sorted order,
    // so index 2 is b although the source names it first.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(300, 2 * editor::TreeView::kRowHeight + 5));
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.b");
    EXPECT_EQ(m_view->tree()->selectedIndex(), 2);
}

// A load that fails must leave title, path, rows and status text of the earlier document alone,
// because the new document may take over only once it has been parsed in full.
TEST_F(EditorTest, AFailedLoadKeepsThePreviousDocument)
{
    ASSERT_TRUE(load(file("good.json", "[1, 2, 3]")));
    EXPECT_FALSE(load(file("bad.json", "[1, 2,")));
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("good.json - Voxtrel/Editor"));
    EXPECT_EQ(m_view->editor()->currentFilePath(), m_dir.filePath(QStringLiteral("good.json")));
    // Root plus the three elements of good.json.
    EXPECT_EQ(m_view->tree()->rowCount(), 4);
    EXPECT_EQ(m_view->toolbar()->statusText(), QStringLiteral("good.json"));
    // Searched from the top-level window, as the dialog need not be a child of the view.
    auto* dialog = m_view->window()->findChild<QWidget*>(QStringLiteral("loadErrorDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->close();

    // An empty file holds no JSON value, so it counts as a failed load and not as an empty
    // document.
    EXPECT_FALSE(load(file("empty.json", "")));
    EXPECT_EQ(m_view->tree()->rowCount(), 4);
}

// Lowers this process's address-space limit to what it uses now plus `headroom`, for one
// scope: a machine with little memory, in miniature.
class MemoryLimit {
public:
    // Finds the current address-space size in /proc/self/status and sets the soft limit to that
    // plus the headroom. Measuring at run time matters because a fixed limit could already lie
    // below what the process has mapped.
    explicit MemoryLimit(rlim_t headroom)
    {
        ::getrlimit(RLIMIT_AS, &m_old);
        std::ifstream status("/proc/self/status");
        std::string line;
        // The kernel gives VmSize in kB. The text after the seven characters of the label is
        // parsed up to the unit and multiplied by 1024: "VmSize:    2048 kB" yields 2,097,152
        // bytes.
        rlim_t used = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0)
                used = std::stoull(line.substr(7)) * 1024;
        // Starting from a copy keeps the hard limit as it was. Only the soft limit is lowered, so
        // the destructor may raise it again without special rights.
        rlimit limit = m_old;
        limit.rlim_cur = used + headroom;
        ::setrlimit(RLIMIT_AS, &limit);
    }
    // Runs on every way out of the scope, so a failing check cannot leave the later tests short of
    // memory.
    ~MemoryLimit() { ::setrlimit(RLIMIT_AS, &m_old); }

private:
    // Limits in force before the constructor changed them; the destructor puts them back.
    rlimit m_old {};
};

// Uses a file whose stated size cannot fit into the allowed address space, to show that running
// out of memory ends in an error dialog and not in the end of the process.
TEST_F(EditorTest, AFileTooLargeForMemoryFailsAndKeepsThePreviousDocument)
{
    ASSERT_TRUE(load(file("good.json", "[1, 2, 3]")));
    const QString huge = file("huge.json", "");
    // The cast comes before the shift because 1 << 40 does not fit into an int. Extending an empty
    // file this way takes up almost no disk space.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), off_t(1) << 40), 0); // 1 TiB, sparse
    {
        // 768 << 20 is 805,306,368 bytes, or 768 MiB, beyond current use: far less than the file
        // needs. The braces end the limit before the checks below, which run with normal memory
        // again.
        MemoryLimit limit(off_t(768) << 20);
        EXPECT_FALSE(load(huge));
    }
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("good.json - Voxtrel/Editor"));
    EXPECT_EQ(m_view->tree()->rowCount(), 4);
    auto* dialog = m_view->window()->findChild<QWidget*>(QStringLiteral("loadErrorDialog"));
    ASSERT_NE(dialog, nullptr);
    // Only the end of the details is compared, so whatever the dialog puts before the reason does
    // not matter here. The reason is given in German and English together.
    EXPECT_TRUE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("loadErrorDetails"))
                    ->toPlainText()
                    .endsWith(QStringLiteral("Nicht genug Arbeitsspeicher: Die Datei ist zu groß. / Not enough "
                                             "memory: the file is too large.")));
    dialog->close();
    // The program goes on: the next file loads.
    ASSERT_TRUE(load(file("next.json", "{}")));
}

// Broken bytes do not make a load fail. They are replaced, the document opens, and a warning says
// how many sequences were affected.
TEST_F(EditorTest, InvalidUtf8IsRepairedWithAWarning)
{
    // The byte e4 announces a three-byte sequence but is followed by the letter t, and fc cannot
    // occur in UTF-8 at all. That makes two separate faults, which is the 2 in the expected
    // message.
    ASSERT_TRUE(load(file("latin1.json", "{\"name\": \"Gr\xe4tz \xfc\"}")));
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("2 ungültige UTF-8-Sequenzen wurden ersetzt"));
    EXPECT_EQ(note->type(), QStringLiteral("warning"));
}

// Checks what is remembered about the form of the source, namely line ends, indentation and
// whether several values were joined into one document.
TEST_F(EditorTest, JsonLinesAndStyleDetection)
{
    // The capitals in the extension show that it is recognised regardless of case. Line-based JSON
    // holds several values by design, so it is not reported as concatenated.
    ASSERT_TRUE(load(file("log.NDJSON", "{\"a\":1}\r\n{\"a\":2}\r\n")));
    EXPECT_TRUE(m_view->editor()->originalCrlf());
    EXPECT_FALSE(m_view->editor()->wasConcatenated());
    // The root row and one row for each of the two records.
    EXPECT_EQ(m_view->tree()->rowCount(), 3);
    // Two values one after the other in an ordinary .json file do count as concatenated, and the
    // four spaces before the keys become the remembered indentation.
    ASSERT_TRUE(load(file("two.json", "{\n    \"x\": 1\n}\n{\n    \"x\": 2\n}\n")));
    EXPECT_TRUE(m_view->editor()->wasConcatenated());
    EXPECT_EQ(m_view->editor()->originalIndent(), QStringLiteral("    "));
}

// Tests both sides of the width limit: 100,000 members leave the tools enabled, one more disables
// them, and the next small document brings them back.
TEST_F(EditorTest, WideDocumentsDisableTheWholeDocumentTools)
{
    // Builds a flat object with the given number of members, with a comma before each except the
    // first: object(2) gives {"k0":0,"k1":0}.
    auto object = [](int members) {
        std::string text = "{";
        for (int i = 0; i < members; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + "}";
    };
    // Kept so that the end of the test can show the restriction text has been replaced by the
    // normal tooltip again.
    const QString statsTooltip = button("btnStats")->toolTip();
    ASSERT_TRUE(load(file("edge.json", object(100000)))); // exactly 100,000: not restricted
    EXPECT_TRUE(button("btnStats")->isEnabled());
    EXPECT_TRUE(m_view->editor()->allowDocumentFeature());
    const std::string wide = object(100001);
    ASSERT_TRUE(load(file("wide.json", wide)));
    // Takes the ids from the editor itself, so a tool added to the restricted set is covered
    // without a change here.
    for (const QString& id : editor::Editor::restrictedFeatureIds()) {
        EXPECT_FALSE(m_view->toolbar()->button(id)->isEnabled()) << id.toStdString();
        EXPECT_EQ(m_view->toolbar()->button(id)->toolTip(), editor::Editor::featureRestrictionReason());
    }
    // The restriction concerns the tools alone; the document itself still loads and shows its
    // rows.
    EXPECT_TRUE(m_view->tree()->rowCount() > 0);
    EXPECT_FALSE(m_view->editor()->allowDocumentFeature());
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    EXPECT_EQ(note->durationMs(), 6000);

    // The restriction belongs to the document and not to the toolbar, so both the enabled state
    // and the tooltip have to return with a narrow one.
    ASSERT_TRUE(load(file("small.json", "{\"a\": 1}")));
    EXPECT_TRUE(button("btnStats")->isEnabled());
    EXPECT_EQ(button("btnStats")->toolTip(), statsTooltip);
}

// Under a locale whose decimal separator is a comma, "1.5" typed into a number is 1.5, not
// 1 (the C library's reading would stop at the point).
TEST_F(EditorTest, ANumberTypedUnderAGermanLocaleKeepsItsDecimals)
{
    ASSERT_TRUE(load(file("german.json", "{\"n\": 1}")));
    ASSERT_EQ(test::useGermanLocale(), "");
    editor::TreeView* tree = m_view->tree();
    // Row 0 is the root, so the single member n is row 1.
    auto row = m_view->editor()->rowModel().row(1);
    ASSERT_TRUE(row.has_value());
    ASSERT_EQ(row->path, "root.n");
    QTest::mouseDClick(tree->list(), Qt::LeftButton, {}, tree->valueRect(*row).center());
    // Stored instead of asserted at once. A failing ASSERT returns from the test, which would skip
    // the reset of the locale below and leave the German one to the tests that follow.
    const bool editing = tree->isEditing();
    if (editing) {
        // With everything selected, the typed digits replace the old value instead of being added
        // to it.
        tree->inlineEditor()->selectAll();
        QTest::keyClicks(tree->inlineEditor(), QStringLiteral("1.5"));
        QTest::keyClick(tree->inlineEditor(), Qt::Key_Return);
    }
    test::useCLocale();
    ASSERT_TRUE(editing);
    // Serialised after the C locale is back, so the check is about the stored number and not about
    // how a German locale would print it.
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.n")), "1.5");
}

// Takes one value through edit, undo, redo, a cancelled edit and a save. Each part relies on the
// value the previous one left behind.
TEST_F(EditorTest, InlineEditUndoRedoAndSave)
{
    const QString path = file("edit.json", "{\n\t\"name\": \"old\",\n\t\"n\": 1\n}");
    ASSERT_TRUE(load(path));
    editor::TreeView* tree = m_view->tree();
    // Rows: root, n, name (display order). Double-click the value of "name".
    auto row = m_view->editor()->rowModel().row(2);
    ASSERT_TRUE(row.has_value());
    ASSERT_EQ(row->path, "root.name");
    // The centre of the value's rectangle is used because the place of the double-click matters:
    // it must land on the value for the value editor to open.
    QTest::mouseDClick(tree->list(), Qt::LeftButton, {}, tree->valueRect(*row).center());
    ASSERT_TRUE(tree->isEditing());
    QLineEdit* field = tree->inlineEditor();
    EXPECT_EQ(field->text(), QStringLiteral("old"));
    // The editor opens with its whole text selected, so the keys typed next replace "old" without
    // it being cleared first.
    EXPECT_EQ(field->selectedText(), QStringLiteral("old"));
    QTest::keyClicks(field, QStringLiteral("new "));
    field->insert(QStringLiteral("✓")); // QTest types ASCII only
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(tree->isEditing());
    // The check mark is written out as plain UTF-8, not as an escape sequence.
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.name")), "\"new ✓\"");
    // The dot in front of the file name marks unsaved changes.
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("● edit.json - Voxtrel/Editor"));
    EXPECT_TRUE(button("btnUndo")->isEnabled());
    // A new edit leaves nothing to redo; the button becomes usable after the undo below.
    EXPECT_FALSE(button("btnRedo")->isEnabled());

    QTest::mouseClick(button("btnUndo"), Qt::LeftButton);
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.name")), "\"old\"");
    EXPECT_TRUE(button("btnRedo")->isEnabled());
    // Brings the new value back, which both the Escape check and the saved text further down
    // expect.
    QTest::mouseClick(button("btnRedo"), Qt::LeftButton);

    // Escape leaves the value alone.
    QTest::mouseDClick(tree->list(), Qt::LeftButton, {}, tree->valueRect(*row).center());
    ASSERT_TRUE(tree->isEditing());
    QTest::keyClicks(tree->inlineEditor(), QStringLiteral("zzz"));
    QTest::keyClick(tree->inlineEditor(), Qt::Key_Escape);
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.name")), "\"new ✓\"");

    // Save through the (scripted) dialog: the source's tab indent is kept.
    const QString target = m_dir.filePath(QStringLiteral("saved.json"));
    // Stands in for the native save dialog: it receives the proposed path and returns the chosen
    // one. It refers to target, so that string has to live as long as the callback can be called.
    m_view->chooser().setSaveDialog([&](const QString& proposed, const QString&) {
        // The dialog opens beside the file.
        EXPECT_EQ(proposed, m_dir.filePath(QStringLiteral("edit.json")));
        return target;
    });
    bool saved = false;
    QObject::connect(
        m_view->saveFlow(), &editor::SaveFlow::saveFinished, [&](editor::DocumentSession*, bool ok) { saved = ok; });
    QTest::mouseClick(button("btnSave"), Qt::LeftButton);
    // Saving finishes after the click has returned, so the file is read only once the save flow
    // has reported success.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    std::ifstream in(target.toStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Members keep the order of the source, name before n, although the tree lists n first. No
    // line break is added at the end, since the source had none.
    EXPECT_EQ(text, "{\n\t\"name\": \"new ✓\",\n\t\"n\": 1\n}");
    // Saving under another name makes that file the current one, and the dot is gone.
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("saved.json - Voxtrel/Editor"));
    EXPECT_FALSE(m_view->editor()->isModified());
}

// Runs context-menu commands on the second array element. The same row is used throughout, so each
// command acts on the result of the one before.
TEST_F(EditorTest, ContextMenuDuplicatesAndDeletes)
{
    ASSERT_TRUE(load(file("list.json", "[10, 20, 30]")));
    editor::TreeView* tree = m_view->tree();
    auto row = m_view->editor()->rowModel().row(2); // [1]
    ASSERT_TRUE(row.has_value());
    // Opens a new context menu on row 2 and returns the action with the given id, or null if no
    // menu has it. Several menus can exist under the same name, as earlier ones may not have been
    // deleted yet, so all of them are searched.
    auto menuAction = [&](const char* id) -> QAction* {
        // The row is read from the model on each call, because a change to the document can make
        // an earlier copy out of date.
        m_view->editor()->showContextMenu(*m_view->editor()->rowModel().row(2), QPoint(100, 100));
        auto menus = tree->findChildren<QMenu*>(QStringLiteral("contextMenu"));
        for (QMenu* menu : menus) {
            if (auto* action = menu->findChild<QAction*>(QString::fromLatin1(id)))
                return action;
        }
        return nullptr;
    };
    QAction* duplicate = menuAction("ctxDuplicate");
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(menuAction("ctxRenameKey"), nullptr); // array elements have no key to rename
    duplicate->trigger();
    EXPECT_EQ(core::toJson(*m_view->editor()->document().root()), "[10,20,20,30]");
    // Root plus four elements, as the copy is inserted right after its original.
    EXPECT_EQ(tree->rowCount(), 5);
    menuAction("ctxDelete")->trigger();
    EXPECT_EQ(core::toJson(*m_view->editor()->document().root()), "[10,20,30]");
    menuAction("ctxCopyPath")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("root[1]"));
}

// The export menu is built for the current selection: without one the entries for the selected
// item are disabled, with one they carry its key.
TEST_F(EditorTest, ExportMenuLabelsFollowTheSelection)
{
    ASSERT_TRUE(load(file("e.json", R"({"user": {"name": "x"}})")));
    m_view->editor()->showExportMenu();
    auto* menu = m_view->tree()->findChild<QMenu*>(QStringLiteral("exportMenu"));
    ASSERT_NE(menu, nullptr);
    // The entry is present even without a selection, just not usable.
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("csvSelectedItem"))->isEnabled());
    menu->close();
    m_view->tree()->selectRow(1);
    m_view->editor()->showExportMenu();
    // The closed first menu may still exist under the same name, so the one on screen is picked by
    // visibility.
    QMenu* second = nullptr;
    for (QMenu* m : m_view->tree()->findChildren<QMenu*>(QStringLiteral("exportMenu")))
        if (m->isVisible())
            second = m;
    ASSERT_NE(second, nullptr);
    QAction* json = second->findChild<QAction*>(QStringLiteral("jsonSelectedItem"));
    EXPECT_TRUE(json->isEnabled());
    EXPECT_EQ(json->text(), QStringLiteral("\"user\" als JSON exportieren"));

    const QString target = m_dir.filePath(QStringLiteral("out.json"));
    m_view->chooser().setSaveDialog([&](const QString& proposed, const QString&) {
        // The export proposes a fixed name in the folder of the loaded file.
        EXPECT_EQ(proposed, m_dir.filePath(QStringLiteral("selected_export.json")));
        return target;
    });
    json->trigger();
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    // The success message is the sign that the export is done; reading the file earlier could find
    // it missing or incomplete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->text() == QStringLiteral("JSON exportiert"); }, 10000));
    std::ifstream in(target.toStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Holds the selected node alone, without its key "user". The export indents by two spaces
    // although the source was a single line, unlike a save, which keeps the source's form.
    EXPECT_EQ(text, "{\n  \"name\": \"x\"\n}");
}

// A notice longer than the window is wide wraps inside the window, whole; a short one stays
// one line.
TEST_F(EditorTest, ALongNotificationWrapsInsideTheWindow)
{
    m_window.resize(520, 400);
    m_view->resize(520, 400);
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    ASSERT_NE(note, nullptr);
    note->show(QStringLiteral("Kurz"));
    // Height of a single-line notice, the measure for both the wrapped notice and the return to
    // one line.
    const int oneLine = note->height();
    const QString longText = QStringLiteral("Die maskierte Kopie wurde nicht geschrieben, denn der Export würde die "
                                            "Datei eines offenen Tabs überschreiben, und die Quelle ist geschützt.");
    note->show(longText, QStringLiteral("error"));
    QTest::qWait(260); // the slide into place
    EXPECT_TRUE(note->wordWrap());
    // Together with the next check this keeps both edges of the notice inside the view.
    EXPECT_GE(note->x(), 0);
    EXPECT_LE(note->x() + note->width(), m_view->width());
    EXPECT_GT(note->height(), oneLine);
    // Asks the font how tall the text becomes when wrapped to the label's inner width; the height
    // of 100000 is just large enough not to limit the answer. The label must be at least that
    // tall, or lines would be cut off.
    const QRect needed = note->fontMetrics().boundingRect(
        QRect(0, 0, note->contentsRect().width(), 100000), Qt::TextWordWrap | Qt::AlignCenter, longText);
    EXPECT_LE(needed.height(), note->contentsRect().height());
    // The same widget is used again, so wrapping and height from the long text must not carry over
    // to the short one.
    note->show(QStringLiteral("Kurz"));
    EXPECT_FALSE(note->wordWrap());
    EXPECT_EQ(note->height(), oneLine);
}

TEST_F(EditorTest, GoToPathAndLine)
{
    ASSERT_TRUE(load(file("u.json", R"({"users": [{"name": "a"}], "x": 1})")));
    // Types into one of the jump fields, confirms with Return and expects the field to close. The
    // ASSERT inside leaves only this lambda, so the test itself goes on after a failure here.
    auto typeInto = [&](const char* inputId, const char* text) {
        auto* input = m_view->findChild<QLineEdit*>(QString::fromLatin1(inputId));
        ASSERT_TRUE(input->isVisible());
        QTest::keyClicks(input, QString::fromLatin1(text));
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_FALSE(input->isVisible());
    };
    m_view->tree()->list()->setFocus();
    QTest::keyClick(m_view->tree()->list(), Qt::Key_P, Qt::ControlModifier);
    // Paths may be typed without the leading "root.", which is added before the lookup.
    typeInto("gotoInput", "users[0].name");
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.users[0].name");
    // A jump to a hidden node has to open the containers above it, or it would have no row to
    // select.
    EXPECT_TRUE(m_view->editor()->rowModel().expandedPaths().contains("root.users[0]"));

    // Starts without a selection, so the -1 below shows that the path that cannot be parsed
    // selected nothing.
    m_view->tree()->clearSelection();
    m_view->showGotoDialog();
    typeInto("gotoInput", "[0]"); // "root.[0]" does not parse
    EXPECT_EQ(m_view->tree()->selectedIndex(), -1);

    m_view->showGotoLineDialog();
    // A number past the end is brought down to the last row instead of being refused.
    typeInto("gotoLineInput", "999999");
    // Line numbers refer to the fully expanded document, so the jump switches to that mode first.
    EXPECT_TRUE(m_view->editor()->rowModel().expandAllMode());
    const int64_t count = m_view->tree()->rowCount();
    EXPECT_EQ(m_view->tree()->selectedIndex(), count - 1);
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->text().startsWith(QStringLiteral("Zeile")); }, 2000));
    // Both places in the pattern are %1, so one arg() call fills them. Expanded, the rows are
    // root, users, users[0], name and x, which gives "Zeile 5 von 5".
    EXPECT_EQ(note->text(), QStringLiteral("Zeile %1 von %1").arg(count));

    // The number may exceed the rows shown before the jump: a collapsed view of three rows
    // still reaches line 12 of the expanded one.
    ASSERT_TRUE(load(file("lines.json", R"({"a": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], "b": 1})")));
    ASSERT_EQ(m_view->tree()->rowCount(), 3);
    m_view->showGotoLineDialog();
    typeInto("gotoLineInput", "12");
    EXPECT_EQ(m_view->tree()->selectedIndex(), 11);
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.a[9]");
}

// Follows keys by where they are typed: on the tree they move, fold, undo and bookmark, while in a
// text field the same characters are plain input.
TEST_F(EditorTest, KeysOnTheTreeAndInTextFields)
{
    ASSERT_TRUE(load(file("k.json", R"({"a": {"b": 1, "d": [0]}, "c": [1, 2]})")));
    QWidget* list = m_view->tree()->list();
    list->setFocus();
    // Qt gives keyboard focus only within the active window, and the key handling below depends on
    // focus.
    QApplication::setActiveWindow(&m_window);
    QTest::keyClick(list, Qt::Key_Down); // nothing selected: row 0
    EXPECT_EQ(m_view->tree()->selectedIndex(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.a");
    QTest::keyClick(list, Qt::Key_Right);
    // Opening a adds its members b and d to root, a and c; d itself stays closed.
    EXPECT_EQ(m_view->tree()->rowCount(), 5);
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(m_view->tree()->rowCount(), 3);
    QTest::keyClick(list, Qt::Key_Left); // closed already: to the parent
    EXPECT_EQ(m_view->tree()->selectedIndex(), 0);

    // "+" opens one more level; "-" typed into a text field stays text.
    const int level = m_view->editor()->rowModel().currentExpandLevel();
    QTest::keyClick(list, Qt::Key_Plus, Qt::NoModifier);
    EXPECT_EQ(m_view->editor()->rowModel().currentExpandLevel(), level + 1);
    m_view->showGotoDialog();
    auto* field = m_view->findChild<QLineEdit*>(QStringLiteral("gotoInput"));
    QTest::keyClick(field, Qt::Key_Minus);
    EXPECT_EQ(field->text(), QStringLiteral("-"));
    // The key went to the field alone. If the tree's shortcut had seen it too, the level would
    // have dropped by one.
    EXPECT_EQ(m_view->editor()->rowModel().currentExpandLevel(), level + 1);
    QTest::keyClick(field, Qt::Key_Escape);

    // Ctrl+Z undoes exactly one step; Ctrl+B bookmarks the selection once.
    for (const char* value : { "2", "3" }) {
        ASSERT_TRUE(m_view->session()->change(
            [value](editor::EditDocument& doc) { return doc.commitValueEdit("root.a.b", value).changed; }));
    }
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    // The value went from 1 to 2 to 3. One undo gives 2; a shortcut handled twice would give 1.
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.a.b")), "2");
    m_view->tree()->selectRow(1);
    QTest::keyClick(list, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(m_view->editor()->bookmarks()->contains(QStringLiteral("root.a")));
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    // Hides the message of the first bookmark, so a visible notice afterwards could only come from
    // the second key press.
    note->hide();
    QTest::keyClick(list, Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(note->isVisible()); // already a bookmark: nothing, no message
}

// Follows a bookmark from the panel to the selected and flashing row, and then tries one whose
// node does not exist.
TEST_F(EditorTest, BookmarksPanelNavigatesAndFlashes)
{
    ASSERT_TRUE(load(file("b.json", R"({"a": {"deep": {"v": 1}}, "z": 2})")));
    m_view->editor()->addBookmark("root.a.deep.v");
    // A bookmark is only a path and is accepted without a matching node. The panel therefore lists
    // two, and the missing node is noticed when navigating.
    m_view->editor()->addBookmark("root.gone");
    m_view->bookmarksPanel()->showPanel();
    auto items = m_view->bookmarksPanel()->findChildren<QPushButton*>(QStringLiteral("bookmarkItem"));
    ASSERT_EQ(items.size(), 2);
    items[0]->click();
    EXPECT_FALSE(m_view->bookmarksPanel()->isVisible());
    // The jump completes through the event loop after the panel has closed, so the selection is
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->tree()->selectedPath() == "root.a.deep.v"; }, 2000));
    EXPECT_EQ(m_view->tree()->flashingPath(), "root.a.deep.v");
    // The flash fades from 0.7 over 1.5 s, still visible well after the first 200 ms.
    const double start = m_view->tree()->flashOpacity();
    // The fade has already begun when the value is read, so it is checked against a range and not
    // against exactly 0.7.
    EXPECT_GT(start, 0.5);
    EXPECT_LE(start, 0.7);
    QTest::qWait(300);
    const double later = m_view->tree()->flashOpacity();
    EXPECT_GT(later, 0.0);
    EXPECT_LT(later, start);
    // The path is cleared when the fade ends; three seconds allow twice its length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->tree()->flashingPath().empty(); }, 3000));
    EXPECT_EQ(m_view->tree()->flashOpacity(), 0.0);
    m_view->editor()->navigateToPath("root.gone");
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    EXPECT_EQ(note->text(), QStringLiteral("Lesezeichen-Pfad nicht gefunden: root.gone"));
}

// Searches ignore case and match keys as well as values, while a replacement puts its result into
// the string values and can be undone as one step.
TEST_F(EditorTest, SearchStepReplaceAllAndUndo)
{
    ASSERT_TRUE(load(file("s.json", R"({"name": "name", "list": ["Foo", "foo bar", 3], "x": "none"})")));
    editor::SearchBar* bar = m_view->searchBar();
    auto info = [&] { return bar->findChild<QLabel*>(QStringLiteral("searchInfo"))->text(); };
    // Enters a query, confirms it and waits for the search to end. Reading the counter earlier
    // could still show the previous query's result.
    auto runSearch = [&](const char* query) {
        bar->searchInput()->setText(QString::fromUtf8(query));
        QTest::keyClick(bar->searchInput(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isSearching(); }, 5000));
    };
    // The spaces around the query are dropped, otherwise neither the key nor the value would
    // match.
    runSearch(" name ");
    EXPECT_EQ(info(), QStringLiteral("1/2")); // key and value of one member
    runSearch("zzz");
    EXPECT_EQ(info(), QStringLiteral("Keine Treffer"));
    // Finds "Foo" and "foo bar" but not the number 3, hence two matches.
    runSearch("foo");
    EXPECT_EQ(info(), QStringLiteral("1/2"));
    m_view->tree()->list()->setFocus();
    QTest::keyClick(m_view->tree()->list(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(info(), QStringLiteral("2/2"));

    bar->setReplaceBarShown(true);
    // "$&" stands for the text that was found, so each match keeps its own capitals: Foo becomes
    // [Foo] and foo becomes [foo].
    bar->replaceInput()->setText(QStringLiteral("[$&]"));
    QTest::keyClick(bar->replaceInput(), Qt::Key_Return, Qt::ShiftModifier); // replace all
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isSearching(); }, 5000));
    auto& doc = m_view->editor()->document();
    EXPECT_EQ(core::toJson(*doc.getValueAtPath("root.list")), R"(["[Foo]","[foo] bar",3])");
    EXPECT_EQ(m_view->findChild<editor::Notification*>(QStringLiteral("notification"))->text(),
        QStringLiteral("2 Treffer ersetzt"));
    m_view->editor()->undo(); // one undo restores every replaced value
    EXPECT_EQ(core::toJson(*doc.getValueAtPath("root.list")), R"(["Foo","foo bar",3])");
}

// Uses a document whose member order differs from its display order, because the match list
// follows the first and the export follows the second.
TEST_F(EditorTest, MatchListAndSearchResultExport)
{
    ASSERT_TRUE(load(file("m.json", R"({"b": {"k": "hit"}, "a": "hit", "n": null})")));
    editor::SearchBar* bar = m_view->searchBar();
    bar->searchInput()->setText(QStringLiteral("hit"));
    QTest::keyClick(bar->searchInput(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isSearching(); }, 5000));
    ASSERT_EQ(m_view->editor()->searchMatches().size(), 2u);
    m_view->matchListPanel()->showPanel();
    QListWidget* list = m_view->matchListPanel()->list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("root.b.k  —  hit")); // member order
    // Emitting the signal stands for activating the second entry; the panel has to make it the
    // current match and close.
    Q_EMIT list->itemActivated(list->item(1));
    EXPECT_EQ(m_view->editor()->currentMatchIndex(), 1);
    EXPECT_FALSE(m_view->matchListPanel()->isVisible());
    // By keyboard: the list's own arrows and Enter choose the match.
    QApplication::setActiveWindow(&m_window);
    m_view->matchListPanel()->showPanel();
    // Focus is handed over through the event loop, and the arrow keys below would go elsewhere
    // before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }, 1000));
    // When opened again, the list starts at the current match, which the activation above set to
    // 1.
    EXPECT_EQ(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(m_view->editor()->currentMatchIndex(), 0);
    EXPECT_FALSE(m_view->matchListPanel()->isVisible());

    const QString target = m_dir.filePath(QStringLiteral("found.json"));
    m_view->chooser().setSaveDialog([&](const QString& proposed, const QString&) {
        EXPECT_EQ(proposed, m_dir.filePath(QStringLiteral("suchergebnisse.json")));
        return target;
    });
    QTest::mouseClick(button("btnExportFiltered"), Qt::LeftButton);
    std::ifstream in(target.toStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Sorted by line: root.a is row 1, root.b.k row 4 (root, a, b, k, n).
    EXPECT_EQ(text,
        "[\n  {\n    \"zeile\": 2,\n    \"pfad\": \"root.a\",\n    \"wert\": \"hit\"\n  },\n  {\n    \"zeile\": 4,\n"
        "    \"pfad\": \"root.b.k\",\n    \"wert\": \"hit\"\n  }\n]");

    // Expand-all with "b" collapsed by hand: root.b.k has no row, so its line is null (not
    // the line of "b"), and it sorts first.
    m_view->editor()->expandAll();
    m_view->editor()->rowModel().toggle("root.b");
    // The same callback answers again, so the second export overwrites found.json and is read from
    // the same path.
    QTest::mouseClick(button("btnExportFiltered"), Qt::LeftButton);
    std::ifstream again(target.toStdString(), std::ios::binary);
    text.assign((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(text,
        "[\n  {\n    \"zeile\": null,\n    \"pfad\": \"root.b.k\",\n    \"wert\": \"hit\"\n  },\n  {\n"
        "    \"zeile\": 2,\n    \"pfad\": \"root.a\",\n    \"wert\": \"hit\"\n  }\n]");
}

// The CSV export writes its table below the granted folders and nowhere else.
TEST_F(EditorTest, CsvExportWritesOnlyInsideTheGrantedFolders)
{
    ASSERT_TRUE(load(file("rows.json", R"([{"a": 1, "b": "x"}, {"a": 2, "b": "y;z"}])")));
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    // A second temporary folder that has not been granted; both targets use the same file name, so
    // only the folder differs.
    QTemporaryDir elsewhere;
    for (const QString& target :
        { m_dir.filePath(QStringLiteral("rows.csv")), elsewhere.filePath(QStringLiteral("rows.csv")) }) {
        m_view->chooser().setSaveDialog([&](const QString&, const QString&) { return target; });
        m_view->editor()->exportCSV(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
        // Lets events that are already queued run before the notification is read.
        QTest::qWait(1);
        const bool inside = target.startsWith(m_dir.path());
        // A refused export must also leave no file behind, so existence is checked in both cases.
        EXPECT_EQ(QFile::exists(target), inside) << target.toStdString();
        EXPECT_EQ(note->type(), inside ? QStringLiteral("info") : QStringLiteral("error"));
        EXPECT_TRUE(note->text().startsWith(inside ? QStringLiteral("CSV exportiert: 4 Zeilen")
                                                   : QStringLiteral("CSV-Export fehlgeschlagen: Zugriff verweigert")))
            << note->text().toStdString();
    }
}

// Quit, the window's close button and "request-app-exit" ask about a modified document:
// "Abbrechen" keeps the window, "Verwerfen" exits, "Speichern" saves and then exits, and a
// failed save keeps the window with the document still modified.
TEST_F(EditorTest, ExitAsksAboutUnsavedChanges)
{
    // One answer to the question about unsaved changes, whether saving is made to fail, and
    // whether the application should exit as a result.
    struct Case {
        const char* choice;
        bool saveFails;
        bool exits;
    };
    for (const Case& c : { Case { "cancel", false, false }, Case { "discard", false, true },
             Case { "save", false, true }, Case { "save", true, false } }) {
        SCOPED_TRACE(std::string(c.choice) + (c.saveFails ? " (save fails)" : ""));
        // Forgets the exit call of the previous round, which would otherwise count for this one.
        m_calls.clear();
        // Without this, load() would raise the question about unsaved changes with nobody to
        // answer it, and would wait until its timeout.
        if (m_view->editor()->hasDocument()) // the previous case left its edit unsaved
            m_view->session()->markSaved(m_view->editor()->currentFilePath());
        ASSERT_TRUE(load(file("exit.json", "{\"a\": 1}")));
        m_view->editor()->session().change(
            [](editor::EditDocument& doc) { return doc.commitValueEdit("root.a", "2").changed; });
        ASSERT_TRUE(m_view->editor()->isModified());
        // The folders in the first path are not created, which makes the write fail.
        const QString target = c.saveFails ? m_dir.filePath(QStringLiteral("missing/folder/out.json"))
                                           : m_dir.filePath(QStringLiteral("out.json"));
        m_view->chooser().setSaveDialog([&](const QString&, const QString&) { return target; });
        Q_EMIT m_bridge.windowCloseRequested();
        answer(c.choice);
        // Saving is queued work, so the outcome counts only when the queue is empty and no
        // question is open.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_view->editor()->queue().isIdle() && !m_view->editor()->isConfirming(); }, 10000));
        EXPECT_EQ(called("exit_application"), c.exits);
        const bool saved = std::string(c.choice) == "save" && !c.saveFails;
        // Only a completed save clears the flag. Discarding exits with the document still marked
        // as modified, and so does nothing to it.
        EXPECT_EQ(m_view->editor()->isModified(), !saved);
        if (saved) {
            std::ifstream in(target.toStdString(), std::ios::binary);
            // Written in the source's own form: only the edited value is new.
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "{\"a\": 2}");
        }
    }
    // Without changes nothing is asked.
    m_calls.clear();
    // Clears the flag left by the last round, whose save failed, so that the exit request finds
    // nothing to ask about.
    m_view->session()->markSaved(m_view->editor()->currentFilePath());
    Q_EMIT m_bridge.appExitRequested();
    // A short wait in which a wrongly raised question would have time to appear.
    QTest::qWait(20);
    EXPECT_EQ(m_window.findChild<editor::ChoiceDialog*>(), nullptr);
    EXPECT_TRUE(called("exit_application"));
}

// A file opened while the inline editor is open: the typed text goes into the document it
// was typed into, that document's unsaved changes are asked about, and the new document
// arrives untouched.
TEST_F(EditorTest, LoadCommitsAnOpenInlineEditorIntoItsOwnDocument)
{
    ASSERT_TRUE(load(file("first.json", "{\"name\": \"old\"}")));
    const QString second = file("second.json", "{\"name\": \"other\"}");
    editor::TreeView* tree = m_view->tree();
    auto row = m_view->editor()->rowModel().row(1);
    ASSERT_TRUE(row.has_value());
    ASSERT_EQ(row->path, "root.name");
    QTest::mouseDClick(tree->list(), Qt::LeftButton, {}, tree->valueRect(*row).center());
    ASSERT_TRUE(tree->isEditing());
    // Return is not pressed, so at this point the text exists only in the inline editor and not in
    // the document.
    tree->inlineEditor()->setText(QStringLiteral("typed"));

    bool loaded = false;
    QObject::connect(m_view->openFlow(), &editor::OpenFlow::loadFinished,
        [&](editor::DocumentSession*, const QString&, bool ok) { loaded = ok; });
    m_view->open(second);
    // Checked without waiting: the commit has to happen inside open(), before the question is
    // asked, or the typed text would not be part of it.
    EXPECT_FALSE(tree->isEditing());
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.name")), "\"typed\"");
    EXPECT_TRUE(m_view->editor()->isModified());
    answer("discard");
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
    EXPECT_EQ(m_view->editor()->currentFilePath(), second);
    EXPECT_EQ(core::toJson(*m_view->editor()->document().root()), "{\"name\":\"other\"}");
    EXPECT_FALSE(m_view->editor()->isModified());
    // The typed edit belonged to the first document and must not be undoable in the second.
    EXPECT_TRUE(m_view->editor()->document().undoStack().empty());

    // "Abbrechen" keeps the modified document and loads nothing.
    m_view->editor()->session().change(
        [](editor::EditDocument& doc) { return doc.commitValueEdit("root.name", "x").changed; });
    // The connection from above is still active, so the flag is reset to notice a load that should
    // not happen.
    loaded = false;
    m_view->open(file("third.json", "[]"));
    answer("cancel");
    // Gives a wrongly started load time to finish and set the flag.
    QTest::qWait(50);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(m_view->editor()->currentFilePath(), second);
    EXPECT_TRUE(m_view->editor()->isModified());
}

// Replace pressed while the search still runs says so instead of doing nothing.
TEST_F(EditorTest, ReplaceDuringASearchExplainsItself)
{
    ASSERT_TRUE(load(file("r.json", R"({"a": "foo", "b": "foo"})")));
    editor::SearchBar* bar = m_view->searchBar();
    bar->searchInput()->setText(QStringLiteral("foo"));
    bar->replaceInput()->setText(QStringLiteral("bar"));
    m_view->editor()->search(); // queued; its result arrives through the event loop
    ASSERT_TRUE(m_view->editor()->isSearching());
    // Passing true replaces all matches. The match list is not complete yet, so the call must
    // refuse and leave the document alone.
    m_view->editor()->replace(true);
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    EXPECT_EQ(note->text(), QStringLiteral("Bitte den laufenden Vorgang abwarten."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isSearching(); }, 5000));
    EXPECT_EQ(core::toJson(*m_view->editor()->jsonData()), R"({"a":"foo","b":"foo"})");
    m_view->editor()->replace(true);
    // The same call works once the search has ended, and its result is there when it returns.
    EXPECT_EQ(core::toJson(*m_view->editor()->jsonData()), R"({"a":"bar","b":"bar"})");
}

// A value or key holding a lone surrogate, opened in the inline editor and left as it is,
// stays exactly as it was: nothing is committed, the document is not modified.
TEST_F(EditorTest, UnchangedInlineEditsCommitNothing)
{
    // In a raw string the backslashes reach the file unchanged, so these are JSON escapes read by
    // the loader. Half a surrogate pair has no valid UTF-8 form, so a careless round trip through
    // the text field would alter it.
    const std::string source = R"({"s":"\ud800x","\udc00k":1})";
    ASSERT_TRUE(load(file("surrogates.json", source)));
    editor::TreeView* tree = m_view->tree();
    // Rows 1 and 2 are the two members. Each is opened once for its value and once for its key, so
    // both the odd value and the odd key are covered.
    for (int64_t index : { 1, 2 }) {
        auto row = m_view->editor()->rowModel().row(index);
        ASSERT_TRUE(row.has_value());
        for (bool forKey : { false, true }) {
            SCOPED_TRACE(row->path + (forKey ? " key" : " value"));
            forKey ? m_view->editor()->startKeyEdit(*row) : m_view->editor()->startEdit(*row);
            ASSERT_TRUE(tree->isEditing());
            QTest::keyClick(tree->inlineEditor(), Qt::Key_Return);
            EXPECT_FALSE(tree->isEditing());
            EXPECT_FALSE(m_view->editor()->isModified());
            // Compares the whole document with the source text, which also catches a changed
            // escape or member order.
            EXPECT_EQ(core::toJson(*m_view->editor()->jsonData()), source);
        }
    }
}

// A shortcut listed without Shift does nothing while Shift is held; the ones with a Shift
// variant run that variant.
TEST_F(EditorTest, ShortcutsWithoutShiftIgnoreShift)
{
    ASSERT_TRUE(load(file("keys.json", R"({"a": {"b": 1}, "c": [1, 2]})")));
    QStringList ran;
    for (const char* action : { "openFile", "saveFile", "focusSearch", "closeDocument", "showStatistics",
             "showTableView", "showRawView", "showJsonPath", "showDiff", "showMatchList" }) {
        // Each action gets a recorder under its name, so a shortcut that fires shows up in the
        // list instead of opening a dialog or closing the document.
        m_view->registerAction(
            QString::fromLatin1(action), [&ran, action](const QString&) { ran << QString::fromLatin1(action); });
    }
    ASSERT_TRUE(m_view->session()->change(
        [](editor::EditDocument& doc) { return doc.commitValueEdit("root.a.b", "2").changed; }));
    // Edit and undo together leave one step to redo. Without it, a redo wrongly run by
    // Ctrl+Shift+Y would change nothing and go unnoticed.
    m_view->editor()->undo();
    QWidget* list = m_view->tree()->list();
    list->setFocus();
    QApplication::setActiveWindow(&m_window);
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    for (Qt::Key key : { Qt::Key_O, Qt::Key_S, Qt::Key_F, Qt::Key_W, Qt::Key_I, Qt::Key_T, Qt::Key_R, Qt::Key_J,
             Qt::Key_D, Qt::Key_E, Qt::Key_P, Qt::Key_B, Qt::Key_Y })
        QTest::keyClick(list, key, ctrlShift);
    EXPECT_EQ(ran, QStringList());
    // Not every key in the loop leads to a recorded action, so the checks from here on look for
    // the effects the others would have.
    EXPECT_FALSE(m_view->editor()->rowModel().expandAllMode());
    EXPECT_FALSE(m_view->findChild<QWidget*>(QStringLiteral("gotoContainer"))->isVisible());
    EXPECT_FALSE(m_view->bookmarksPanel()->isVisible());
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.a.b")), "1"); // no redo

    // Without Shift they act; with a Shift variant, Shift picks it.
    QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(ran, (QStringList { QStringLiteral("openFile"), QStringLiteral("showMatchList") }));
    // The redo step prepared above is still there and is now taken by the Shift variant of undo.
    QTest::keyClick(list, Qt::Key_Z, ctrlShift);
    EXPECT_EQ(core::toJson(*m_view->editor()->document().getValueAtPath("root.a.b")), "2");
}

// Clicking a breadcrumb item whose node has no row reveals it with go-to-path; a selection
// whose node an edit removed resets the breadcrumb.
TEST_F(EditorTest, BreadcrumbRevealsHiddenNodesAndForgetsRemovedOnes)
{
    ASSERT_TRUE(load(file("crumbs.json", R"({"a": {"b": {"c": 1}}, "z": 0})")));
    editor::TreeView* tree = m_view->tree();
    // Opens the containers on the way and also selects the node, which fills the breadcrumb.
    m_view->editor()->expandToPath("root.a.b.c");
    ASSERT_EQ(tree->selectedPath(), "root.a.b.c");
    auto items = [&] { return tree->findChildren<QToolButton*>(QStringLiteral("breadcrumbItem")); };
    ASSERT_EQ(items().size(), 4); // root › a › b › c
    m_view->editor()->rowModel().toggle("root.a"); // b and c lose their rows
    // The row model was changed directly, so the tree has to be told before its rows and the
    // breadcrumb are used again.
    m_view->editor()->session().viewChanged();
    ASSERT_EQ(m_view->editor()->rowModel().indexOfPath("root.a.b"), -1);
    // Item 0 is root and item 1 is a, so this clicks b, which has no row at the moment.
    QTest::mouseClick(items().at(2), Qt::LeftButton);
    EXPECT_EQ(tree->selectedPath(), "root.a.b");
    EXPECT_GE(m_view->editor()->rowModel().indexOfPath("root.a.b"), 0);

    // Removes the parent of the selected node. The selection becomes empty instead of moving to a
    // node that remains.
    m_view->editor()->session().change([](editor::EditDocument& doc) { return doc.remove("root.a"); });
    EXPECT_EQ(tree->selectedPath(), "");
    EXPECT_EQ(items().size(), 1); // root alone
}

// The guides, line-number and minimap buttons show their state from the start, and their
// colour follows each toggle.
TEST_F(EditorTest, ToggleButtonsShowTheirState)
{
    // Checked before a file is loaded: the state has to be present from the start and not only
    // after a first toggle.
    for (const char* id : { "btnGuides", "btnLineNum", "btnMinimap" })
        ASSERT_TRUE(button(id)->property("off").isValid()) << id;
    ASSERT_TRUE(load(file("t.json", "[1]")));
    for (const char* id : { "btnGuides", "btnLineNum", "btnMinimap" }) {
        SCOPED_TRACE(id);
        QToolButton* b = button(id);
        // The initial state is read and not assumed, so the test holds whether a button starts on
        // or off.
        const bool offAtStart = b->property("off").toBool();
        // Looks up the colour in the role the button draws its text with, so a style that uses
        // another role is followed.
        const QColor before = b->palette().color(b->foregroundRole());
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(b->property("off").toBool(), !offAtStart);
        EXPECT_NE(b->palette().color(b->foregroundRole()), before);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(b->property("off").toBool(), offAtStart);
        EXPECT_EQ(b->palette().color(b->foregroundRole()), before);
    }
}

// The match-list button says what it does.
TEST_F(EditorTest, MatchListButtonTooltip)
{
    // The expected text goes through the same conversion as the interface, so the check does not
    // depend on how the platform writes its shortcuts.
    EXPECT_EQ(m_view->searchBar()->findChild<QToolButton*>(QStringLiteral("btnMatchList"))->toolTip(),
        editor::platformShortcutLabel(QStringLiteral("Alle Treffer anzeigen (⌘L)")));
}

// An array this wide opens with its records closed. Records opened by hand stay open, while one
// opened for a search hit closes again at the next hit.
TEST_F(EditorTest, RecordsOfAWideArrayOpenByHandAndWhereverTheyAreRevealed)
{
    // Makes 12,000 records of the form {"age":0,"tags":["t"]}. Only 11500 and 11900 hold "needle",
    // so the search has exactly two hits, both far from the top.
    std::string text = "[";
    for (int i = 0; i < 12000; ++i)
        text += (i ? "," : "") + std::string("{\"age\":") + std::to_string(i) + ",\"tags\":[\""
            + (i == 11500 || i == 11900 ? "needle" : "t") + "\"]}";
    text += "]";
    ASSERT_TRUE(load(file("records.json", text.c_str())));
    editor::TreeView* tree = m_view->tree();
    editor::RowModel& rows = m_view->editor()->rowModel();
    ASSERT_TRUE(rows.expandAllMode());
    // A depth limit of 1 gives each record a row but none to its members: root plus 12,000 records
    // make 12,001 rows.
    ASSERT_EQ(rows.depthLimit(), 1);

    // A click on the toggle of [13] opens that record alone.
    tree->scrollToIndex(14);
    tree->renderTree();
    auto record = rows.row(14);
    ASSERT_EQ(record->path, "root[13]");
    // Turns the row's position in the whole tree into one inside the visible list by taking off
    // the scroll offset.
    const int y = static_cast<int>(14 * editor::TreeView::kRowHeight - tree->scrollTop());
    QTest::mouseClick(tree->list(), Qt::LeftButton, {}, tree->toggleRect(*record, y).center());
    EXPECT_EQ(rows.row(15)->path, "root[13].age");
    // The members age and tags are added; the array in tags stays closed.
    EXPECT_EQ(tree->rowCount(), 12001 + 2);
    // And by keyboard: → on [14] opens it, ← closes it.
    tree->selectRow(rows.indexOfPath("root[14]"));
    tree->list()->setFocus();
    QTest::keyClick(tree->list(), Qt::Key_Right);
    // An index of 0 or more means the node has a row of its own, and -1 that it is hidden in a
    // closed container.
    EXPECT_GE(rows.ownRowIndex("root[14].age"), 0);
    QTest::keyClick(tree->list(), Qt::Key_Left);
    EXPECT_EQ(rows.ownRowIndex("root[14].age"), -1);

    // A search hit deep in the array is opened, shown and highlighted; the next hit closes it.
    editor::SearchBar* bar = m_view->searchBar();
    bar->searchInput()->setText(QStringLiteral("needle"));
    QTest::keyClick(bar->searchInput(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isSearching(); }, 5000));
    const int64_t hit = rows.ownRowIndex("root[11500].tags[0]");
    ASSERT_GE(hit, 0);
    // The range includes first and excludes last. A hit inside it shows that the tree scrolled to
    // the match and did not merely open its record.
    const auto [first, last] = tree->windowRange();
    EXPECT_TRUE(hit >= first && hit < last) << hit << " outside " << first << ".." << last;
    tree->list()->setFocus();
    QTest::keyClick(tree->list(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_GE(rows.ownRowIndex("root[11900].tags[0]"), 0);
    EXPECT_EQ(rows.ownRowIndex("root[11500].tags[0]"), -1);
    EXPECT_GE(rows.ownRowIndex("root[13].age"), 0); // opened by hand: stays

    // Go to path selects the member itself, not its record.
    m_view->showGotoDialog();
    auto* input = m_view->findChild<QLineEdit*>(QStringLiteral("gotoInput"));
    ASSERT_NE(input, nullptr);
    input->setText(QStringLiteral("root[200].age"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(tree->selectedPath(), "root[200].age");
    // A bookmark jump likewise.
    m_view->editor()->navigateToPath("root[300].tags[0]");
    EXPECT_EQ(tree->selectedPath(), "root[300].tags[0]");

    // "Alle zuklappen" forgets every container opened below the limit.
    QTest::mouseClick(button("btnCollapse"), Qt::LeftButton);
    // Covers the record opened by hand as well as those opened by the search, the path jump and
    // the bookmark jump.
    EXPECT_TRUE(rows.openedBelowLimit().empty());
}
