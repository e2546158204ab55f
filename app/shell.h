#pragma once

#include "host/host.h"
#include "host/menumodel.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace voxtrel::editor {
class HostBridge;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {
class Workspace;
} // namespace voxtrel::workspace

namespace voxtrel::tools {
class Tools;
} // namespace voxtrel::tools

namespace voxtrel::shell {

class InstanceChannel;
class MainWindow;

// The window shell around the host: it owns the host's command table, the main window
// with the interface inside it and the native menu bar, and routes window, menu and
// application events to the interface.
class Shell : public QObject, public host::ShellHooks {
    Q_OBJECT
public:
    // `arguments` is the raw argument list of the process (program first).
    explicit Shell(std::vector<std::string> arguments, QObject* parent = nullptr);
    ~Shell() override;

    // The set-up step: shows, focuses and unminimises the main window, applies a saved
    // size of at least 800 x 600, centres it, builds the German menu bar and starts the
    // interface. Returns an error text when the menu bar cannot be built.
    std::optional<std::string> setUp();

    host::Host& host() { return *m_host; }
    MainWindow* mainWindow() const { return m_window; }
    window::AppView* appView() const { return m_view; }
    workspace::Workspace* workspace() const { return m_workspace; }
    tools::Tools* tools() const { return m_tools; }
    editor::HostBridge* bridge() const { return m_bridge; }
    QString menuLanguage() const { return m_menuLanguage; }

    // ShellHooks
    void exitApplication(int code) override;
    std::optional<std::string> setMenuLanguage(const std::string& lang) override;
    void emitEvent(const std::string& name, const host::Json& payload) override;
    // Starts the installed program again with this launch's arguments and ends this one.
    std::optional<std::string> restartApplication() override;

    // A custom menu item was chosen.
    void dispatchMenuId(const QString& id);
    // A standard item (About, Hide, Quit, ...) for the menu being built; null where the
    // platform supplies the item itself.
    QAction* createStandardAction(host::StandardItem which, const QString& label, QMenu* menu);

    // Files the operating system (or another launch of the program) asks us to open: each
    // supported, existing one becomes "open-file" 800 ms later.
    void openFilesFromSystem(const QStringList& paths);
    static constexpr int kSystemOpenDelayMs = 800;

    // Listens at `socketPath` for other launches of the program, which hand their files
    // over instead of opening a second window. Returns false when this is such a second
    // launch and a running instance took its files.
    bool becomePrimaryInstance(const QString& socketPath);

    bool isExiting() const { return m_exiting; }
    // What ends the application with a code (QCoreApplication::exit); tests record it
    // instead, so that their process keeps its event loops.
    void setExitFunction(std::function<void(int)> exit) { m_exit = std::move(exit); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requestAppExit();

    std::unique_ptr<host::Host> m_host;
    MainWindow* m_window = nullptr;
    editor::HostBridge* m_bridge = nullptr;
    window::AppView* m_view = nullptr;
    workspace::Workspace* m_workspace = nullptr;
    tools::Tools* m_tools = nullptr;
    InstanceChannel* m_activation = nullptr;
    QString m_activationPath;
    QString m_menuLanguage;
    bool m_exiting = false;
    std::function<void(int)> m_exit = [](int code) { QCoreApplication::exit(code); };
};

} // namespace voxtrel::shell
