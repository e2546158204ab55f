// Every action reaches the document it was meant for: a table of rules, one row each,
// driven through the real window with tabs (the workspace) and its dialogs.

#include "tests/gui/appviewtest.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/loaderrordialog.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/texts.h"
#include "interface/workspace/model/workspacestore.h"
#include "interface/workspace/profile/maskdialog.h"
#include "interface/workspace/transform/flattendialog.h"
#include "interface/workspace/workspace.h"

#include "interface/core/writer.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace voxtrel;

namespace {

// Drives a real window holding a tabbed Workspace through a table of rules and checks that
// commands, dialogs and bridge signals act on the intended document. The fixture supplies the
// steps the rules share: writing and opening files, switching and editing tabs, storing a tab
// list, and reading back what is shown. A rule usually opens or restores tabs, acts through
// widgets, runAction or m_bridge signals, lets queued work finish with settle(), then compares tab
// texts, JSON, notices or recorded calls. One parameterised test at the end runs every row, each
// on a fresh fixture.
class IdentityTest : public test::AppViewTest {
public:
    using AppViewTest::answer;
    using AppViewTest::called;
    using AppViewTest::file;
    using AppViewTest::m_bridge;
    using AppViewTest::m_calls;
    using AppViewTest::m_dir;
    using AppViewTest::m_failing;
    using AppViewTest::m_view;
    using AppViewTest::m_window;

    // Rules click at the centres of tab and row rectangles, so the window needs a real size and
    // must be shown before a rule starts.
    IdentityTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_window.resize(1400, 800);
        m_view->resize(1400, 800);
        m_window.show();
    }

