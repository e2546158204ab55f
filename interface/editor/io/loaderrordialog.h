#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace voxtrel::editor {

// "File could not be loaded": the path and the error in a read-only field that can be
// copied, a hint about denied access, and a way to choose the file again.
class LoadErrorDialog : public QDialog {
    Q_OBJECT
public:
    // `path` may be empty (a failure of the open dialog itself).
    LoadErrorDialog(const QString& error, const QString& path, QWidget* parent = nullptr);

    QString detailsText() const;

Q_SIGNALS:
    void selectFileAgain();

private:
    void copyDetails();

    QPlainTextEdit* m_details;
    QPushButton* m_copy;
};

} // namespace voxtrel::editor
