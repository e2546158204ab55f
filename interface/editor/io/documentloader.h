#pragma once

// Reading a file into a document session on the operation queue while the window keeps
// painting: the replay of restored edits, the journal begun for the file, and the install
// into the session the load was asked for. A failed load leaves that session as it was and
// shows the load-error dialog. The questions before a load are the open flow's.

#include "interface/editor/document/flowservices.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/model/loader.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace voxtrel::editor {

struct JournalFound;

class DocumentLoader : public QObject {
    Q_OBJECT
public:
    DocumentLoader(FlowServices services, QObject* parent = nullptr);

    // A load of `path` was asked for: it counts as on its way until it ends.
    void expect(const QString& path) { m_loading.insert(path); }
    bool isLoading(const QString& path) const { return m_loading.contains(path); }
    // Queues the read of `path` into `session`, replaying `restore`'s edits when given.
    void read(DocumentSession* session, const QString& path, std::shared_ptr<const JournalFound> restore);
    // The load was not made (cancelled at its question): it ends here.
    void skip(DocumentSession* session, const QString& path);
    // Queues a document made here into `session`: without a file, modified.
    void openResult(DocumentSession* session, LoadResult result, qint64 elapsedMs);
    // Shows the load-error dialog ("select the file again" asks for the open dialog).
    void showLoadError(const QString& error, const QString& path);

Q_SIGNALS:
    void loadStarted(voxtrel::editor::DocumentSession* session, const QString& path);
    void documentLoaded(const voxtrel::editor::LoadResult& result);
    void loadFinished(voxtrel::editor::DocumentSession* session, const QString& path, bool ok);
    void chooseFileAgain();

private:
    void install(DocumentSession* session, LoadResult result, const QString& path, qint64 elapsedMs, bool modified);

    FlowServices m_s;
    QSet<QString> m_loading;
};

} // namespace voxtrel::editor
