#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace voxtrel::editor {

// Fills the tree area while the document shown is still being read: the file's name and
// path, and the load's progress once its turn has come (until then the bar only moves).
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);

    // A load of `path` that waits for its turn.
    void showWaiting(const QString& path);
    // The load's step and its percentage (-1: none).
    void setProgress(const QString& text, int percent);
    QString path() const { return m_path; }

private:
    QString m_path;
    QLabel* m_title;
    QLabel* m_location;
    QProgressBar* m_bar;
    QLabel* m_detail;
};

} // namespace voxtrel::editor
