/*
 * Connects the host, the main window and the interface. Interface calls reach the host through the
 * bridge, and host events, window signals and menu choices travel back the same way. Quitting
 * takes two steps: a request without a code goes to the interface, and exitApplication then ends
 * the event loop. Where the instance channel is used, becomePrimaryInstance runs before setUp, so
 * a second launch can end without showing a window.
 */
#include "app/shell.h"

#include "app/instancechannel.h"
#include "app/mainwindow.h"
#include "app/menubuilder.h"

#include "host/config.h"
#include "host/supportedfile.h"
#include "host/update/updater.h"
#include "host/windowstate.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/tools/tools.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>

namespace voxtrel::shell {

Shell::Shell(std::vector<std::string> arguments, QObject* parent)
    : QObject(parent)
    , m_host(std::make_unique<host::Host>(std::move(arguments), this))
{
    // The window gets no parent, so the destructor has to delete it.
    m_window = new MainWindow;
    m_bridge = new editor::HostBridge(
        [this](std::string_view name, host::Json args) { return m_host->call(name, std::move(args)); }, this);
    m_view = new window::AppView(m_bridge, m_window);
    m_workspace = new workspace::Workspace(m_view);
    m_tools = new tools::Tools(m_view);
    m_window->setCentralWidget(m_view);

    connect(m_window, &MainWindow::fileDropped, m_bridge, &editor::HostBridge::openFileRequested);
    connect(m_window, &MainWindow::dragActiveChanged, m_bridge, &editor::HostBridge::dragActiveChanged);
    connect(m_window, &MainWindow::closeRequested, m_bridge, &editor::HostBridge::windowCloseRequested);
    // Installed on the application object to catch Quit and FileOpen, which are not sent to the
    // window.
    qApp->installEventFilter(this);
}

Shell::~Shell()
{
    // Update requests still on the network give up, and nothing they answer outlives the host.
    m_host->abortRequests();
    // Must come before the members go: the bridge's call function uses m_host, which is destroyed
    // before the bridge, a child that lasts until QObject's own destructor.
    m_bridge->waitForAsyncCalls();
    qApp->removeEventFilter(this);
    // Takes the view with it, as its central widget.
    delete m_window;
}

std::optional<std::string> Shell::setUp()
{
    m_window->show();
    m_window->activateWindow();
    m_window->raise();
    // Clears just the minimised bit, so a maximised window stays maximised.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);

    // With no saved state, or one that is not restorable, the window keeps the size its
    // constructor gave it.
    if (auto state = host::readWindowState(host::windowStatePath()); state && host::isRestorable(*state))
        m_window->resize(static_cast<int>(state->width), static_cast<int>(state->height));
    // Done after the resize, because centring depends on the final size. A 1200 x 800 frame on an
    // available area of 1920 x 1040 at the origin lands at (360, 120).
    if (QScreen* screen = m_window->screen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }

    if (auto error = setMenuLanguage("de"))
        return error;
    m_view->start(m_window);
    return std::nullopt;
}

void Shell::exitApplication(int code)
{
    // Set at once, so that eventFilter lets Quit events through from here on, while the exit
    // itself waits for the event loop.
    m_exiting = true;
    // After the command has answered: the exit carries a code, so it is not intercepted.
    QMetaObject::invokeMethod(
        qApp, [exit = m_exit, code] { exit(code); }, Qt::QueuedConnection);
}

void Shell::emitEvent(const std::string& name, const host::Json& payload) { m_bridge->deliverEvent(name, payload); }

std::optional<std::string> Shell::restartApplication()
{
    QProcess process;
    process.setProgram(host::installedProgram(host::updaterRuntime()));
    QStringList arguments;
    const auto& args = m_host->arguments();
    // Starts at 1 because the program was set separately above.
    for (size_t i = 1; i < args.size(); ++i)
        arguments << QFile::decodeName(QByteArray::fromStdString(args[i]));
    process.setArguments(arguments);
    // The new launch writes where this one did, and must not hand its files back to us.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    delete std::exchange(m_activation, nullptr);
    if (!process.startDetached()) {
        // This launch goes on running, so it takes up the channel again. The path is empty when it
        // never had one.
        if (!m_activationPath.isEmpty())
            becomePrimaryInstance(m_activationPath);
        return "Neustart nicht möglich / Could not restart: " + process.errorString().toStdString();
    }
    // Goes straight to the exit and not through requestAppExit, so the interface is not asked
    // here.
    exitApplication(0);
    return std::nullopt;
}

std::optional<std::string> Shell::setMenuLanguage(const std::string& lang)
{
    QString code = QString::fromStdString(lang);
    QMenuBar* bar = buildMenuBar(code, this, m_window);
    m_window->setMenuBar(bar); // replaces and deletes the previous bar
    // Reduced to "en" or "de" whatever code came in; the About box reads it when it opens.
    m_menuLanguage = host::isEnglishMenu(lang) ? QStringLiteral("en") : QStringLiteral("de");
    return std::nullopt;
}

void Shell::dispatchMenuId(const QString& id)
{
    // An id that the host maps to no action is dropped.
    auto action = host::menuActionFor(id.toStdString());
    if (!action || !m_window)
        return;
    switch (action->kind) {
    case host::MenuAction::Kind::Minimize:
        m_window->showMinimized();
        break;
    case host::MenuAction::Kind::EditCommand:
    case host::MenuAction::Kind::Interface:
        // Queued: the host hands the action over and does not wait for it.
        QMetaObject::invokeMethod(
            m_bridge,
            [bridge = m_bridge, name = QString::fromStdString(action->action),
                arg = QString::fromStdString(action->argument)] { Q_EMIT bridge->actionRequested(name, arg); },
            Qt::QueuedConnection);
        break;
    }
}

QAction* Shell::createStandardAction(host::StandardItem which, const QString& label, QMenu* menu)
{
    // Owned by the menu, so it goes when the bar is replaced. The paths that return null must
    // delete it themselves.
    auto* action = new QAction(label, menu);
    switch (which) {
    case host::StandardItem::About:
        action->setObjectName(QStringLiteral("about"));
        action->setMenuRole(QAction::AboutRole);
        connect(action, &QAction::triggered, this, [this] {
            auto meta = host::aboutMetadata(m_menuLanguage.toStdString());
            // One arg call fills all seven markers together, so a "%1" inside a value is not taken
            // for a marker.
            QString text
                = QStringLiteral("<h3>%1</h3><p>%2 %3</p><p>%4</p><p><a href=\"%5\">%6</a></p><p>%7</p>")
                      .arg(QString::fromStdString(meta.name).toHtmlEscaped(),
                          m_menuLanguage == QLatin1String("en") ? QStringLiteral("Version") : QStringLiteral("Version"),
                          QString::fromStdString(meta.version), QString::fromStdString(meta.comments).toHtmlEscaped(),
                          QString::fromStdString(meta.website), QString::fromStdString(meta.websiteLabel),
                          QString::fromStdString(meta.copyright).toHtmlEscaped());
            QMessageBox::about(m_window, QString::fromStdString(meta.name), text);
        });
        return action;
    case host::StandardItem::Quit:
        action->setObjectName(QStringLiteral("quit"));
        action->setMenuRole(QAction::QuitRole);
        action->setShortcut(QKeySequence::Quit);
        connect(action, &QAction::triggered, this, &Shell::requestAppExit);
        return action;
    case host::StandardItem::Fullscreen:
        action->setObjectName(QStringLiteral("fullscreen"));
        action->setShortcut(QKeySequence::FullScreen);
        // The exclusive or flips the full-screen bit alone: a maximised window goes full screen
        // and is maximised again on the second click.
        connect(action, &QAction::triggered, this,
            [this] { m_window->setWindowState(m_window->windowState() ^ Qt::WindowFullScreen); });
        return action;
    case host::StandardItem::Hide:
    case host::StandardItem::HideOthers:
    case host::StandardItem::ShowAll:
#ifdef Q_OS_MACOS
        // The application menu carries the platform's own Hide, Hide Others and Show All.
        delete action;
        return nullptr;
#else
        // Without an application-wide hide, Hide minimises the one window, Show All brings
        // every window back, and there are no other applications' windows to hide.
        if (which == host::StandardItem::Hide) {
            action->setObjectName(QStringLiteral("hide"));
            connect(action, &QAction::triggered, this, [this] { m_window->showMinimized(); });
        } else if (which == host::StandardItem::ShowAll) {
            action->setObjectName(QStringLiteral("showAll"));
            connect(action, &QAction::triggered, this, [] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    // Other windows are left alone, as showNormal would also end their maximised
                    // or full-screen state.
                    if (w->isWindow() && w->isMinimized())
                        w->showNormal();
                }
            });
        } else {
            action->setObjectName(QStringLiteral("hideOthers"));
        }
        return action;
#endif
    case host::StandardItem::None:
        break;
    }
    delete action;
    return nullptr;
}

