#include "host/update/install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace voxtrel::host {

std::optional<std::string> installArchive(const QByteArray& archive, const QString& installDir, const QString& binary)
{
    const QFileInfo installed(installDir);
    if (!installed.isDir())
        return std::string("Failed to determine updater package extract path.");
    const QString target = installed.absoluteFilePath();
    // Beside the installed tree, so that the swap is a rename on one file system.
    QTemporaryDir work(installed.absoluteDir().filePath(QStringLiteral(".voxtrel-update-XXXXXX")));
    if (!work.isValid())
        return std::string("failed to create temporary directory");
    const QString file = work.filePath(QStringLiteral("update.tar.gz"));
    const QString tree = work.filePath(QStringLiteral("tree"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size() || !out.flush())
            return std::string("failed to create temporary directory");
    }
    if (!QDir().mkpath(tree))
        return std::string("failed to create temporary directory");
    // GNU tar drops leading "/" and refuses ".." in member names, so nothing lands outside.
    QProcess tar;
    tar.start(QStringLiteral("tar"),
        { QStringLiteral("-xzf"), file, QStringLiteral("-C"), tree, QStringLiteral("--no-same-owner"),
            QStringLiteral("--no-same-permissions") });
    if (!tar.waitForFinished(600000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return std::string("invalid updater binary format");
    if (!QFileInfo(QDir(tree).filePath(binary)).isFile())
        return std::string("binary for the current target not found in the archive");

    const QString old = work.filePath(QStringLiteral("previous"));
    if (!QDir().rename(target, old))
        return std::string("failed to move the installed app aside: ") + target.toStdString();
    if (!QDir().rename(tree, target)) {
        if (!QDir().rename(old, target)) {
            work.setAutoRemove(false);
            return "failed to install the update and to restore the previous app, which was left at "
                + old.toStdString();
        }
        return std::string("failed to move the update into place: ") + target.toStdString();
    }
    return std::nullopt; // the previous tree goes with the temporary folder
}

} // namespace voxtrel::host
