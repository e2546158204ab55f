/*
 * Forwards commands to the host through one stored function and turns host events into Qt signals.
 * A command runs either on the caller's thread or on a thread of its own, whose result is posted
 * back to the bridge's event loop. Events are posted the same way, so their signals are emitted on
 * the bridge's thread.
 */
#include "interface/editor/io/hostbridge.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

namespace voxtrel::editor {

namespace {

    // An unsigned count from an event's payload.
    std::optional<uint64_t> count(const host::Json* value)
    {
        if (!value)
            return std::nullopt;
        if (value->type() == host::Json::Type::UInt)
            return value->toUInt();
        // A negative number counts as absent: Int -5 gives nothing, which deliverEvent turns into
        // 0 bytes or a length of -1.
        if (value->type() == host::Json::Type::Int && value->toInt() >= 0)
            return uint64_t(value->toInt());
        return std::nullopt;
    }

} // namespace

HostBridge::HostBridge(CallFunction call, QObject* parent)
    : QObject(parent)
    , m_call(std::move(call))
{
}

// The workers use m_call and post to this object, so they must have returned before it goes away.
HostBridge::~HostBridge() { waitForAsyncCalls(); }

host::CommandResult HostBridge::call(std::string_view command, host::Json args) const
{
    return m_call(command, std::move(args));
}

void HostBridge::callAsync(
    std::string_view command, host::Json args, QObject* context, std::function<void(const host::CommandResult&)> done)
{
    QPointer<QObject> guard(context);
    // The name is copied into the thread because the caller's view may end before the thread reads
    // it.
    QThread* thread = QThread::create(
        [this, name = std::string(command), args = std::move(args), guard, done = std::move(done)]() mutable {
            auto result = std::make_shared<host::CommandResult>(m_call(name, std::move(args)));
            QMetaObject::invokeMethod(
                this,
                [guard, done = std::move(done), result] {
                    // Tested on the bridge's thread right before the call, so the context has to
                    // be destroyed on that same thread for the test to hold.
                    if (guard)
                        done(*result);
                },
                Qt::QueuedConnection);
        });
    m_threads.push_back(thread);
    // m_threads has no lock. This handler changes it on the bridge's thread, so callAsync has to
    // be called there too.
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
        thread->deleteLater();
    });
    thread->start();
}

void HostBridge::waitForAsyncCalls()
{
    for (QThread* thread : std::exchange(m_threads, {})) {
        thread->wait();
        delete thread;
    }
}

void HostBridge::deliverEvent(const std::string& name, const host::Json& payload)
{
    if (name != "update-progress" || !payload.isObject())
        return;
    const host::Json* phase = payload.find("phase");
    const host::Json* downloaded = payload.find("downloaded");
    const host::Json* total = payload.find("total");
    const QString phaseText = phase && phase->isString() ? QString::fromStdString(phase->toString()) : QString();
    const quint64 bytes = count(downloaded).value_or(0);
    const std::optional<uint64_t> declared = count(total);
    const qint64 length = declared ? qint64(*declared) : -1;
    QMetaObject::invokeMethod(
        this, [this, phaseText, bytes, length] { Q_EMIT updateProgress(phaseText, bytes, length); },
        Qt::QueuedConnection);
}

} // namespace voxtrel::editor
