#include "app/app.h"

#include "app/instancechannel.h"
#include "app/shell.h"

#include "host/config.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/preferences.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <utility>

// The icons are compiled into the shell's library; naming them here keeps the linker
// from dropping them.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace voxtrel::shell {

QIcon applicationIcon()
{
    static const bool loaded = (initIconResources(), true);
    (void)loaded;
    QIcon icon;
    for (std::string_view file : host::config::kIcons)
        icon.addFile(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())));
    return icon;
}

namespace {

    bool g_buildingApplication = false;
    QtMessageHandler g_previousHandler = nullptr;
    // What Qt reported while the application was being built, held back until it is known
    // whether the start-up failed.
    QStringList g_heldMessages;

    // Qt reports an application that cannot come up (no display, no platform plugin) as a
    // fatal message, after warnings that say why, over several lines; while the application
    // is being built that is our start-up failure, reported as one line.
    void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (!g_buildingApplication) {
            if (g_previousHandler)
                g_previousHandler(type, context, message);
            return;
        }
        if (type != QtFatalMsg) {
            g_heldMessages.append(message);
            return;
        }
        QStringList parts;
        for (const QString& part : g_heldMessages + QStringList { message })
            parts.append(part.simplified());
        const QString line = parts.join(QStringLiteral("; "));
        std::fprintf(stderr, "error while running application: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        ::_exit(1);
    }

    QString instanceName()
    {
        return QString::fromUtf8(
            host::config::kIdentifier.data(), static_cast<qsizetype>(host::config::kIdentifier.size()));
    }

} // namespace

int run(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    // The one option: which release this is, without a window.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%s %s\n", host::config::kProductName.data(), host::config::kVersion.data());
        return 0;
    }

    auto context = host::config::buildContext();
    if (!context.ok) {
        std::fprintf(stderr, "error while building the application context: %s\n", context.error.c_str());
        return 101;
    }

    g_previousHandler = qInstallMessageHandler(startupMessageHandler);
    g_buildingApplication = true;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(host::config::kProductName.data()));
    QApplication::setApplicationVersion(QString::fromUtf8(host::config::kVersion.data()));
    QApplication::setOrganizationDomain(QStringLiteral("voxtrel.app"));
    QApplication::setWindowIcon(applicationIcon());
    // Matches the window to its desktop entry (and so to the icon installed with it).
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(host::config::kIdentifier.data(), static_cast<qsizetype>(host::config::kIdentifier.size())));
    // The interface decides when the application ends (after asking about unsaved work).
    QApplication::setQuitOnLastWindowClosed(false);
    g_buildingApplication = false;
    // The application came up: what was held back was only a warning after all.
    for (const QString& message : std::exchange(g_heldMessages, {}))
        qWarning("%s", qUtf8Printable(message));

    // Qt's own texts in the stored interface language before any window exists; the
    // interface keeps them in step with later language changes.
    editor::installQtTranslations(editor::Preferences().read(QStringLiteral("voxtrel-lang"), QStringLiteral("de")));

    Shell shell(std::move(arguments));
#ifndef Q_OS_MACOS
    // Elsewhere a second launch plays the part of the system's open-file request. Without
    // a private folder for the channel every launch simply runs on its own.
    if (auto path = InstanceChannel::defaultSocketPath(instanceName()); path && !shell.becomePrimaryInstance(*path))
        return 0;
#endif
    if (auto error = shell.setUp()) {
        std::fprintf(stderr, "error while setting up the application: %s\n", error->c_str());
        return 3;
    }
    return app.exec();
}

} // namespace voxtrel::shell
