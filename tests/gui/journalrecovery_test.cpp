// Unsaved edits survive a killed process. A child process (this executable again) opens a
// document in the real window over the real host, edits it (rename, move, delete, a
// replace-all through the search bar, undo and redo, a value edit) and is killed with
// SIGKILL. Opened again, the file offers its edits back; restored, the document equals the
// edited one exactly, with its undo history. The same holds for the journal cut at every
// byte of its last entry (the edits before it come back), and a file changed since the
// crash gives its edits as a patch file instead.

#include "tests/gui/appviewtest.h"

#include "interface/core/parser.h"
#include "interface/core/patch/jsonpatch.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/journal/model/journalrecovery.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/notification.h"
#include "interface/tools/tools.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace voxtrel;

namespace {

// The child's folder (the document, what it expects, the journal folder) and its scenario.
constexpr const char* kChildDir = "VOXTREL_JOURNAL_CHILD_DIR";
constexpr const char* kChildPlain = "VOXTREL_JOURNAL_CHILD_PLAIN"; // no replace-all

const char* const kDocument = R"({
  "users": [{"name": "Ann", "role": "admin"}, {"name": "Bob", "role": "user"}, {"name": "Cy", "role": "user"}],
  "meta": {"title": "user list", "old": 1, "note": "users of foo"},
  "tags": ["foo", "bar", "user"]
}
)";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class JournalApp : public test::AppViewTest {
protected:
    JournalApp()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_tools = new tools::Tools(m_view);
        m_window.show();
    }

    editor::Editor* editor() const { return m_view->editor(); }
    editor::DocumentSession& session() const { return editor()->session(); }
    std::string dump() const { return core::toJson(*session().root()); }
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isBusy(); }, 20000));
    }

    // The open choice dialog (the newest visible one).
    editor::ChoiceDialog* dialog()
    {
        editor::ChoiceDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (auto* d : m_window.findChildren<editor::ChoiceDialog*>())
                    if (d->isVisible())
                        found = d;
                return found != nullptr;
            },
            10000);
        return found;
    }
    QString dialogText(editor::ChoiceDialog* d, const char* name)
    {
        return d->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    void choose(editor::ChoiceDialog* d, const char* choice)
    {
        auto* button = d->findChild<QPushButton*>(QStringLiteral("choice_") + QString::fromLatin1(choice));
        ASSERT_NE(button, nullptr) << choice;
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(1);
    }

    workspace::Workspace* m_workspace;
    tools::Tools* m_tools;
};

// What the killed process left: the document's path, the journal's text, the document as
// edited and as it was before its last edit.
struct Crash {
    std::string dir;
    std::string document;
    std::string journalFile;
    std::string journal;
    std::string expected;
    std::string beforeLast;
};

