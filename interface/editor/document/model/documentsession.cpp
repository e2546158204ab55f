/*
 * Holds one document with its rows, file facts, search state and journal, and reports each
 * effective edit with one changed() signal. Edits enter through change(), which runs applyNow() at
 * once or queues the edit while the document is being read; applyNow() then brings the rows in
 * line with the edited root. Installing or clearing raises the generation, by which a queued edit
 * notices that its document has gone. Journaling hangs on an observer that setJournal() places on
 * the document.
 */
#include "interface/editor/document/model/documentsession.h"

#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/model/format.h"

#include <QFileInfo>

namespace voxtrel::editor {

DocumentSession::DocumentSession(OperationQueue* queue, QObject* parent)
    : QObject(parent)
    , m_queue(queue)
{
}

DocumentSession::~DocumentSession() { setJournal(nullptr); }

void DocumentSession::setJournal(std::shared_ptr<EditJournal> journal)
{
    // Beginning a journal for a file replaces that file's earlier one: nothing to remove.
    if (m_journal && (!journal || journal->path() != m_journal->path()))
        m_journal->remove();
    m_journal = std::move(journal);
    if (!m_journal) {
        m_doc.setEditObserver({});
        return;
    }
    m_doc.setEditObserver([this](const core::JournalEntry& entry) {
        if (!m_journal)
            return;
        if (auto error = m_journal->append(entry))
            Q_EMIT journalFailed(QString::fromStdString(*error));
    });
}

void DocumentSession::install(LoadResult result, const QString& path, bool modified)
{
    ++m_generation;
    ++m_revision;
    m_file = FileFacts {};
    m_file.path = path;
    // A name in the result wins; otherwise the name comes from the path, and with both empty it
    // stays empty.
    m_file.name = result.name.isEmpty() && !path.isEmpty() ? fileNameOf(path) : result.name;
    m_file.size = result.fileSize;
    m_file.indent = QString::fromStdString(result.indent);
    m_file.crlf = result.crlf;
    m_file.concatenated = result.wasConcatenated;
    m_file.source = std::move(result.source);
    stampDisk();
    m_search = SearchState {};
    m_pathQuery.clear();
    m_pathDialect.reset();
    setJournal(std::move(result.journal));
    m_journalKept = result.journalKept;
    std::optional<core::Value> root;
    // A restored document brings its own history, so the `modified` argument is used only in the
    // other branch.
    if (result.restored && result.restored->root()) {
        m_doc.adopt(std::move(*result.restored));
        root = m_doc.root();
    } else {
        root = std::move(result.data);
        m_doc.reset(root);
        m_doc.setModified(modified);
    }
    m_doc.clearMetadataDirty();
    m_rows.setDocument(std::move(root), m_file.name.toStdString(), std::move(result.rootRowPrefix));
    Q_EMIT changed(Everything);
}

// Works on m_file.path, so callers assign the path first. An empty path, a missing file or a
// directory gives size 0 and a null date.
void DocumentSession::stampDisk()
{
    const QFileInfo info(m_file.path);
    const bool exists = !m_file.path.isEmpty() && info.isFile();
    m_file.diskSize = exists ? static_cast<uint64_t>(info.size()) : 0;
    m_file.diskModified = exists ? info.lastModified() : QDateTime();
}

void DocumentSession::clear()
{
    ++m_generation;
    ++m_revision;
    m_file = FileFacts {};
    m_search = SearchState {};
    setJournal(nullptr);
    m_journalKept = false;
    m_doc.reset(std::nullopt);
    m_rows.setDocument(std::nullopt, std::string());
    Q_EMIT changed(Everything);
}

void DocumentSession::clearSearch()
{
    // The query text stays in place; only the matches, their set and the current index go.
    m_search.matches.clear();
    m_search.matchSet.reset();
    m_search.current = -1;
    Q_EMIT changed(Search);
}

// Without a document, or when `edit` reports no change, this returns false before touching the
// rows or emitting anything.
bool DocumentSession::applyNow(const std::function<bool(EditDocument&)>& edit, Changes also)
{
    if (!m_doc.root())
        return false;
    const bool wasModified = m_doc.isModified();
    {
        // One journal entry for the whole change, however many primitives it calls.
        EditDocument::RecordScope scope(m_doc);
        if (!edit(m_doc))
            return false;
    }
    // The rows follow in one of three ways: a prepared swap starts them over, a root that is no
    // longer the same value is replaced in them, and an unchanged root only has its changed slots
    // refreshed.
    if (m_doc.metadataDirty()) {
        // An undo of a whole-document entry swaps the root itself; a previous document kept
        // by reference still has its sizes, and the view starts over on it.
        if (m_doc.takePreparedSwap()) {
            m_search = SearchState {};
            m_rows.setDocument(*m_doc.root(), m_file.name.toStdString());
            also |= Replaced | View | Search;
        } else if (!m_rows.document() || !m_rows.document()->sameAs(*m_doc.root()))
            m_rows.replaceRoot(*m_doc.root());
        else
            m_rows.refreshSizes(m_doc.changedSlots());
        m_doc.clearMetadataDirty();
    }
    Changes what = Content | also;
    // File is added only when the modified flag flips: the first edit of a saved document reports
    // Content | File (3), the next one just Content (1).
    if (wasModified != m_doc.isModified())
        what |= File;
    Q_EMIT changed(what);
    return true;
}

bool DocumentSession::change(std::function<bool(EditDocument&)> edit) { return change(std::move(edit), {}); }

bool DocumentSession::replacePrepared(core::Value root, std::function<void(EditDocument&)> record, bool preserveKeys,
    std::string operation, core::Value params)
{
    return change(
        [this, root = std::move(root), record = std::move(record), preserveKeys, operation = std::move(operation),
            params = std::move(params)](EditDocument& doc) {
            auto replace = [&](EditDocument& d) {
                record(d);
                return d.setValueAtPath("root", root, preserveKeys);
            };
            if (operation.empty())
                replace(doc);
            else
                doc.recordOperation(operation, params, replace);
            // With the flag cleared, applyNow() skips its own row update, which would otherwise
            // run on top of the setDocument() below.
            doc.clearMetadataDirty();
            m_search = SearchState {};
            m_rows.setDocument(root, m_file.name.toStdString());
            return true;
        },
        Replaced | View | Search);
}

bool DocumentSession::change(std::function<bool(EditDocument&)> edit, Changes also)
{
    // Raised even when the edit has to wait, so work begun at the earlier revision already counts
    // as outdated.
    ++m_revision;
    // Counting deferred edits as a lock keeps their order: with one still queued and no reader
    // left, a new edit lines up behind it instead of overtaking. Without a queue the edit runs at
    // once, as nothing could run it later.
    if (!isReadLocked() || !m_queue) {
        applyNow(edit, also);
        return true;
    }
    ++m_deferred;
    OperationQueue::Operation op;
    op.name = QStringLiteral("change");
    op.begin = [self = QPointer<DocumentSession>(this), edit = std::move(edit), generation = m_generation, also] {
        if (!self)
            return false;
        // Lowered before the generation test, so an edit dropped for a replaced document still
        // gives up its share of the lock; otherwise later edits would keep being queued.
        --self->m_deferred;
        if (self->m_generation == generation)
            self->applyNow(edit, also);
        return false; // nothing left to run
    };
    m_queue->enqueue(std::move(op));
    Q_EMIT changeDeferred();
    return false;
}

bool DocumentSession::undo()
{
    return change([](EditDocument& doc) { return doc.undo(); });
}

bool DocumentSession::redo()
{
    return change([](EditDocument& doc) { return doc.redo(); });
}

void DocumentSession::markSaved(const QString& path, std::shared_ptr<EditJournal> journal)
{
    // The flag concerns the journal of the old path, so it survives a save to the same file and
    // falls when the document moves to another.
    if (path != m_file.path)
        m_journalKept = false;
    setJournal(std::move(journal));
    m_file.path = path;
    m_file.name = fileNameOf(path);
    stampDisk();
    m_doc.setModified(false);
    Q_EMIT changed(File);
}

} // namespace voxtrel::editor
