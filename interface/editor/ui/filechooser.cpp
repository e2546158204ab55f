#include "interface/editor/ui/filechooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace voxtrel::editor {

FileChooser::FileChooser(QWidget* window)
    : m_window(window)
{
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

} // namespace voxtrel::editor