// Runs the child scenario in a process of its own and kills it once its edits are journaled.
void runAndKillChild(Crash& crash, bool plain)
{
    crash.document = crash.dir + "/doc.json";
    writeAll(crash.document, kDocument);
    // Everything the child needs is prepared before the fork: between fork and exec a
    // process with threads may only make async-signal-safe calls.
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildDir) + "=" + crash.dir);
    if (plain)
        env.push_back(std::string(kChildPlain) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char also[] = "--gtest_also_run_disabled_tests";
    char filter[] = "--gtest_filter=JournalApp.DISABLED_EditThenWait";
    char* args[] = { exe, also, filter, nullptr };
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execve(exe, args, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    bool ready = false;
    for (int waited = 0; !ready && waited < 600; ++waited) {
        pollfd p { out[0], POLLIN, 0 };
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            said.append(buf, static_cast<size_t>(n));
            ready = said.find("JOURNAL-CHILD-READY") != std::string::npos;
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    ASSERT_TRUE(ready) << said;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    crash.expected = readAll(crash.dir + "/expected.json");
    crash.beforeLast = readAll(crash.dir + "/before-last.json");
    // The one journal of the folder.
    const std::string folder = crash.dir + "/journal";
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& entry : QDir(QString::fromStdString(folder)).entryList({ QStringLiteral("*.journal") }))
        crash.journalFile = folder + "/" + entry.toStdString();
    ASSERT_FALSE(crash.journalFile.empty());
    ASSERT_EQ(::stat(crash.journalFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    crash.journal = readAll(crash.journalFile);
}

} // namespace

// The child: edits the document through the window's own paths, saves what the parent
// expects, waits until the journal is on disk and then for its end.
TEST_F(JournalApp, DISABLED_EditThenWait)
{
    const char* dir = std::getenv(kChildDir);
    ASSERT_NE(dir, nullptr);
    const bool plain = std::getenv(kChildPlain) != nullptr;
    ::setenv("VOXTREL_JOURNAL_DIR", (std::string(dir) + "/journal").c_str(), 1);
    m_view->open(QString::fromStdString(std::string(dir) + "/doc.json"));
    waitIdle();
    ASSERT_TRUE(session().hasDocument());
    ASSERT_TRUE(session().journal());
    auto change = [&](std::function<bool(editor::EditDocument&)> edit) { ASSERT_TRUE(session().change(edit)); };
    change([](editor::EditDocument& d) { return d.renameKey("root.meta.title", "heading"); });
    change([](editor::EditDocument& d) { return d.move("root.users[1]", "root.meta"); });
    change([](editor::EditDocument& d) { return d.remove("root.meta.old"); });
    if (!plain) {
        editor::SearchBar* bar = m_view->searchBar();
        bar->searchInput()->setText(QStringLiteral("user"));
        QTest::keyClick(bar->searchInput(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor()->isSearching(); }, 10000));
        bar->setReplaceBarShown(true);
        bar->replaceInput()->setText(QStringLiteral("member"));
        QTest::keyClick(bar->replaceInput(), Qt::Key_Return, Qt::ShiftModifier); // replace all
        waitIdle();
        ASSERT_NE(dump().find("member"), std::string::npos);
    }
    change([](editor::EditDocument& d) { return d.duplicate("root.users[0]"); });
    editor()->undo();
    editor()->redo();
    change([](editor::EditDocument& d) { return d.commitValueEdit("root.users[0].name", "Anne").changed; });
    editor()->undo();
    writeAll(std::string(dir) + "/before-last.json", dump());
    change([](editor::EditDocument& d) { return d.commitValueEdit("root.tags[1]", "qux").changed; });
    writeAll(std::string(dir) + "/expected.json", dump());
    ASSERT_EQ(session().journal()->flush(), std::nullopt);
    std::printf("JOURNAL-CHILD-READY\n");
    std::fflush(stdout);
    for (;;)
        QTest::qWait(1000);
}

class JournalCrash : public JournalApp {
protected:
    JournalCrash()
    {
        m_crash.dir = m_dir.path().toStdString();
        ::setenv("VOXTREL_JOURNAL_DIR", (m_crash.dir + "/journal").c_str(), 1);
    }
    ~JournalCrash() override { ::unsetenv("VOXTREL_JOURNAL_DIR"); }

    // Loads the file and replays the journal as the editor's load does, without a window.
    std::string restoredText()
    {
        editor::HostCall call
            = [this](std::string_view name, host::Json args) { return m_host.call(name, std::move(args)); };
        const QString path = QString::fromStdString(m_crash.document);
        editor::JournalFound found = editor::findJournal(call, path);
        EXPECT_TRUE(found.matches);
        editor::LoadOutcome loaded = editor::readAndParseFile(call, path, {}, nullptr);
        EXPECT_TRUE(loaded.ok);
        if (found.hasEdits()) {
            auto status = editor::restoreJournal(call, path, found, loaded.result, {}, nullptr);
            EXPECT_TRUE(status) << status.error().message;
        }
        // The journal taken up is this restore's: its owner removes it.
        if (loaded.result.journal)
            loaded.result.journal->remove();
        return core::toJson(loaded.result.data);
    }

    Crash m_crash;
};

TEST_F(JournalCrash, EditsComeBackAfterAKill)
{
    runAndKillChild(m_crash, false);
    if (HasFatalFailure())
        return;
    ASSERT_NE(m_crash.expected, m_crash.beforeLast);

    // Cut at every byte of its last entry, the journal gives back the edits before it; whole,
    // all of them.
    const size_t lastStart = m_crash.journal.rfind('\n', m_crash.journal.size() - 2) + 1;
    for (size_t cut = lastStart; cut <= m_crash.journal.size(); ++cut) {
        writeAll(m_crash.journalFile, m_crash.journal.substr(0, cut));
        EXPECT_EQ(restoredText(), cut == m_crash.journal.size() ? m_crash.expected : m_crash.beforeLast)
            << "cut at " << cut << " of " << m_crash.journal.size();
    }

    // In the window: the question, the restore, the history.
    writeAll(m_crash.journalFile, m_crash.journal);
    m_view->open(QString::fromStdString(m_crash.document));
    editor::ChoiceDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(
        dialogText(question, "chooseDialogTitle"), QStringLiteral("Nicht gespeicherte Änderungen wiederherstellen?"));
    EXPECT_TRUE(dialogText(question, "chooseDialogText").contains(QStringLiteral("„doc.json“ hat ")));
    choose(question, "restore");
    waitIdle();
    ASSERT_TRUE(session().hasDocument());
    EXPECT_EQ(dump(), m_crash.expected);
    EXPECT_TRUE(session().isModified());
    editor()->undo();
    EXPECT_EQ(dump(), m_crash.beforeLast);
    editor()->redo();
    EXPECT_EQ(dump(), m_crash.expected);

    // The restored edits are journaled again (a second crash loses nothing); saving ends
    // the journal's edits.
    ASSERT_EQ(session().journal()->flush(), std::nullopt);
    editor::JournalFound again
        = editor::findJournal(m_view->flowServices().hostCall(), QString::fromStdString(m_crash.document));
    const size_t entries = static_cast<size_t>(std::count(m_crash.journal.begin(), m_crash.journal.end(), '\n')) - 1;
    EXPECT_EQ(again.entries, entries + 2); // and the undo and redo above
    EXPECT_GE(entries, 10u);
    bool saved = false;
    editor()->saveTo(QString::fromStdString(m_crash.document), [&](bool ok) { saved = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 20000));
    EXPECT_FALSE(
        editor::findJournal(m_view->flowServices().hostCall(), QString::fromStdString(m_crash.document)).hasEdits());
    EXPECT_EQ(core::toJson(core::parseJson(readAll(m_crash.document)).value()), m_crash.expected);
}

TEST_F(JournalCrash, DiscardRemovesTheJournal)
{
    runAndKillChild(m_crash, true);
    if (HasFatalFailure())
        return;
    m_view->open(QString::fromStdString(m_crash.document));
    editor::ChoiceDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    choose(question, "discard");
    waitIdle();
    EXPECT_EQ(dump(), core::toJson(core::parseJson(kDocument).value()));
    EXPECT_FALSE(session().isModified());
    EXPECT_FALSE(
        editor::findJournal(m_view->flowServices().hostCall(), QString::fromStdString(m_crash.document)).hasEdits());
}

TEST_F(JournalCrash, AChangedFileGivesItsEditsAsAPatch)
{
    runAndKillChild(m_crash, true);
    if (HasFatalFailure())
        return;
    // Changed between the crash and the restart.
    writeAll(m_crash.document, std::string(kDocument) + "\n");
    m_view->open(QString::fromStdString(m_crash.document));
    editor::ChoiceDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(dialogText(question, "chooseDialogText").contains(QStringLiteral("seitdem geändert")));
    EXPECT_EQ(question->findChild<QPushButton*>(QStringLiteral("choice_restore")), nullptr);
    choose(question, "patch");
    waitIdle();
    // The file as it is now, unmodified; the edits in the patch beside it, which gives the
    // edited document when applied to the file as it was.
    EXPECT_FALSE(session().isModified());
    const std::string patchFile = m_crash.dir + "/doc.recovered-patch.json";
    const std::string patchText = readAll(patchFile);
    auto patch = core::parseJson(patchText);
    ASSERT_TRUE(patch) << patchFile;
    // It holds the unsaved values: its owner's alone. Written compact, an operation a line,
    // so that deep values cost their size and no more.
    struct stat st;
    ASSERT_EQ(::stat(patchFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(patchText.find("\n "), std::string::npos);
    EXPECT_EQ(static_cast<size_t>(std::count(patchText.begin(), patchText.end(), '\n')), patch.value().size() + 2u);
    auto applied = core::applyPatch(core::parseJson(kDocument).value(), patch.value());
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(core::toJson(applied.value()), m_crash.expected);
    EXPECT_FALSE(
        editor::findJournal(m_view->flowServices().hostCall(), QString::fromStdString(m_crash.document)).hasEdits());
}

TEST_F(JournalCrash, TheStartOffersEditsLeftBehindAndOpensTheFileToRestoreThem)
{
    runAndKillChild(m_crash, true);
    if (HasFatalFailure())
        return;
    // Cancelled, the question leaves the journal for the next start; restoring opens the file.
    m_workspace->initializeWorkspace();
    editor::ChoiceDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(
        dialogText(question, "chooseDialogTitle"), QStringLiteral("Nicht gespeicherte Änderungen wiederherstellen?"));
    choose(question, "cancel");
    waitIdle();
    EXPECT_FALSE(session().hasDocument());
    EXPECT_TRUE(
        editor::findJournal(m_view->flowServices().hostCall(), QString::fromStdString(m_crash.document)).hasEdits());

    m_workspace->initializeWorkspace();
    question = dialog();
    ASSERT_NE(question, nullptr);
    choose(question, "restore");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().hasDocument() && !editor()->isBusy(); }, 20000));
    EXPECT_EQ(dump(), m_crash.expected);
    EXPECT_TRUE(session().isModified());
}

