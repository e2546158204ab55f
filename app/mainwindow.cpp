/*
 * Turns drag, drop and close events into signals and leaves acting on them to whoever is
 * connected. An accepted drag raises dragActiveChanged(true), and leaving or dropping lowers it
 * again. Shell forwards the signals to the interface through its bridge.
 */
#include "app/mainwindow.h"

#include "host/config.h"
#include "host/supportedfile.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>

namespace voxtrel::shell {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    const auto& def = host::config::kMainWindow;
    setObjectName(QString::fromUtf8(def.label.data(), def.label.size()));
    setWindowTitle(QString::fromUtf8(def.title.data(), def.title.size()));
    resize(def.width, def.height);
    setMinimumSize(def.minWidth, def.minHeight);
    setAcceptDrops(true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        Q_EMIT dragActiveChanged(true);
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent*) { Q_EMIT dragActiveChanged(false); }

void MainWindow::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the drag state is cleared here too.
    Q_EMIT dragActiveChanged(false);
    const auto urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        // A URL that is not a local file contributes its path part, which must pass the same
        // support check.
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (host::isSupportedFile(QFile::encodeName(path).toStdString()))
            Q_EMIT fileDropped(path);
    }
    event->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The interface decides: it asks about unsaved work and then ends the application.
    event->ignore();
    Q_EMIT closeRequested();
}

} // namespace voxtrel::shell
