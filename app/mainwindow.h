#pragma once

#include <QMainWindow>

namespace voxtrel::shell {

// The window labelled "main". It turns dropped files into "open-file" events (supported
// paths only, in drop order) and hands close requests to the interface instead of closing.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

Q_SIGNALS:
    void fileDropped(const QString& path);
    void dragActiveChanged(bool active);
    void closeRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace voxtrel::shell