TEST_F(JournalCrash, APatchTheInterfaceMayNotWriteBesideTheFileGoesWhereTheUserChooses)
{
    runAndKillChild(m_crash, true);
    if (HasFatalFailure())
        return;
    writeAll(m_crash.document, std::string(kDocument) + "\n");
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    editor::WriteScope::setForTesting(editor::WriteScope({ elsewhere }));
    QString proposed;
    m_view->chooser().setDownloadFolder(elsewhere);
    m_view->chooser().setSaveDialog([&](const QString& name, const QString&) {
        proposed = name;
        return name;
    });
    m_view->open(QString::fromStdString(m_crash.document));
    editor::ChoiceDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    choose(question, "patch");
    waitIdle();
    // The dialog starts where the patch may go, not in the process's working folder.
    EXPECT_EQ(proposed, elsewhere + QStringLiteral("/doc.recovered-patch.json"));
    auto patch = core::parseJson(readAll((elsewhere + QStringLiteral("/doc.recovered-patch.json")).toStdString()));
    ASSERT_TRUE(patch);
    EXPECT_EQ(
        core::toJson(core::applyPatch(core::parseJson(kDocument).value(), patch.value()).value()), m_crash.expected);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_crash.dir + "/doc.recovered-patch.json")));
    EXPECT_TRUE(session().hasDocument());
}

