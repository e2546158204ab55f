#pragma once

// The files the window's document sessions hold, or are about to hold: one session per
// file. A file counts from the moment its load is asked for (or its tab is restored) until
// its session lets it go. Paths are compared after resolving links, so a file reached
// through a symbolic link or by another spelling is the same file; sessions keep the path
// as the user gave it.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace voxtrel::editor {

class DocumentSession;

class OpenFiles : public QObject {
    Q_OBJECT
public:
    explicit OpenFiles(QObject* parent = nullptr);

    // Follows `session` until it is destroyed: the file it holds counts as open.
    void track(DocumentSession* session);
    // `path` counts as `session`'s before the document is there (a load on its way, a tab
    // restored but not loaded yet); the session's own file counts once it has one.
    void reserve(DocumentSession* session, const QString& path);
    void unreserve(DocumentSession* session);
    // The session lets its file go (it is being closed): the file is free at once.
    void release(DocumentSession* session);

    // The session that holds or reserved `path`, or null.
    DocumentSession* owner(const QString& path) const;
    // The file of `session` as it counts here: its document's path, else the reserved one.
    QString pathOf(const DocumentSession* session) const;
    // The files of every session but `except`: what a save or an export never overwrites.
    QStringList pathsExcept(const DocumentSession* except) const;

    // The form two paths are compared in: links resolved where the file exists, else the
    // absolute, cleaned path.
    static QString identity(const QString& path);

private:
    struct Entry {
        QPointer<DocumentSession> session;
        QString reserved;
    };
    QHash<const DocumentSession*, Entry> m_sessions;
};

} // namespace voxtrel::editor
