// profile_view FILE: the data profile of the real interface (offscreen). Prints the load
// time, then the time from a click on "Analysieren" to the painted table of all records,
// and their ratio.

#include "host/host.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/window/appview.h"
#include "interface/workspace/profile/profiledialog.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cstdio>

using namespace voxtrel;

// Drives a real window with simulated clicks in a fixed order: the file must be loaded before the
// dialog opens, and the dialog opened before the analysis starts. One timer serves both figures
// and is restarted just before the second click, so opening the dialog counts in neither. A load
// or an analysis that takes longer than ten minutes ends the run with exit code 1.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: profile_view FILE\n");
        return 2;
    }
    // Must come before QApplication, which picks its platform plugin when constructed; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    host::Host host({ "voxtrel" }, nullptr);
    editor::HostBridge bridge([&](std::string_view name, host::Json args) { return host.call(name, std::move(args)); });
    QWidget window;
    window.resize(1400, 900);
    auto* view = new window::AppView(&bridge, &window);
    view->resize(1400, 900);
    auto* space = new workspace::Workspace(view);
    window.show();
    QTest::qWait(100);

    QElapsedTimer t;
    t.start();
    view->open(QString::fromLocal8Bit(argv[1]));
    // Needs both conditions: an editor that is idle but holds no document keeps the wait going
    // until the timeout.
    if (!QTest::qWaitFor([&] { return !view->editor()->isBusy() && view->editor()->hasDocument(); }, 600000))
        return 1;
    const double load = t.elapsed() / 1000.0;
    QTest::qWait(50);

    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("btnDataProfile")), Qt::LeftButton);
    QSignalSpy analysed(space->profileDialog(), &workspace::ProfileDialog::analysed);
    t.restart();
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("btnProfileAnalyze")), Qt::LeftButton);
    if (!analysed.wait(600000))
        return 1;
    auto* table = view->findChild<QTableWidget*>(QStringLiteral("profileTable"));
    // repaint() paints before it returns, where update() would only queue it, so the time taken
    // next includes the painting.
    table->repaint();
    const double profile = t.elapsed() / 1000.0;
    std::printf("load %.3f s; profile of %llu records shown %.3f s after the click (%.2fx load); %d fields\n", load,
        static_cast<unsigned long long>(space->profileDialog()->report()->analyzedRecords), profile, profile / load,
        table->rowCount());
    // _Exit runs no destructors and need not flush stdio, so the result is flushed by hand.
    std::fflush(stdout);
    std::_Exit(0);
}
