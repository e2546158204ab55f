#pragma once

// The update flow of the window: a check on request (toolbar, menu) or once after start,
// the offer, the unsaved-changes question, the install with its progress, and the restart.
// The host does the network, signature and install work on threads of its own; this side
// only asks, shows and waits.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QDialog;
class QLabel;
class QProgressBar;

namespace voxtrel::host {
class CommandResult;
} // namespace voxtrel::host

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class Workspace;

class UpdateFlow : public QObject {
    Q_OBJECT
public:
    UpdateFlow(window::AppView* view, Workspace* workspace);

    // The whole flow; `interactive` when the user asked, so that "up to date" and failures
    // are shown rather than only logged. Ignored while a flow or a document operation runs.
    void checkForUpdates(bool interactive);
    bool isRunning() const { return m_running; }
    bool isInstalling() const { return m_installing; }

    // After the interface has started, the one automatic check waits this long.
    static constexpr int kAutomaticCheckDelayMs = 5000;
    // The progress dialog's text line for one "update-progress" event.
    static QString progressText(const QString& phase, uint64_t downloaded);

private:
    void offer(const QString& current, const QString& offered, const QString& notes);
    void install();
    void showProgress();
    void onProgress(const QString& phase, quint64 downloaded, qint64 total);
    void installed();
    void fail(const QString& message);
    void finish();

    window::AppView* m_view;
    Workspace* m_workspace;
    bool m_running = false;
    bool m_installing = false;
    bool m_interactive = false;
    bool m_accepted = false;
    QPointer<QDialog> m_progress;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QMetaObject::Connection m_listening;
};

} // namespace voxtrel::workspace
