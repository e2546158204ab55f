/*
 * Runs queued operations one at a time, with their work on a worker thread and everything else on
 * the queue's own thread. An operation goes from the waiting list into the running slot, where its
 * begin may skip it; then its sessions are leased and its work is posted to the worker. The result
 * comes back as a queued call that ends the leases, calls finish and starts the next operation.
 * The running entry must stay in place until then, because the worker holds a bare pointer to its
 * context.
 */
#include "interface/editor/document/model/operationqueue.h"

#include "interface/editor/document/model/documentsession.h"

#include "common/failure.h"

#include <QElapsedTimer>
#include <QThread>

#include <chrono>

namespace voxtrel::editor {

struct OperationQueue::Entry {
    uint64_t id = 0;
    Operation op;
    Context context;
    bool workStarted = false;
};

namespace {

    int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

} // namespace

void OperationQueue::Context::progress(const QString& text, int percent)
{
    const int64_t now = nowMs();
    // Reports less than 100 ms after the last one sent are dropped, not delayed: of reports at 0,
    // 40 and 100 ms, the first and third go out. The initial -1 lets the first one through.
    if (m_lastReport >= 0 && now - m_lastReport < 100)
        return;
    m_lastReport = now;
    QMetaObject::invokeMethod(
        m_queue,
        [queue = m_queue, id = m_id, text, percent] {
            // The call arrives later on the queue's thread, so it counts only if the same
            // operation is still running.
            if (queue && queue->m_running && queue->m_running->id == id)
                Q_EMIT queue->progress(text, percent);
        },
        Qt::QueuedConnection);
}

// The worker context has no parent because Qt does not move an object with a parent to another
// thread. Calls posted to it run in that thread's event loop, one after another.
OperationQueue::OperationQueue(QObject* parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_workerContext(new QObject)
{
    m_thread->setObjectName(QStringLiteral("documentOperations"));
    m_workerContext->moveToThread(m_thread);
    // The context belongs to the worker thread, so it is deleted there as the thread ends.
    connect(m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_thread->start();
}

OperationQueue::~OperationQueue()
{
    // Waiting operations vanish without their finish being called.
    m_waiting.clear();
    if (m_running)
        m_running->context.m_cancel->store(true);
    m_thread->quit();
    // Blocks until the work in progress returns, so work that ignores its cancel flag holds up the
    // destruction. Only afterwards may the running entry go, since the worker uses its context.
    m_thread->wait();
    delete m_thread;
    // A running operation's finish is not called: its receivers are going away with us.
    // Its leases end here, so the sessions do not stay locked.
    if (m_running) {
        for (auto& session : m_running->op.reads)
            if (session)
                session->releaseRead();
    }
}

uint64_t OperationQueue::run(QObject* owner, DocumentSession* session, QString name, std::function<void(Context&)> work,
    std::function<void(const Ending&)> finish, RunOptions options)
{
    // Shared because either begin or finish may have to call it: begin does so when the session
    // has gone, as a skipped operation gets no finish from the queue.
    auto done = std::make_shared<std::function<void(const Ending&)>>(std::move(finish));
    Operation op;
    op.name = std::move(name);
    op.background = options.background;
    if (session)
        op.reads = { session };
    // A guarded pointer is null both for a session that was destroyed and for one never given;
    // hadSession tells the two apart.
    op.begin = [owner = QPointer<QObject>(owner), session = QPointer<DocumentSession>(session),
                   hadSession = session != nullptr, begin = std::move(options.begin), done] {
        if (!owner)
            return false;
        if (hadSession && !session) {
            // Its document was closed while it waited: it ends as cancelled.
            if (*done)
                (*done)(Ending { true, {} });
            return false;
        }
        return !begin || begin();
    };
    op.work = std::move(work);
    op.finish = [owner = QPointer<QObject>(owner), done](const Ending& ending) {
        if (owner && *done)
            (*done)(ending);
    };
    return enqueue(std::move(op));
}

uint64_t OperationQueue::run(QObject* owner, DocumentSession* session, QString name, std::function<void(Context&)> work,
    std::function<void(const Ending&)> finish)
{
    return run(owner, session, std::move(name), std::move(work), std::move(finish), RunOptions {});
}

uint64_t OperationQueue::enqueue(Operation operation)
{
    auto entry = std::make_unique<Entry>();
    entry->id = m_nextId++;
    entry->op = std::move(operation);
    entry->context.m_cancel = std::make_shared<std::atomic<bool>>(false);
    entry->context.m_queue = this;
    entry->context.m_id = entry->id;
    // Taken before the entry is handed over: startNext may run an operation without work to its
    // end at once, so the entry can be gone, and its finish called, before this returns.
    const uint64_t id = entry->id;
    m_waiting.push_back(std::move(entry));
    startNext();
    return id;
}

void OperationQueue::cancel(uint64_t id)
{
    // Only the flag is set here. The operation keeps its slot until its work returns, and its
    // finish then sees cancelled.
    if (m_running && m_running->id == id) {
        m_running->context.m_cancel->store(true);
        return;
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->id != id)
            continue;
        // The entry leaves the list before its finish is called, because finish may enqueue or
        // cancel and so change the list. The iterator is not used after that.
        auto entry = std::move(*it);
        m_waiting.erase(it);
        if (entry->op.finish)
            entry->op.finish(Ending { true, QString() });
        if (isIdle())
            Q_EMIT idle();
        return;
    }
}

void OperationQueue::cancelNamed(const QString& name)
{
    // The ids are collected first because cancel changes the waiting list and can run a finish. An
    // operation that such a finish enqueues under the same name is not cancelled.
    std::vector<uint64_t> ids;
    if (m_running && m_running->op.name == name)
        ids.push_back(m_running->id);
    for (const auto& entry : m_waiting)
        if (entry->op.name == name)
            ids.push_back(entry->id);
    for (uint64_t id : ids)
        cancel(id);
}

QString OperationQueue::currentName() const { return m_running ? m_running->op.name : QString(); }

bool OperationQueue::runsInBackground() const { return m_running && m_running->op.background; }

bool OperationQueue::isBackgroundOnly() const
{
    if (m_running && !m_running->op.background)
        return false;
    for (const auto& entry : m_waiting)
        if (!entry->op.background)
            return false;
    return true;
}

bool OperationQueue::reads(const DocumentSession* session) const
{
    auto inList = [session](const Entry& entry) {
        for (const auto& s : entry.op.reads)
            if (s == session)
                return true;
        return false;
    };
    if (m_running && inList(*m_running))
        return true;
    for (const auto& entry : m_waiting)
        if (inList(*entry))
            return true;
    return false;
}

void OperationQueue::startNext()
{
    // begin and finish may enqueue; the loop below runs each operation in turn without
    // recursing once per waiting change.
    if (m_starting)
        return;
    m_starting = true;
    while (!m_running && !m_waiting.empty()) {
        m_running = std::move(m_waiting.front());
        m_waiting.pop_front();
        Entry& entry = *m_running;
        // The leases are taken only after begin has agreed, so a skipped operation has none to
        // give back.
        if (entry.op.begin && !entry.op.begin()) {
            m_running.reset();
            continue;
        }
        for (auto& session : entry.op.reads)
            if (session)
                session->acquireRead();
        // An operation without work finishes right here, without busyChanged, and the loop goes
        // on. One with work leaves the running slot filled, which ends the loop until workDone
        // calls startNext again.
        if (!entry.op.work) {
            finishRunning(Ending {});
            continue;
        }
        Q_EMIT busyChanged(true);
        entry.workStarted = true;
        QMetaObject::invokeMethod(
            m_workerContext,
            [self = QPointer<OperationQueue>(this), work = entry.op.work, context = &entry.context, id = entry.id] {
                // A failing operation ends with its error; the queue goes on with the next.
                QString error;
                // An exception must not leave the worker's event loop, which would end the
                // program; it travels back as text instead.
                try {
                    work(*context);
                } catch (...) {
                    error = QString::fromStdString(exceptionText(std::current_exception()));
                }
                QMetaObject::invokeMethod(
                    self,
                    [self, id, error] {
                        if (self)
                            self->workDone(id, error);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
    m_starting = false;
    if (isIdle())
        Q_EMIT idle();
}

void OperationQueue::workDone(uint64_t id, const QString& error)
{
    if (!m_running || m_running->id != id)
        return;
    // Read before finishRunning empties the running slot. An operation can end both cancelled and
    // with an error.
    const Ending ending { m_running->context.cancelled(), error };
    // The slot is still filled at this point, so isBusy() is still true for a directly connected
    // receiver.
    Q_EMIT busyChanged(false);
    finishRunning(ending);
    startNext();
}

void OperationQueue::finishRunning(const Ending& ending)
{
    // Emptying the slot first means that finish already sees the queue as not busy.
    std::unique_ptr<Entry> entry = std::move(m_running);
    // The leases end before finish runs, so that finish may change the documents it read.
    for (auto& session : entry->op.reads)
        if (session)
            session->releaseRead();
    // What finish enqueues starts after it, not inside it.
    const bool starting = m_starting;
    m_starting = true;
    if (entry->op.finish)
        entry->op.finish(ending);
    // Restored rather than cleared: when called from the loop in startNext the flag was already
    // set and must stay so, or a later begin could enter the loop a second time.
    m_starting = starting;
}

} // namespace voxtrel::editor
