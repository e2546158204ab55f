#pragma once

#include "host/api/hostcall.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string_view>

namespace voxtrel::editor {

// The interface's one door to the host: named commands with a JSON object of arguments,
// and the host's events and menu actions as signals. The window shell connects it to the
// real host; tests connect it to a fake.
class HostBridge : public QObject {
    Q_OBJECT
public:
    using CallFunction = host::HostCall;

    explicit HostBridge(CallFunction call, QObject* parent = nullptr);

    // Runs a host command synchronously on the calling thread. Thread-safe as far as the
    // host's commands are (each store is locked around its own accesses).
    host::CommandResult call(std::string_view command, host::Json args = host::Json(host::JsonObject {})) const;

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

private:
    CallFunction m_call;
};

} // namespace voxtrel::editor
