/*
 * Decides the paths for saving, opening and downloading; no file contents pass through here. Both
 * dialogs are stored as functions, preset to Qt's own, so saveTarget(), filesToOpen() and the
 * fallback of downloadTarget() go through whichever was set last. A cancelled save dialog becomes
 * an empty optional.
 */
#include "interface/editor/ui/filechooser.h"

#include "interface/editor/io/model/textfilewriter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace voxtrel::editor {

FileChooser::FileChooser(QWidget* window)
    : m_window(window)
{
    // Both defaults capture this and read m_window when called, so the chooser must stay at its
    // address and the window must still exist at that time.
    m_saveDialog = [this](const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(m_window ? m_window->window() : nullptr, QString(), proposed, filter);
    };
    m_openDialog = [this] {
        return QFileDialog::getOpenFileNames(m_window ? m_window->window() : nullptr, QString(), QString(),
            QStringLiteral("JSON (*.json *.jsonl *.ndjson *.txt)"));
    };
}

std::optional<QString> FileChooser::saveTarget(const QString& proposed, const QString& filter) const
{
    const QString path = m_saveDialog(proposed, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString FileChooser::besideFile(const QString& file, const QString& name)
{
    if (file.isEmpty())
        return name;
    // "/data/a.json" with the name "b.json" gives "/data/b.json".
    return QFileInfo(file).absoluteDir().filePath(name);
}

QStringList FileChooser::filesToOpen() const { return m_openDialog(); }

QString FileChooser::downloadFolder() const
{
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

std::optional<QString> FileChooser::downloadTarget(const QString& name, const QString& filter) const
{
    const QString folder = downloadFolder();
    if (!QFileInfo(folder).isDir()) {
        // The desktop's downloads folder may simply not have been made yet; any other
        // missing folder is not ours to make.
        const QString standard = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // cleanPath() evens out spellings such as a trailing slash before the comparison. The
        // result of mkpath() is not needed: the test below looks at the folder again and leads to
        // the dialog if it is still missing.
        if (!standard.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(standard)
            && WriteScope::current().allows(folder))
            QDir().mkpath(folder);
    }
    if (QFileInfo(folder).isDir())
        return QDir(folder).filePath(name);
    return saveTarget(QDir::home().filePath(name), filter);
}

} // namespace voxtrel::editor
