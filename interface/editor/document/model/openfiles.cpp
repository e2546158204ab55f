/*
 * Keeps a table from tracked sessions to the paths reserved for them, and answers which file a
 * session counts as holding and which session holds a given file. A held path is worked out from
 * the live session at each question, with the reservation as fallback. Entries leave the table on
 * release or when the session is destroyed.
 */
#include "interface/editor/document/model/openfiles.h"

#include "interface/editor/document/model/documentsession.h"

#include <QDir>
#include <QFileInfo>

namespace voxtrel::editor {

OpenFiles::OpenFiles(QObject* parent)
    : QObject(parent)
{
}

void OpenFiles::track(DocumentSession* session)
{
    if (!session || m_sessions.contains(session))
        return;
    m_sessions.insert(session, { session, QString() });
    // The captured pointer serves only as the hash key: the session is already being destroyed
    // when this runs, so it must not be used through it.
    connect(session, &QObject::destroyed, this, [this, session] { m_sessions.remove(session); });
}

void OpenFiles::reserve(DocumentSession* session, const QString& path)
{
    track(session);
    m_sessions[session].reserved = path;
}

void OpenFiles::unreserve(DocumentSession* session)
{
    if (auto it = m_sessions.find(session); it != m_sessions.end())
        it->reserved.clear();
}

void OpenFiles::release(DocumentSession* session)
{
    m_sessions.remove(session);
    // Without this, tracking the same session again would leave two destroyed connections.
    if (session)
        disconnect(session, nullptr, this, nullptr);
}

QString OpenFiles::pathOf(const DocumentSession* session) const
{
    auto it = m_sessions.constFind(session);
    if (it == m_sessions.constEnd() || !it->session)
        return QString();
    if (it->session->hasDocument() && !it->session->file().path.isEmpty())
        return it->session->file().path;
    return it->reserved;
}

DocumentSession* OpenFiles::owner(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    const QString wanted = identity(path);
    for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it) {
        const QString held = pathOf(it.key());
        if (!held.isEmpty() && identity(held) == wanted)
            return it->session;
    }
    return nullptr;
}

QStringList OpenFiles::pathsExcept(const DocumentSession* except) const
{
    QStringList paths;
    for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it) {
        if (it.key() == except)
            continue;
        if (const QString held = pathOf(it.key()); !held.isEmpty())
            paths << held;
    }
    return paths;
}

QString OpenFiles::identity(const QString& path)
{
    const QFileInfo info(path);
    // Empty when the file does not exist; a missing /a/x/../b.json is then compared as /a/b.json.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace voxtrel::editor
