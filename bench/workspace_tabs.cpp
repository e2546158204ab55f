// workspace_tabs FILE_A FILE_B [ROUNDS]: two documents in two tabs of the real interface
// (offscreen). Prints the memory each open adds, the time from a tab click to the first
// painted tree for switches back and forth, and the memory after opening and closing
// FILE_B ROUNDS times (default 10) next to the memory with FILE_A alone.

#include "host/host.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/tree/treeview.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace voxtrel;

namespace {

// The resident memory of the process now, in MiB.
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void waitIdle(window::AppView* view)
{
    if (!QTest::qWaitFor([&] { return !view->editor()->isBusy(); }, 600000))
        qWarning("the operation did not finish");
    QTest::qWait(50);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: workspace_tabs FILE_A FILE_B [ROUNDS]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString a = QString::fromLocal8Bit(argv[1]);
    const QString b = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;

    host::Host host({ "voxtrel" }, nullptr);
    editor::HostBridge bridge([&](std::string_view name, host::Json args) { return host.call(name, std::move(args)); });
    QWidget window;
    window.resize(1200, 800);
    auto* view = new window::AppView(&bridge, &window);
    view->resize(1200, 800);
    auto* space = new workspace::Workspace(view);
    window.show();
    QTest::qWait(100);

    const double base = residentMiB();
    view->open(a);
    waitIdle(view);
    const double withA = residentMiB();
    view->open(b);
    waitIdle(view);
    const double withB = residentMiB();
    std::printf("open A adds %.1f MiB, open B adds %.1f MiB (ratio %.2f)\n", withA - base, withB - withA,
        (withB - withA) / std::max(1.0, withA - base));

    PaintWatch watch;
    view->tree()->list()->installEventFilter(&watch);
    QTabBar* tabs = space->tabBar();
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const int target = i % 2 == 0 ? 0 : 1;
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(target).center());
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QTest::qWait(20);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("tab switch to first paint: %zu switches, median %.2f ms, max %.2f ms\n", ms.size(), ms[ms.size() / 2],
        ms.back());

    // Close B, then open and close it again and again.
    auto closeB = [&] {
        space->closeDocument(space->documents().back().id);
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(50);
    };
    closeB();
    const double aloneAgain = residentMiB();
    for (int i = 0; i < rounds; ++i) {
        view->open(b);
        waitIdle(view);
        closeB();
    }
    std::printf("with A alone: %.1f MiB; after %d opens and closes of B: %.1f MiB (%.2f x)\n", aloneAgain, rounds,
        residentMiB(), residentMiB() / aloneAgain);
    return 0;
}
