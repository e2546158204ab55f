/*
 * Puts the journal check in front of the document loader: load() announces a request to the loader
 * and then hands it to the recovery flow, while the other calls go straight to the loader and its
 * four signals are passed on unchanged.
 */
#include "interface/editor/io/openflow.h"

#include "interface/editor/io/documentloader.h"
#include "interface/editor/journal/recoveryflow.h"

namespace voxtrel::editor {

OpenFlow::OpenFlow(FlowServices, RecoveryFlow* recovery, DocumentLoader* loader, QObject* parent)
    : QObject(parent)
    , m_recovery(recovery)
    , m_loader(loader)
{
    connect(loader, &DocumentLoader::loadStarted, this, &OpenFlow::loadStarted);
    connect(loader, &DocumentLoader::documentLoaded, this, &OpenFlow::documentLoaded);
    connect(loader, &DocumentLoader::loadFinished, this, &OpenFlow::loadFinished);
    connect(loader, &DocumentLoader::chooseFileAgain, this, &OpenFlow::chooseFileAgain);
}

void OpenFlow::load(DocumentSession* session, const QString& path)
{
    if (!session || path.isEmpty())
        return;
    // Comes before the recovery flow is started, so that the loader already knows of the request
    // if that flow moves on at once.
    m_loader->expect(session, path);
    // An earlier run's journal is looked at first: its question comes before the load.
    m_recovery->load(session, path);
}

void OpenFlow::openResult(DocumentSession* session, LoadResult result, qint64 elapsedMs)
{
    m_loader->openResult(session, std::move(result), elapsedMs);
}

bool OpenFlow::isLoading(const QString& path) const { return m_loader->isLoading(path); }

QString OpenFlow::loadingInto(const DocumentSession* session) const { return m_loader->loadingInto(session); }

void OpenFlow::showLoadError(const QString& error, const QString& path) { m_loader->showLoadError(error, path); }

} // namespace voxtrel::editor
