// table_export [FILE] [ROWS]: the Excel export of the table view of the real interface
// (offscreen) over a large array of records. FILE is written first when it does not exist:
// ROWS records (1,000,000 by default) of 13 columns, texts, numbers (every tenth one beyond
// binary64's digits), booleans, nulls and a nested object. The table is opened by ⌘T and
// painted, and the process's peak memory (VmHWM) noted; then the peak is reset to what the
// process holds, the export button clicked, and the export's time, its own peak and that
// peak's distance to the table view's printed, with the workbook's size.

#include "host/host.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/model/textfilewriter.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/window/appview.h"
#include "interface/workspace/table/tablegrid.h"
#include "interface/workspace/table/tableview.h"
#include "interface/workspace/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>

using namespace voxtrel;

namespace {

double statusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::char_traits<char>::length(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0)
            return std::strtod(line.c_str() + length, nullptr) / 1024.0;
    }
    return 0;
}

// Lets the peak start again from what the process holds now (Linux: clear_refs 5).
bool resetPeak()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}

// Writes `rows` records to `path` as they are made.
bool writeRecords(const std::string& path, long rows)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    const char* cities[] = { "Berlin", "Köln", "München", "Hamburg", "Leipzig", "Bremen", "Dresden", "Essen" };
    std::fputs("[", out);
    for (long i = 0; i < rows; ++i) {
        const long big = i % 10 == 0 ? 9007199254740993L + 2 * i : i * 37;
        std::fprintf(out,
            "%s{\"id\":%ld,\"name\":\"Person %06ld\",\"email\":\"user%ld@example.org\",\"city\":\"%s\",\"age\":%ld,"
            "\"score\":%ld.%02ld,\"active\":%s,\"big\":%ld,\"tags\":[\"t%ld\",\"u%ld\"],"
            "\"address\":{\"street\":\"Hauptstraße %ld\",\"zip\":\"%05ld\"},\"note\":null}",
            i ? ",\n" : "", i, i, i, cities[i % 8], 18 + i % 60, (i * 7919) % 100000, i % 100, i % 3 ? "false" : "true",
            big, i % 7, i % 11, i % 200 + 1, 10000 + i % 90000);
    }
    std::fputs("]\n", out);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string file = argc > 1 ? argv[1] : "/tmp/jsonbench/table_export.json";
    const long rows = argc > 2 ? std::atol(argv[2]) : 1'000'000;
    if (rows < 1) {
        std::fprintf(stderr, "usage: table_export [FILE] [ROWS]\n");
        return 2;
    }
    if (!QFileInfo::exists(QString::fromStdString(file))) {
        QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath());
        if (!writeRecords(file, rows)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The workbook goes to a folder of its own, which the interface may write to.
    QTemporaryDir downloads;
    editor::WriteScope::setForTesting(editor::WriteScope({ downloads.path() }));
    host::Host host({ "voxtrel" }, nullptr);
    editor::HostBridge bridge([&](std::string_view name, host::Json args) { return host.call(name, std::move(args)); });
    QWidget window;
    window.resize(1400, 900);
    auto* view = new window::AppView(&bridge, &window);
    view->resize(1400, 900);
    view->chooser().setDownloadFolder(downloads.path());
    auto* space = new workspace::Workspace(view);
    window.show();
    QTest::qWait(100);

    QElapsedTimer clock;
    clock.start();
    view->open(QString::fromStdString(file));
    if (!QTest::qWaitFor([&] { return !view->editor()->isBusy() && view->editor()->hasDocument(); }, 1800000))
        return 1;
    const double load = clock.elapsed() / 1000.0;
    QTest::qWait(50);

    // The table as the user opens it, painted and paged through a little.
    workspace::TableView* table = space->tableView();
    auto* grid = view->findChild<workspace::TableGrid*>(QStringLiteral("tableScroll"));
    {
        QSignalSpy prepared(table, &workspace::TableView::rowsPrepared);
        clock.restart();
        view->tree()->list()->setFocus();
        QTest::keyClick(view->tree()->list(), Qt::Key_T, Qt::ControlModifier);
        if (!prepared.wait(1800000))
            return 1;
    }
    const double opened = clock.elapsed() / 1000.0;
    grid->setFocus();
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(grid, Qt::Key_PageDown);
        grid->repaint();
    }
    QTest::qWait(200);
    const double viewPeak = statusMiB("VmHWM:");
    const double held = statusMiB("VmRSS:");
    const bool reset = resetPeak();

    QSignalSpy exported(table, &workspace::TableView::exported);
    clock.restart();
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("btnTableExport")), Qt::LeftButton);
    if (exported.isEmpty() && !exported.wait(3600000))
        return 1;
    const double seconds = clock.elapsed() / 1000.0;
    const double exportPeak = statusMiB("VmHWM:");
    const double after = statusMiB("VmRSS:");
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const QString path = exported.first().first().toString();
    if (path.isEmpty()) {
        std::fprintf(stderr, "the export failed\n");
        return 1;
    }
    std::printf("%lld rows x %zu columns; load %.2f s, table shown %.2f s after ⌘T; table view peak %.0f MiB "
                "(holding %.0f MiB)\n",
        static_cast<long long>(grid->rowCount()), grid->content().columns.size(), load, opened, viewPeak, held);
    std::printf("export %.2f s, its peak %.0f MiB%s: %+.0f MiB over the table view's peak; holding %.0f MiB after; "
                "workbook %.1f MiB; the process's peak by getrusage %.0f MiB\n",
        seconds, exportPeak, reset ? "" : " (peak not reset: the process's overall peak)", exportPeak - viewPeak, after,
        static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0), static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
    QFile::remove(path);
    std::_Exit(0);
}