// The file changes while the question is open: "restore" then replays nothing. The question
// comes again for the file as it is now, and the journal stays whole.
TEST_F(JournalCrash, AFileChangedWhileTheQuestionIsOpenIsAskedAboutAgain)
{
    runAndKillChild(m_crash, true);
    if (HasFatalFailure())
        return;
    m_view->open(QString::fromStdString(m_crash.document));
    editor::ChoiceDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    ASSERT_NE(question->findChild<QPushButton*>(QStringLiteral("choice_restore")), nullptr);
    // Another program writes the file, same size, the modification time set back.
    std::string changed = kDocument;
    changed[changed.find("Bob")] = 'R';
    struct stat before;
    ASSERT_EQ(::stat(m_crash.document.c_str(), &before), 0);
    writeAll(m_crash.document, changed);
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, m_crash.document.c_str(), times, 0), 0);
    choose(question, "restore");
    editor::ChoiceDialog* again = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* d : m_window.findChildren<editor::ChoiceDialog*>())
                if (d->isVisible() && d != question)
                    again = d;
            return again != nullptr;
        },
        10000));
    EXPECT_TRUE(dialogText(again, "chooseDialogText").contains(QStringLiteral("seitdem geändert")));
    EXPECT_EQ(again->findChild<QPushButton*>(QStringLiteral("choice_restore")), nullptr);
    choose(again, "cancel");
    waitIdle();
    EXPECT_FALSE(session().hasDocument());
    EXPECT_EQ(readAll(m_crash.journalFile), m_crash.journal);
}

// A journal that cannot be read is never counted as none: it stays as it is, the file opens
// without a journal and says so, and saving the file begins none over it.
TEST_F(JournalCrash, AJournalThatCannotBeReadStaysAndTheFileOpensWithoutOne)
{
    runAndKillChild(m_crash, true);
    if (HasFatalFailure())
        return;
    m_failing.insert("journal_find");
    m_view->open(QString::fromStdString(m_crash.document));
    waitIdle();
    ASSERT_TRUE(session().hasDocument());
    EXPECT_EQ(session().journal(), nullptr);
    EXPECT_TRUE(session().journalKept());
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("Änderungsjournal bleibt unverändert erhalten")))
        << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("Befehl fehlgeschlagen: journal_find")))
        << note->text().toStdString();
    ASSERT_TRUE(session().change([](editor::EditDocument& d) { return d.renameKey("root.meta.note", "n"); }));
    bool saved = false;
    editor()->saveTo(QString::fromStdString(m_crash.document), [&](bool ok) { saved = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 20000));
    EXPECT_EQ(readAll(m_crash.journalFile), m_crash.journal);
}
