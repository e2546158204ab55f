/*
 * Runs a whole shell::Shell inside the test process and checks what passes between the native side
 * (drops, files from the system, quit and close, the menu bar, the saved window size) and the
 * interface behind it. The checks mostly listen with a QSignalSpy on shell.bridge(), where host
 * events come out as signals. Where only the request matters and not its effect, the test first
 * disconnects shell.appView() from that signal. Part of the shell's work is queued or delayed, so
 * tests let the event loop run with QTest::qWait before they look. The exit tests put in their own
 * exit function, which turns the end of the application into a stored code.
 */
#include "app/app.h"
#include "app/mainwindow.h"
#include "app/shell.h"
#include "host/windowstate.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/dropzone.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/editor/ui/language.h"
#include "interface/window/appview.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace voxtrel;

namespace {

// Each test gets its own configuration folder, so window-state files never leak between
// tests or into the user's own.
class ShellTest : public ::testing::Test {
protected:
    // The variable is set before the test body builds its Shell, so the shell meets the fresh
    // folder from its first read. If the folder cannot be made, the failed ASSERT keeps GoogleTest
    // from running the body at all.
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        ::setenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit().constData(), 1);
        // Quit events that get past the shell end here, not the test process's event loops
        // (filters installed later run first, so the shell's own comes before this one).
        qApp->installEventFilter(&m_swallowQuit);
    }
    // Runs after the body's own Shell is gone, so the shell still has its folder and the quit
    // filter while it shuts down. The filter has to be removed while m_swallowQuit is alive, which
    // ends with the fixture.
    void TearDown() override
    {
        qApp->removeEventFilter(&m_swallowQuit);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    struct SwallowQuit : QObject {
        // Returning true ends the delivery of the event; every type other than Quit returns false
        // and travels on.
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Quit; }
    } m_swallowQuit;

    QString file(const QString& name, const char* content = "{}")
    {
        QString path = m_files.filePath(name);
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the path is returned.
        std::ofstream(path.toStdString()) << content;
        return path;
    }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
};

// Looks the action up by object name. findChildren searches all levels, so entries inside the
// menus are found and not just the bar's titles; an unknown id gives nullptr, which callers test
// before they use it.
QAction* actionById(QMenuBar* bar, const QString& id)
{
    const auto actions = bar->findChildren<QAction*>(id);
    return actions.isEmpty() ? nullptr : actions.first();
}

// Plays a drag from outside by sending the enter and the drop straight to the widget. sendEvent
// delivers before it returns, so the mime data may live on the stack and callers can check the
// result at once.
void dropUrls(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

TEST_F(ShellTest, DroppedFilesBecomeOpenFileEventsInOrder)
{
    shell::Shell shell({ "voxtrel" });
    QSignalSpy opened(shell.bridge(), &editor::HostBridge::openFileRequested);
    QSignalSpy drag(shell.bridge(), &editor::HostBridge::dragActiveChanged);
    dropUrls(shell.mainWindow(),
        { QUrl::fromLocalFile(QStringLiteral("/d/first.json")), QUrl::fromLocalFile(QStringLiteral("/d/table.csv")),
            QUrl::fromLocalFile(QStringLiteral("/d/third.NDJSON")) });
    // Two of three: table.csv raises no request, while third.NDJSON does, so the case of the
    // extension does not matter. Both requests are there without waiting, because the drop is
    // handled within sendEvent.
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("/d/first.json"));
    EXPECT_EQ(opened.at(1).at(0).toString(), QStringLiteral("/d/third.NDJSON"));
    // The drop zone lights up while the drag is over the window and goes dark on the drop.
    ASSERT_EQ(drag.count(), 2);
    EXPECT_TRUE(drag.at(0).at(0).toBool());
    EXPECT_FALSE(drag.at(1).at(0).toBool());
    EXPECT_FALSE(shell.appView()->dropZone()->isDragActive());
}