    // Waits up to 10 s for the operation queue to go idle, then turns the event loop once more for
    // events posted at the end. A failed assertion leaves only this helper, so the calling rule
    // continues with the failure recorded.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->queue()->isIdle(); }, 10000));
        QTest::qWait(1);
    }
    // Opens all paths before waiting once. The rules rely on the last path ending up in front:
    // open({ a, b }) shows b.
    void open(const QStringList& paths)
    {
        for (const QString& path : paths)
            m_view->open(path);
        settle();
    }
    QTabBar* tabs() const { return m_workspace->tabBar(); }
    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tabs()->count(); ++i)
            texts << tabs()->tabText(i);
        return texts;
    }
    QString shown() const { return m_view->session()->file().name; }
    std::string shownJson() const { return core::toJson(*m_view->session()->root()); }
    QString notice() const { return m_view->findChild<editor::Notification*>(QStringLiteral("notification"))->text(); }
    // Searches by object name below the view and gives null when nothing matches.
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    // The key goes straight to the tree's list, whichever widget has the focus, so a rule can aim
    // a shortcut at the window behind a dialog.
    void ctrl(Qt::Key key) { QTest::keyClick(m_view->tree()->list(), key, Qt::ControlModifier); }
    // Acts on the session of the front tab only, so a rule must bring the right tab forward first.
    // The value is JSON text, and the step fails unless change() returns true.
    void edit(const char* path, const char* value)
    {
        ASSERT_TRUE(
            m_view->session()->change([&](editor::EditDocument& d) { return d.commitValueEdit(path, value).changed; }));
    }
    // Holds the operation queue busy, as a slow load does, until the returned flag is set.
    std::shared_ptr<std::atomic<bool>> holdQueue()
    {
        // The flag is shared between the queued operation and the caller, so it outlives whichever
        // lets go first. Set it before calling settle(), which would otherwise run into its 10 s
        // limit.
        auto release = std::make_shared<std::atomic<bool>>(false);
        editor::OperationQueue::Operation op;
        op.name = QStringLiteral("slow");
        op.work = [release](editor::OperationQueue::Context&) {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        m_view->queue()->enqueue(std::move(op));
        return release;
    }
    // Reads the bytes unchanged; a file that cannot be opened gives an empty string.
    std::string read(const QString& path)
    {
        std::ifstream in(path.toStdString(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Writes the tab list into the preferences under the workspace key. It has to run before
    // initializeWorkspace(), which restores the tabs from there.
    void storeTabs(const QStringList& paths, const QString& active)
    {
        std::vector<workspace::StoredTab> stored;
        for (const QString& p : paths)
            stored.push_back({ p.toStdString(), {} });
        m_view->preferences().write(QString::fromLatin1(workspace::kWorkspaceKey),
            QString::fromStdString(workspace::workspaceText(stored, active.toStdString())));
    }

    workspace::Workspace* m_workspace;
};

// The name becomes part of the gtest test name, so it must be unique and made of letters, digits
// or underscores. The check is no member of the fixture, which is why the fixture republishes the
// inherited helpers it needs as public.
struct Rule {
    const char* name;
    std::function<void(IdentityTest&)> check;
};

class IdentityRules : public IdentityTest, public ::testing::WithParamInterface<Rule> { };

const Rule kRules[] = {
    { "DialogWhoseTabWasClosedBehindItAppliesNothing",
        [](IdentityTest& t) {
            const QString a = t.file("a.json", R"({"a": {"x": 1}})");
            const QString b = t.file("b.json", R"({"b": {"y": 2}})");
            t.open({ a, b });
            ASSERT_EQ(t.shown(), QStringLiteral("b.json"));
            t.m_view->runAction(QStringLiteral("showTransform"));
            auto* dialog = t.m_workspace->flattenDialog();
            ASSERT_TRUE(dialog->isVisible());
            // b goes while the dialog is open (the API, as nothing in the window behind can).
            t.m_workspace->closeDocument(t.m_workspace->activeId());
            t.settle();
            ASSERT_EQ(t.shown(), QStringLiteral("a.json"));
            QTest::mouseClick(t.find<QPushButton>("btnTransformApply"), Qt::LeftButton);
            // The checks below expect that nothing happened, so a wrongly applied change first
            // gets time to show up.
            QTest::qWait(100);
            t.settle();
            // After b closes, a is in front. Applying the transform to whatever is shown would
            // rewrite a's nested {"x":1}, so both its JSON and its modified flag must be
            // untouched.
            EXPECT_EQ(t.shownJson(), R"({"a":{"x":1}})");
            EXPECT_FALSE(t.m_view->session()->isModified());
            EXPECT_EQ(t.notice(), editor::t("documentGone"));
        } },
    { "MaskedExportOfAClosedTabWritesNothing",
        [](IdentityTest& t) {
            const QString a = t.file("a.json", R"([{"secret": "a-data"}])");
            const QString b = t.file("b.json", R"([{"secret": "b-data"}])");
            t.open({ a, b });
            t.m_view->runAction(QStringLiteral("showMaskedExport"));
            auto* list = t.find<QListWidget>("maskFieldList");
            ASSERT_NE(list, nullptr);
            // The field list is filled after the dialog opens, so item 0 may only be used once the
            // count is above zero.
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() > 0; }, 5000));
            list->item(0)->setCheckState(Qt::Checked);
            // The spy must be connected before the click to see the signal. Waiting for the
            // preview means the tab closes only after a preview exists, so the rule covers the
            // export step alone.
            QSignalSpy previewed(t.m_view->findChild<workspace::MaskDialog*>(), &workspace::MaskDialog::previewReady);
            QTest::mouseClick(t.find<QPushButton>("btnMaskPreview"), Qt::LeftButton);
            ASSERT_TRUE(previewed.wait(5000));
            t.m_workspace->closeDocument(t.m_workspace->activeId());
            t.settle();
            int dialogs = 0;
            // Counts how often a save path is asked for. Zero shows that the export stopped before
            // the question, not merely before writing.
            t.m_view->chooser().setSaveDialog([&](const QString&, const QString&) {
                ++dialogs;
                return t.m_dir.filePath(QStringLiteral("out.json"));
            });
            QTest::mouseClick(t.find<QPushButton>("btnMaskExport"), Qt::LeftButton);
            t.settle();
            EXPECT_EQ(dialogs, 0);
            EXPECT_FALSE(QFile::exists(t.m_dir.filePath(QStringLiteral("out.json"))));
            EXPECT_EQ(t.find<QLabel>("maskCount")->text(), editor::t("documentGone"));
        } },
    { "ShortcutsBehindAModalDialogDoNothing",
        [](IdentityTest& t) {
            t.open({ t.file("a.json", "[1]"), t.file("b.json", "[2]") });
            t.m_view->runAction(QStringLiteral("showTransform"));
            ASSERT_TRUE(t.m_workspace->flattenDialog()->isVisible());
            t.ctrl(Qt::Key_W);
            t.ctrl(Qt::Key_Z);
            t.ctrl(Qt::Key_E);
            QTest::qWait(50);
            EXPECT_EQ(t.tabs()->count(), 2);
            EXPECT_EQ(t.shown(), QStringLiteral("b.json"));
            // The native menu's close is ignored as well; the theme is not a document's.
            Q_EMIT t.m_bridge.actionRequested(QStringLiteral("closeDocument"), QString());
            EXPECT_EQ(t.tabs()->count(), 2);
            // A file named by the system waits until the dialog closes.
            const QString c = t.file("c.json", "[3]");
            // The request arrives while the dialog is up, so the path is kept in deferredOpens()
            // and the tab count stays at 2.
            Q_EMIT t.m_bridge.openFileRequested(c);
            t.settle();
            EXPECT_EQ(t.tabs()->count(), 2);
            EXPECT_EQ(t.m_view->deferredOpens(), QStringList { c });
            QTest::keyClick(t.find<QWidget>("transformOperation"), Qt::Key_Escape);
            // The deferred open starts only after the dialog has closed. The queue may still be
            // idle at this moment, so settle() alone could return too early; the third tab is
            // awaited first.
            ASSERT_TRUE(QTest::qWaitFor([&] { return t.tabs()->count() == 3; }, 5000));
            t.settle();
            EXPECT_EQ(t.shown(), QStringLiteral("c.json"));
        } },
    { "ThePathHandedOverTwiceDuringASlowLoadGivesOneTab",
        [](IdentityTest& t) {
            const QString a = t.file("a.json", R"({"n": 1})");
            const QString link = t.m_dir.filePath(QStringLiteral("link.json"));
            ASSERT_TRUE(QFile::link(a, link));
            // The queue is blocked before the requests, so all three arrive while no load has
            // finished and none can simply find a tab that is already loaded.
            auto release = t.holdQueue();
            Q_EMIT t.m_bridge.openFileRequested(a);
            Q_EMIT t.m_bridge.openFileRequested(a);
            Q_EMIT t.m_bridge.openFileRequested(link); // the same file through a link
            QTest::qWait(20);
            *release = true;
            t.settle();
            EXPECT_EQ(t.tabTexts(), QStringList { QStringLiteral("a.json") });
            // Asked again once it is open: its tab, nothing read again.
            t.m_calls.clear();
            t.open({ link });
            EXPECT_EQ(t.tabs()->count(), 1);
            EXPECT_FALSE(t.called("get_file_size"));
        } },
    { "ExitWithTypedTextAsksAndKeepsTheValue",
        [](IdentityTest& t) {
            t.open({ t.file("a.json", R"({"name": "old"})") });
            editor::TreeView* tree = t.m_view->tree();
            // Row 1 is the "name" entry, whose value rectangle receives the double click.
            auto row = t.m_view->session()->rows().row(1);
            ASSERT_TRUE(row.has_value());
            QTest::mouseDClick(tree->list(), Qt::LeftButton, {}, tree->valueRect(*row).center());
            ASSERT_TRUE(tree->isEditing());
            // The text is set without pressing Enter, so it exists only in the inline editor when
            // the exit request comes. The exit has to commit it before asking, and cancelling must
            // keep it.
            tree->inlineEditor()->setText(QStringLiteral("typed"));
            Q_EMIT t.m_bridge.appExitRequested();
            t.answer("cancel");
            EXPECT_FALSE(t.called("exit_application"));
            EXPECT_EQ(core::toJson(*t.m_view->session()->document().getValueAtPath("root.name")), "\"typed\"");
            EXPECT_TRUE(t.m_view->session()->isModified());
        } },
    { "ExitClosesAnOpenDialogFirst",
        [](IdentityTest& t) {
            t.open({ t.file("a.json", R"({"a": {"x": 1}})") });
            // The change makes the document modified, so the exit has something to ask about after
            // the dialog is gone.
            t.edit("root.a.x", "2");
            t.m_view->runAction(QStringLiteral("showTransform"));
            Q_EMIT t.m_bridge.appExitRequested();
            EXPECT_FALSE(t.m_workspace->flattenDialog()->isVisible());
            t.answer("discard");
            EXPECT_TRUE(t.called("exit_application"));
        } },
    { "ClosingABackgroundTabKeepsTheFrontOne",
        [](IdentityTest& t) {
            t.open({ t.file("a.json", "[1]"), t.file("b.json", "[2]"), t.file("c.json", "[3]") });
            QTest::mouseClick(t.tabs(), Qt::LeftButton, {}, t.tabs()->tabRect(1).center());
            ASSERT_EQ(t.shown(), QStringLiteral("b.json"));
            // An unchanged background tab goes without a question.
            QTest::mouseClick(t.tabs()->tabButton(0, QTabBar::RightSide), Qt::LeftButton);
            t.settle();
            EXPECT_EQ(t.tabTexts(), (QStringList { QStringLiteral("b.json"), QStringLiteral("c.json") }));
            EXPECT_EQ(t.shown(), QStringLiteral("b.json"));
            // A modified one asks about itself while the front tab stays; cancelled, both stay.
            const auto c = t.m_workspace->documents()[1].session;
            ASSERT_TRUE(c->change([](editor::EditDocument& d) { return d.commitValueEdit("root[0]", "9").changed; }));
            QTest::mouseClick(t.tabs()->tabButton(1, QTabBar::RightSide), Qt::LeftButton);
            EXPECT_EQ(t.shown(), QStringLiteral("b.json"));
            t.answer("cancel");
            EXPECT_EQ(t.tabs()->count(), 2);
            EXPECT_EQ(t.shown(), QStringLiteral("b.json"));
            EXPECT_EQ(t.tabs()->currentIndex(), 0);
        } },
    { "ClosingNextToARestoredTabLoadsIt",
        [](IdentityTest& t) {
            const QString a = t.file("a.json", "[1]");
            const QString b = t.file("b.json", "[2]");
            t.storeTabs({ a, b }, a);
            t.m_workspace->initializeWorkspace();
            t.settle();
            ASSERT_EQ(t.shown(), QStringLiteral("a.json"));
            // Restoring loads only the active tab; b has a tab and a session but no document yet.
            // Closing a must therefore load b, not just select it.
            ASSERT_FALSE(t.m_workspace->documents()[1].session->hasDocument());
            t.m_view->runAction(QStringLiteral("closeDocument"));
            t.settle();
            EXPECT_EQ(t.tabs()->count(), 1);
            EXPECT_EQ(t.shown(), QStringLiteral("b.json"));
            EXPECT_EQ(t.shownJson(), "[2]");
        } },
    { "ReopeningTheFileOfARestoredTabShowsIt",
        [](IdentityTest& t) {
            const QString a = t.file("a.json", "[1]");
            const QString b = t.file("b.json", "[2]");
            t.storeTabs({ a, b }, a);
            t.m_workspace->initializeWorkspace();
            t.settle();
            t.open({ b });
            // Two tabs instead of three show that the open found the restored tab, and the JSON
            // below shows that its content was loaded.
            EXPECT_EQ(t.tabs()->count(), 2);
            EXPECT_EQ(t.shown(), QStringLiteral("b.json"));
            EXPECT_EQ(t.shownJson(), "[2]");
        } },
    { "SaveAllSavesEachTabItself",
        [](IdentityTest& t) {
            const QString a = t.file("a.json", "[1]");
            const QString b = t.file("b.json", "[2]");
            t.open({ a, b });
            // Each tab is brought to the front before its edit. The values differ, 10 for a and 20
            // for b, so a save of the wrong document shows up in the files.
            for (int i = 0; i < 2; ++i) {
                QTest::mouseClick(t.tabs(), Qt::LeftButton, {}, t.tabs()->tabRect(i).center());
                t.edit("root[0]", i == 0 ? "10" : "20");
            }
            // Each dialog saves over the file it proposes: its own tab's.
            QStringList proposed;
            t.m_view->chooser().setSaveDialog([&](const QString& name, const QString&) {
                proposed << name;
                return name;
            });
            Q_EMIT t.m_bridge.appExitRequested();
            t.answer("save");
            // The exit call comes only after both saves, so the files can be read once it is
            // recorded.
            ASSERT_TRUE(QTest::qWaitFor([&] { return t.called("exit_application"); }, 10000));
            EXPECT_EQ(proposed, (QStringList { a, b }));
            EXPECT_EQ(t.read(a), "[10]");
            EXPECT_EQ(t.read(b), "[20]");
        } },
    { "SaveAllStopsAndSaysWhyWhenATabCannotBeShown",
        [](IdentityTest& t) {
            const QString a = t.file("a.json", "[1]");
            const QString b = t.file("b.json", "[2]");
            t.open({ a, b });
            // b is still in front from opening and gets 20; then a is brought forward and gets 10.
            // Both are modified, and a is the one shown when the exit is requested.
            t.edit("root[0]", "20");
            QTest::mouseClick(t.tabs(), Qt::LeftButton, {}, t.tabs()->tabRect(0).center());
            t.edit("root[0]", "10");
            QStringList proposed;
            t.m_view->chooser().setSaveDialog([&](const QString& name, const QString&) {
                proposed << name;
                return name;
            });
            // a is shown; b cannot be while an operation runs.
            Q_EMIT t.m_bridge.appExitRequested();
            std::shared_ptr<std::atomic<bool>> release;
            editor::ChoiceDialog* question = nullptr;
            // Only a visible choice dialog counts, as hidden ones may also be among the window's
            // children.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    for (auto* d : t.m_window.findChildren<editor::ChoiceDialog*>())
                        if (d->isVisible())
                            question = d;
                    return question != nullptr;
                },
                5000));
            // The first finished save, a's, blocks the queue, so the flow cannot switch to b. The
            // release pointer also marks that this has happened, which keeps a later save from
            // queueing a second blocker.
            t.m_view->saveFlow()->connect(t.m_view->saveFlow(), &editor::SaveFlow::saveFinished, [&] {
                if (!release)
                    release = t.holdQueue();
            });
            QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("choice_save")), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return release != nullptr; }, 5000));
            QTest::qWait(50);
            EXPECT_EQ(proposed, QStringList { a });
            EXPECT_FALSE(t.called("exit_application"));
            EXPECT_TRUE(t.notice().contains(QStringLiteral("b.json"))) << t.notice().toStdString();
            *release = true;
            t.settle();
            // Once the queue is free again, b's file still holds [2]: the stopped run is not taken
            // up again later.
            EXPECT_EQ(t.read(b), "[2]");
        } },
    { "AFailingStartupFileLookUpIsShown",
        [](IdentityTest& t) {
            // The named call must be marked as failing before initializeWorkspace() makes it.
            // There is no wait afterwards, so the error dialog has to be visible by the time that
            // method returns.
            t.m_failing.insert("get_startup_file");
            t.m_workspace->initializeWorkspace();
            auto* dialog = t.m_window.findChild<editor::LoadErrorDialog*>();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->detailsText().contains(QStringLiteral("get_startup_file")))
                << dialog->detailsText().toStdString();
        } },
};

} // namespace

// An assertion that fails inside a rule returns from its lambda, and as nothing follows the call
// here, that also ends the test.
TEST_P(IdentityRules, Holds) { GetParam().check(*this); }

// Names each case after its row instead of its index, for example
// Documents/IdentityRules.Holds/SaveAllSavesEachTabItself, so a single rule can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Documents, IdentityRules, ::testing::ValuesIn(kRules),
    [](const ::testing::TestParamInfo<Rule>& info) { return std::string(info.param.name); });
