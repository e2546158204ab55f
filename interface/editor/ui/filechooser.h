#pragma once

// The file dialogs of the window: where a save or an export goes, which files to open, and
// the downloads folder. Tests and scripts replace the dialogs so that no modal dialog waits.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace voxtrel::editor {

class FileChooser {
public:
    explicit FileChooser(QWidget* window);

    // The save dialog: the proposed target (a bare name, or a path whose folder the dialog
    // opens in) and the filter in, the chosen path out (empty: cancelled).
    using SaveDialog = std::function<QString(const QString& proposed, const QString& filter)>;
    void setSaveDialog(SaveDialog dialog) { m_saveDialog = std::move(dialog); }
    std::optional<QString> saveTarget(const QString& proposed, const QString& filter) const;
    // What a dialog about `file` proposes for `name`: that name in the file's folder, or the
    // bare name when there is no file.
    static QString besideFile(const QString& file, const QString& name);

    // The open dialog for documents.
    using OpenDialog = std::function<QStringList()>;
    void setOpenDialog(OpenDialog dialog) { m_openDialog = std::move(dialog); }
    QStringList filesToOpen() const;

    // The folder downloads go to (replaceable, for tests).
    QString downloadFolder() const;
    // Where a download named `name` goes: in the downloads folder, which is made when it is
    // the desktop's own and missing (a fresh account); for any other missing folder, the
    // save dialog asks, starting at home (nothing: no choice). UI thread.
    std::optional<QString> downloadTarget(const QString& name, const QString& filter) const;
    void setDownloadFolder(QString folder) { m_downloadFolder = std::move(folder); }

private:
    QWidget* m_window;
    SaveDialog m_saveDialog;
    OpenDialog m_openDialog;
    QString m_downloadFolder;
};

} // namespace voxtrel::editor
