/*
 * Waits for the window to settle and then sends its geometry to the host: the event filter
 * restarts one timer per kind of event, and whichever timer runs out reports size and position
 * together.
 */
#include "interface/editor/io/windowstatereporter.h"

#include "interface/editor/io/hostbridge.h"

#include <QEvent>
#include <QWidget>

#include <cmath>

namespace voxtrel::editor {

WindowStateReporter::WindowStateReporter(QWidget* window, HostBridge* host, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_host(host)
{
    for (QTimer* timer : { &m_resizeTimer, &m_moveTimer }) {
        timer->setSingleShot(true);
        timer->setInterval(kQuietMilliseconds);
        connect(timer, &QTimer::timeout, this, &WindowStateReporter::report);
    }
    window->installEventFilter(this);
}

bool WindowStateReporter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // Starting a running timer begins its wait anew: resizes at 0, 200 and 400 ms give one
        // report, at 900 ms.
        if (event->type() == QEvent::Resize)
            m_resizeTimer.start();
        else if (event->type() == QEvent::Move)
            m_moveTimer.start();
    }
    return QObject::eventFilter(watched, event);
}

void WindowStateReporter::report()
{
    // Sizes are reported in logical units, the position in physical pixels of the screen.
    const qreal scale = m_window->devicePixelRatioF();
    const double physicalWidth = m_window->width() * scale;
    const double physicalHeight = m_window->height() * scale;
    const QPoint position = m_window->frameGeometry().topLeft();
    // At scale 1.5 a width of 800 becomes 1200 and is sent as 800 again, while an x of 100 is sent
    // as 150.
    host::JsonObject args {
        { "width", host::Json(static_cast<int64_t>(std::floor(physicalWidth / scale + 0.5))) },
        { "height", host::Json(static_cast<int64_t>(std::floor(physicalHeight / scale + 0.5))) },
        { "x", host::Json(static_cast<int64_t>(std::lround(position.x() * scale))) },
        { "y", host::Json(static_cast<int64_t>(std::lround(position.y() * scale))) },
    };
    // A failed save is not worth bothering the user with.
    m_host->call("save_window_state", host::Json(std::move(args)));
}

} // namespace voxtrel::editor
