#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace voxtrel::editor {

class HostBridge;

// Reports the main window's size and position to the host once resizing or moving has
// been quiet for 500 ms; resizes and moves have independent timers, so a combined move
// and resize gives two saves, the later of which wins.
class WindowStateReporter : public QObject {
    Q_OBJECT
public:
    WindowStateReporter(QWidget* window, HostBridge* host, QObject* parent = nullptr);

    static constexpr int kQuietMilliseconds = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();

    QWidget* m_window;
    HostBridge* m_host;
    QTimer m_resizeTimer;
    QTimer m_moveTimer;
};

} // namespace voxtrel::editor