TEST_F(ShellTest, FilesFromTheSystemArriveLaterAndOnlyWhenTheyExist)
{
    shell::Shell shell({ "voxtrel" });
    QSignalSpy opened(shell.bridge(), &editor::HostBridge::openFileRequested);
    QString existing = file(QStringLiteral("data.json"));
    QString unsupported = file(QStringLiteral("notes.md"));
    // One path for each reason to be dropped: missing.json was never written, notes.md exists but
    // has an unsupported extension. Only data.json may come through.
    shell.openFilesFromSystem({ m_files.filePath(QStringLiteral("missing.json")), unsupported, existing });
    QTest::qWait(300);
    EXPECT_EQ(opened.count(), 0); // not before the delay
    // Together with the wait above this sets a window: the request has to come later than 300 ms
    // and within about 2.3 s.
    ASSERT_TRUE(opened.wait(2000));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), existing);
}

TEST_F(ShellTest, ExitRequestsWithoutCodeAreInterceptedAndAskTheInterface)
{
    shell::Shell shell({ "voxtrel" });
    int exitCode = -1;
    // Set before anything asks to exit, so that the code lands in the variable. The start value -1
    // tells "never called" from a real exit with 0.
    shell.setExitFunction([&](int code) { exitCode = code; });
    QSignalSpy requested(shell.bridge(), &editor::HostBridge::appExitRequested);

    // Nothing asks about unsaved work yet, so the interface's exit flow ends the application
    // at once: swap in an action-free interface by disconnecting it, to see the request alone.
    QObject::disconnect(shell.bridge(), &editor::HostBridge::appExitRequested, shell.appView(), nullptr);
    QEvent quit(QEvent::Quit);
    QApplication::sendEvent(qApp, &quit);
    // The request is looked at only after a turn of the event loop, so it may be queued by the
    // shell instead of sent inside the filter.
    QTest::qWait(10);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_FALSE(shell.isExiting());

    // The standard Quit item is such a request too.
    QAction* quitItem = actionById(shell.mainWindow()->menuBar(), QStringLiteral("quit"));
    // This shell never ran setUp(), so its menu bar may not hold the items yet; setting a menu
    // language fills it.
    if (!quitItem) {
        shell.setMenuLanguage("de");
        quitItem = actionById(shell.mainWindow()->menuBar(), QStringLiteral("quit"));
    }
    ASSERT_NE(quitItem, nullptr);
    quitItem->trigger();
    QTest::qWait(10);
    EXPECT_EQ(requested.count(), 2);

    // exit_application carries a code: from then on exits are not intercepted.
    auto result = shell.host().call("exit_application", host::Json(host::JsonObject {}));
    // The command is called without a code, and the last check expects 0 for that.
    EXPECT_TRUE(result.isOk());
    EXPECT_TRUE(shell.isExiting());
    QEvent quitAgain(QEvent::Quit);
    QApplication::sendEvent(qApp, &quitAgain);
    QTest::qWait(10);
    // Still two: the third quit passes the shell without a new request and ends in the fixture's
    // own filter.
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(ShellTest, ClosingTheWindowRunsTheInterfacesExitFlow)
{
    shell::Shell shell({ "voxtrel" });
    int exitCode = -1;
    shell.setExitFunction([&](int code) { exitCode = code; });
    shell.mainWindow()->show();
    QSignalSpy closeRequested(shell.bridge(), &editor::HostBridge::windowCloseRequested);
    // close() works synchronously, so the request can be counted on the next line without waiting.
    shell.mainWindow()->close();
    EXPECT_EQ(closeRequested.count(), 1);
    EXPECT_TRUE(shell.mainWindow()->isVisible()); // the window stays until the interface decides
    EXPECT_TRUE(shell.isExiting()); // the exit flow had nothing to ask about and ended the application
    QTest::qWait(10);
    // isExiting() is already true when close() returns, but the exit function may be called later,
    // hence the turn of the event loop before this check.
    EXPECT_EQ(exitCode, 0);
}

TEST_F(ShellTest, SetUpRestoresOnlyLargeEnoughSavedSizes)
{
    struct Case {
        uint32_t width, height;
        QSize expected;
    };
    // One side that is too small discards the whole saved size: 799 x 900 and 640 x 700 fall back
    // to 1200 x 800 although their heights would do. 1000 x 600 is taken as it is.
    const Case cases[] = {
        { 799, 900, QSize(1200, 800) },
        { 1000, 600, QSize(1000, 600) },
        { 1024, 700, QSize(1024, 700) },
        { 640, 700, QSize(1200, 800) },
    };
    for (const auto& c : cases) {
        // The result converts to true on an error, so ASSERT_FALSE means success here and for
        // setUp(). The file is rewritten before each shell starts, so nothing an earlier round
        // left behind counts.
        ASSERT_FALSE(host::writeWindowState(host::windowStatePath(), { c.width, c.height, 10, 20 }));
        shell::Shell shell({ "voxtrel" });
        ASSERT_FALSE(shell.setUp());
        EXPECT_EQ(shell.mainWindow()->size(), c.expected) << c.width << "x" << c.height;
        EXPECT_EQ(shell.mainWindow()->objectName(), QStringLiteral("main"));
        EXPECT_EQ(shell.mainWindow()->windowTitle(), QStringLiteral("Voxtrel/Editor"));
        EXPECT_EQ(shell.mainWindow()->minimumSize(), QSize(600, 400));
        EXPECT_TRUE(shell.mainWindow()->isVisible());
    }
}

TEST_F(ShellTest, MenuBarFollowsTheLanguageAndDispatchesById)
{
    shell::Shell shell({ "voxtrel" });
    ASSERT_FALSE(shell.setUp());
    // Asks for menuBar() on every call instead of keeping the pointer, because a language change
    // may put another bar in its place.
    auto titles = [&] {
        QStringList out;
        const auto actions = shell.mainWindow()->menuBar()->actions();
        for (QAction* a : actions)
            out << a->text();
        return out;
    };
    EXPECT_EQ(titles().join(u','), QStringLiteral("Voxtrel,Datei,Bearbeiten,Darstellung,Fenster,Hilfe"));

    // Switches there and back, so that a bar left over from an earlier language would show up in
    // the count below.
    for (const char* lang : { "en", "de", "en" })
        ASSERT_TRUE(shell.host().call("set_menu_language", host::Json(host::JsonObject { { "lang", lang } })).isOk());
    EXPECT_EQ(titles().join(u','), QStringLiteral("Voxtrel,File,Edit,View,Window,Help"));
    EXPECT_EQ(shell.mainWindow()->findChildren<QMenuBar*>().size(), 1); // one bar installed

    // Fetched after the last language change, so it is the bar in use for the rest of the test.
    QMenuBar* bar = shell.mainWindow()->menuBar();
    struct Item {
        const char* id;
        const char* label;
        const char* shortcut;
    };
    // The labels are the English ones, the language set last. An empty shortcut is checked too:
    // that entry must have none.
    const Item items[] = {
        { "open", "Open...", "Ctrl+O" },
        { "save", "Save", "Ctrl+S" },
        { "close_tab", "Close Tab", "Ctrl+W" },
        { "validate_schema", "Validate Against JSON Schema…", "" },
        { "undo", "Undo", "Ctrl+Z" },
        { "redo", "Redo", "Ctrl+Shift+Z" },
        { "cut", "Cut", "Ctrl+X" },
        { "copy", "Copy", "Ctrl+C" },
        { "paste", "Paste", "Ctrl+V" },
        { "select_all", "Select All", "Ctrl+A" },
        { "expand_all", "Expand All", "Ctrl+E" },
        { "collapse_all", "Collapse All", "" },
        { "goto_line", "Go to Line...", "Ctrl+Shift+L" },
        { "theme_dark", "Dark", "" },
        { "theme_light", "Light", "" },
        { "lang_de", "Deutsch", "" },
        { "lang_en", "English", "" },
        { "minimize", "Minimize", "Ctrl+M" },
        { "show_help", "Voxtrel Help", "F1" },
        { "check_updates", "Check for Updates…", "" },
    };
    for (const auto& item : items) {
        QAction* action = actionById(bar, QString::fromLatin1(item.id));
        ASSERT_NE(action, nullptr) << item.id;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.label)) << item.id;
        // PortableText gives the same spelling on every platform and in every locale, which the
        // table above relies on.
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(item.shortcut))
            << item.id;
    }

    // Only the hand-over is looked at here: the interface does not run the actions (Open
    // would show a modal file dialog).
    QObject::disconnect(shell.bridge(), &editor::HostBridge::actionRequested, shell.appView(), nullptr);
    QSignalSpy actions(shell.bridge(), &editor::HostBridge::actionRequested);
    actionById(bar, QStringLiteral("theme_light"))->trigger();
    actionById(bar, QStringLiteral("redo"))->trigger();
    actionById(bar, QStringLiteral("open"))->trigger();
    EXPECT_EQ(actions.count(), 0); // handed over, not run inside the menu's own call
    QTest::qWait(10);
    ASSERT_EQ(actions.count(), 3);
    EXPECT_EQ(actions.at(0).at(0).toString(), QStringLiteral("setTheme"));
    EXPECT_EQ(actions.at(0).at(1).toString(), QStringLiteral("light"));
    // Undo and redo share one action: redo arrives as nativeUndo with the argument "true".
    EXPECT_EQ(actions.at(1).at(0).toString(), QStringLiteral("nativeUndo"));
    EXPECT_EQ(actions.at(1).at(1).toString(), QStringLiteral("true"));
    EXPECT_EQ(actions.at(2).at(0).toString(), QStringLiteral("openFile"));

    // Minimize is the host's own and reaches no interface action.
    actionById(bar, QStringLiteral("minimize"))->trigger();
    QTest::qWait(10);
    EXPECT_EQ(actions.count(), 3);
    // windowState() is a set of flags, so the minimized bit is tested instead of comparing the
    // whole value.
    EXPECT_TRUE(shell.mainWindow()->windowState() & Qt::WindowMinimized);
}

