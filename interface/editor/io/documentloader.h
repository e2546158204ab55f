#pragma once

// Reading a file into a document session on the operation queue while the window keeps
// painting: the replay of restored edits, the journal begun for the file, and the install
// into the session the load was asked for. A failed load leaves that session as it was and
// shows the load-error dialog. The questions before a load are the open flow's.

#include "interface/editor/document/flowservices.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/model/loader.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace voxtrel::editor {

struct JournalFound;

class DocumentLoader : public QObject {
    Q_OBJECT
public:
    DocumentLoader(FlowServices services, QObject* parent = nullptr);

    // A load of `path` into `session` was asked for: it counts as on its way until it ends.
    void expect(const DocumentSession* session, const QString& path)
    {
        m_loading.insert(path);
        m_into.insert(session, path);
    }
    bool isLoading(const QString& path) const { return m_loading.contains(path); }
    // The file on its way into `session`; empty when none is.
    QString loadingInto(const DocumentSession* session) const { return m_into.value(session); }
    // What becomes of the file's journal with a load.
    struct JournalPlan {
        // Replay these edits (of a journal naming the file as it is).
        std::shared_ptr<const JournalFound> restore;
        // Non-empty: the journal on disk must stay as it is, so the document opens without
        // one; the user hears this text.
        QString without;
        // The file is no longer the one `restore` names (it changed after the question):
        // nothing was read or installed, and the journal is untouched. The load goes on
        // from here (asked again); without this it ends.
        std::function<void()> sourceChanged;
    };
    // Queues the read of `path` into `session`; its journal begins afresh unless `plan`
    // says otherwise.
    void read(DocumentSession* session, const QString& path, JournalPlan plan = {});
    // The load was not made (cancelled at its question): it ends here.
    void skip(DocumentSession* session, const QString& path);
    // Queues a document made here into `session`: without a file, modified.
    void openResult(DocumentSession* session, LoadResult result, qint64 elapsedMs);
    // The notice for a document that opens without a journal because the one on disk must
    // stay as it is: `reason` says why.
    static QString journalKeptText(const QString& reason);
    // Shows the load-error dialog ("select the file again" asks for the open dialog).
    void showLoadError(const QString& error, const QString& path);

Q_SIGNALS:
    void loadStarted(voxtrel::editor::DocumentSession* session, const QString& path);
    void documentLoaded(const voxtrel::editor::LoadResult& result);
    void loadFinished(voxtrel::editor::DocumentSession* session, const QString& path, bool ok);
    void chooseFileAgain();

private:
    void install(DocumentSession* session, LoadResult result, const QString& path, qint64 elapsedMs, bool modified);

    void ended(const QString& path);

    FlowServices m_s;
    QSet<QString> m_loading;
    // Only compared, never followed: a session may go while its file is read.
    QHash<const DocumentSession*, QString> m_into;
};

} // namespace voxtrel::editor
