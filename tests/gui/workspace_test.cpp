// The documents of the window as tabs: opening, switching, closing and the question on exit,
// driven through the real widgets.

#include "tests/gui/appviewtest.h"

#include "host/host.h"
#include "interface/editor/document/appview.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/matchlistpanel.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/workspace/workspace.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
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
        m_window.show();
    }

    // Opens each path as the open dialog would, and waits for the queue to finish.
    void open(const QStringList& paths)
    {
        for (const QString& path : paths)
            m_view->editor()->loadFileFromPath(path);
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
    m_view->editor()->setSaveDialog(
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
