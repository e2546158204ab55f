// The update flow in the window, against an HTTPS server on 127.0.0.1 that offers a release
// signed with a key the test makes: the check, the offer, the unsaved-changes question, the
// install with its progress, the restart, and every way out of it.

#include "app/mainwindow.h"
#include "app/shell.h"
#include "host/config.h"
#include "interface/core/parser.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/workspace/update/updateflow.h"
#include "interface/workspace/workspace.h"

#include "tests/gui/appviewtest.h"
#include "tests/host/updaterig.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

using namespace voxtrel;

namespace {

// Fixture that puts a workspace and its update flow on the view and gives them a rig with a
// release server, an installed tree and the tree of the next release. Tests start a check, find
// each dialog by its title, press a choice, and finish with settled() before they start the next
// check.
class UpdateFlowTest : public test::AppViewTest {
protected:
    void SetUp() override
    {
        // prepareRig fills m_rig or returns the reason it can't. Skipping here leaves SetUp early
        // and the test body doesn't run, so m_workspace stays null only when nobody uses it.
        if (const std::string why = test::prepareRig(m_rig); !why.empty())
            GTEST_SKIP() << why;
        m_workspace = new workspace::Workspace(m_view);
        m_window.show();
    }
    workspace::UpdateFlow* flow() const { return m_workspace->updateFlow(); }

