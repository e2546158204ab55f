// editor_open FILE [--scroll | --edit-save OUT | --edits N]: opens FILE in the real interface (offscreen
// unless a display is given) the way a user's open does, and prints the time from the
// request to the first painted tree and the process's peak memory. With --scroll it then
// expands all, scrolls by wheel steps and drags the thumb to the end, and prints paint
// times per frame. With --edit-save it edits one value of the first record, prints the
// memory the edit's undo step holds, saves to OUT through the editor's save and prints the
// save's time and the peak memory before and after it. With --edits it commits N value
// edits of records spread over the document as the tree's inline editor does, each followed
// by the paint it causes, and prints the median time per edit of blocks of 100 (the edit
// journal's cost: run it again with VOXTREL_JOURNAL_DIR where no journal can be made).

#include "host/host.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/tree/treescrollbar.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/window/appview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace voxtrel;

namespace {

double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double peakMiB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

struct PaintWatch : QObject {
    bool painted = false;
    bool armed = false;
    QEventLoop* loop = nullptr;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (armed && e->type() == QEvent::Paint && !painted) {
            painted = true;
            // Quit after this paint has been delivered.
            QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }
};

void report(const char* what, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %zu frames, median %.3f ms, p95 %.3f ms, max %.3f ms\n", what, ms.size(), ms[ms.size() / 2],
        ms[ms.size() * 95 / 100], ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_open FILE [--scroll]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const bool scroll = argc > 2 && QByteArray(argv[2]) == "--scroll";
    if (argc > 2 && QByteArray(argv[2]) == "--direct") {
        // The load pipeline alone, on this thread, for comparison with the window's load.
        host::Host host({ "editor_open" }, nullptr);
        editor::HostCall call
            = [&](std::string_view name, host::Json args) { return host.call(name, std::move(args)); };
        QElapsedTimer t;
        t.start();
        auto outcome = editor::readAndParseFile(call, path);
        std::printf("direct: read %.3f s, parse %.3f s, total %.3f s\n", outcome.result.readSeconds,
            outcome.result.parseSeconds, t.nsecsElapsed() / 1e9);
        return outcome.ok ? 0 : 1;
    }

    host::Host host({ "editor_open" }, nullptr);
    editor::HostBridge bridge([&](std::string_view name, host::Json args) { return host.call(name, std::move(args)); });
    QWidget window;
    window.resize(1200, 800);
    auto* view = new window::AppView(&bridge, &window);
    view->resize(1200, 800);
    window.show();
    QApplication::processEvents();

    PaintWatch watch;
    view->tree()->list()->installEventFilter(&watch);
    bool done = false;
    bool ok = false;
    QObject::connect(view->openFlow(), &editor::OpenFlow::documentLoaded, [&](const editor::LoadResult& r) {
        std::printf("read %.3f s, parse %.3f s\n", r.readSeconds, r.parseSeconds);
    });
    // A real event loop that sleeps between events, as the application's does.
    QEventLoop loop;
    watch.loop = &loop;
    QObject::connect(
        view->openFlow(), &editor::OpenFlow::loadFinished, [&](editor::DocumentSession*, const QString&, bool result) {
            done = true;
            ok = result;
            watch.armed = true;
            if (!ok)
                loop.quit();
        });
    QElapsedTimer timer;
    timer.start();
    view->open(path);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double fileMiB = QFileInfo(path).size() / (1024.0 * 1024.0);
    if (!ok) {
        std::printf("open failed after %.3f s\n", seconds);
        return 1;
    }
    std::printf("open to first paint %.3f s  peak %.1f MiB = %.2fx file  rows %lld  file %.1f MiB\n", seconds,
        peakMiB(), peakMiB() / fileMiB, static_cast<long long>(view->tree()->rowCount()), fileMiB);

    if (argc > 3 && QByteArray(argv[2]) == "--edits") {
        editor::DocumentSession* session = view->session();
        const core::Value* root = session->root() ? &*session->root() : nullptr;
        if (!root || !root->isArray() || root->size() == 0 || !root->elements()[0].isObject()) {
            std::fprintf(stderr, "--edits needs an array of records\n");
            return 1;
        }
        const size_t edits = std::strtoul(argv[3], nullptr, 10);
        // A notice on screen (a journal that cannot be made says so) would paint with every
        // frame: both runs edit without one.
        if (auto* notice = view->findChild<QWidget*>(QStringLiteral("notification")))
            notice->hide();
        QCoreApplication::processEvents();
        const std::string member(root->elements()[0].members()[0].key.str());
        std::vector<double> blocks;
        QElapsedTimer t;
        for (size_t done = 0; done < edits; done += 100) {
            t.start();
            for (size_t i = done; i < std::min(edits, done + 100); ++i) {
                const size_t r = (i * 7919) % root->size();
                Q_EMIT view->tree()->editCommitted(
                    "root[" + std::to_string(r) + "]." + member, false, QString::number(1000000 + i));
                QCoreApplication::processEvents();
            }
            blocks.push_back(t.nsecsElapsed() / 1e3 / double(std::min<size_t>(100, edits - done)));
        }
        std::sort(blocks.begin(), blocks.end());
        std::printf("edits %zu, journal %s: median per edit %.1f us (blocks of 100: min %.1f, max %.1f)\n", edits,
            session->journal() ? "yes" : "no", blocks[blocks.size() / 2], blocks.front(), blocks.back());
        return 0;
    }
    if (argc > 3 && QByteArray(argv[2]) == "--edit-save") {
        editor::DocumentSession* session = view->session();
        const core::Value* root = session->root() ? &*session->root() : nullptr;
        if (!root || !root->isArray() || root->size() == 0 || !root->elements()[0].isObject()) {
            std::fprintf(stderr, "--edit-save needs an array of records\n");
            return 1;
        }
        const std::string member(root->elements()[0].members()[0].key.str());
        const std::string path = "root[0]." + member;
        ::malloc_trim(0);
        const double before = residentMiB();
        QElapsedTimer editing;
        editing.start();
        session->change([&](editor::EditDocument& d) { return d.commitValueEdit(path, "12345").changed; });
        const double editMs = editing.nsecsElapsed() / 1e6;
        if (!session->isModified()) {
            std::fprintf(stderr, "the edit of %s changed nothing\n", path.c_str());
            return 1;
        }
        ::malloc_trim(0);
        std::printf(
            "edit of %s: %.1f ms on the UI thread, resident %+.1f MiB\n", path.c_str(), editMs, residentMiB() - before);
        const double peakBefore = peakMiB();
        bool saved = false, finished = false;
        QElapsedTimer t;
        t.start();
        view->editor()->saveTo(QString::fromLocal8Bit(argv[3]), [&](bool result) {
            saved = result;
            finished = true;
            loop.quit();
        });
        if (!finished)
            loop.exec();
        const double saveSeconds = t.nsecsElapsed() / 1e9;
        const double outMiB = QFileInfo(QString::fromLocal8Bit(argv[3])).size() / 1048576.0;
        std::printf("save %s %.3f s  %.1f MiB/s  peak before %.1f MiB, after %.1f MiB\n", saved ? "ok" : "FAILED",
            saveSeconds, outMiB / saveSeconds, peakBefore, peakMiB());
        return saved ? 0 : 1;
    }

    if (scroll) {
        editor::TreeView* tree = view->tree();
        QElapsedTimer expanding;
        expanding.start();
        view->editor()->expandAll();
        QApplication::processEvents();
        std::printf("expand all and its paint %.3f ms\n", expanding.nsecsElapsed() / 1e6);
        QWidget* list = tree->list();
        std::vector<double> wheel;
        for (int i = 0; i < 300; ++i) {
            QWheelEvent event(QPointF(50, 50), list->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QElapsedTimer t;
            t.start();
            QApplication::sendEvent(list, &event);
            list->repaint();
            wheel.push_back(t.nsecsElapsed() / 1e6);
        }
        report("wheel scroll", wheel);
        std::vector<double> drag;
        QWidget* bar = tree->scrollBar();
        QRect thumb = tree->scrollBar()->thumbRect();
        QPointF press = thumb.center();
        QMouseEvent down(
            QEvent::MouseButtonPress, press, bar->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &down);
        for (int i = 1; i <= 300; ++i) {
            QPointF to(press.x(), press.y() + i * (bar->height() - thumb.height()) / 300.0);
            QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QElapsedTimer t;
            t.start();
            QApplication::sendEvent(bar, &move);
            list->repaint();
            drag.push_back(t.nsecsElapsed() / 1e6);
        }
        report("thumb drag", drag);
        std::printf("rows %lld, last offset %.0f px\n", static_cast<long long>(tree->rowCount()), tree->scrollTop());
    }
    return 0;
}
