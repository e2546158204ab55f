// table_columns [COLUMNS] [RECORDS]: the table view of the real interface (offscreen) over
// records with many columns (3,000 and 200 by default, written to a temporary file).
// Prints the time from ⌘T to the painted table, opening the column panel ("Spalten &
// Filter") to its painted rows, pinning a column by its row's button (the panel redrawn,
// then the table's rows prepared and painted), and hiding one, with the panel's row count.

#include "host/host.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/tree/treeview.h"
#include "interface/window/appview.h"
#include "interface/workspace/table/tablegrid.h"
#include "interface/workspace/table/tableview.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace voxtrel;

// Generates a wide document, loads it into a real window and replays a user's steps on the table:
// show it, open the column panel, pin one column, hide another. The steps build on each other,
// since the panel's rows are looked up by column name only once the panel is open. Actions that
// make the table prepare its rows go through one timing helper, while opening the panel is timed
// on its own. A failed load or a missing row ends the run with exit code 1 before any figures are
// printed.
int main(int argc, char** argv)
{
    const int columns = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int records = argc > 2 ? std::atoi(argv[2]) : 200;
    // At least ten columns guarantee that col10003 and col10005, which are pinned and hidden
    // below, exist.
    if (columns < 10 || records < 1) {
        std::fprintf(stderr, "usage: table_columns [COLUMNS >= 10] [RECORDS]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("columns.json"));
    {
        // The block ends before the load so that QFile's destructor has flushed and closed the
        // file by then, and the text, which can be large, is freed.
        std::string doc = "[";
        for (int r = 0; r < records; ++r) {
            doc += r ? ",{" : "{";
            // Counting from 10000 gives names of equal length up to 90,000 columns: column 5 is
            // "col10005", and in record 2 it holds 2 + 5 = 7.
            for (int c = 0; c < columns; ++c)
                doc += (c ? ",\"col" : "\"col") + std::to_string(10000 + c) + "\":" + std::to_string(r + c);
            doc += "}";
        }
        doc += "]";
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(doc.data(), static_cast<qint64>(doc.size())) < 0)
            return 1;
    }

    // Declared before the bridge and the window because the bridge's callback refers to it: on an
    // early return the window goes first, with the view it owns, then the bridge, then the host.
    host::Host host({ "voxtrel" }, nullptr);
    editor::HostBridge bridge([&](std::string_view name, host::Json args) { return host.call(name, std::move(args)); });
    QWidget window;
    window.resize(1400, 900);
    auto* view = new window::AppView(&bridge, &window);
    view->resize(1400, 900);
    auto* space = new workspace::Workspace(view);
    window.show();
    QTest::qWait(100);

    view->open(file);
    if (!QTest::qWaitFor([&] { return !view->editor()->isBusy() && view->editor()->hasDocument(); }, 600000))
        return 1;
    QTest::qWait(50);

    workspace::TableView* table = space->tableView();
    auto* grid = view->findChild<workspace::TableGrid*>(QStringLiteral("tableScroll"));
    auto* panel = view->findChild<QWidget*>(QStringLiteral("columnPanel"));
    // Skips rows hidden within the panel and gives null when no shown row carries the column.
    // isVisibleTo asks about the row relative to the panel, so the answer does not depend on the
    // panel itself being on screen.
    auto rowOf = [&](const QString& column) -> QWidget* {
        for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("columnRow")))
            if (row->isVisibleTo(panel) && row->property("column").toString() == column)
                return row;
        return nullptr;
    };
    // Counts hidden rows too, unlike rowOf, so it tells how many row widgets exist and not how
    // many are shown.
    auto rowsMade = [&] { return panel->findChildren<QWidget*>(QStringLiteral("columnRow")).size(); };
    // From `act` to the table's rows prepared and painted; `direct` gets the time until
    // `act` returned (the synchronous part: the panel's work).
    auto timed = [&](const std::function<void()>& act, double* direct = nullptr) {
        // Listens before the action runs, but wait() below returns true only for a signal that
        // arrives during the wait, so the action has to leave the preparing of rows to the event
        // loop. Ten minutes without the signal give -1.0 in place of a time.
        QSignalSpy prepared(table, &workspace::TableView::rowsPrepared);
        QElapsedTimer clock;
        clock.start();
        act();
        // Read before the event loop runs again, so work the action has merely queued is left out.
        if (direct)
            *direct = clock.nsecsElapsed() / 1e9;
        if (!prepared.wait(600000))
            return -1.0;
        // Handles what is still queued after the signal, such as layout changes, so that the
        // repaint draws the final state within the measured time.
        QApplication::processEvents();
        window.repaint();
        return clock.nsecsElapsed() / 1e9;
    };

    // Qt maps ControlModifier to the Command key on macOS, which makes this ⌘T there and Ctrl+T
    // elsewhere.
    const double shown = timed([&] {
        view->tree()->list()->setFocus();
        QTest::keyClick(view->tree()->list(), Qt::Key_T, Qt::ControlModifier);
    });

    // Timed without the helper, so this step does not wait for rowsPrepared and covers only the
    // click, the events it queued and the repaint.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("btnTableColumns")), Qt::LeftButton);
    QApplication::processEvents();
    window.repaint();
    const double opened = clock.nsecsElapsed() / 1e9;
    const auto made = rowsMade();

    QWidget* row = rowOf(QStringLiteral("col10005"));
    if (!row)
        return 1;
    double pinPanel = 0;
    const double pin
        = timed([&] { QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("columnPin")), Qt::LeftButton); },
            &pinPanel);
    // Proves that the pin took effect: the pinned column has to lead the grid, ahead of col10000,
    // the first one in the file. The empty check protects front().
    if (grid->content().columns.empty() || grid->content().columns.front() != "col10005")
        return 1;
    // Looked up only after the pin is done, so that it finds a row of the redrawn panel and not
    // one from before.
    row = rowOf(QStringLiteral("col10003"));
    if (!row)
        return 1;
    double hidePanel = 0;
    const double hide
        = timed([&] { QTest::mouseClick(row->findChild<QCheckBox*>(QStringLiteral("columnVisible")), Qt::LeftButton); },
            &hidePanel);

    std::printf("%d columns x %d records: table shown %.3f s after ⌘T; column panel opened %.3f s (%lld rows made); "
                "pin %.3f s (panel %.3f s); hide %.3f s (panel %.3f s)\n",
        columns, records, shown, opened, static_cast<long long>(made), pin, pinPanel, hide, hidePanel);
    std::fflush(stdout);
    std::_Exit(0);
}
