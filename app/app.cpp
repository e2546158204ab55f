#include "app/app.h"

#include "app/shell.h"

#include "host/config.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace voxtrel::shell {

namespace {

    bool g_buildingApplication = false;
    QtMessageHandler g_previousHandler = nullptr;

    // Qt reports an application that cannot come up (no display, no platform plugin) as a
    // fatal message; while the application is being built that is our start-up failure.
    void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtFatalMsg && g_buildingApplication) {
            std::fprintf(stderr, "error while running application: %s\n", message.toLocal8Bit().constData());
            std::fflush(stderr);
            ::_exit(1);
        }
        if (g_previousHandler)
            g_previousHandler(type, context, message);
    }

    QString instanceKey()
    {
        return QStringLiteral("%1-%2")
            .arg(QString::fromUtf8(
                host::config::kIdentifier.data(), static_cast<qsizetype>(host::config::kIdentifier.size())))
            .arg(::getuid());
    }

} // namespace

int run(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);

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
    // The interface decides when the application ends (after asking about unsaved work).
    QApplication::setQuitOnLastWindowClosed(false);
    g_buildingApplication = false;

    Shell shell(std::move(arguments));
#ifndef Q_OS_MACOS
    // Elsewhere a second launch plays the part of the system's open-file request.
    if (!shell.becomePrimaryInstance(instanceKey()))
        return 0;
#endif
    if (auto error = shell.setUp()) {
        std::fprintf(stderr, "error while setting up the application: %s\n", error->c_str());
        return 3;
    }
    return app.exec();
}

} // namespace voxtrel::shell
