#pragma once

// The one serial queue of document operations: load, save, exports, search and later the
// transformations. Each operation's `work` runs on one long-lived worker thread, strictly
// one after another; `begin` and `finish` run on the thread that owns the queue (the UI
// thread). The next operation starts as soon as the previous one has finished, so a load
// requested during a save runs right after the save.
//
// An operation names the document sessions it reads. From its begin to its finish those
// sessions hold their changes back (see DocumentSession::change), so no worker ever walks
// a container that the UI thread is changing.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace voxtrel::editor {

class DocumentSession;

class OperationQueue : public QObject {
    Q_OBJECT
public:
    // What `work` gets on the worker thread.
    class Context {
    public:
        bool cancelled() const { return m_cancel->load(std::memory_order_relaxed); }
        const std::atomic<bool>* cancelFlag() const { return m_cancel.get(); }
        // A short text and a percentage (-1: none) for the progress line. At most ten
        // reports a second reach the UI thread: repainting competes with the work.
        void progress(const QString& text, int percent = -1);

    private:
        friend class OperationQueue;
        std::shared_ptr<std::atomic<bool>> m_cancel;
        QPointer<OperationQueue> m_queue;
        uint64_t m_id = 0;
        int64_t m_lastReport = -1;
    };

    // How an operation ended, for its finish.
    struct Ending {
        bool cancelled = false;
        // Set when work ended with an exception (above all: out of memory), in words for the
        // user. What work produced is then incomplete and must not be applied.
        QString error;
        bool failed() const { return !error.isEmpty(); }
    };

    struct Operation {
        QString name; // for diagnostics ("load", "save", "search")
        // UI thread, when the operation's turn comes. Returning false skips the operation
        // (neither work nor finish runs).
        std::function<bool()> begin;
        // Worker thread. May be empty: then the operation is a change on the UI thread that
        // waited for its turn.
        std::function<void(Context&)> work;
        // UI thread, after work, also when the operation was cancelled or its work failed.
        std::function<void(const Ending& ending)> finish;
        // The sessions whose documents `work` reads.
        std::vector<QPointer<DocumentSession>> reads;
        // Work the window does not wait for (a search, a schema check): the document stays
        // usable, and its changes wait for the operation as always.
        bool background = false;
    };

    explicit OperationQueue(QObject* parent = nullptr);
    // Drops the waiting operations, cancels the running one and waits for the worker.
    ~OperationQueue() override;

    // Appends an operation; returns its id. Starts it at once when the queue is idle.
    uint64_t enqueue(Operation operation);

    // What run() takes beside the work: a background flag and a begin of its own.
    struct RunOptions {
        bool background = false;
        // UI thread, at the operation's turn, after the owner and session were found alive;
        // false skips the operation.
        std::function<bool()> begin;
    };
    // Runs `work` on the worker while `session` (null: none) is held unchanged. The
    // operation belongs to `owner`: begin and finish run only while the owner lives, and
    // begin skips the operation when `session` was closed in the meantime. `finish` runs on
    // this thread, also when the work was cancelled or failed.
    uint64_t run(QObject* owner, DocumentSession* session, QString name, std::function<void(Context&)> work,
        std::function<void(const Ending&)> finish, RunOptions options);
    uint64_t run(QObject* owner, DocumentSession* session, QString name, std::function<void(Context&)> work,
        std::function<void(const Ending&)> finish);
    // Cancels an operation: a waiting one is dropped (its finish runs with `cancelled` set),
    // a running one is asked to stop through its context.
    void cancel(uint64_t id);
    // Cancels every operation with this name (waiting or running).
    void cancelNamed(const QString& name);

    // An operation is running (begin has run, finish has not).
    bool isBusy() const { return m_running != nullptr; }
    bool isIdle() const { return !m_running && m_waiting.empty(); }
    QString currentName() const;
    // The running operation is a background one.
    bool runsInBackground() const;
    // Nothing but background operations is running or waiting (also: nothing at all).
    bool isBackgroundOnly() const;
    // Whether an operation that reads `session` is waiting or running.
    bool reads(const DocumentSession* session) const;

Q_SIGNALS:
    void busyChanged(bool busy);
    void progress(const QString& text, int percent);
    // The last waiting operation has finished.
    void idle();

private:
    struct Entry;
    void startNext();
    void workDone(uint64_t id, const QString& error);
    void finishRunning(const Ending& ending);

    std::deque<std::unique_ptr<Entry>> m_waiting;
    std::unique_ptr<Entry> m_running;
    uint64_t m_nextId = 1;
    QThread* m_thread = nullptr;
    QObject* m_workerContext = nullptr; // lives on m_thread
    bool m_starting = false;
};

} // namespace voxtrel::editor
