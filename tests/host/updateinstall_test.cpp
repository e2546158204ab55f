// Installing an update archive over a tree installed in a writable folder: the new tree
// replaces the old; a bad archive or one without the program leaves the old tree byte for
// byte, and nothing is left beside it.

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

QByteArray tarOf(const QString& dir)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"),
        { QStringLiteral("-czf"), QStringLiteral("-"), QStringLiteral("-C"), dir, QStringLiteral(".") });
    tar.waitForFinished();
    return tar.readAllStandardOutput();
}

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

} // namespace