TEST_F(ShellTest, EditCommandsActOnTheFocusedTextField)
{
    shell::Shell shell({ "voxtrel" });
    ASSERT_FALSE(shell.setUp());
    auto* field = new QLineEdit(shell.appView());
    field->setText(QStringLiteral("abc"));
    field->show();
    field->setFocus();
    // Qt reports a focus widget only inside the active window, so the window is activated and the
    // focus waited for; otherwise the command would find no text field.
    QApplication::setActiveWindow(shell.mainWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 1000));
    actionById(shell.mainWindow()->menuBar(), QStringLiteral("select_all"))->trigger();
    QTest::qWait(10);
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
}

TEST_F(ShellTest, LanguageAndThemeFollowTheMenuAndAreRemembered)
{
    {
        shell::Shell shell({ "voxtrel" });
        ASSERT_FALSE(shell.setUp());
        // Longer than the 100 ms after which the menu language is restored, so that late step
        // cannot undo the switch to English made below.
        QTest::qWait(150);
        auto* open = shell.appView()->findChild<QToolButton*>(QStringLiteral("btnOpen"));
        EXPECT_EQ(open->text(), QStringLiteral("📂 Öffnen"));
        EXPECT_EQ(shell.appView()->findChild<QToolButton*>(QStringLiteral("btnExpand"))->toolTip(),
            QStringLiteral("Alle Ebenen aufklappen (Ctrl+E)"));

        actionById(shell.mainWindow()->menuBar(), QStringLiteral("lang_en"))->trigger();
        actionById(shell.mainWindow()->menuBar(), QStringLiteral("theme_light"))->trigger();
        QTest::qWait(20);
        EXPECT_EQ(shell.menuLanguage(), QStringLiteral("en"));
        // The same button pointer as before the switch: the text is changed in place and the
        // widget is kept.
        EXPECT_EQ(open->text(), QStringLiteral("📂 Open"));
        EXPECT_EQ(shell.appView()->findChild<QLabel*>(QStringLiteral("dropZoneText"))->text(),
            QStringLiteral("Drop JSON file here or"));
        EXPECT_EQ(shell.appView()->currentTheme(), QStringLiteral("light"));
        EXPECT_TRUE(shell.appView()->styleSheet().contains(QStringLiteral("#ffffff")));
    }
    // The next start restores both; the menu follows 100 ms after the content is ready.
    shell::Shell shell({ "voxtrel" });
    ASSERT_FALSE(shell.setUp());
    // Until the delayed step has run, the menu shows the default German, even though English is
    // stored.
    EXPECT_EQ(shell.menuLanguage(), QStringLiteral("de"));
    QTest::qWait(150);
    EXPECT_EQ(shell.menuLanguage(), QStringLiteral("en"));
    EXPECT_EQ(shell.appView()->currentTheme(), QStringLiteral("light"));
    EXPECT_EQ(shell.appView()->findChild<QToolButton*>(QStringLiteral("btnOpen"))->text(), QStringLiteral("📂 Open"));
}

