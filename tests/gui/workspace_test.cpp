// The documents of the window as tabs: opening, switching, closing and the question on exit,
// driven through the real widgets.

#include "tests/gui/appviewtest.h"

#include "host/host.h"
#include "host/menumodel.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/matchlistpanel.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/window/appview.h"
#include "interface/workspace/model/workspacestore.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;

namespace {

class WorkspaceTest : public test::AppViewTest {
protected:
    WorkspaceTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        // Wide enough that three tabs fit beside the bar's lists and buttons.
        m_window.resize(1400, 700);
        m_view->resize(1400, 700);
        m_window.show();
    }

    // Opens each path as the open dialog would, and waits for the queue to finish.
    void open(const QStringList& paths)
    {
        for (const QString& path : paths)
            m_view->open(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 10000));
        QTest::qWait(1);
    }
    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tabs()->count(); ++i)
            texts << tabs()->tabText(i);
        return texts;
    }
    QTabBar* tabs() const { return m_view->findChild<QTabBar*>(QStringLiteral("documentTabs")); }
    QString shownName() const { return m_view->editor()->fileName(); }
    int reads() const { return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), "get_file_size")); }
    void clickClose(int index)
    {
        QWidget* close = tabs()->tabButton(index, QTabBar::RightSide);
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        QTest::qWait(1);
    }
    QStackedWidget* treeArea() const { return m_view->findChild<QStackedWidget*>(QStringLiteral("treeArea")); }
    QString shownPage() const { return treeArea()->currentWidget()->objectName(); }
    // What the strip draws on a tab: its label as cut to the room the tab has.
    QString drawnLabel(int index) const
    {
        struct Peek : QTabBar {
            using QTabBar::initStyleOption;
        };
        QStyleOptionTab option;
        (tabs()->*&Peek::initStyleOption)(&option, index);
        return option.text;
    }
    workspace::Workspace* m_workspace;
};

} // namespace

TEST_F(WorkspaceTest, EachFileIsATabAndReopeningShowsItsTab)
{
    const QString a = file("a.json", R"({"x": [1, 2, 3]})");
    const QString b = file("b.json", "[true]");
    const QString c = file("c.json", R"({"c": {"d": 1}})");
    open({ a, b, c });
    EXPECT_EQ(
        tabTexts(), (QStringList { QStringLiteral("a.json"), QStringLiteral("b.json"), QStringLiteral("c.json") }));
    EXPECT_EQ(tabs()->currentIndex(), 2);
    EXPECT_EQ(shownName(), QStringLiteral("c.json"));
    auto* pipeline = m_view->findChild<QToolButton*>(QStringLiteral("btnPipeline"));
    EXPECT_TRUE(pipeline->isEnabled());
    EXPECT_EQ(pipeline->text(), QStringLiteral("Transformationen…"));
    EXPECT_EQ(m_view->findChild<QComboBox*>(QStringLiteral("savedViewSelect"))->itemText(0),
        QStringLiteral("Ansicht wählen…"));

    // The first tab, by a click on its label: its own document, rows and selection.
    m_view->editor()->expandAll();
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(0).center());
    EXPECT_EQ(shownName(), QStringLiteral("a.json"));
    EXPECT_EQ(m_view->tree()->rowCount(), 2);
    m_view->tree()->selectRow(1);

    // Reopening an open file shows its tab and reads nothing.
    const int before = reads();
    open({ c });
    EXPECT_EQ(reads(), before);
    EXPECT_EQ(tabs()->count(), 3);
    EXPECT_EQ(shownName(), QStringLiteral("c.json"));
    EXPECT_EQ(m_view->tree()->rowCount(), 3); // still expanded as it was left
    open({ a });
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.x");

    // An edit marks only its own tab.
    ASSERT_TRUE(
        m_view->session()->change([](editor::EditDocument& d) { return d.commitValueEdit("root.x[0]", "5").changed; }));
    EXPECT_EQ(
        tabTexts(), (QStringList { QStringLiteral("● a.json"), QStringLiteral("b.json"), QStringLiteral("c.json") }));
    EXPECT_EQ(m_view->findChild<QComboBox*>(QStringLiteral("recentFiles"))->itemText(1), c);
}

