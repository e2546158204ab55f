// Installing an update archive over a tree installed in a writable folder: the new tree
// replaces the old; a bad archive, one without the program, or one that would write outside
// its folder leaves the old tree byte for byte, and nothing is left beside it.

#include "host/update/install.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/host/updatetestutil.h"

#include <gtest/gtest.h>

using voxtrel::host::installArchive;

namespace {

using voxtrel::test::tarOf;

TEST(UpdateInstall, ReplacesTheTreeOrLeavesItAlone)
{
    QTemporaryDir root;
    const QString installed = root.filePath(QStringLiteral("voxtrel"));
    voxtrel::test::writeFile(installed + QStringLiteral("/bin/voxtrel"), "old program");
    voxtrel::test::writeFile(installed + QStringLiteral("/share/old.txt"), "old file");
    const QStringList before = voxtrel::test::snapshotTree(installed);

    const QString good = root.filePath(QStringLiteral("good"));
    voxtrel::test::writeFile(good + QStringLiteral("/bin/voxtrel"), "new program");
    voxtrel::test::writeFile(good + QStringLiteral("/share/new.txt"), "new file");
    const QString noBinary = root.filePath(QStringLiteral("nobinary"));
    voxtrel::test::writeFile(noBinary + QStringLiteral("/share/x.txt"), "x");

    struct Refusal {
        QByteArray archive;
        const char* message;
    };
    const QByteArray archive = tarOf(good);
    const Refusal refusals[] = {
        { QByteArray("not an archive"), "invalid updater binary format" },
        { archive.left(archive.size() / 2), "invalid updater binary format" },
        { tarOf(noBinary), "binary for the current target not found in the archive" },
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(installArchive(r.archive, installed, QStringLiteral("bin/voxtrel")), r.message);
        EXPECT_EQ(voxtrel::test::snapshotTree(installed), before);
    }
    EXPECT_EQ(installArchive(archive, installed, QStringLiteral("bin/voxtrel")), std::nullopt);
    EXPECT_EQ(voxtrel::test::snapshotTree(installed), voxtrel::test::snapshotTree(good));
    // Nothing is left beside the installed tree.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { QStringLiteral("good"), QStringLiteral("nobinary"), QStringLiteral("voxtrel") }));
    EXPECT_EQ(installArchive(archive, root.filePath(QStringLiteral("missing")), QStringLiteral("bin/voxtrel")),
        "Failed to determine updater package extract path.");
}

TEST(UpdateInstall, ArchiveMembersThatLeaveTheFolderAreRefused)
{
    using voxtrel::test::TarMember;
    QTemporaryDir root;
    const QString installed = root.filePath(QStringLiteral("voxtrel"));
    voxtrel::test::writeFile(installed + QStringLiteral("/bin/voxtrel"), "old program");
    const QStringList before = voxtrel::test::snapshotTree(installed);
    const QString outside = root.filePath(QStringLiteral("outside"));
    const QByteArray absolute = QFile::encodeName(outside) + "/abs.txt";
    const TarMember program { "bin/voxtrel", '0', "new program", {} };

    struct Case {
        std::vector<TarMember> members;
        std::string refusal;
    };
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
        { { program, { "bin/fifo", '6', {}, {} } }, "eine Spezialdatei: bin/fifo" },
        { { program, { "bin/two\nlines", '0', "x", {} } }, "einen Namen mit Zeilenumbruch" },
    };
    for (const Case& c : cases) {
        const auto result = installArchive(voxtrel::test::tarGzOf(c.members), installed, QStringLiteral("bin/voxtrel"));
        EXPECT_NE(result.value_or("installed").find(c.refusal), std::string::npos)
            << c.refusal << " / " << result.value_or("installed");
        EXPECT_EQ(result.value_or("").rfind("Update abgelehnt: ", 0), 0u) << c.refusal;
        EXPECT_EQ(voxtrel::test::snapshotTree(installed), before) << c.refusal;
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.refusal;
    }

    // Links that stay inside are installed as links.
    const auto inside = voxtrel::test::tarGzOf({ { "bin", '5', {}, {} }, program, { "bin/vx", '2', {}, "voxtrel" },
        { "share/doc/program", '2', {}, "../../bin/voxtrel" }, { "bin/copy", '1', {}, "bin/voxtrel" } });
    ASSERT_EQ(installArchive(inside, installed, QStringLiteral("bin/voxtrel")), std::nullopt);
    EXPECT_EQ(
        QFileInfo(installed + QStringLiteral("/bin/vx")).symLinkTarget(), installed + QStringLiteral("/bin/voxtrel"));
    EXPECT_EQ(QFileInfo(installed + QStringLiteral("/share/doc/program")).symLinkTarget(),
        installed + QStringLiteral("/bin/voxtrel"));
    QFile copy(installed + QStringLiteral("/bin/copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "new program");
}

} // namespace
