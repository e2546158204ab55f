// Installing an update archive into the prefix the program runs from. A folder of its own
// without a list of installed files is taken over when it holds exactly the archive's files;
// in a prefix shared with other programs only the files the list names are replaced and
// everything else stays byte for byte; a refusal or a failed step leaves the prefix and its
// list as they were, and nothing is left behind.

#include "host/update/install.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/host/updatetestutil.h"

#include <gtest/gtest.h>

using voxtrel::host::installArchive;
using voxtrel::test::manifestFor;
using voxtrel::test::readFile;
using voxtrel::test::snapshotTree;
using voxtrel::test::tarOf;
using voxtrel::test::writeFile;

namespace {

// Paths are relative to the prefix, and the same strings serve as archive members and as entries
// of the list.
const QString kProgram = QStringLiteral("bin/voxtrel");
const QString kDesktop = QStringLiteral("share/applications/com.voxtrel.editor.desktop");

QString manifestOf(const QString& prefix) { return prefix + QStringLiteral("/.voxtrel-manifest"); }

// Top-level names in `dir`, hidden ones included.
QStringList entriesOf(const QString& dir)
{
    // Hidden entries matter here: the list itself has a dot name, and so might a leftover working
    // folder. QDir sorts by name, which lets callers compare with a fixed sequence.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The refusals run first on the same folder, since each must leave it fit for the next. The good
// archive then has the same two paths as the installation, which is what lets a folder without a
// list be taken over.
TEST(UpdateInstall, AFolderOfItsOwnIsTakenOverAndListed)
{
    QTemporaryDir root;
    const QString installed = root.filePath(QStringLiteral("voxtrel"));
    writeFile(installed + QLatin1Char('/') + kProgram, "old program");
    writeFile(installed + QLatin1Char('/') + kDesktop, "old entry");
    const QStringList before = snapshotTree(installed);

    const QString good = root.filePath(QStringLiteral("good"));
    writeFile(good + QLatin1Char('/') + kProgram, "new program");
    writeFile(good + QLatin1Char('/') + kDesktop, "new entry");
    // This is a well-formed archive without bin/voxtrel, so it gets past the format check and
    // fails on the missing program.
    const QString noBinary = root.filePath(QStringLiteral("nobinary"));
    writeFile(noBinary + QLatin1Char('/') + kDesktop, "x");

    struct Refusal {
        QByteArray archive;
        const char* message;
    };
    const QByteArray archive = tarOf(good);
    // The archive cut in half begins like a real one, so a readable start must not be enough to
    // change the prefix.
    const Refusal refusals[] = {
        { QByteArray("not an archive"), "invalid updater binary format" },
        { archive.left(archive.size() / 2), "invalid updater binary format" },
        { tarOf(noBinary), "binary for the current target not found in the archive" },
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(installArchive(r.archive, installed, kProgram), r.message);
        EXPECT_EQ(snapshotTree(installed), before);
        EXPECT_EQ(entriesOf(installed), (QStringList { QStringLiteral("bin"), QStringLiteral("share") }));
    }
    EXPECT_EQ(installArchive(archive, installed, kProgram), std::nullopt);
    // The two trees can only be equal if the snapshot leaves the list out, as just one of them
    // holds it. That is why the list is compared on its own, here and in the tests below.
    EXPECT_EQ(snapshotTree(installed), snapshotTree(good));
    EXPECT_EQ(readFile(manifestOf(installed)), manifestFor(good, { kProgram, kDesktop }));
    // Nothing is left beside the installed files.
    EXPECT_EQ(entriesOf(installed),
        (QStringList { QStringLiteral(".voxtrel-manifest"), QStringLiteral("bin"), QStringLiteral("share") }));
    // The folder around the prefix is checked too, because a working folder placed beside the
    // prefix would show up here.
    EXPECT_EQ(entriesOf(root.path()),
        (QStringList { QStringLiteral("good"), QStringLiteral("nobinary"), QStringLiteral("voxtrel") }));
    // The archive is the one that has just been installed, so the missing prefix is the only
    // reason to fail.
    EXPECT_EQ(installArchive(archive, root.filePath(QStringLiteral("missing")), kProgram),
        "Failed to determine updater package extract path.");
}

// A prefix such as ~/.local: Voxtrel's files among another program's.
class SharedPrefix : public ::testing::Test {
protected:
    // Builds the prefix but only keeps the list in m_listed without writing it, so each test
    // decides whether the prefix has one and what it says.
    void SetUp() override
    {
        write(QStringLiteral("bin/voxtrel"), "old program");
        write(kDesktop, "old entry");
        write(QStringLiteral("share/voxtrel/dropped.txt"), "dropped by the next release");
        write(QStringLiteral("share/voxtrel/edited.txt"), "as installed");
        // The list must be made before edited.txt is overwritten below. It then describes the
        // installed bytes, and the file on disk no longer matches its entry.
        m_listed = manifestFor(m_prefix,
            { kProgram, kDesktop, QStringLiteral("share/voxtrel/dropped.txt"),
                QStringLiteral("share/voxtrel/edited.txt") });
        write(QStringLiteral("share/voxtrel/edited.txt"), "changed by the user since");
        write(QStringLiteral("bin/other-tool"), "another program");
        write(QStringLiteral("share/other-app/data.txt"), "another program's data");
        write(QStringLiteral("share/applications/other-app.desktop"), "another program's entry");
        // Two of these files lie in the same folders as Voxtrel's own, bin and share/applications,
        // so replacing whole folders would destroy them.
        m_foreign = QStringList { QStringLiteral("bin/other-tool"), QStringLiteral("share/other-app/data.txt"),
            QStringLiteral("share/applications/other-app.desktop") };

        writeNext(m_next);
    }
    // The next release's files.
    static void writeNext(const QString& dir)
    {
        writeFile(dir + QLatin1Char('/') + kProgram, "new program");
        writeFile(dir + QLatin1Char('/') + kDesktop, "new entry");
        writeFile(dir + QStringLiteral("/share/voxtrel/added.txt"), "added");
        // The prefix has no lib folder yet, so an install has to create it and a failed one has to
        // remove it again.
        writeFile(dir + QStringLiteral("/lib/voxtrel/plugin.so"), "plugin");
    }
    void write(const QString& path, const QByteArray& bytes) { writeFile(m_prefix + QLatin1Char('/') + path, bytes); }
    QByteArray foreignFiles() const
    {
        // Path and content go into one text, so a single comparison before and after catches a
        // changed, emptied or missing foreign file.
        QByteArray out;
        for (const QString& f : m_foreign)
            out += f.toUtf8() + '=' + readFile(m_prefix + QLatin1Char('/') + f) + '\n';
        return out;
    }

    // Must stay declared before m_prefix and m_next: members are initialised in declaration order,
    // and both ask it for their path.
    QTemporaryDir m_root;
    const QString m_prefix = m_root.filePath(QStringLiteral("local"));
    const QString m_next = m_root.filePath(QStringLiteral("next"));
    QByteArray m_listed;
    QStringList m_foreign;
};

TEST_F(SharedPrefix, OnlyTheListedFilesAreReplacedAndTheRestStaysUntouched)
{
    const QByteArray foreign = foreignFiles();
    // Without the list the prefix cannot be told apart from the other program's files.
    const QStringList before = snapshotTree(m_prefix);
    const auto refusal = installArchive(tarOf(m_next), m_prefix, kProgram);
    // Finding the text with rfind at position 0 means that the message starts with it. If the
    // install wrongly succeeds, value_or gives an empty text and the check fails in the normal
    // way.
    EXPECT_EQ(refusal.value_or("").rfind("Update abgelehnt: " + m_prefix.toStdString()
                      + " enthält nicht genau die Dateien des Updates und keine Liste",
                  0),
        0u)
        << refusal.value_or("installed");
    EXPECT_NE(refusal.value_or("").find("Bitte von Hand aktualisieren: "), std::string::npos);
    EXPECT_EQ(snapshotTree(m_prefix), before);
    EXPECT_FALSE(QFile::exists(manifestOf(m_prefix)));

    // The prefix and the release are the same as in the refused attempt, so the list alone makes
    // the difference.
    writeFile(manifestOf(m_prefix), m_listed);
    ASSERT_EQ(installArchive(tarOf(m_next), m_prefix, kProgram), std::nullopt);
    EXPECT_EQ(foreignFiles(), foreign);
    EXPECT_EQ(readFile(m_prefix + QStringLiteral("/bin/voxtrel")), "new program");
    EXPECT_EQ(readFile(m_prefix + QLatin1Char('/') + kDesktop), "new entry");
    EXPECT_EQ(readFile(m_prefix + QStringLiteral("/share/voxtrel/added.txt")), "added");
    EXPECT_EQ(readFile(m_prefix + QStringLiteral("/lib/voxtrel/plugin.so")), "plugin");
    // The dropped file goes; the one changed since it was installed stays.
    EXPECT_FALSE(QFile::exists(m_prefix + QStringLiteral("/share/voxtrel/dropped.txt")));
    EXPECT_EQ(readFile(m_prefix + QStringLiteral("/share/voxtrel/edited.txt")), "changed by the user since");
    // The new list covers exactly the four files of the release. edited.txt stays on disk but is
    // no longer named, so it now counts as a file that is not Voxtrel's.
    EXPECT_EQ(readFile(manifestOf(m_prefix)),
        manifestFor(m_next,
            { kProgram, kDesktop, QStringLiteral("share/voxtrel/added.txt"),
                QStringLiteral("lib/voxtrel/plugin.so") }));
    EXPECT_EQ(entriesOf(m_prefix),
        (QStringList { QStringLiteral(".voxtrel-manifest"), QStringLiteral("bin"), QStringLiteral("lib"),
            QStringLiteral("share") }));
}

// All rows share one prefix, which works because each refusal must leave it untouched for the
// next.
TEST_F(SharedPrefix, WhatBelongsToOthersOrAnUnreadableListMakesItRefuse)
{
    struct Case {
        const char* name;
        QByteArray manifest;
        std::function<void(const QString& next)> change; // to the next release's files
        std::string refusal;
    };
    const std::string prefix = m_prefix.toStdString();
    // The first two rows keep a valid list and change the release. In the second, data.txt would
    // have to become a folder, and the message names that existing file, not the new one below it.
    // The other rows keep the release and spoil the list. Two of them add one bad line to a valid
    // list, so a single entry outside the prefix must make the whole list unusable; listed files
    // can be deleted, and skipping the check would let that reach outside.
    const Case cases[] = {
        { "brings a file of another program", m_listed,
            [](const QString& next) { writeFile(next + QStringLiteral("/bin/other-tool"), "mine now"); },
            prefix + "/bin/other-tool gehört nicht zu Voxtrel" },
        { "needs a folder where another program's file is", m_listed,
            [](const QString& next) { writeFile(next + QStringLiteral("/share/other-app/data.txt/x"), "x"); },
            prefix + "/share/other-app/data.txt gehört nicht zu Voxtrel" },
        { "list with another header", "voxtrel-manifest 2\n", [](const QString&) {}, "ist unlesbar" },
        { "list naming a path outside", m_listed + "f " + QByteArray(64, '0') + " ../outside.txt\n",
            [](const QString&) {}, "ist unlesbar" },
        { "list naming an absolute path", m_listed + "f " + QByteArray(64, '0') + " /etc/passwd\n",
            [](const QString&) {}, "ist unlesbar" },
    };
    for (const Case& c : cases) {
        writeFile(manifestOf(m_prefix), c.manifest);
        const QStringList before = snapshotTree(m_prefix);
        // A fresh folder for each row keeps the files added by one change out of the next row's
        // archive.
        QTemporaryDir next;
        writeNext(next.path());
        c.change(next.path());
        const auto refusal = installArchive(tarOf(next.path()), m_prefix, kProgram);
        EXPECT_NE(refusal.value_or("").find(c.refusal), std::string::npos)
            << c.name << ": " << refusal.value_or("installed");
        EXPECT_NE(refusal.value_or("").find("Bitte von Hand aktualisieren"), std::string::npos) << c.name;
        EXPECT_EQ(snapshotTree(m_prefix), before) << c.name;
        // Even an unreadable list stays byte for byte; it is neither repaired nor removed.
        EXPECT_EQ(readFile(manifestOf(m_prefix)), c.manifest) << c.name;
    }
}

TEST_F(SharedPrefix, AFailedStepPutsEveryFileAndTheListBack)
{
    writeFile(manifestOf(m_prefix), m_listed);
    const QStringList before = snapshotTree(m_prefix);
    const QByteArray archive = tarOf(m_next);
    // The program moves last, after every other file is in place.
    std::vector<std::string> steps;
    // The callback gets each file's path relative to the prefix. Returning a text makes that step
    // fail, and installArchive hands the text back as its result. Failing at the last step leaves
    // the most to undo.
    const auto failed = installArchive(archive, m_prefix, kProgram, [&](const std::string& path) {
        steps.push_back(path);
        return path == "bin/voxtrel" ? std::optional<std::string>("disk full") : std::nullopt;
    });
    EXPECT_EQ(failed, "disk full");
    // The other files come in path order; bin/voxtrel would sort first and is held back to the
    // end.
    EXPECT_EQ(steps,
        (std::vector<std::string> {
            "lib/voxtrel/plugin.so", kDesktop.toStdString(), "share/voxtrel/added.txt", "bin/voxtrel" }));
    // This also covers dropped.txt, which a successful update would have removed.
    EXPECT_EQ(snapshotTree(m_prefix), before);
    EXPECT_EQ(readFile(manifestOf(m_prefix)), m_listed);
    EXPECT_FALSE(QFile::exists(m_prefix + QStringLiteral("/lib")));
    EXPECT_EQ(entriesOf(m_prefix),
        (QStringList { QStringLiteral(".voxtrel-manifest"), QStringLiteral("bin"), QStringLiteral("share") }));

    // An install without a list gets none from a failed update.
    QTemporaryDir own;
    writeFile(own.filePath(kProgram), "old program");
    const QStringList ownBefore = snapshotTree(own.path());
    // The archive holds just bin/voxtrel, the one file in the folder, so the takeover without a
    // list is allowed and the error can only come from the failing step.
    writeFile(m_root.filePath(QStringLiteral("one/bin/voxtrel")), "new program");
    EXPECT_EQ(installArchive(tarOf(m_root.filePath(QStringLiteral("one"))), own.path(), kProgram,
                  [](const std::string&) { return std::optional<std::string>("disk full"); }),
        "disk full");
    EXPECT_EQ(snapshotTree(own.path()), ownBefore);
    EXPECT_EQ(entriesOf(own.path()), QStringList { QStringLiteral("bin") });
}

TEST(UpdateInstall, ArchiveMembersThatLeaveTheFolderAreRefused)
{
    using voxtrel::test::TarMember;
    QTemporaryDir root;
    const QString installed = root.filePath(QStringLiteral("voxtrel"));
    voxtrel::test::writeFile(installed + QStringLiteral("/bin/voxtrel"), "old program");
    const QStringList before = voxtrel::test::snapshotTree(installed);
    // A sibling of the installation that is never created here, so its mere existence after an
    // install would show that a member was written outside the prefix.
    const QString outside = root.filePath(QStringLiteral("outside"));
    const QByteArray absolute = QFile::encodeName(outside) + "/abs.txt";
    // The fields are name, tar type, content and link target. The types used are 0 for a file, 1
    // for a hard link, 2 for a symbolic link, 5 for a folder and 6 for a FIFO. Each case includes
    // this valid program, so the refusal comes from the other members and not from a missing
    // program.
    const TarMember program { "bin/voxtrel", '0', "new program", {} };

    struct Case {
        std::vector<TarMember> members;
        std::string refusal;
    };
    // Symbolic links are resolved from their own folder, hard links from the top of the archive.
    // So bin/up needs two steps up to leave: the first reaches the prefix, the second the folder
    // around it. The hard link ../outside/x.txt leaves with one. A line break in a name is refused
    // as well; the list holds one entry per line and could not represent it.
    const Case cases[] = {
        { { program, { absolute, '0', "x", {} } }, "einen absoluten Pfad: " + absolute.toStdString() },
        { { program, { "../outside/x.txt", '0', "x", {} } }, "einen Pfad mit \"..\": ../outside/x.txt" },
        { { program, { "bin/../../outside/x.txt", '0', "x", {} } }, "einen Pfad mit \"..\": bin/../../outside/x.txt" },
        { { program, { "bin/up", '2', {}, "../../outside" } }, "hinaus: bin/up -> ../../outside" },
        { { program, { "bin/passwd", '2', {}, "/etc/passwd" } }, "hinaus: bin/passwd -> /etc/passwd" },
        { { program, { "bin/hard", '1', {}, "../outside/x.txt" } }, "hinaus: bin/hard -> ../outside/x.txt" },
        { { program, { "bin/hard", '1', {}, absolute } }, "hinaus: bin/hard -> " + absolute.toStdString() },
        // Each link stays inside by its name, the second leaves through the first.
        { { program, { "here", '2', {}, "." }, { "up", '2', {}, "here/.." } }, "hinaus: up -> here/.." },
        { { program, { "bin/fifo", '6', {}, {} } }, "anderes als Dateien, Ordner und Verknüpfungen: bin/fifo" },
        { { program, { "bin/two\nlines", '0', "x", {} } }, "einen Namen mit Zeilenumbruch" },
    };
    for (const Case& c : cases) {
        const auto result = installArchive(voxtrel::test::tarGzOf(c.members), installed, QStringLiteral("bin/voxtrel"));
        // An unexpected success turns into the text "installed", which contains none of the
        // expected refusals and so fails with a readable message.
        EXPECT_NE(result.value_or("installed").find(c.refusal), std::string::npos)
            << c.refusal << " / " << result.value_or("installed");
        EXPECT_EQ(result.value_or("").rfind("Update abgelehnt: ", 0), 0u) << c.refusal;
        EXPECT_EQ(voxtrel::test::snapshotTree(installed), before) << c.refusal;
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.refusal;
    }

    // Links that stay inside are installed as links.
    writeFile(installed + QStringLiteral("/.voxtrel-manifest"), manifestFor(installed, { kProgram }));
    // The link in share/doc goes up two levels to the prefix and down into bin, so ".." in a
    // target is fine as long as the result stays inside. The hard link follows the program it
    // refers to and names it from the top of the archive.
    const auto inside = voxtrel::test::tarGzOf({ { "bin", '5', {}, {} }, program, { "bin/vx", '2', {}, "voxtrel" },
        { "share/doc/program", '2', {}, "../../bin/voxtrel" }, { "bin/copy", '1', {}, "bin/voxtrel" } });
    ASSERT_EQ(installArchive(inside, installed, QStringLiteral("bin/voxtrel")), std::nullopt);
    // symLinkTarget gives an absolute path even for a relative link, hence the comparison with the
    // full path.
    EXPECT_EQ(
        QFileInfo(installed + QStringLiteral("/bin/vx")).symLinkTarget(), installed + QStringLiteral("/bin/voxtrel"));
    EXPECT_EQ(QFileInfo(installed + QStringLiteral("/share/doc/program")).symLinkTarget(),
        installed + QStringLiteral("/bin/voxtrel"));
    // Only the content is checked, so a real hard link and a separate copy would both pass. The
    // new bytes show that it refers to the program from the archive, not to the old one.
    QFile copy(installed + QStringLiteral("/bin/copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "new program");
}

} // namespace
