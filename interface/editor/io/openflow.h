#pragma once

// Opening a file into a document session: the questions an earlier run's journal calls for
// come first (RecoveryFlow), then the file is read into the session (DocumentLoader). The
// open path runs downward: this flow, the journal's questions, the loader, the parser.

#include "interface/editor/document/flowservices.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/model/loader.h"

#include <QObject>
#include <QString>

namespace voxtrel::editor {

class DocumentLoader;
class RecoveryFlow;

class OpenFlow : public QObject {
    Q_OBJECT
public:
    OpenFlow(FlowServices services, RecoveryFlow* recovery, DocumentLoader* loader, QObject* parent = nullptr);

    // Queues the load of `path` into `session`, asking nothing but what its journal calls
    // for. loadFinished() tells the end, also when the load was skipped or failed.
    void load(DocumentSession* session, const QString& path);
    // Queues a document made here (a transformation's result, its size annotations in
    // place) into `session` as if it had been loaded: without a file, modified.
    void openResult(DocumentSession* session, LoadResult result, qint64 elapsedMs);
    // Between load() and the end of that load.
    bool isLoading(const QString& path) const;
    // The file on its way into `session` (asked for, not yet ended); empty when none is.
    QString loadingInto(const DocumentSession* session) const;
    // Shows the load-error dialog ("select the file again" asks for the open dialog).
    void showLoadError(const QString& error, const QString& path);

Q_SIGNALS:
    // A load's turn came: its file is being read.
    void loadStarted(voxtrel::editor::DocumentSession* session, const QString& path);
    // A file was read and parsed and is about to be installed (timings inside).
    void documentLoaded(const voxtrel::editor::LoadResult& result);
    // A load into `session` ended; `ok`: its document is installed.
    void loadFinished(voxtrel::editor::DocumentSession* session, const QString& path, bool ok);
    // The load-error dialog asked for the open dialog again.
    void chooseFileAgain();

private:
    RecoveryFlow* m_recovery;
    DocumentLoader* m_loader;
};

} // namespace voxtrel::editor