void Shell::requestAppExit()
{
    // Exits without a code are never the host's to carry out: unsaved work is the
    // interface's to settle.
    QMetaObject::invokeMethod(m_bridge, &editor::HostBridge::appExitRequested, Qt::QueuedConnection);
}

bool Shell::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, so the target is
    // checked first.
    if (watched == qApp) {
        // Returning true stops the event before the application acts on it. Once exitApplication
        // has set m_exiting, the event passes.
        if (event->type() == QEvent::Quit && !m_exiting) {
            event->ignore();
            requestAppExit();
            return true;
        }
        if (event->type() == QEvent::FileOpen) {
            auto* open = static_cast<QFileOpenEvent*>(event);
            QUrl url = open->url();
            openFilesFromSystem({ url.isLocalFile() ? url.toLocalFile() : url.path() });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void Shell::openFilesFromSystem(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QByteArray encoded = QFile::encodeName(path);
        // Unsupported or missing files are skipped without a message, and the rest still open.
        if (!host::isSupportedFile(encoded.toStdString()) || !QFileInfo::exists(path))
            continue;
        // The bridge is the timer's context, so a pending open is dropped if the bridge is
        // destroyed first.
        QTimer::singleShot(
            kSystemOpenDelayMs, m_bridge, [bridge = m_bridge, path] { Q_EMIT bridge->openFileRequested(path); });
    }
}

bool Shell::becomePrimaryInstance(const QString& socketPath)
{
    // A launch that finds a running instance hands over its file arguments (made absolute
    // against its own working folder) and ends.
    QStringList files;
    const auto& args = m_host->arguments();
    // Launched in /work with "notes/a.json", this hands over "/work/notes/a.json", which the
    // running instance can open from any folder.
    for (size_t i = 1; i < args.size(); ++i)
        files.append(QFileInfo(QFile::decodeName(QByteArray::fromStdString(args[i]))).absoluteFilePath());
    // Blocks while it tries. False covers no instance, a peer of another user and no answer in
    // time, and this launch then becomes the primary one.
    if (InstanceChannel::handOver(socketPath, files))
        return false;
    // Kept for restartApplication, which drops the channel and may need it back.
    m_activationPath = socketPath;
    m_activation = new InstanceChannel(this);
    connect(m_activation, &InstanceChannel::filesReceived, this, [this](const QStringList& paths) {
        openFilesFromSystem(paths);
        // Runs for an empty list too, so a second launch without files still brings this window to
        // the front.
        if (m_window) {
            m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
            m_window->raise();
            m_window->activateWindow();
        }
    });
    // A failure to listen does not change the result: true tells the caller to go on starting,
    // with or without a channel.
    m_activation->listen(socketPath);
    return true;
}

} // namespace voxtrel::shell
