/*
 * Drives AppView against a host bridge whose handler answers in process and logs the commands it
 * is asked to run. Each test keeps the bridge in a unique_ptr and hands the view the raw pointer,
 * so host and bridge are declared before the view and outlive it. The timing tests let the Qt
 * event loop run for real milliseconds and then count logged commands.
 */
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/ui/dropzone.h"
#include "interface/window/appview.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// A host that records the commands it is asked to run.
struct RecordingHost {
    std::vector<std::pair<std::string, std::string>> calls; // name, arguments as JSON text
    host::Json startupFile;

    // The caller owns the returned bridge. Its handler captures this, so the RecordingHost must
    // stay alive and in place while the bridge is in use.
    editor::HostBridge* bridge()
    {
        return new editor::HostBridge([this](std::string_view name, host::Json args) {
            std::string text;
            if (const auto* w = args.find("width"))
                text = std::to_string(w->toDouble()) + "x" + std::to_string(args.find("height")->toDouble());
            // Commands without a width are logged with empty text. std::to_string prints a double
            // with six decimals, hence 1090.000000x700.000000 further down.
            calls.emplace_back(std::string(name), text);
            if (name == "get_startup_file")
                return host::CommandResult::ok(host::Reply::json(startupFile));
            return host::CommandResult::ok();
        });
    }
    int count(const std::string& name) const
    {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.first == name; }));
    }
};

} // namespace

TEST(AppView, FirstScreenShowsTheDropZoneAndStatusBar)
{
    RecordingHost host;
    std::unique_ptr<editor::HostBridge> bridge(host.bridge());
    window::AppView view(bridge.get());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("nodeCount"))->text(), QStringLiteral("Keine Datei geladen"));
    for (const char* field : { "fileSize", "loadTime", "levelInfo" })
        EXPECT_TRUE(view.findChild<QLabel*>(QString::fromLatin1(field))->text().isEmpty()) << field;
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("dropZoneIcon"))->text(), QStringLiteral("{ }"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("dropZoneTitle"))->text(), QStringLiteral("Voxtrel/Editor"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("dropZoneText"))->text(),
        QStringLiteral("JSON-Datei hierher ziehen oder"));
    auto* open = view.findChild<QPushButton*>(QStringLiteral("btnDropZoneOpen"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Datei öffnen"));

    view.show();
    int opened = 0;
    // The handler is registered after the view and its button exist; the click reaches it through
    // the action name.
    view.registerAction(QStringLiteral("openFile"), [&](const QString&) { ++opened; });
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(view.runAction(QStringLiteral("notBuiltYet")));
}

TEST(AppView, WindowStateIsReportedAfterQuietPeriods)
{
    RecordingHost host;
    std::unique_ptr<editor::HostBridge> bridge(host.bridge());
    QMainWindow window;
    auto* view = new window::AppView(bridge.get(), &window);
    window.setCentralWidget(view);
    window.resize(900, 700);
    window.show();
    view->start(&window);
    // Showing and sizing the window may itself lead to saves; these settle before the log is
    // cleared, so the counts below start at zero.
    QTest::qWait(700);
    host.calls.clear();

    // Ten resizes 100 ms apart give one save, about 500 ms after the last of them.
    for (int i = 0; i < 10; ++i) {
        window.resize(1000 + i * 10, 700);
        QTest::qWait(100);
    }
    // Gaps of 100 ms stay below the quiet period, so no save has happened yet.
    EXPECT_EQ(host.count("save_window_state"), 0);
    QTest::qWait(600);
    ASSERT_EQ(host.count("save_window_state"), 1);
    // The last pass of the loop resized to 1000 + 9 * 10 = 1090, and the one save carries that
    // size.
    EXPECT_EQ(host.calls.back().second, "1090.000000x700.000000");

    // A move has its own timer.
    window.move(window.pos() + QPoint(30, 10));
    // The log is not cleared in between, so the move's save brings the count from 1 to 2.
    QTest::qWait(700);
    EXPECT_EQ(host.count("save_window_state"), 2);
}

TEST(AppView, AsksForTheStartupFileAndOpensIt)
{
    RecordingHost host;
    host.startupFile = host::Json("/data/a.json");
    std::unique_ptr<editor::HostBridge> bridge(host.bridge());
    QWidget window;
    window::AppView view(bridge.get(), &window);
    QStringList opened;
    // The window without tabs loads it into its one document (here it fails: there is no such file).
    QObject::connect(view.openFlow(), &editor::OpenFlow::loadFinished,
        [&](editor::DocumentSession*, const QString& p, bool) { opened << p; });
    view.start(&window);
    // Stops 300 ms short of the delay, leaving room for a slow event loop before the command is
    // due.
    QTest::qWait(window::AppView::kStartupFileDelayMs - 300);
    EXPECT_EQ(host.count("get_startup_file"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 2000));
    EXPECT_EQ(opened, QStringList { QStringLiteral("/data/a.json") });
}
