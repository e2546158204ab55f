// compare_view FILE SECOND: the comparison view of the real interface (offscreen). Opens FILE
// as the document and prints its load time; then opens the view (⌘D), chooses SECOND in the
// view's file dialog and prints the time until the first differences are painted (reading
// and parsing SECOND, preparing, comparing and drawing the boxes), that time against the
// load time, the paint time of the list, and the time from taking one change over to the
// refreshed result. bench/gen_compare_copy.py writes a SECOND with 1 % of FILE's records
// changed, removed and added.

#include "host/host.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/tree/treeview.h"
#include "interface/window/appview.h"
#include "interface/workspace/compare/diffresultlist.h"
#include "interface/workspace/compare/diffview.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace voxtrel;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: compare_view FILE SECOND\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString second = QString::fromLocal8Bit(argv[2]);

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
    view->open(file);
    if (!QTest::qWaitFor([&] { return !view->editor()->isBusy() && view->editor()->hasDocument(); }, 600000))
        return 1;
    const double load = t.elapsed() / 1000.0;
    QTest::qWait(50);

    workspace::DiffView* diff = space->diffView();
    workspace::DiffResultList* list = diff->resultList();
    diff->setOpenDialog([&] { return second; });
    view->tree()->list()->setFocus();
    QTest::keyClick(view->tree()->list(), Qt::Key_D, Qt::ControlModifier);
    if (!diff->isVisible()) {
        std::fprintf(stderr, "the comparison view did not open\n");
        return 1;
    }

    // The longest time the event loop went without turning: how long the window could not
    // paint. A timer ticks every 5 ms; each phase reads and resets the longest gap.
    QElapsedTimer tick;
    tick.start();
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, tick.restart()); });
    ticker.start(5);
    auto stall = [&] { return std::exchange(longestGap, 0) / 1000.0; };
    stall();

    QSignalSpy loaded(diff, &workspace::DiffView::secondFileLoaded);
    QSignalSpy compared(diff, &workspace::DiffView::compared);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("btnDiffLoad")), Qt::LeftButton);
    if (!loaded.wait(600000) || !loaded.first().first().toBool()) {
        std::fprintf(stderr, "the second file did not load\n");
        return 1;
    }
    const double secondLoaded = clock.elapsed() / 1000.0;
    if (!compared.count() && !compared.wait(600000)) {
        std::fprintf(stderr, "no comparison: %s\n", diff->resultsMessage().toUtf8().constData());
        return 1;
    }
    list->viewport()->repaint();
    const double first = clock.elapsed() / 1000.0;
    const double firstStall = stall();

    QElapsedTimer paint;
    paint.start();
    for (int i = 0; i < 20; ++i) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + list->viewport()->height());
        list->viewport()->repaint();
    }
    const double perFrame = paint.nsecsElapsed() / 20 / 1e6;
    const QString summary = view->findChild<QLabel*>(QStringLiteral("diffSummary"))->text();
    const int boxes = list->boxCount();

    // Taking over: the edit with its undo entry (of the record for a change, of the whole
    // array for an added record) on this thread, then the new comparison.
    auto takeOver = [&](workspace::DiffStatus status, int change, double& longestStall) {
        const workspace::DiffPresentation* shown = list->content();
        for (int box = 0; shown && box < list->boxCount(); ++box) {
            if (shown->boxes[static_cast<size_t>(box)].status != status)
                continue;
            list->scrollToBox(box);
            compared.clear();
            stall();
            QElapsedTimer apply;
            apply.start();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(box, change).center());
            const double taken = compared.wait(600000) ? apply.elapsed() / 1000.0 : -1.0;
            longestStall = stall();
            return taken;
        }
        return -1.0;
    };
    double changeStall = -1, recordStall = -1;
    const double changeTaken = takeOver(workspace::DiffStatus::Changed, 0, changeStall);
    const double recordTaken = takeOver(workspace::DiffStatus::Added, -1, recordStall);

    std::printf("load %.3f s; second file read and parsed %.3f s, first differences shown %.3f s after choosing it "
                "(%.2fx load, longest UI stall %.3f s): %d boxes, %s; list frame %.1f ms; "
                "a change taken over %.3f s (stall %.3f s), an added record %.3f s (stall %.3f s), each until "
                "compared again\n",
        load, secondLoaded, first, first / load, firstStall, boxes, summary.toUtf8().constData(), perFrame, changeTaken,
        changeStall, recordTaken, recordStall);
    std::fflush(stdout);
    std::_Exit(0);
}
