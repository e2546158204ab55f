// table_view FILE [FILTER] [COLUMN]: the table view of the real interface (offscreen) over a
// file. Prints the load time, the time from ⌘T to the first painted rows, a full-text filter
// change and a sort by a header click (each to the painted result), and the paint time per
// frame while the table scrolls by page and by wheel.

#include "host/host.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/tree/treeview.h"
#include "interface/window/appview.h"
#include "interface/workspace/table/tablegrid.h"
#include "interface/workspace/table/tableview.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace voxtrel;

namespace {

// Paint times of one widget.
struct PaintClock : QObject {
    QElapsedTimer timer;
    std::vector<double> ms;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            timer.start();
        return false;
    }
};

// Takes its own copy, so the caller's order survives the sort. An even count gives the upper of
// the two middle values: for 200 frames that is index 100, the 101st smallest. An empty list gives
// 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: table_view FILE [FILTER] [COLUMN]\n");
        return 2;
    }
    // Has to happen before QApplication is constructed, which picks the platform plugin. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("zzzq");
    const QString column = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("name");

    host::Host host({ "voxtrel" }, nullptr);
    // The bridge's calls go straight to the host in this process. The lambda holds the host by
    // reference, so the host is declared first and outlives the bridge.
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
    // Both conditions are needed: an editor that has not started loading is not busy either. The
    // wait runs the event loop and gives up after ten minutes.
    if (!QTest::qWaitFor([&] { return !view->editor()->isBusy() && view->editor()->hasDocument(); }, 600000))
        return 1;
    const double load = t.elapsed() / 1000.0;
    QTest::qWait(50);

    workspace::TableView* table = space->tableView();
    auto* grid = view->findChild<workspace::TableGrid*>(QStringLiteral("tableScroll"));
    // Runs act and returns the seconds until its result is painted, or -1 when no rows arrive
    // within ten minutes. The spy's wait only counts signals that come after it begins, so act
    // must lead to rowsPrepared through the event loop, not emit it before returning.
    auto timed = [&](const std::function<void()>& act) {
        QSignalSpy prepared(table, &workspace::TableView::rowsPrepared);
        QElapsedTimer clock;
        clock.start();
        act();
        if (!prepared.wait(600000))
            return -1.0;
        // Events queued along with the signal are handled first; repaint then paints at once
        // instead of scheduling it, so the time includes the paint.
        QApplication::processEvents();
        grid->repaint();
        return clock.elapsed() / 1000.0;
    };
    // The shortcut is sent to the tree's list, which therefore gets the focus first. Qt's
    // ControlModifier stands for the Command key on macOS.
    const double first = timed([&] {
        view->tree()->list()->setFocus();
        QTest::keyClick(view->tree()->list(), Qt::Key_T, Qt::ControlModifier);
    });
    const int64_t rows = grid->rowCount();
    auto* input = view->findChild<QLineEdit*>(QStringLiteral("tableFilterInput"));
    // The filter field waits 250 ms after the last key; the figure is the work after it.
    const double filtered = timed([&] { QTest::keyClicks(input, filter); }) - 0.25;
    // Read before the filter is cleared below, while the grid still shows the filtered rows.
    const int64_t kept = grid->rowCount();
    // Empties the field and waits for the full table, so that the sort runs over all rows and the
    // filter's delay does not reach into its time. The figure itself is not used.
    timed([&] {
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_Backspace);
    });
    const auto& columns = grid->content().columns;
    const auto at = std::find(columns.begin(), columns.end(), column.toStdString()) - columns.begin();
    grid->setHorizontalOffset(workspace::kTableColumnWidth * static_cast<int>(at));
    // The offset is read back from the grid, as it may differ from the one asked for near the
    // right end. If it is as asked, the column's terms cancel and x lies 20 pixels into the first
    // column after the row numbers; if it stops 100 pixels short, x moves 100 pixels right.
    const int x = workspace::kTableNumberWidth + workspace::kTableColumnWidth * static_cast<int>(at)
        - grid->horizontalOffset() + 20;
    const double sorted = timed([&] { QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(x, 10)); });

    // Frames: page down a hundred times, then a hundred wheel steps.
    std::vector<double> frames;
    grid->setFocus();
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (i < 100) {
            QTest::keyClick(grid, Qt::Key_PageDown);
        } else {
            // An angle delta of -120 is one notch of a common mouse wheel, scrolling down.
            // sendEvent delivers it before returning, so its handling falls within the frame's
            // time.
            QWheelEvent wheel(QPointF(100, 100), grid->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid, &wheel);
        }
        // Forces one paint per step; updates left to the event loop could be merged and would
        // escape the clock.
        grid->repaint();
        frames.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("load %.3f s; table of %lld rows shown %.3f s after ⌘T (%.2fx load); filter \"%s\" %.3f s (%lld rows); "
                "sort by %s %.3f s; frames median %.1f ms, max %.1f ms\n",
        load, static_cast<long long>(rows), first, first / load, filter.toUtf8().constData(), filtered,
        static_cast<long long>(kept), column.toUtf8().constData(), sorted, median(frames),
        *std::max_element(frames.begin(), frames.end()));
    std::fflush(stdout);
    std::_Exit(0);
}