TEST_F(WorkspaceTest, ClosingShowsTheRightNeighbourAndTheLastGivesTheStartScreen)
{
    open({ file("a.json", "[1]"), file("b.json", "[2]"), file("c.json", "[3]") });
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(1).center());
    ASSERT_EQ(shownName(), QStringLiteral("b.json"));
    clickClose(1);
    EXPECT_EQ(tabTexts(), (QStringList { QStringLiteral("a.json"), QStringLiteral("c.json") }));
    EXPECT_EQ(shownName(), QStringLiteral("c.json"));
    clickClose(1);
    EXPECT_EQ(shownName(), QStringLiteral("a.json"));

    // A modified tab asks first; "Abbrechen" keeps it.
    ASSERT_TRUE(
        m_view->session()->change([](editor::EditDocument& d) { return d.commitValueEdit("root[0]", "9").changed; }));
    clickClose(0);
    answer("cancel");
    EXPECT_EQ(tabs()->count(), 1);
    clickClose(0);
    answer("discard");
    EXPECT_EQ(tabs()->count(), 0);
    EXPECT_FALSE(m_view->editor()->hasDocument());
    EXPECT_EQ(m_view->findChild<QStackedWidget*>(QStringLiteral("treeArea"))->currentIndex(), 0);
    EXPECT_EQ(m_view->findChild<QLabel*>(QStringLiteral("nodeCount"))->text(), QStringLiteral("Keine Datei geladen"));
    EXPECT_FALSE(m_view->toolbar()->button(QStringLiteral("btnSave"))->isEnabled());
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Voxtrel/Editor"));
    EXPECT_FALSE(m_view->findChild<QToolButton*>(QStringLiteral("btnPipeline"))->isEnabled());
}

TEST_F(WorkspaceTest, ExitAsksAboutEveryModifiedTabAndStopsAtACancelledSave)
{
    const QString a = file("a.json", "[1]");
    const QString b = file("b.json", "[2]");
    open({ a, b, file("c.json", "[3]") });
    for (int i : { 0, 1 }) {
        QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(i).center());
        ASSERT_TRUE(m_view->session()->change(
            [](editor::EditDocument& d) { return d.commitValueEdit("root[0]", "7").changed; }));
    }
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(2).center());
    // The first save goes to a.json itself, the second dialog is cancelled.
    int dialogs = 0;
    m_view->chooser().setSaveDialog(
        [&](const QString&, const QString&) -> QString { return ++dialogs == 1 ? a : QString(); });
    bool exited = false;
    m_calls.clear();
    Q_EMIT m_bridge.appExitRequested();
    answer("save");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs == 2 && !m_view->editor()->isBusy(); }, 5000));
    QTest::qWait(20);
    exited = std::count(m_calls.begin(), m_calls.end(), "exit_application") > 0;
    EXPECT_FALSE(exited);
    EXPECT_EQ(
        tabTexts(), (QStringList { QStringLiteral("a.json"), QStringLiteral("● b.json"), QStringLiteral("c.json") }));
    EXPECT_EQ(shownName(), QStringLiteral("c.json")); // the tab in front before the question
    std::ifstream in(a.toStdString());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "[7]");
}

TEST_F(WorkspaceTest, EachTabKeepsItsSearchAndPanelsFollowTheShownTab)
{
    open({ file("a.json", R"({"k": "hit", "m": "hit"})"), file("b.json", R"({"n": 1})") });
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(0).center());
    editor::SearchBar* bar = m_view->searchBar();
    bar->searchInput()->setText(QStringLiteral("hit"));
    QTest::keyClick(bar->searchInput(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->editor()->searchMatches().size() == 2; }, 5000));
    m_view->matchListPanel()->showPanel();
    ASSERT_TRUE(m_view->matchListPanel()->isVisible());

    // Another tab: the list over the first document closes, the search field is that tab's.
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(1).center());
    EXPECT_FALSE(m_view->matchListPanel()->isVisible());
    EXPECT_EQ(bar->searchInput()->text(), QString());
    EXPECT_TRUE(m_view->editor()->searchMatches().empty());
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(0).center());
    EXPECT_EQ(bar->searchInput()->text(), QStringLiteral("hit"));
    EXPECT_EQ(m_view->editor()->searchMatches().size(), 2u);
}

