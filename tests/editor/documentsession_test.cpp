#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace voxtrel;
using namespace voxtrel::editor;

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "documentsession_test";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* instance
        = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *static_cast<QCoreApplication*>(instance);
}

LoadResult loaded(const std::string& text)
{
    auto parsed = core::parseDocument(text);
    EXPECT_TRUE(parsed.ok());
    LoadResult result;
    result.data = std::move(parsed.value().data);
    result.fileSize = text.size();
    return result;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::string bigDocument(int records)
{
    std::string text = "[";
    for (int i = 0; i < records; ++i) {
        if (i)
            text += ',';
        text += R"({"id":)" + std::to_string(i) + R"(,"name":"item )" + std::to_string(i)
            + R"(","tags":["a","b",{"deep":[1,2,3,"needle"]}]})";
    }
    return text + "]";
}

} // namespace

// A worker that walks the document while the UI thread keeps deleting, adding, undoing and
// redoing: every change waits for the walk, so the walk never sees a freed container. Under
// AddressSanitizer a change that ran during the walk would report a use after free.
TEST(DocumentSession, ChangesWaitWhileAnOperationWalksTheDocument)
{
    app();
    OperationQueue queue;
    DocumentSession session(&queue);
    session.install(loaded(bigDocument(20000)), QStringLiteral("big.json"));

    std::atomic<bool> walking { false };
    int changesDuringWalk = 0;
    int changesRun = 0;
    int walks = 0;
    int deferred = 0;
    QObject::connect(&session, &DocumentSession::changeDeferred, [&] { ++deferred; });
    auto track = [&](bool changed) {
        if (walking)
            ++changesDuringWalk;
        ++changesRun;
        return changed;
    };
    for (int round = 0; round < 3; ++round) {
        bool finished = false;
        OperationQueue::Operation walk;
        walk.name = QStringLiteral("search");
        walk.reads = { &session };
        auto root = std::make_shared<core::Value>();
        walk.begin = [&, root] {
            *root = *session.root();
            return true;
        };
        walk.work = [&, root](OperationQueue::Context&) {
            walking = true;
            // Serialising visits every node and every string.
            const std::string text = core::toJson(*root);
            EXPECT_GT(text.size(), 0u);
            *root = core::Value();
            walking = false;
        };
        walk.finish = [&](const OperationQueue::Ending&) {
            finished = true;
            ++walks;
        };
        queue.enqueue(std::move(walk));
        // The first changes arrive while the walk runs; each one, once it runs, also
        // recomputes the sizes of the whole tree, so their number stays small.
        for (int i = 0; i < 40; ++i) {
            // Each change copies only the small container it touches for its undo entry, and
            // frees nodes that the walk may be visiting.
            const std::string record = "root[" + std::to_string(i % 1000) + "]";
            session.change([&track, record](EditDocument& doc) { return track(doc.remove(record + ".tags[2]")); });
            session.change(
                [&track, record](EditDocument& doc) { return track(doc.addChild(record + ".tags").has_value()); });
            session.undo();
            session.redo();
            session.undo();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ASSERT_TRUE(waitUntil([&] { return finished; }));
    }
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    EXPECT_EQ(walks, 3);
    EXPECT_GT(deferred, 0);
    EXPECT_EQ(changesDuringWalk, 0);
    EXPECT_GT(changesRun, 0);
    EXPECT_FALSE(session.isReadLocked());
    EXPECT_TRUE(session.isModified());
}

// The queue runs one operation after another in the order they were asked for; a
// cancelled or failing operation does not stop it (a failure reaches its finish as a
// message), and a change held back for a document
// that has been replaced meanwhile is dropped.
TEST(OperationQueue, RunsInOrderAndKeepsGoing)
{
    app();
    OperationQueue queue;
    DocumentSession session(&queue);
    session.install(loaded(R"({"a":1})"), QStringLiteral("a.json"));

    std::vector<std::string> log;
    auto op = [&](const char* name, bool reads, std::function<void(OperationQueue::Context&)> work = {}) {
        OperationQueue::Operation o;
        o.name = QString::fromLatin1(name);
        if (reads)
            o.reads = { &session };
        o.work = work ? std::move(work) : [](OperationQueue::Context&) {};
        o.finish = [&log, name](const OperationQueue::Ending& ending) {
            log.push_back(std::string(name) + (ending.cancelled ? " cancelled" : "")
                + (ending.failed() ? ": " + ending.error.toStdString() : std::string()));
        };
        return o;
    };
    std::atomic<bool> release { false };
    queue.enqueue(op("save", true, [&](OperationQueue::Context&) {
        while (!release)
            std::this_thread::yield();
    }));
    const uint64_t dropped = queue.enqueue(op("export", true));
    queue.enqueue(op("load", false, [](OperationQueue::Context&) { throw std::bad_alloc(); }));
    queue.enqueue(op("format", false, [](OperationQueue::Context&) { throw 0; }));
    queue.enqueue(op("search", true, [](OperationQueue::Context& c) {
        while (!c.cancelled())
            std::this_thread::yield();
    }));
    EXPECT_TRUE(queue.isBusy());
    EXPECT_TRUE(queue.reads(&session));
    // Held back: the save reads the document.
    EXPECT_FALSE(session.change([](EditDocument& doc) { return doc.commitValueEdit("root.a", "2").changed; }));
    queue.cancel(dropped);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return queue.currentName() == QStringLiteral("search"); }));
    queue.cancelNamed(QStringLiteral("search"));
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    EXPECT_EQ(log,
        (std::vector<std::string> { "export cancelled", "save",
            "load: Nicht genug Arbeitsspeicher für diesen Vorgang. / Not enough memory for this operation.",
            "format: Unerwarteter Fehler / Unexpected error", "search cancelled" }));
    EXPECT_EQ(core::toJson(*session.root()), R"({"a":2})");

    // A change that waits for a reading operation is dropped when another document arrives first.
    release = false;
    OperationQueue::Operation save = op("save", true, [&](OperationQueue::Context&) {
        while (!release)
            std::this_thread::yield();
    });
    save.finish
        = [&](const OperationQueue::Ending&) { session.install(loaded(R"({"b":1})"), QStringLiteral("b.json")); };
    queue.enqueue(std::move(save));
    EXPECT_FALSE(session.change([](EditDocument& doc) { return doc.commitValueEdit("root.a", "3").changed; }));
    release = true;
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    EXPECT_EQ(core::toJson(*session.root()), R"({"b":1})");
    EXPECT_FALSE(session.isModified());
}