    // The open choice dialog with `title`, or null once `timeoutMs` has passed.
    editor::ChoiceDialog* dialogTitled(const QString& title, int timeoutMs = 10000)
    {
        editor::ChoiceDialog* found = nullptr;
        // Waiting runs the event loop, which lets the check, the download and the dialogs proceed.
        // The return value isn't needed, since `found` stays null on a timeout.
        QTest::qWaitFor(
            [&] {
                // Dialogs from earlier steps can still be children of the window after they close,
                // so both visibility and title decide.
                for (auto* d : m_window.findChildren<editor::ChoiceDialog*>())
                    if (d->isVisible() && d->windowTitle() == title)
                        found = d;
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }
    static QString textOf(editor::ChoiceDialog* dialog)
    {
        return dialog->findChild<QLabel*>(QStringLiteral("chooseDialogText"))->text();
    }
    // Buttons are found by object name, "choice_" followed by the id of the choice. The assertion
    // leaves only this helper when the button is missing; the calling test goes on.
    static void press(editor::ChoiceDialog* dialog, const char* choice)
    {
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("choice_") + QString::fromLatin1(choice));
        ASSERT_NE(button, nullptr) << choice;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // How often the page side invoked `command` so far in this test; the list is read under its
    // mutex.
    int count(const char* command)
    {
        std::lock_guard lock(m_callsMutex);
        return int(std::count(m_calls.begin(), m_calls.end(), command));
    }
    // Waits for the flow to end, then requires that neither the flow nor the view still counts as
    // installing. The two flags are read once, right after the wait, so they have to be cleared by
    // the time isRunning() turns false.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !flow()->isRunning(); }, 10000) && !flow()->isInstalling()
            && !m_view->isUpdateInstalling();
    }
    // Opens [1] and edits it to [7], which leaves the session modified. That is what brings up the
    // unsaved-changes question once an install is accepted.
    void modifyDocument()
    {
        m_view->open(file("doc.json", "[1]"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 10000));
        ASSERT_TRUE(m_view->session()->change(
            [](editor::EditDocument& d) { return d.commitValueEdit("root[0]", "7").changed; }));
    }
    QToolButton* updateButton() const { return m_view->toolbar()->button(QStringLiteral("btnCheckUpdates")); }

    // Owns the server, the environment settings and the trees on disk. One test replaces it with a
    // rig of its own.
    std::unique_ptr<test::UpdateRig> m_rig;
    workspace::Workspace* m_workspace = nullptr;
};

} // namespace

TEST_F(UpdateFlowTest, OfferedReleaseIsInstalledAfterTheQuestionAndRestarts)
{
    modifyDocument();
    const QString current = QString::fromUtf8(host::config::kVersion.data());
    EXPECT_EQ(updateButton()->text(), QStringLiteral("⟳ Update"));
    EXPECT_EQ(updateButton()->toolTip(), QStringLiteral("Nach Updates suchen"));
    // Two quick presses run one check.
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    auto* offer = dialogTitled(QStringLiteral("Update verfügbar"));
    ASSERT_NE(offer, nullptr);
    // The second press found a check already running and started no other.
    EXPECT_EQ(count("check_for_update"), 1);
    EXPECT_EQ(textOf(offer), current + QStringLiteral(" → 9.0.0\nNeu"));
    EXPECT_EQ(offer->findChild<QPushButton*>(QStringLiteral("choice_later"))->text(), QStringLiteral("Später"));
    EXPECT_EQ(offer->findChild<QPushButton*>(QStringLiteral("choice_install"))->text(),
        QStringLiteral("Herunterladen und installieren"));
    press(offer, "install");
    // The document is modified, so the unsaved-changes question comes between the offer and the
    // download; discarding lets the install go on.
    answer("discard");
    auto* done = dialogTitled(QStringLiteral("Update installiert"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(textOf(done), QStringLiteral("Die App wird jetzt neu gestartet."));
    // The dialog comes after the files are in place, so the installed tree already matches the
    // next release here.
    EXPECT_EQ(test::snapshotTree(m_rig->install), test::snapshotTree(m_rig->next));
    // The last download event filled the bar; the install event changed only the text.
    auto* bar = m_window.findChild<QProgressBar*>(QStringLiteral("updateProgressBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(m_window.findChild<QLabel*>(QStringLiteral("updateProgressText"))->text(),
        QStringLiteral("Signatur prüfen und installieren…"));
    // The flow counts as installing until the restart, even though the files are already replaced.
    EXPECT_TRUE(flow()->isInstalling());
    // However the dialog closes, the restart follows.
    QTest::keyClick(done, Qt::Key_Escape);
    EXPECT_TRUE(settled());
    EXPECT_EQ(m_shell.restarts, 1);
    // The progress dialog may be deleted later from the event loop, so its disappearance is waited
    // for.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_window.findChild<QProgressBar*>(QStringLiteral("updateProgressBar")) == nullptr; }, 2000));
}

TEST_F(UpdateFlowTest, NoNewerReleaseIsUpToDateWhenAskedAndSilentOtherwise)
{
    const std::string current(host::config::kVersion);
    // `serve` sets what the server answers; it runs before the check that reads it.
    struct Case {
        const char* name;
        std::function<void()> serve;
    };
    // The two ways a server can say there is nothing newer: a feed that names the running version,
    // and an answer without a body.
    const Case cases[] = {
        { "equal version", [&] { m_rig->feed(current.c_str(), "/a.tar.gz", m_rig->signature); } },
        { "204",
            [&] {
                // The status text brings its own Content-Length header along, and the body is
                // empty.
                m_rig->server->routes["/latest.json"] = { "204 No Content\r\nContent-Length: 0", {} };
            } },
    };
    for (const Case& c : cases) {
        c.serve();
        // The menu item asks.
        Q_EMIT m_bridge.actionRequested(QStringLiteral("checkForUpdates"), QStringLiteral("true"));
        auto* dialog = dialogTitled(QStringLiteral("Software-Update"));
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(textOf(dialog), QStringLiteral("Die App ist auf dem neuesten Stand.")) << c.name;
        // The flow lasts as long as its message is open; pressing OK ends it.
        EXPECT_TRUE(flow()->isRunning()) << c.name;
        press(dialog, "ok");
        EXPECT_TRUE(settled()) << c.name;
        // The automatic check says nothing.
        flow()->checkForUpdates(false);
        EXPECT_TRUE(settled()) << c.name;
        // The flow has already ended, so a short wait is enough to show that no dialog came.
        EXPECT_EQ(dialogTitled(QStringLiteral("Software-Update"), 50), nullptr) << c.name;
    }
}

TEST_F(UpdateFlowTest, LaterEscapeOrACancelledQuestionLeaveEverythingAsItWas)
{
    modifyDocument();
    // Taken once before the loop, so the comparison at the end covers all three ways together.
    const QStringList before = test::snapshotTree(m_rig->install);
    // "later" and "escape" leave at the offer; "cancel" accepts the offer and then backs out at
    // the unsaved-changes question.
    for (const char* way : { "later", "escape", "cancel" }) {
        flow()->checkForUpdates(true);
        auto* offer = dialogTitled(QStringLiteral("Update verfügbar"));
        ASSERT_NE(offer, nullptr) << way;
        if (std::string_view(way) == "later")
            press(offer, "later");
        else if (std::string_view(way) == "escape")
            QTest::keyClick(offer, Qt::Key_Escape);
        else {
            press(offer, "install");
            answer("cancel");
        }
        // The next pass starts a new check, which needs this one to be over.
        EXPECT_TRUE(settled()) << way;
        EXPECT_EQ(count("install_update"), 0) << way;
        EXPECT_TRUE(m_host.stores().update.pending.has_value()) << way; // until the next check
        EXPECT_TRUE(m_view->session()->isModified()) << way;
    }
    EXPECT_EQ(test::snapshotTree(m_rig->install), before);
}

TEST_F(UpdateFlowTest, ProgressIsModalIndeterminateUntilALengthIsKnownAndBlocksExitAndUndo)
{
    modifyDocument();
    // The archive never arrives, so the progress dialog stays while the test sends events.
    m_rig->feed("9.0.0", "/hold.tar.gz", m_rig->signature);
    flow()->checkForUpdates(true);
    auto* offer = dialogTitled(QStringLiteral("Update verfügbar"));
    ASSERT_NE(offer, nullptr);
    press(offer, "install");
    answer("discard");
    QProgressBar* bar = nullptr;
    // The assignment inside the condition keeps the bar for the checks below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (bar = m_window.findChild<QProgressBar*>(QStringLiteral("updateProgressBar"))) != nullptr; },
        5000));
    auto* dialog = m_window.findChild<QDialog*>(QStringLiteral("updateProgressDialog"));
    auto* text = m_window.findChild<QLabel*>(QStringLiteral("updateProgressText"));
    // Delivers a progress event as the host would; a missing total is sent as JSON null.
    auto send = [&](const char* phase, uint64_t downloaded, std::optional<uint64_t> total) {
        m_bridge.deliverEvent("update-progress",
            host::Json(host::JsonObject { { "phase", host::Json(phase) }, { "downloaded", host::Json(downloaded) },
                { "total", total ? host::Json(*total) : host::Json() } }));
        // Lets the event loop run, so the dialog has taken in the event before it is checked.
        QTest::qWait(5);
    };
    EXPECT_EQ(m_window.findChild<QLabel*>(QStringLiteral("updateProgressTitle"))->text(),
        QStringLiteral("Update wird installiert"));
    // Without a declared length the bar stays indeterminate while the text grows.
    send("downloading", 1572864, std::nullopt);
    // A QProgressBar whose range is 0 to 0 shows a busy indicator in place of a share.
    EXPECT_EQ(bar->maximum(), 0);
    // 1,572,864 bytes are 1.5 times 1,048,576.
    EXPECT_EQ(text->text(), QStringLiteral("Herunterladen: 1.5 MB"));
    // With one, the bar fills.
    send("downloading", 512, 2048);
    EXPECT_EQ(text->text(), QStringLiteral("Herunterladen: 512 B"));
    // 512 of 2048 is a quarter. Comparing four times the value with the maximum holds whatever
    // scale the bar uses.
    EXPECT_EQ(bar->value() * 4, bar->maximum());
    send("installing", 0, std::nullopt);
    // The install event has no total, yet the bar keeps its quarter and doesn't fall back to the
    // busy state.
    EXPECT_EQ(bar->value() * 4, bar->maximum());
    EXPECT_EQ(text->text(), QStringLiteral("Signatur prüfen und installieren…"));
    // Neither Escape nor quitting nor the menu's undo does anything now.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    Q_EMIT m_bridge.appExitRequested();
    Q_EMIT m_bridge.actionRequested(QStringLiteral("nativeUndo"), QStringLiteral("false"));
    QTest::qWait(20);
    // Quitting with unsaved changes would have put a question on screen; no choice dialog exists
    // at all.
    EXPECT_EQ(m_window.findChild<editor::ChoiceDialog*>(), nullptr);
    EXPECT_TRUE(m_view->session()->isModified());
    // An undo that got through would have turned the 7 back into 1.
    EXPECT_TRUE(core::equals(*m_view->editor()->jsonData(), core::parseJson("[7]").value()));
    // The program ends: the download gives up, and the accepted update says why.
    m_host.abortRequests();
    auto* failed = dialogTitled(QStringLiteral("Update fehlgeschlagen"));
    ASSERT_NE(failed, nullptr);
    // The text comes from the aborted request and is shown as it is.
    EXPECT_EQ(textOf(failed), QStringLiteral("Request cancelled"));
    EXPECT_FALSE(dialog && dialog->isVisible());
    press(failed, "ok");
    EXPECT_TRUE(settled());
}

TEST_F(UpdateFlowTest, FailuresAreShownWhenAskedOrAcceptedAndOnlyLoggedOtherwise)
{
    // A failed restart.
    m_shell.restartError = "Neustart nicht möglich";
    // Even an unasked check shows an offer; it is silent only about having nothing new and about
    // failures. The document is unmodified here, so the install starts without a question in
    // between.
    flow()->checkForUpdates(false);
    auto* offer = dialogTitled(QStringLiteral("Update verfügbar"));
    ASSERT_NE(offer, nullptr);
    press(offer, "install");
    auto* done = dialogTitled(QStringLiteral("Update installiert"));
    ASSERT_NE(done, nullptr);
    press(done, "restart");
    auto* failed = dialogTitled(QStringLiteral("Update fehlgeschlagen"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(textOf(failed), QStringLiteral("Neustart nicht möglich"));
    press(failed, "ok");
    // A failed restart must clear the installing state too, or the view would stay blocked.
    EXPECT_TRUE(settled());
    // A refused archive, after the user accepted.
    QByteArray tampered = m_rig->archive;
    // One flipped bit in the middle keeps the size the same but makes the contents differ from
    // what was signed.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
    m_rig->serve("/tampered.tar.gz", tampered);
    // The feed carries the signature of the untouched archive, so only the verification can refuse
    // this release.
    m_rig->feed("9.1.0", "/tampered.tar.gz", m_rig->signature);
    flow()->checkForUpdates(true);
    offer = dialogTitled(QStringLiteral("Update verfügbar"));
    ASSERT_NE(offer, nullptr);
    press(offer, "install");
    // Accepting the offer makes the failure worth showing, whichever way the check was started.
    failed = dialogTitled(QStringLiteral("Update fehlgeschlagen"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(textOf(failed), QStringLiteral("The signature verification failed"));
    press(failed, "ok");
    EXPECT_TRUE(settled());
    // An automatic check that fails says nothing; an asked one says why.
    QUrl plain = m_rig->server->url("/latest.json");
    // Only the scheme changes; host, port and path still point at the test server.
    plain.setScheme(QStringLiteral("http"));
    m_rig->env.set("VOXTREL_UPDATE_ENDPOINT", plain.toString());
    flow()->checkForUpdates(false);
    // The refused address ends the flow without a dialog, so settling is the only sign that the
    // check is over.
    EXPECT_TRUE(settled());
    EXPECT_EQ(dialogTitled(QStringLiteral("Update fehlgeschlagen"), 50), nullptr);
    flow()->checkForUpdates(true);
    failed = dialogTitled(QStringLiteral("Update fehlgeschlagen"));
    ASSERT_NE(failed, nullptr);
    // Only the fixed beginning of the message is compared, not what follows the colon.
    EXPECT_TRUE(textOf(failed).startsWith(QStringLiteral("The update address must use HTTPS: ")));
    press(failed, "ok");
    EXPECT_TRUE(settled());
}

TEST_F(UpdateFlowTest, AutomaticCheckRunsOnceFiveSecondsAfterStartAndNeverOverAQuestion)
{
    // Started before the view, so the measured time can't come out shorter than the real delay.
    QElapsedTimer clock;
    clock.start();
    m_view->start(&m_window);
    // The limit covers the five seconds of delay plus the check itself.
    auto* offer = dialogTitled(QStringLiteral("Update verfügbar"), 15000);
    ASSERT_NE(offer, nullptr);
    // 50 ms are allowed for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), workspace::UpdateFlow::kAutomaticCheckDelayMs - 50);
    press(offer, "later");
    EXPECT_TRUE(settled());
    // The start brought exactly one check; the one below is started by hand.
    EXPECT_EQ(count("check_for_update"), 1);
    // Unasked, an offer never comes over an open question.
    editor::ChoiceDialog::ask(&m_window, QStringLiteral("Frage"), QString(),
        { { QStringLiteral("ok"), QStringLiteral("OK") } }, [](const QString&) {});
    // The question above is still open during this check. The release is on offer as before, so
    // only the open dialog can hold it back.
    flow()->checkForUpdates(false);
    EXPECT_TRUE(settled());
    EXPECT_EQ(dialogTitled(QStringLiteral("Update verfügbar"), 50), nullptr);
}

// The whole way with the real shell: the installed program is replaced by a release whose
// program reports a newer version, and the restart runs it.
TEST_F(UpdateFlowTest, RestartRunsTheReplacedProgramWhichReportsTheNewVersion)
{
    const QString built = QStringLiteral(VOXTREL_BINARY_DIR "/app/voxtrel");
    if (!QFileInfo::exists(built))
        GTEST_SKIP() << "the application is not built";
    // The next release: the built program with its version's major number raised to 9.
    const std::string current(host::config::kVersion);
    // The first digit has to be below 9, so that putting a 9 in its place gives a newer version of
    // the same length, as 1.2.3 becomes 9.2.3.
    ASSERT_TRUE(current.size() > 1 && current[0] >= '0' && current[0] < '9');
    const std::string next = "9" + current.substr(1);
    QFile program(built);
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    QByteArray bytes = program.readAll();
    // The terminating zero is part of the search, so a longer string that merely begins with the
    // version is left alone. Equal lengths keep every offset in the program file valid.
    bytes.replace(QByteArray::fromStdString(current + '\0'), QByteArray::fromStdString(next + '\0'));
    // The set-up's rig goes first: it puts the environment back as it found it.
    m_rig.reset();
    // Assigning without the reset would build the new rig first and destroy the old one
    // afterwards, and its clean-up would undo the new rig's environment.
    m_rig = std::make_unique<test::UpdateRig>(bytes, next);
    ASSERT_TRUE(m_rig->ok());
    m_rig->feed(next.c_str(), "/a.tar.gz", m_rig->signature);

    // The restart hands these arguments on, so the replaced program prints its version and ends
    // without opening a window.
    shell::Shell shell({ "voxtrel", "--version" });
    int exitCode = -1;
    // Catches the exit that follows the restart, which would otherwise end the test process. The
    // -1 stands until it is called.
    shell.setExitFunction([&](int code) { exitCode = code; });
    shell.mainWindow()->show();
    shell.workspace()->updateFlow()->checkForUpdates(true);
    editor::ChoiceDialog* offer = nullptr;
    // dialogTitled() searches the fixture's window, but these dialogs belong to the shell's own,
    // so the test looks there itself.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (offer = shell.mainWindow()->findChild<editor::ChoiceDialog*>()); }, 20000));
    EXPECT_EQ(textOf(offer), QString::fromStdString(current + " → " + next + "\nNeu"));
    press(offer, "install");
    editor::ChoiceDialog* done = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The offer may still be a child of the window, so the title has to match as well.
            for (auto* d : shell.mainWindow()->findChildren<editor::ChoiceDialog*>())
                if (d->isVisible() && d->windowTitle() == QStringLiteral("Update installiert"))
                    done = d;
            return done != nullptr;
        },
        60000));
    // The restarted program writes where this one does: here, a file.
    const QString out = m_dir.filePath(QStringLiteral("restarted.txt"));
    // Keeps the test's own standard output, to be put back once the new program has been started.
    const int saved = ::dup(1);
    // The flush that follows sends text buffered so far to the old output, so it doesn't end up in
    // this file.
    const int file = ::open(out.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::fflush(stdout);
    ::dup2(file, 1);
    // The click is handled before this returns, so the new program starts while descriptor 1 is
    // the file and inherits it. Putting the output back afterwards doesn't affect that program.
    press(done, "restart");
    ::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    QString reported;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The file is opened afresh on each poll, because the other process writes it in its
            // own time; the line break shows that the line is complete.
            QFile f(out);
            reported = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return reported.contains(QLatin1Char('\n'));
        },
        20000));
    // The whole output is compared, so anything the program printed besides its version line would
    // fail here.
    EXPECT_EQ(reported, QStringLiteral("Voxtrel %1\n").arg(QString::fromStdString(next)));
    // After starting its successor, the shell asks to exit with code 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return exitCode == 0; }, 5000));
}