// Stored tabs come back at start-up: all of them in the strip, only the active one read,
// and each one's view put back when it is first shown.
TEST_F(WorkspaceTest, StoredTabsRestoreLazilyWithTheirViews)
{
    QStringList paths;
    for (int i = 0; i < 5; ++i)
        paths << file(("t" + std::to_string(i) + ".json").c_str(),
            R"({"a": {"b": [1, 2, {"c": 3}]}, "z": )" + std::to_string(i) + "}");
    core::ViewState deep;
    deep.expanded = { "root", "root.a", "root.a.b" };
    deep.selectedPath = "root.a.b[1]";
    core::ViewState all;
    all.expandAllMode = true;
    all.collapsed = { "root.a.b" };
    all.selectedPath = "root.z";
    core::ViewState limited; // level 1, with "a" and "b" opened below it by hand
    limited.expandAllMode = true;
    limited.depth = 1;
    limited.opened = { "root.a", "root.a.b" };
    std::vector<workspace::StoredTab> stored;
    for (int i = 0; i < 5; ++i)
        stored.push_back({ paths[i].toStdString(), i == 1 ? all : i == 0 ? limited : deep });
    stored.push_back({ paths[2].toStdString(), all }); // a duplicate appears once
    m_view->preferences().write(QString::fromLatin1(workspace::kWorkspaceKey),
        QString::fromStdString(workspace::workspaceText(stored, paths[3].toStdString())));

    // Nothing is stored over it before start-up has read it.
    m_workspace->persistWorkspace();
    m_workspace->initializeWorkspace();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
    QTest::qWait(1);
    EXPECT_EQ(tabTexts(),
        (QStringList { QStringLiteral("t0.json"), QStringLiteral("t1.json"), QStringLiteral("t2.json"),
            QStringLiteral("t3.json"), QStringLiteral("t4.json") }));
    EXPECT_EQ(reads(), 1); // only the active one
    EXPECT_EQ(shownName(), QStringLiteral("t3.json"));
    EXPECT_EQ(tabs()->currentIndex(), 3);
    EXPECT_EQ(m_view->tree()->rowCount(), 7); // root, a, b, 1, 2, {c}, z
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.a.b[1]");

    // The second tab loads when first shown, in expand-all mode with "b" collapsed; while it
    // loads it is in front with its own loading view, not the tree of the tab before.
    m_holdLoads = true;
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPage() == QStringLiteral("loadingView"); }, 5000));
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(m_view->findChild<QLabel*>(QStringLiteral("loadingTitle"))->text(), QStringLiteral("Lade t1.json…"));
    m_holdLoads = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownName() == QStringLiteral("t1.json"); }, 5000));
    QTest::qWait(1);
    EXPECT_EQ(reads(), 2);
    EXPECT_TRUE(m_view->editor()->rowModel().expandAllMode());
    EXPECT_EQ(m_view->tree()->rowCount(), 4); // root, a, b (collapsed), z
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.z");

    // What is stored now names the five tabs and the one in front.
    const workspace::StoredWorkspace now = workspace::readWorkspace(
        m_view->preferences().read(QString::fromLatin1(workspace::kWorkspaceKey), QString()).toStdString());
    ASSERT_EQ(now.tabs.size(), 5u);
    EXPECT_EQ(now.active, paths[1].toStdString());
    EXPECT_EQ(now.tabs[1].view.selectedPath, "root.z");
    EXPECT_EQ(now.tabs[4].view, deep); // never shown: as stored

    // The containers opened below the depth limit come back with their tab, and stay stored.
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownName() == QStringLiteral("t0.json"); }, 5000));
    QTest::qWait(1);
    EXPECT_EQ(m_view->editor()->rowModel().depthLimit(), 1);
    EXPECT_EQ(m_view->tree()->rowCount(), 7); // root, a, b, 1, 2, {c} (closed), z
    m_workspace->persistWorkspace();
    const workspace::StoredWorkspace later = workspace::readWorkspace(
        m_view->preferences().read(QString::fromLatin1(workspace::kWorkspaceKey), QString()).toStdString());
    EXPECT_EQ(later.tabs[0].view.opened, limited.opened);
}

