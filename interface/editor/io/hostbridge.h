#pragma once

#include "host/api/hostcall.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string_view>
#include <vector>

class QThread;

namespace voxtrel::editor {

// The interface's one door to the host: named commands with a JSON object of arguments,
// and the host's events and menu actions as signals. The window shell connects it to the
// real host; tests connect it to a fake.
class HostBridge : public QObject {
    Q_OBJECT
public:
    using CallFunction = host::HostCall;

    explicit HostBridge(CallFunction call, QObject* parent = nullptr);
    ~HostBridge() override;

    // Runs a host command synchronously on the calling thread. Thread-safe as far as the
    // host's commands are (each store is locked around its own accesses).
    host::CommandResult call(std::string_view command, host::Json args = host::Json(host::JsonObject {})) const;
    // Runs a host command on a thread of its own, for the commands that wait on the
    // network; `done` receives the result on the bridge's thread, unless `context` is gone
    // by then.
    void callAsync(std::string_view command, host::Json args, QObject* context,
        std::function<void(const host::CommandResult&)> done);
    // Waits until the commands started by callAsync have returned.
    void waitForAsyncCalls();

    // A host event, from any thread; it reaches the interface as the event's signal on the
    // bridge's thread, in the order sent. Unknown events are dropped.
    void deliverEvent(const std::string& name, const host::Json& payload);

Q_SIGNALS:
    // "open-file": a supported file was dropped on the window or handed over by the system.
    void openFileRequested(const QString& path);
    // "request-app-exit": an exit that the interface did not issue itself.
    void appExitRequested();
    // A request to close the main window, which the interface answers with its exit flow.
    void windowCloseRequested();
    // A menu choice: the interface action's name and its fixed argument ("setTheme", "dark").
    void actionRequested(const QString& action, const QString& argument);
    // A file is being dragged over the window (true) or the drag ended (false).
    void dragActiveChanged(bool active);
    // "update-progress": the phase ("downloading", "installing"), the bytes received so far
    // and the declared length of the download, -1 when there is none.
    void updateProgress(const QString& phase, quint64 downloaded, qint64 total);

private:
    CallFunction m_call;
    std::vector<QThread*> m_threads;
};

} // namespace voxtrel::editor