TEST_F(ShellTest, MenuUndoGoesToTheFocusedFieldOrTheDocument)
{
    QString path = file(QStringLiteral("u.json"), "{\"a\": 1}");
    shell::Shell shell({ "voxtrel" });
    ASSERT_FALSE(shell.setUp());
    bool loaded = false;
    // Connected before open(), so the end of the load cannot be missed. A failed load leaves the
    // flag false and the wait below runs out.
    QObject::connect(shell.appView()->openFlow(), &editor::OpenFlow::loadFinished,
        [&](editor::DocumentSession*, const QString&, bool ok) { loaded = ok; });
    shell.appView()->open(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
    auto& doc = shell.appView()->editor()->document();
    // Edits the document without touching a widget, which leaves exactly one document step to
    // undo: root.a from 1 to 2.
    ASSERT_TRUE(shell.appView()->session()->change(
        [](editor::EditDocument& d) { return d.commitValueEdit("root.a", "2").changed; }));

    QApplication::setActiveWindow(shell.mainWindow());
    QLineEdit* field = shell.appView()->searchBar()->searchInput();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 1000));
    QTest::keyClicks(field, QStringLiteral("abc"));
    actionById(shell.mainWindow()->menuBar(), QStringLiteral("undo"))->trigger();
    QTest::qWait(20);
    EXPECT_EQ(field->text(), QString()); // the typing, not the edit
    EXPECT_EQ(core::toJson(*doc.getValueAtPath("root.a")), "2");

    // The tree's list is no text field, so the same menu entry now reaches the document and root.a
    // goes back to 1.
    shell.appView()->tree()->list()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == shell.appView()->tree()->list(); }, 1000));
    actionById(shell.mainWindow()->menuBar(), QStringLiteral("undo"))->trigger();
    QTest::qWait(20);
    EXPECT_EQ(core::toJson(*doc.getValueAtPath("root.a")), "1");
}

// Needs neither a shell nor a configuration folder, hence a plain TEST without the fixture.
TEST(ApplicationIcon, ShipsEverySizeByRole)
{
    const QIcon icon = shell::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // The three sizes have to be among the available ones; further sizes do no harm.
    for (QSize size : { QSize(32, 32), QSize(128, 128), QSize(256, 256) })
        EXPECT_TRUE(sizes.contains(size)) << size.width();
}