TEST_F(WorkspaceTest, AFileNamedDuringASaveOpensAfterIt)
{
    const QString a = file("a.json", "[1]");
    open({ a });
    ASSERT_TRUE(
        m_view->session()->change([](editor::EditDocument& d) { return d.commitValueEdit("root[0]", "2").changed; }));
    m_calls.clear();
    m_view->editor()->saveTo(a);
    Q_EMIT m_bridge.openFileRequested(file("b.json", "[3]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy() && tabs()->count() == 2; }, 5000));
    const auto finish = std::find(m_calls.begin(), m_calls.end(), "save_file_finish");
    const auto read = std::find(m_calls.begin(), m_calls.end(), "get_file_size");
    ASSERT_NE(finish, m_calls.end());
    EXPECT_LT(finish, read);
    EXPECT_EQ(tabTexts(), (QStringList { QStringLiteral("a.json"), QStringLiteral("b.json") }));
    EXPECT_EQ(shownName(), QStringLiteral("b.json"));
}

// Six long names in a window of 1280: the strip takes the room its row leaves, cuts names in
// the middle, scrolls rather than shrinking labels away, and a click on a label shows its
// document without closing anything.
TEST_F(WorkspaceTest, TheTabStripKeepsLabelsReadableAndClickable)
{
    m_window.resize(1280, 800);
    m_view->resize(1280, 800);
    QStringList paths;
    QStringList names;
    for (const char* region : { "north", "south", "east", "west", "central", "overseas" }) {
        names << QStringLiteral("%1-monthly-sales-summary-2024.json").arg(QString::fromLatin1(region));
        paths << file(names.back().toLatin1().constData(), R"({"total": 1})");
    }
    open(paths);
    ASSERT_EQ(tabs()->count(), 6);
    QTest::qWait(1);

    auto* recent = m_view->findChild<QComboBox*>(QStringLiteral("recentFiles"));
    EXPECT_GT(tabs()->width(), 400);
    EXPECT_LE(recent->geometry().left() - tabs()->geometry().right(), 12); // the whole free width

    // They do not all fit: the strip scrolls.
    int scrollButtons = 0;
    for (QToolButton* button : tabs()->findChildren<QToolButton*>())
        scrollButtons += button->isVisible();
    EXPECT_EQ(scrollButtons, 2);

    int visible = 0;
    for (int i = 0; i < tabs()->count(); ++i) {
        EXPECT_EQ(tabs()->tabToolTip(i), paths[i]);
        const QRect tab = tabs()->tabRect(i);
        QWidget* close = tabs()->tabButton(i, QTabBar::RightSide);
        ASSERT_NE(close, nullptr);
        // The close button is a small part of the tab, never most of it.
        EXPECT_GE(tab.width(), 4 * close->width()) << i;
        const QString drawn = drawnLabel(i);
        EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
        EXPECT_TRUE(drawn.startsWith(names[i].left(4))) << drawn.toStdString();
        EXPECT_TRUE(drawn.endsWith(QStringLiteral("4.json"))) << drawn.toStdString();
        EXPECT_GE(drawn.size(), 12) << drawn.toStdString();
    }
    // A click on the middle of each label that is in view shows that tab, from the last
    // one opened back to the first.
    for (int i = tabs()->count() - 1; i >= 0; --i) {
        const QRect tab = tabs()->tabRect(i);
        if (!tabs()->rect().contains(tab) || tab.right() > tabs()->width() - 2 * tab.height())
            continue;
        ++visible;
        QTest::mouseClick(tabs(), Qt::LeftButton, {}, tab.center());
        QTest::qWait(1);
        EXPECT_EQ(tabs()->count(), 6);
        EXPECT_EQ(tabs()->currentIndex(), i);
        EXPECT_EQ(shownName(), names[i]);
    }
    EXPECT_GE(visible, 2);
}

// A file on its way has its tab at once, in front, showing the load rather than the tree of
// the tab before; the tree follows when the file is in. A file that fails takes its tab away
// again and the tab before is back.
TEST_F(WorkspaceTest, ALoadingTabShowsItsLoadNotAnotherTree)
{
    const QString a = file("a.json", R"({"a": [1, 2]})");
    open({ a });
    ASSERT_EQ(shownPage(), m_view->tree()->objectName());
    auto* title = m_view->findChild<QLabel*>(QStringLiteral("loadingTitle"));
    ASSERT_NE(title, nullptr);

    m_holdLoads = true;
    const QString b = file("b.json", R"({"b": {"c": [1, 2, 3]}, "d": null})");
    m_view->open(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPage() == QStringLiteral("loadingView"); }, 5000));
    EXPECT_EQ(tabTexts(), (QStringList { QStringLiteral("a.json"), QStringLiteral("b.json") }));
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(tabs()->tabToolTip(1), b);
    EXPECT_FALSE(m_view->tree()->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Lade b.json…"));
    EXPECT_EQ(m_view->findChild<QLabel*>(QStringLiteral("loadingPath"))->toolTip(), b);
    EXPECT_FALSE(m_view->toolbar()->button(QStringLiteral("btnSave"))->isEnabled());
    // The other tab waits for the load: the strip keeps the loading tab marked.
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(0).center());
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(shownPage(), QStringLiteral("loadingView"));

    m_holdLoads = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
    QTest::qWait(1);
    EXPECT_EQ(shownPage(), m_view->tree()->objectName());
    EXPECT_EQ(m_view->editor()->currentFilePath(), b);
    EXPECT_EQ(m_view->tree()->rowCount(), 3); // root, b, d
    EXPECT_EQ(tabs()->currentIndex(), 1);

    m_holdLoads = true;
    m_view->open(file("broken.json", "{"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->text() == QStringLiteral("Lade broken.json…"); }, 5000));
    EXPECT_EQ(shownPage(), QStringLiteral("loadingView"));
    EXPECT_EQ(tabs()->count(), 3);
    m_holdLoads = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
    QTest::qWait(1);
    auto* dialog = m_window.findChild<QWidget*>(QStringLiteral("loadErrorDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    EXPECT_EQ(tabTexts(), (QStringList { QStringLiteral("a.json"), QStringLiteral("b.json") }));
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(shownPage(), m_view->tree()->objectName());
    EXPECT_EQ(m_view->editor()->currentFilePath(), b);
    EXPECT_EQ(m_view->tree()->rowCount(), 3);
}

// Started on a file: that file alone, even with stored tabs, and nothing else when it fails.
TEST(WorkspaceStartup, AStartupFileWinsOverTheStoredTabs)
{
    QTemporaryDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    const QString stored = dir.filePath(QStringLiteral("stored.json"));
    std::ofstream(stored.toStdString()) << "[1]";
    const QString good = dir.filePath(QStringLiteral("start.json"));
    std::ofstream(good.toStdString()) << "{}";
    const QString bad = dir.filePath(QStringLiteral("broken.json"));
    std::ofstream(bad.toStdString()) << "{";
    for (const QString& startup : { good, bad }) {
        host::Host host({ "voxtrel", startup.toStdString() }, nullptr);
        editor::HostBridge bridge(
            [&](std::string_view name, host::Json args) { return host.call(name, std::move(args)); });
        QWidget window;
        auto* view = new window::AppView(&bridge, &window);
        auto* space = new workspace::Workspace(view);
        view->preferences().write(QString::fromLatin1(workspace::kWorkspaceKey),
            QString::fromStdString(workspace::workspaceText({ { stored.toStdString(), {} } }, stored.toStdString())));
        space->initializeWorkspace();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->editor()->isBusy(); }, 5000));
        QTest::qWait(1);
        if (startup == good) {
            ASSERT_EQ(space->documents().size(), 1u);
            EXPECT_EQ(view->editor()->currentFilePath(), good);
        } else {
            EXPECT_TRUE(space->documents().empty());
            EXPECT_FALSE(view->editor()->hasDocument());
            if (auto* dialog = window.findChild<QWidget*>(QStringLiteral("loadErrorDialog")))
                dialog->close();
        }
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(WorkspaceTest, FortyStoredTabsRestoreTheFirstThirty)
{
    std::vector<workspace::StoredTab> stored;
    for (int i = 0; i < 40; ++i)
        stored.push_back({ file(("f" + std::to_string(i) + ".json").c_str(), "[]").toStdString(), {} });
    stored.insert(stored.begin() + 1, stored[0]); // a repeated path counts but shows once
    m_view->preferences().write(QString::fromLatin1(workspace::kWorkspaceKey),
        QString::fromStdString(workspace::workspaceText(stored, std::nullopt)));
    m_workspace->initializeWorkspace();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
    EXPECT_EQ(tabs()->count(), 29);
    EXPECT_EQ(tabs()->tabText(28), QStringLiteral("f28.json"));
    EXPECT_EQ(shownName(), QStringLiteral("f0.json")); // no stored active: the first
    EXPECT_EQ(reads(), 1);
}

