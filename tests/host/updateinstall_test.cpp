// Installing an update archive over a tree installed in a writable folder: the new tree
// replaces the old; a bad archive or one without the program leaves the old tree byte for
// byte, and nothing is left beside it.

#include "host/update/install.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using voxtrel::host::installArchive;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file below `dir` with its content, for comparing trees.
QStringList snapshot(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out << QDir(dir).relativeFilePath(path) + QStringLiteral("=") + QString::fromLatin1(f.readAll().toHex());
    }
    out.sort();
    return out;
}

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
    write(installed + QStringLiteral("/bin/voxtrel"), "old program");
    write(installed + QStringLiteral("/share/old.txt"), "old file");
    const QStringList before = snapshot(installed);

    const QString good = root.filePath(QStringLiteral("good"));
    write(good + QStringLiteral("/bin/voxtrel"), "new program");
    write(good + QStringLiteral("/share/new.txt"), "new file");
    const QString noBinary = root.filePath(QStringLiteral("nobinary"));
    write(noBinary + QStringLiteral("/share/x.txt"), "x");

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
        EXPECT_EQ(snapshot(installed), before);
    }
    EXPECT_EQ(installArchive(archive, installed, QStringLiteral("bin/voxtrel")), std::nullopt);
    EXPECT_EQ(snapshot(installed), snapshot(good));
    // Nothing is left beside the installed tree.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { QStringLiteral("good"), QStringLiteral("nobinary"), QStringLiteral("voxtrel") }));
    EXPECT_EQ(installArchive(archive, root.filePath(QStringLiteral("missing")), QStringLiteral("bin/voxtrel")),
        "Failed to determine updater package extract path.");
}

} // namespace