TEST_F(WorkspaceTest, StatisticsOfTheShownDocument)
{
    open({ file("s.json", R"({"a": 1, "b": [true, null]})") });
    QTest::mouseClick(m_view->toolbar()->button(QStringLiteral("btnStats")), Qt::LeftButton);
    auto* panel = m_view->findChild<QWidget*>(QStringLiteral("statsOverlay"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    auto text = [&](const char* name) { return panel->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    EXPECT_EQ(text("statTotal"), QStringLiteral("5"));
    EXPECT_EQ(text("statDepth"), QStringLiteral("2"));
    EXPECT_EQ(text("statSize"), QStringLiteral("27 B"));
    EXPECT_EQ(text("statKeys"), QStringLiteral("2"));
    const char* counts[] = { "1", "1", "0", "1", "1", "1" };
    int i = 0;
    for (const char* type : { "objects", "arrays", "strings", "numbers", "booleans", "nulls" })
        EXPECT_EQ(text((std::string("statCount_") + type).c_str()), QString::fromLatin1(counts[i++])) << type;
    EXPECT_EQ(panel->findChild<QProgressBar*>(QStringLiteral("statBar_strings"))->value(), 0);
    EXPECT_EQ(panel->findChild<QProgressBar*>(QStringLiteral("statBar_objects"))->value(), 1000);
    QStringList keys;
    for (QLabel* key : panel->findChildren<QLabel*>(QStringLiteral("statKey")))
        keys << key->text();
    EXPECT_EQ(keys, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

// Every action the native menu and the toolbar name runs something: the feature, or for a
// feature still to come a notice saying so.
TEST_F(WorkspaceTest, EveryMenuItemAndToolbarButtonHasItsAction)
{
    for (const char* lang : { "de", "en" }) {
        std::vector<host::MenuEntry> pending = host::buildMenuModel(lang);
        while (!pending.empty()) {
            const host::MenuEntry entry = pending.back();
            pending.pop_back();
            pending.insert(pending.end(), entry.children.begin(), entry.children.end());
            const auto action = host::menuActionFor(entry.id);
            if (action && action->kind == host::MenuAction::Kind::Interface) {
                EXPECT_TRUE(m_view->hasAction(QString::fromStdString(action->action))) << entry.id;
            }
        }
    }
    for (const QString& id : m_view->toolbar()->buttonIds()) {
        const QString action = window::AppView::actionForButton(id);
        if (!action.isEmpty()) {
            EXPECT_TRUE(m_view->hasAction(action)) << id.toStdString();
        }
    }
    QTest::mouseClick(m_view->toolbar()->button(QStringLiteral("btnRestClient")), Qt::LeftButton);
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    EXPECT_EQ(note->text(), QStringLiteral("Noch nicht verfügbar: REST-Client"));
}

TEST_F(WorkspaceTest, HelpOpensFromItsButtonAndF1)
{
    auto* help = m_view->findChild<QWidget*>(QStringLiteral("helpOverlay"));
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(m_view->toolbar()->button(QStringLiteral("btnHelp")), Qt::LeftButton);
    EXPECT_TRUE(help->isVisible());
    QTest::mouseClick(help->findChild<QToolButton*>(QStringLiteral("btnHelpClose")), Qt::LeftButton);
    EXPECT_FALSE(help->isVisible());
    open({ file("h.json", "{}") });
    QApplication::setActiveWindow(&m_window);
    m_view->tree()->list()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == m_view->tree()->list(); }, 1000));
    QTest::keyClick(m_view->tree()->list(), Qt::Key_F1);
    EXPECT_TRUE(help->isVisible());
}

TEST_F(WorkspaceTest, ExportsNeverOverwriteAnotherTabsFile)
{
    const QString a = file("a.json", "[1]");
    const QString b = file("b.json", "[2]");
    open({ a, b });
    ASSERT_EQ(shownName(), QStringLiteral("b.json"));
    m_view->chooser().setSaveDialog([&](const QString&, const QString&) { return a; });
    m_view->editor()->exportJSON(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
    const QString shown = m_view->findChild<QLabel*>(QStringLiteral("notification"))->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Bitte einen anderen Dateinamen wählen"))) << shown.toStdString();
    std::ifstream in(a.toStdString());
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "[1]");
}
