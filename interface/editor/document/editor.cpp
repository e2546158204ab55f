#include "interface/editor/document/editor.h"

#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/loaderrordialog.h"
#include "interface/editor/io/model/exports.h"
#include "interface/editor/io/model/saver.h"
#include "interface/editor/io/model/textfilewriter.h"
#include "interface/editor/search/model/replaceall.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/tree/model/rowtext.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/texts.h"
#include "interface/editor/ui/toolbar.h"

#include "interface/core/path.h"
#include "interface/core/writer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>

namespace voxtrel::editor {

namespace {
    QString journalProblemText(const QString& error)
    {
        return Language::pick(QStringLiteral("Änderungen werden nicht gesichert: %1"),
            QStringLiteral("Changes are not journaled: %1"))
            .arg(error);
    }


    const QString kLoadOperation = QStringLiteral("load");
    const QString kSearchOperation = QStringLiteral("search");

} // namespace

Editor::Editor(
    HostBridge* host, OperationQueue* queue, DocumentSession* session, EditorWidgets widgets, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_queue(queue)
    , m_session(session)
    , m_w(widgets)
{
    registerReplaceAllReplay();
    m_saveDialog = [this](const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(m_w.tree->window(), QString(), proposed, filter);
    };
    connect(m_session, &DocumentSession::changed, this, &Editor::sessionChanged);
    connect(m_session, &DocumentSession::journalFailed, this,
        [this](const QString& error) { showNotification(journalProblemText(error), QStringLiteral("warning"), 6000); });
    updateToggleButtons();
    connect(m_queue, &OperationQueue::busyChanged, this, [this](bool busy) {
        // A search or another background operation leaves the window usable: changes wait
        // for it in the session anyway.
        setBusy(busy && !m_queue->runsInBackground());
    });
    connect(m_queue, &OperationQueue::progress, this, [this](const QString& text, int percent) {
        m_w.progress->setText(percent >= 0 ? QStringLiteral("%1  [%2%]").arg(text).arg(percent) : text);
    });
    connect(m_w.tree, &TreeView::valueDoubleClicked, this, &Editor::startEdit);
    connect(m_w.tree, &TreeView::keyDoubleClicked, this, &Editor::startKeyEdit);
    connect(m_w.tree, &TreeView::contextMenuRequested, this, &Editor::showContextMenu);
    connect(m_w.tree, &TreeView::editCancelled, this, [this] { renderTree(); });
    connect(
        m_w.tree, &TreeView::editCommitted, this, [this](const std::string& path, bool forKey, const QString& text) {
            // The editor belongs to the document it was opened on; never commit into another.
            if (m_session->generation() != m_editGeneration) {
                renderTree();
                return;
            }
            const std::string value = text.toStdString();
            if (!m_session->change([this, path, forKey, value](EditDocument& doc) {
                    if (forKey)
                        return doc.renameKey(path, value);
                    auto outcome = doc.commitValueEdit(path, value);
                    if (!outcome.message.empty())
                        showNotification(QString::fromStdString(outcome.message));
                    return outcome.changed;
                }))
                return;
            renderTree();
        });
    // A breadcrumb item whose node has no row is revealed with go-to-path.
    connect(m_w.tree, &TreeView::revealRequested, this, &Editor::expandToPath);
    connect(m_w.search, &SearchBar::searchRequested, this, &Editor::search);
    connect(m_w.search, &SearchBar::stepRequested, this, &Editor::stepMatch);
    connect(m_w.search, &SearchBar::escapePressed, this, &Editor::clearSearch);
    connect(m_w.search, &SearchBar::replaceRequested, this, &Editor::replace);
    connect(m_w.tree, &TreeView::moveRequested, this, [this](const std::string& from, const std::string& to) {
        m_session->change([from, to](EditDocument& doc) { return doc.move(from, to); });
    });
}

Editor::~Editor() = default;

QString Editor::waitForOperationText()
{
    return Language::pick(QStringLiteral("Bitte den laufenden Vorgang abwarten."),
        QStringLiteral("Please wait for the current operation."));
}

HostCall Editor::hostCall() const
{
    return [host = QPointer<HostBridge>(m_host)](std::string_view name, host::Json args) {
        if (!host)
            return host::CommandResult::fail("Host nicht verfügbar");
        return host->call(name, std::move(args));
    };
}

void Editor::sessionChanged(DocumentSession::Changes what)
{
    if (what & (DocumentSession::Installed | DocumentSession::Replaced)) {
        // An inline editor of the previous document closes without touching the new one.
        if (m_w.tree->isEditing())
            m_w.tree->cancelInlineEditor();
        m_searchGeneration++;
        if (m_searchOperation)
            m_queue->cancel(m_searchOperation);
        m_searchOperation = 0;
        m_w.tree->clearSelection();
        m_w.tree->setScrollTop(0);
    }
    if (what & DocumentSession::Installed) {
        m_w.search->resetOptions();
        if (hasDocument()) {
            m_w.toolbar->enableButtons();
            m_w.treeArea->setCurrentIndex(1);
        }
        if (m_bookmarks)
            m_bookmarks->loadForFile(currentFilePath());
    }
    if (what & (DocumentSession::Installed | DocumentSession::Replaced | DocumentSession::Search)) {
        applyMatchMarks();
        updateSearchInfo();
    }
    if (what & (DocumentSession::Installed | DocumentSession::Content | DocumentSession::File)) {
        updateTitle();
        updateUndoButtons();
    }
    // A selection whose node an edit removed goes stale: the tree and breadcrumb reset.
    if ((what & DocumentSession::Content) && hasDocument()) {
        const std::string selected = m_w.tree->selectedPath();
        if (!selected.empty() && !core::getAtPath(*m_session->root(), selected))
            m_w.tree->clearSelection();
    }
    if (what & (DocumentSession::Installed | DocumentSession::Content | DocumentSession::View)) {
        updateLevelDisplay();
        renderTree();
    }
    Q_EMIT shownDocumentChanged(what);
    Q_EMIT documentChanged();
}

void Editor::openFile()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        m_w.tree->window(), QString(), QString(), QStringLiteral("JSON (*.json *.jsonl *.ndjson *.txt)"));
    for (const QString& path : paths)
        loadFileFromPath(path);
}

void Editor::setDocumentRouting(
    std::function<void(const QString&)> open, std::function<DocumentSession*(const QString&)> sessionForLoad)
{
    m_openRoute = std::move(open);
    m_sessionForLoad = std::move(sessionForLoad);
}

void Editor::setSession(DocumentSession* session)
{
    if (!session || session == m_session)
        return;
    m_w.tree->commitInlineEditor();
    m_session->viewMemo()
        = { m_w.tree->scrollTop(), m_w.tree->selectedPath(), m_w.nodeCount->text(), m_w.loadTime->text() };
    disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    connect(m_session, &DocumentSession::changed, this, &Editor::sessionChanged);
    connect(m_session, &DocumentSession::journalFailed, this,
        [this](const QString& error) { showNotification(journalProblemText(error), QStringLiteral("warning"), 6000); });
    m_w.tree->setModel(&m_session->rows());
    sessionChanged(DocumentSession::Everything);
    const DocumentSession::ViewMemo memo = m_session->viewMemo();
    if (!hasDocument()) {
        // The start screen again.
        m_w.toolbar->disableDocumentButtons();
        m_w.treeArea->setCurrentIndex(0);
        m_w.nodeCount->setText(Language::pick(QStringLiteral("Keine Datei geladen"), QStringLiteral("No file loaded")));
        m_w.fileSize->clear();
        m_w.loadTime->clear();
        m_w.toolbar->setStatusText(Language::pick(QStringLiteral("Bereit"), QStringLiteral("Ready")));
    } else {
        m_w.nodeCount->setText(memo.nodeCountText);
        m_w.fileSize->setText(formatSize(fileSize()));
        m_w.loadTime->setText(memo.loadTimeText);
    }
    // Where this document stood: its search text, selection and scroll position.
    m_w.search->searchInput()->setText(m_session->search().query);
    if (!memo.selectedPath.empty()) {
        const int64_t index = rows().ownRowIndex(memo.selectedPath);
        if (index >= 0)
            m_w.tree->selectRow(index);
    }
    m_w.tree->setScrollTop(memo.scrollTop);
    updateFeatureAvailability();
}

void Editor::loadFileFromPath(const QString& path)
{
    if (path.isEmpty())
        return;
    if (m_openRoute) {
        m_openRoute(path);
        return;
    }
    if (m_confirming) {
        m_loadsAfterConfirm << path;
        return;
    }
    m_loadsAfterConfirm << path;
    confirmSaved([this](bool ok) {
        const QStringList paths = std::exchange(m_loadsAfterConfirm, {});
        if (!ok)
            return;
        for (const QString& p : paths)
            enqueueLoad(p);
    });
}

void Editor::confirmSaved(std::function<void(bool)> then)
{
    // Typed text belongs to the document it was typed into, before that document is asked about.
    m_w.tree->commitInlineEditor();
    if (m_confirming)
        return;
    if (!hasDocument() || !isModified()) {
        then(true);
        return;
    }
    m_confirming = true;
    auto finish = [self = QPointer<Editor>(this), then](bool ok) {
        if (self)
            self->m_confirming = false;
        then(ok);
    };
    ChoiceDialog::askUnsavedChanges(
        m_w.tree->window(), fileName(), [self = QPointer<Editor>(this), finish](const QString& choice) {
            if (!self || choice == QLatin1String("cancel")) {
                finish(false);
                return;
            }
            if (choice == QLatin1String("discard")) {
                finish(true);
                return;
            }
            self->saveFile([self, finish](bool saved) { finish(saved && self && !self->isModified()); });
        });
}

void Editor::setBusy(bool busy)
{
    if (busy == m_busyShown)
        return;
    m_busyShown = busy;
    // Document input waits for the operation: the tree and the toolbar stay painted but inert.
    m_w.tree->setInputEnabled(!busy);
    m_w.toolbar->setEnabled(!busy);
    m_w.progress->setVisible(busy);
    if (!busy)
        m_w.progress->clear();
}

void Editor::checkJournal(const QString& path, const QString& operation, bool background,
    std::function<void(bool, std::shared_ptr<JournalFound>)> done)
{
    auto found = std::make_shared<JournalFound>();
    QPointer<Editor> self(this);
    OperationQueue::Operation op;
    op.name = operation;
    op.background = background;
    op.work = [call = hostCall(), path, found](OperationQueue::Context&) { *found = findJournal(call, path); };
    op.finish = [self, found, done = std::move(done)](const OperationQueue::Ending& ending) {
        if (self)
            done(!ending.failed() && !ending.cancelled, found);
    };
    m_queue->enqueue(std::move(op));
}

void Editor::enqueueLoad(const QString& path)
{
    // An earlier run's journal is looked at first: its question comes before the load.
    m_loadingPaths.insert(path);
    checkJournal(path, kLoadOperation, false, [this, path](bool ok, std::shared_ptr<JournalFound> found) {
        if (!ok) {
            // Without knowing about a journal the file is loaded as it is, which keeps the
            // journal: it is begun afresh only after a successful read.
            loadWithJournal(path, nullptr);
            return;
        }
        answerJournal(path, std::move(found), false);
    });
}

void Editor::answerJournal(
    const QString& path, std::shared_ptr<JournalFound> found, bool scan, std::function<void()> answered)
{
    if (!found->setAside.isEmpty()) {
        showNotification(Language::pick(QStringLiteral("Ein beschädigtes Änderungsjournal wurde beiseitegelegt: %1"),
                             QStringLiteral("A damaged edit journal was set aside: %1"))
                             .arg(found->setAside),
            QStringLiteral("warning"), 6000);
    }
    if (!found->hasEdits()) {
        if (!scan)
            loadWithJournal(path, nullptr);
        if (answered)
            answered();
        return;
    }
    // An answer given on start holds unless the file changed since (then the question
    // comes again, with what a changed file offers).
    if (const QString preset = m_recoveryChoices.take(path); !preset.isEmpty() && found->matches) {
        applyRecoveryChoice(path, found, scan, preset);
        if (answered)
            answered();
        return;
    }
    ChoiceDialog::askRecovery(m_w.tree->window(), fileNameOf(path), found->contents.entries.size(), !found->matches,
        [self = QPointer<Editor>(this), path, found, scan, answered = std::move(answered)](const QString& choice) {
            if (!self)
                return;
            self->applyRecoveryChoice(path, found, scan, choice);
            if (answered)
                answered();
        });
}

void Editor::applyRecoveryChoice(
    const QString& path, const std::shared_ptr<JournalFound>& found, bool scan, const QString& choice)
{
    // A load asked for goes on without the edits once they are saved or discarded; one
    // that does not go on ends as not loaded. On start nothing was asked to load.
    auto dropJournal = [&] {
        removeJournal(hostCall(), path.toStdString());
        if (!scan)
            loadWithJournal(path, nullptr);
    };
    auto notLoaded = [&] {
        if (scan)
            return;
        m_loadingPaths.remove(path);
        m_w.toolbar->setStatusText(hasDocument() ? fileName() : QStringLiteral("Bereit"));
        Q_EMIT loadFinished(false);
    };
    if (choice == QLatin1String("restore") && found->matches) {
        if (scan) {
            // Opened like any file (a tab of its own); the load takes this answer.
            m_recoveryChoices.insert(path, choice);
            if (m_openRoute)
                m_openRoute(path);
            else
                enqueueLoad(path);
            return;
        }
        loadWithJournal(path, found);
        return;
    }
    if (choice == QLatin1String("patch")) {
        size_t skipped = 0;
        QString target = recoveredPatchPath(path);
        auto error = saveRecoveredPatch(target, *found, &skipped);
        if (error) {
            // Where the interface may not write beside the file, the user chooses the place.
            if (auto chosen = chooseSaveTarget(QFileInfo(target).fileName(), QStringLiteral("JSON (*.json)"))) {
                target = *chosen;
                error = saveRecoveredPatch(target, *found, &skipped);
            }
        }
        if (error) {
            // The journal stays: nothing of the edits is lost.
            showNotification(Language::pick(QStringLiteral("Patch konnte nicht gespeichert werden: %1"),
                                 QStringLiteral("The patch could not be saved: %1"))
                                 .arg(*error),
                QStringLiteral("error"), 6000);
            notLoaded();
            return;
        }
        QString text = Language::pick(QStringLiteral("Änderungen als Patch gespeichert: %1"),
            QStringLiteral("Changes saved as a patch: %1"))
                           .arg(target);
        if (skipped > 0)
            text += Language::pick(QStringLiteral(" (%1 große Änderungen ließen sich nicht als Patch schreiben)"),
                QStringLiteral(" (%1 large changes could not be written as a patch)"))
                        .arg(skipped);
        showNotification(text, skipped > 0 ? QStringLiteral("warning") : QStringLiteral("info"), 6000);
        dropJournal();
        return;
    }
    if (choice == QLatin1String("discard")) {
        dropJournal();
        return;
    }
    // Cancelled: the journal stays for another time.
    notLoaded();
}

void Editor::offerPendingRecovery()
{
    auto paths = std::make_shared<QStringList>();
    QPointer<Editor> self(this);
    OperationQueue::Operation op;
    op.name = QStringLiteral("journal-scan");
    op.background = true;
    op.work = [call = hostCall(), paths](OperationQueue::Context&) {
        auto r = call("journal_pending", host::Json(host::JsonObject {}));
        if (!r.isOk() || r.reply().kind() != host::Reply::Kind::Json || !r.reply().json().isArray())
            return;
        for (const host::Json& item : r.reply().json().toArray()) {
            if (const host::Json* path = item.find("path"); path && path->isString())
                *paths << QString::fromStdString(path->toString());
        }
    };
    op.finish = [self, paths](const OperationQueue::Ending&) {
        if (self)
            self->offerNextPending(*paths);
    };
    m_queue->enqueue(std::move(op));
}

void Editor::offerNextPending(QStringList paths)
{
    // One question at a time; files open already (or being opened) ask when they load.
    const QStringList open = otherDocumentPaths() << currentFilePath();
    while (!paths.isEmpty() && (open.contains(paths.front()) || m_loadingPaths.contains(paths.front())))
        paths.pop_front();
    if (paths.isEmpty())
        return;
    const QString path = paths.takeFirst();
    checkJournal(path, QStringLiteral("journal-check"), true,
        [this, path, paths](bool ok, std::shared_ptr<JournalFound> found) {
            auto next = [self = QPointer<Editor>(this), paths] {
                if (self)
                    self->offerNextPending(paths);
            };
            if (!ok) {
                next();
                return;
            }
            answerJournal(path, std::move(found), true, next);
        });
}

void Editor::loadWithJournal(const QString& path, std::shared_ptr<const JournalFound> restore)
{
    struct Load {
        LoadOutcome outcome;
        qint64 elapsedMs = 0;
        QString journalProblem; // why the edits were not restored or are not journaled
    };
    auto load = std::make_shared<Load>();
    QPointer<Editor> self(this);
    OperationQueue::Operation op;
    op.name = kLoadOperation;
    op.begin = [self, path] {
        if (!self)
            return false;
        // An editor opened since the load was asked for still commits into its own document.
        self->m_w.tree->commitInlineEditor();
        self->m_w.toolbar->setStatusText(QStringLiteral("Lade %1…").arg(fileNameOf(path)));
        self->m_w.progress->setText(QStringLiteral("Lese Datei..."));
        return true;
    };
    op.work = [call = hostCall(), path, load, restore](OperationQueue::Context& context) {
        QElapsedTimer timer;
        timer.start();
        auto read = [&] {
            return readAndParseFile(
                call, path, [&context](const QString& text, int percent) { context.progress(text, percent); },
                context.cancelFlag());
        };
        load->outcome = read();
        if (load->outcome.ok && restore) {
            auto restored = restoreJournal(
                call, path, *restore, load->outcome.result,
                [&context](size_t done, size_t total) {
                    context.progress(Language::pick(QStringLiteral("Änderungen werden wiederhergestellt…"),
                                         QStringLiteral("Restoring changes…")),
                        total ? int(done * 100 / total) : 100);
                },
                context.cancelFlag());
            if (!restored) {
                load->journalProblem = QString::fromStdString(restored.error().message);
                // The replay changed the loaded values before it failed: read the file again.
                if (!context.cancelFlag()->load())
                    load->outcome = read();
            }
        }
        if (load->outcome.ok && !load->outcome.result.journal && !context.cancelFlag()->load()) {
            QString error;
            load->outcome.result.journal = beginJournal(call, path, &error);
            if (!error.isEmpty() && load->journalProblem.isEmpty())
                load->journalProblem = journalProblemText(error);
        }
        load->elapsedMs = timer.elapsed();
    };
    op.finish = [self, path, load](const OperationQueue::Ending& ending) {
        if (!self)
            return;
        if (ending.failed()) {
            load->outcome = LoadOutcome {};
            load->outcome.error = ending.error;
        } else if (ending.cancelled) {
            load->outcome.ok = false;
            if (load->outcome.error.isEmpty())
                load->outcome.error = QStringLiteral("Abgebrochen");
        }
        const bool restored = load->outcome.ok && load->outcome.result.restored;
        self->m_loadingPaths.remove(path);
        self->loadDone(path, std::move(load->outcome), load->elapsedMs);
        if (!load->journalProblem.isEmpty())
            self->showNotification(load->journalProblem, QStringLiteral("warning"), 6000);
        else if (restored)
            self->showNotification(Language::pick(QStringLiteral("Nicht gespeicherte Änderungen wiederhergestellt"),
                QStringLiteral("Unsaved changes restored")));
    };
    m_queue->enqueue(std::move(op));
}

void Editor::loadDone(const QString& path, LoadOutcome outcome, qint64 elapsedMs)
{
    if (!outcome.ok) {
        m_w.toolbar->setStatusText(hasDocument() ? fileName() : QStringLiteral("Bereit"));
        showLoadError(outcome.error, path);
        Q_EMIT loadFinished(false);
        return;
    }
    finishLoad(std::move(outcome.result), path, elapsedMs, false);
}

void Editor::openResult(LoadResult result, qint64 elapsedMs)
{
    OperationQueue::Operation op;
    op.name = QStringLiteral("open-result");
    op.begin = [self = QPointer<Editor>(this), result = std::make_shared<LoadResult>(std::move(result)), elapsedMs] {
        if (self)
            self->finishLoad(std::move(*result), QString(), elapsedMs, true);
        return false;
    };
    m_queue->enqueue(std::move(op));
}

void Editor::finishLoad(LoadResult result, const QString& path, qint64 elapsedMs, bool modified)
{
    m_w.progress->setText(QStringLiteral("Rendere Ansicht..."));
    const size_t replaced = result.replacedSequences;
    const uint64_t nodeCount = result.nodeCount;
    Q_EMIT documentLoaded(result);
    if (m_sessionForLoad)
        setSession(m_sessionForLoad(path));
    m_session->install(std::move(result), path, modified);
    updateFeatureAvailability();
    updateStatusBar(nodeCount ? nodeCount : rows().totalExpandedCount(), elapsedMs);
    if (replaced > 0) {
        showNotification(Language::pick(QStringLiteral("%1 ungültige UTF-8-Sequenzen wurden ersetzt"),
                             QStringLiteral("%1 invalid UTF-8 sequences were replaced"))
                             .arg(replaced),
            QStringLiteral("warning"), 6000);
    }
    Q_EMIT loadFinished(true);
}

void Editor::updateTitle()
{
    QString title = QStringLiteral("Voxtrel/Editor");
    if (hasDocument())
        title = (isModified() ? QStringLiteral("● ") : QString()) + fileName() + QStringLiteral(" - Voxtrel/Editor");
    m_w.tree->window()->setWindowTitle(title);
    if (hasDocument())
        m_w.toolbar->setStatusText(fileName());
}

void Editor::updateStatusBar(uint64_t nodeCount, qint64 elapsedMs)
{
    m_w.nodeCount->setText(groupedNumber(nodeCount) + QStringLiteral(" Knoten"));
    m_w.fileSize->setText(formatSize(fileSize()));
    m_w.loadTime->setText(QStringLiteral("Geladen in %1s").arg(QString::number(elapsedMs / 1000.0, 'f', 2)));
    m_w.toolbar->setStatusText(fileName());
}

void Editor::updateUndoButtons()
{
    m_w.toolbar->button(QStringLiteral("btnUndo"))->setEnabled(hasDocument() && !document().undoStack().empty());
    m_w.toolbar->button(QStringLiteral("btnRedo"))->setEnabled(hasDocument() && !document().redoStack().empty());
}

void Editor::undo()
{
    if (!hasDocument() || m_w.tree->isEditing())
        return;
    m_session->undo();
}

void Editor::redo()
{
    if (!hasDocument() || m_w.tree->isEditing())
        return;
    m_session->redo();
}

void Editor::startEdit(const Row& row)
{
    if (isBusy() && !m_queue->isBackgroundOnly())
        return;
    if (m_w.tree->isEditing())
        return;
    auto value = document().getValueAtPath(row.path);
    if (!value || value->isContainer())
        return;
    QString text;
    if (value->isString())
        text = QString::fromUtf8(value->str().data(), static_cast<qsizetype>(value->str().size()));
    else
        text = QString::fromStdString(core::toJson(*value));
    m_editGeneration = m_session->generation();
    m_w.tree->openInlineEditor(row, false, text);
}

void Editor::startKeyEdit(const Row& row)
{
    if ((isBusy() && !m_queue->isBackgroundOnly()) || m_w.tree->isEditing() || row.depth == 0)
        return;
    auto parent = document().getValueAtPath(core::parentPath(row.path));
    if (!parent || !parent->isObject())
        return;
    m_editGeneration = m_session->generation();
    m_w.tree->openInlineEditor(row, true, QString::fromStdString(row.key));
}

void Editor::duplicateElement(const std::string& path)
{
    m_session->change([path](EditDocument& doc) { return doc.duplicate(path); });
}

void Editor::runReading(const QString& name, std::function<void()> work, std::function<void()> done)
{
    QPointer<Editor> self(this);
    OperationQueue::Operation op;
    op.name = name;
    op.reads = { m_session };
    op.work = [work = std::move(work)](OperationQueue::Context&) { work(); };
    op.finish = [self, done = std::move(done)](const OperationQueue::Ending& ending) {
        if (!self)
            return;
        if (ending.failed())
            self->showNotification(ending.error, QStringLiteral("error"));
        else
            done();
    };
    m_queue->enqueue(std::move(op));
}

void Editor::saveFile(std::function<void(bool)> done)
{
    if (!hasDocument()) {
        if (done)
            done(false);
        return;
    }
    m_w.tree->commitInlineEditor();
    auto target = chooseSaveTarget(fileName().isEmpty() ? QStringLiteral("data.json") : fileName(),
        QStringLiteral("JSON (*.json);;JSON Lines (*.jsonl)"));
    if (!target) {
        if (done)
            done(false);
        return;
    }
    saveTo(*target, std::move(done));
}

void Editor::saveTo(const QString& target, std::function<void(bool)> done)
{
    if (!hasDocument()) {
        if (done)
            done(false);
        return;
    }
    m_w.tree->commitInlineEditor();
    struct Save {
        SaveRequest request;
        SaveOutcome outcome;
        uint64_t generation = 0;
        std::shared_ptr<EditJournal> journal; // begun for the saved file
        QString journalError;
    };
    auto save = std::make_shared<Save>();
    QPointer<Editor> self(this);
    auto notice = [self](const QString& text) {
        QMetaObject::invokeMethod(
            self,
            [self, text] {
                if (self)
                    self->showNotification(text);
            },
            Qt::QueuedConnection);
    };
    OperationQueue::Operation op;
    op.name = QStringLiteral("save");
    op.reads = { m_session };
    // The request is taken when the save's turn comes, after every change queued before it.
    op.begin = [self, save, target] {
        if (!self || !self->hasDocument())
            return false;
        SaveRequest& request = save->request;
        const FileFacts& file = self->m_session->file();
        request.document = *self->m_session->root();
        request.target = target;
        request.currentFilePath = file.path;
        request.modified = self->isModified();
        request.wasConcatenated = file.concatenated;
        request.indent = file.indent.toStdString();
        request.crlf = file.crlf;
        request.expectedBytes = file.size;
        request.otherDocuments = self->otherDocumentPaths();
        save->generation = self->m_session->generation();
        return true;
    };
    op.work = [call = hostCall(), save, notice](OperationQueue::Context&) {
        save->outcome = saveDocument(call, save->request, notice);
        // The saved file holds every edit so far: its journal starts afresh from it.
        if (save->outcome.ok)
            save->journal = beginJournal(call, save->request.target, &save->journalError);
    };
    op.finish = [self, save, target, done](const OperationQueue::Ending& ending) {
        if (ending.failed()) {
            save->outcome = SaveOutcome {};
            save->outcome.error = ending.error;
        }
        const bool ok = self && save->outcome.ok;
        if (self) {
            if (!save->outcome.ok) {
                self->showNotification(
                    QStringLiteral("Fehler beim Speichern: %1").arg(save->outcome.error), QStringLiteral("error"));
            } else if (self->m_session->generation() == save->generation) {
                self->m_session->markSaved(target, save->journal);
                self->showNotification(QStringLiteral("Gespeichert: %1").arg(self->fileName()));
                if (!save->journalError.isEmpty())
                    self->showNotification(journalProblemText(save->journalError), QStringLiteral("warning"), 6000);
            }
            Q_EMIT self->saveFinished(ok);
        }
        if (done)
            done(ok);
    };
    m_queue->enqueue(std::move(op));
}

void Editor::runExport(std::function<std::string()> makeText, const QString& proposed, const QString& filter,
    const QString& done, const QString& errorPrefix)
{
    exportText(
        std::move(makeText), proposed, filter, [this, done, errorPrefix](bool chosen, const SaveOutcome& outcome) {
            if (!chosen)
                return;
            if (outcome.ok)
                showNotification(done);
            else
                showNotification(errorPrefix + outcome.error, QStringLiteral("error"));
        });
}

void Editor::exportText(std::function<std::string()> makeText, const QString& proposed, const QString& filter,
    std::function<void(bool chosen, const SaveOutcome& outcome)> finished)
{
    auto target = chooseSaveTarget(proposed, filter);
    if (!target) {
        finished(false, {});
        return;
    }
    QStringList sources = otherDocumentPaths();
    if (!currentFilePath().isEmpty())
        sources << currentFilePath();
    auto outcome = std::make_shared<SaveOutcome>();
    QPointer<Editor> self(this);
    OperationQueue::Operation op;
    op.name = QStringLiteral("export");
    op.reads = { m_session };
    // A CSV file can never be an open document (only JSON and text files open), and the
    // host's export writer takes JSON and text files only: CSV goes through the
    // interface's own atomic writer, inside its write scope.
    const bool csv = target->endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    op.work = [call = hostCall(), target = *target, makeText = std::move(makeText), sources, outcome, csv](
                  OperationQueue::Context&) {
        if (!csv) {
            *outcome = writeExport(call, target, makeText(), sources);
            return;
        }
        const auto error = writeTextFile(target, QByteArray::fromStdString(makeText()));
        outcome->ok = !error;
        outcome->error = error.value_or(QString());
    };
    op.finish = [self, outcome, finished = std::move(finished)](const OperationQueue::Ending& ending) {
        if (!self)
            return;
        if (ending.failed())
            outcome->error = ending.error;
        finished(true, *outcome);
    };
    m_queue->enqueue(std::move(op));
}

std::optional<std::pair<core::Value, QString>> Editor::exportSubject(bool selected, const char* extension)
{
    if (!hasDocument() || !allowDocumentFeature())
        return std::nullopt;
    const QString ext = QString::fromLatin1(extension);
    if (!selected)
        return std::make_pair(*m_session->root(), QStringLiteral("export.") + ext);
    auto node = selectedExportNode();
    if (!node)
        return std::nullopt;
    return std::make_pair(
        node->first, QString::fromStdString(exportNameFor(node->second, "_export." + std::string(extension))));
}

void Editor::exportCSV(bool selected)
{
    auto subject = exportSubject(selected, "csv");
    if (!subject)
        return;
    auto& [value, proposed] = *subject;
    auto target = chooseSaveTarget(proposed, QStringLiteral("CSV (*.csv)"));
    if (!target)
        return;
    struct Written {
        size_t rows = 0;
        QString error;
    };
    auto written = std::make_shared<Written>();
    runReading(
        QStringLiteral("export"),
        [value, path = *target, written] {
            CsvText csv = csvExportText(value);
            written->rows = csv.rows;
            if (auto error = writeTextFile(path, QByteArray::fromStdString(csv.text)))
                written->error = *error;
        },
        [this, written, path = *target] {
            if (!written->error.isEmpty())
                showNotification(
                    QStringLiteral("CSV-Export fehlgeschlagen: %1").arg(written->error), QStringLiteral("error"));
            else
                showNotification(QStringLiteral("CSV exportiert: %1 Zeilen nach: %2").arg(written->rows).arg(path));
        });
}

void Editor::search()
{
    if (m_searchOperation)
        m_queue->cancel(m_searchOperation); // superseded
    m_searchOperation = 0;
    const uint64_t generation = ++m_searchGeneration;
    const QString query = m_w.search->searchInput()->text().trimmed();
    SearchState& state = m_session->search();
    if (query.isEmpty() || !hasDocument()) {
        state.matches.clear();
        state.matchSet.reset();
        state.query = query;
        state.current = -1;
        m_session->searchChanged();
        renderTree();
        return;
    }
    const SearchOptions options { m_w.search->keysOnly(), m_w.search->valuesOnly(), m_w.search->regex() };
    struct Run {
        core::Value root;
        uint64_t revision = 0;
        std::shared_ptr<SearchResult> result;
        std::shared_ptr<const MatchPathSet> set;
    };
    auto run = std::make_shared<Run>();
    QPointer<Editor> self(this);
    OperationQueue::Operation op;
    op.name = kSearchOperation;
    op.background = true;
    op.reads = { m_session };
    op.begin = [self, run] {
        if (!self || !self->hasDocument())
            return false;
        run->root = *self->m_session->root();
        run->revision = self->m_session->revision();
        return true;
    };
    op.work = [self, run, query, options, generation](OperationQueue::Context& context) {
        SearchControl control;
        control.cancel = context.cancelFlag();
        control.progress = [self, generation](uint64_t visited, uint64_t total) {
            QMetaObject::invokeMethod(
                self,
                [self, generation, visited, total] {
                    if (self && self->m_searchGeneration == generation && total > 0)
                        self->m_w.search->setInfo(QStringLiteral("%1%").arg(visited * 100 / total), false);
                },
                Qt::QueuedConnection);
        };
        run->result = std::make_shared<SearchResult>(searchDocument(run->root, query, options, control));
        if (!run->result->cancelled)
            run->set = std::make_shared<const MatchPathSet>(run->result->matches);
        run->root = core::Value();
    };
    op.finish = [self, run, generation, options](const OperationQueue::Ending& ending) {
        if (!self || self->m_searchGeneration != generation)
            return; // a newer search or a load took over
        self->m_searchOperation = 0;
        if (ending.failed()) {
            self->m_w.search->setInfo(QString(), false);
            self->showNotification(ending.error, QStringLiteral("error"));
            return;
        }
        if (ending.cancelled || !run->result || run->result->cancelled)
            return;
        SearchState& state = self->m_session->search();
        state.matches = std::move(run->result->matches);
        state.matchSet = run->set;
        state.query = run->result->query;
        state.current = firstMatchIndex(state.matches.size());
        state.searched = true;
        state.options = options;
        state.revision = run->revision;
        RowModel& rows = self->rows();
        if (!rows.expandAllMode())
            state.matches.forEach([&](size_t, std::string_view path, bool) { rows.expandPathTo(std::string(path)); });
        self->m_session->searchChanged();
        self->renderTree();
        if (state.current >= 0)
            self->scrollToMatch();
    };
    m_searchOperation = m_queue->enqueue(std::move(op));
}

void Editor::installMatches(MatchList matches, std::shared_ptr<const MatchPathSet> set, const QString& query)
{
    if (!hasDocument())
        return;
    if (m_searchOperation)
        m_queue->cancel(m_searchOperation);
    m_searchOperation = 0;
    ++m_searchGeneration;
    SearchState& state = m_session->search();
    state.matches = std::move(matches);
    state.matchSet = std::move(set);
    state.query = query;
    state.current = firstMatchIndex(state.matches.size());
    m_session->searchChanged();
    renderTree();
    scrollToMatch();
}

void Editor::clearSearch()
{
    if (m_searchOperation)
        m_queue->cancel(m_searchOperation);
    m_searchOperation = 0;
    ++m_searchGeneration;
    m_session->search().query = m_w.search->searchInput()->text().trimmed();
    m_session->clearSearch();
    renderTree();
}

void Editor::applyMatchMarks()
{
    const SearchState& state = m_session->search();
    m_w.tree->setSearchMarks(
        state.matchSet, state.current >= 0 ? state.matches.path(static_cast<size_t>(state.current)) : std::string());
}

void Editor::updateSearchInfo()
{
    const SearchState& state = m_session->search();
    m_w.search->setInfo(searchInfoText(state.query, state.current, state.matches.size(), Language::isEnglish()),
        !state.matches.empty());
}

void Editor::stepMatch(bool forward)
{
    SearchState& state = m_session->search();
    if (state.matches.empty())
        return;
    state.current = forward ? nextMatchIndex(state.current, state.matches.size())
                            : prevMatchIndex(state.current, state.matches.size());
    m_session->searchChanged();
    scrollToMatch();
}

void Editor::goToMatch(int64_t i)
{
    SearchState& state = m_session->search();
    if (i < 0 || static_cast<size_t>(i) >= state.matches.size())
        return;
    state.current = i;
    rows().expandPathTo(state.matches.path(static_cast<size_t>(i)));
    renderTree();
    m_session->searchChanged();
    scrollToMatch();
}

void Editor::exportSearchResults()
{
    if (!hasDocument() || isBusy())
        return;
    const MatchList& matches = m_session->search().matches;
    if (matches.empty()) {
        showNotification(QStringLiteral("Keine Suchergebnisse zum Exportieren"));
        return;
    }
    matches.forEach([&](size_t, std::string_view path, bool) { rows().expandPathTo(std::string(path)); });
    renderTree();
    struct Record {
        int64_t line; // 0: no row
        std::string path;
    };
    std::vector<Record> records;
    records.reserve(matches.size());
    matches.forEach([&](size_t, std::string_view path, bool) {
        const int64_t index = rows().ownRowIndex(std::string(path));
        records.push_back({ index >= 0 ? index + 1 : 0, std::string(path) });
    });
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.line < b.line; });
    core::Value array = core::Value::array();
    for (const Record& r : records) {
        core::Value record = core::Value::object();
        record.define("zeile", r.line > 0 ? core::Value::number(static_cast<double>(r.line)) : core::Value());
        record.define("pfad", core::Value::string(r.path));
        record.define("wert", document().getValueAtPath(r.path).value_or(core::Value()));
        array.push(std::move(record));
    }
    auto target = chooseSaveTarget(QStringLiteral("suchergebnisse.json"), QStringLiteral("JSON (*.json)"));
    if (!target)
        return;
    if (auto error = writeTextFile(*target, QByteArray::fromStdString(core::toJson(array, "  ")))) {
        showNotification(QStringLiteral("Export fehlgeschlagen: %1").arg(*error), QStringLiteral("error"));
        return;
    }
    showNotification(QStringLiteral("%1 Suchergebnisse exportiert nach: %2").arg(records.size()).arg(*target));
}

void Editor::replace(bool all)
{
    if (!hasDocument())
        return;
    // Replacing works on the matches of a finished search over the current document.
    if (isBusy()) {
        showNotification(waitForOperationText());
        return;
    }
    const QString term = m_w.search->searchInput()->text();
    const QString replacement = m_w.search->replaceInput()->text();
    const bool regex = m_w.search->regex();
    const SearchState& state = m_session->search();
    ReplaceResult result = all
        ? replaceAllMatches(*m_session->root(), state.matches, term, replacement, regex)
        : replaceCurrentMatch(*m_session->root(), state.matches, state.current, term, replacement, regex);
    auto [text, type] = replaceMessage(result, all, Language::isEnglish());
    if (result.status == ReplaceResult::Status::Replaced) {
        // An undo entry only when something changes (a key match whose string lacks the
        // term still counts in the message, but changes nothing).
        if (!result.changes.empty()) {
            // Replace-all is journaled by name: the search it used, when that ran over the
            // document as it is, else the paths it changes.
            core::Value params;
            if (all && m_session->journal()) {
                const bool searched = state.searched && state.revision == m_session->revision();
                params = replaceAllParams(result, searched, state.query, state.options, term, replacement, regex);
            }
            m_session->change([result = std::move(result), params, all](EditDocument& doc) mutable {
                if (!all || params.isNull()) {
                    applyReplaceChanges(doc, result);
                    return true;
                }
                return doc.recordOperation(kReplaceAllOperation, params, [&result](EditDocument& d) {
                    applyReplaceChanges(d, result);
                    return true;
                });
            });
        }
        search();
    }
    if (!text.isEmpty())
        showNotification(text, type);
}

void Editor::goToLine(int64_t n)
{
    if (!hasDocument() || isBusy())
        return;
    rows().goToLineMode();
    updateLevelDisplay();
    const int64_t count = rows().rowCount();
    if (count == 0)
        return;
    const int64_t i = std::clamp<int64_t>(n - 1, 0, count - 1);
    renderTree();
    m_w.tree->selectRow(i);
    QTimer::singleShot(50, this, [this, i, count] {
        m_w.tree->setScrollTop(std::max(0.0, i * double(TreeView::kRowHeight) - m_w.tree->containerHeight() / 3.0));
        showNotification(QStringLiteral("Zeile %1 von %2").arg(i + 1).arg(count));
    });
}

void Editor::changeView(const std::function<void()>& change)
{
    if (!hasDocument() || isBusy())
        return;
    change();
    m_session->viewChanged();
}

void Editor::expandAll()
{
    changeView([this] { rows().expandAll(); });
}

void Editor::collapseAll()
{
    changeView([this] { rows().collapseAll(); });
}

void Editor::expandLevel()
{
    changeView([this] { rows().expandLevel(); });
}

void Editor::collapseLevel()
{
    changeView([this] { rows().collapseLevel(); });
}

void Editor::updateToggleButtons()
{
    const std::pair<const char*, bool> states[] = { { "btnGuides", m_w.tree->showIndentGuides() },
        { "btnLineNum", m_w.tree->showLineNumbers() }, { "btnMinimap", m_w.tree->showMinimap() } };
    for (const auto& [id, on] : states) {
        QToolButton* button = m_w.toolbar->button(QString::fromLatin1(id));
        if (!button || button->property("off") == QVariant(!on))
            continue;
        button->setProperty("off", !on);
        // The style sheet's [off="true"] rule is matched when the button is polished.
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    }
}

void Editor::toggleIndentGuides()
{
    m_w.tree->setShowIndentGuides(!m_w.tree->showIndentGuides());
    updateToggleButtons();
}

void Editor::showLoadError(const QString& error, const QString& path)
{
    auto* dialog = new LoadErrorDialog(error, path, m_w.tree->window());
    connect(dialog, &LoadErrorDialog::selectFileAgain, this, &Editor::openFile);
    dialog->open();
}

void Editor::updateLevelDisplay()
{
    m_w.toolbar->button(QStringLiteral("btnLevelUp"))->setEnabled(hasDocument() && rows().canLevelUp());
    m_w.toolbar->button(QStringLiteral("btnLevelDown"))->setEnabled(hasDocument() && rows().canLevelDown());
}

void Editor::renderTree()
{
    updateFeatureAvailability();
    m_w.tree->renderTree();
}

void Editor::nativeUndo(bool forward)
{
    if (isBusy())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        forward ? line->redo() : line->undo();
        return;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) {
        forward ? text->redo() : text->undo();
        return;
    }
    forward ? redo() : undo();
}

void Editor::copyValue(const std::string& path)
{
    if (auto value = m_session->document().getValueAtPath(path))
        QApplication::clipboard()->setText(QString::fromStdString(core::toJson(*value, "  ")));
}

void Editor::copyPath(const std::string& path)
{
    QApplication::clipboard()->setText(QString::fromStdString(path));
    showNotification(Language::pick(QStringLiteral("Pfad kopiert: %1"), QStringLiteral("Path copied: %1"))
                         .arg(QString::fromStdString(path)));
}

void Editor::showContextMenu(const Row& row, const QPoint& globalPos)
{
    if ((isBusy() && !m_queue->isBackgroundOnly()) || m_w.tree->isEditing())
        return;
    auto* menu = new QMenu(m_w.tree);
    menu->setObjectName(QStringLiteral("contextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string path = row.path;
    const bool isRoot = row.depth == 0;
    auto value = m_session->document().getValueAtPath(path);
    if (!value) {
        delete menu;
        return;
    }
    auto parent = isRoot ? std::optional<core::Value>() : m_session->document().getValueAtPath(core::parentPath(path));
    auto add = [menu](const char* id, const QString& label, const QString& hint = {}) {
        QAction* action = menu->addAction(hint.isEmpty() ? label : label + QLatin1Char('\t') + hint);
        action->setObjectName(QString::fromLatin1(id));
        return action;
    };
    if (!value->isContainer()) {
        connect(add("ctxEditValue", t("ctxEditValue"), QStringLiteral("Doppelklick")), &QAction::triggered, this,
            [this, path] {
                const int64_t index = rows().indexOfPath(path);
                auto [start, end] = m_w.tree->windowRange();
                auto row = index >= 0 ? rows().row(index) : std::nullopt;
                if (!row || index < start || index >= end) {
                    showNotification(QStringLiteral("Element nicht gefunden"));
                    return;
                }
                startEdit(*row);
            });
    }
    if (parent && parent->isObject()) {
        connect(add("ctxRenameKey", t("ctxRenameKey")), &QAction::triggered, this,
            [this, row] { QTimer::singleShot(10, this, [this, row] { startKeyEdit(row); }); });
    }
    if (!isRoot) {
        QMenu* types = menu->addMenu(t("ctxChangeType"));
        types->setObjectName(QStringLiteral("ctxChangeType"));
        using T = EditDocument::NewType;
        const std::pair<const char*, T> choices[] = { { "String", T::String }, { "Zahl", T::Number },
            { "Boolean (true)", T::True }, { "Boolean (false)", T::False }, { "Null", T::Null },
            { "Objekt", T::Object }, { "Array", T::Array } };
        for (const auto& [label, type] : choices) {
            connect(types->addAction(QString::fromUtf8(label)), &QAction::triggered, this, [this, path, type = type] {
                m_session->change([path, type](EditDocument& doc) { return doc.changeType(path, type); });
            });
        }
    }
    menu->addSeparator();
    if (value->isContainer()) {
        const bool array = value->isArray();
        connect(add(array ? "ctxAddElement" : "ctxAddProperty", array ? t("ctxAddElement") : t("ctxAddProperty")),
            &QAction::triggered, this, [this, path] {
                m_session->change([this, path](EditDocument& doc) {
                    if (!doc.addChild(path))
                        return false;
                    rows().expandPathTo(path);
                    return true;
                });
            });
    }
    if (!isRoot) {
        connect(add("ctxDelete", t("ctxDelete"), QStringLiteral("⌫")), &QAction::triggered, this,
            [this, path] { m_session->change([path](EditDocument& doc) { return doc.remove(path); }); });
    }
    menu->addSeparator();
    connect(add("ctxCopyValue", t("ctxCopyValue"), platformShortcutLabel(QStringLiteral("⌘C"))), &QAction::triggered,
        this, [this, path] { copyValue(path); });
    connect(add("ctxCopyPath", t("ctxCopyPath")), &QAction::triggered, this, [this, path] { copyPath(path); });
    if (m_bookmarks) {
        const bool marked = m_bookmarks->contains(QString::fromStdString(path));
        connect(add("ctxBookmark",
                    marked ? QStringLiteral("🔖 Lesezeichen entfernen") : QStringLiteral("🔖 Lesezeichen setzen"),
                    platformShortcutLabel(QStringLiteral("⌘B"))),
            &QAction::triggered, this, [this, path, marked] { marked ? removeBookmark(path) : addBookmark(path); });
    }
    if (!isRoot) {
        connect(add("ctxDuplicate", t("ctxDuplicate")), &QAction::triggered, this,
            [this, path] { duplicateElement(path); });
    }
    // Arrays of records open as a table: the array is selected first.
    if (value->isArray() && value->size() > 0 && (value->at(0).isContainer() || value->at(0).isNull())) {
        connect(add("ctxTableView", QStringLiteral("▦ Tabellenansicht")), &QAction::triggered, this, [this, path] {
            navigateToPath(path);
            Q_EMIT tableViewRequested(QString::fromStdString(path));
        });
    }
    // Top-left corner at the pointer, kept 10 px inside the window's right and bottom edges.
    QWidget* window = m_w.tree->window();
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize size = menu->sizeHint();
    QPoint pos = globalPos;
    if (pos.x() + size.width() > frame.right())
        pos.setX(frame.right() - 10 - size.width());
    if (pos.y() + size.height() > frame.bottom())
        pos.setY(frame.bottom() - 10 - size.height());
    menu->popup(pos);
}

std::optional<QString> Editor::chooseSaveTarget(const QString& proposed, const QString& filter)
{
    const QString path = m_saveDialog(proposed, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void Editor::showExportMenu()
{
    auto* menu = new QMenu(m_w.tree);
    menu->setObjectName(QStringLiteral("exportMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string selected = m_w.tree->selectedPath();
    const bool hasSelection = !selected.empty() && selected != "root";
    QString segment;
    if (hasSelection) {
        if (auto segs = core::parsePath(selected); segs && !segs.value().empty()) {
            const auto& last = segs.value().back();
            segment = last.isIndex ? QString::number(last.index) : QString::fromStdString(last.name);
        }
    }
    auto add = [&](const char* id, const QString& label, bool enabled, auto action) {
        QAction* a = menu->addAction(label);
        a->setObjectName(QString::fromLatin1(id));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action);
    };
    auto selectedLabel = [&](const char* fallback, const char* suffix) {
        return hasSelection ? QStringLiteral("\"%1\"%2").arg(segment, QString::fromUtf8(suffix))
                            : QString::fromUtf8(fallback);
    };
    add("csvExportFull", QStringLiteral("Komplett als CSV exportieren"), true, [this] { exportCSV(false); });
    add("csvSelectedItem", selectedLabel("Ausgewählten Knoten als CSV exportieren", " als CSV exportieren"),
        hasSelection, [this] { exportCSV(true); });
    add("jsonExportFull", QStringLiteral("Als JSON exportieren"), true, [this] { exportJSON(false); });
    add("jsonSelectedItem", selectedLabel("Ausgewählten Knoten als JSON exportieren", " als JSON exportieren"),
        hasSelection, [this] { exportJSON(true); });
    add("jsonlExportFull", QStringLiteral("Als JSONL exportieren (Zeile pro Element)"), true,
        [this] { exportJSONL(false); });
    add("jsonlSelectedItem", selectedLabel("Ausgewählten Knoten als JSONL exportieren", " als JSONL exportieren"),
        hasSelection, [this] { exportJSONL(true); });
    if (!m_extraExports.empty())
        menu->addSeparator();
    for (const ExportEntry& entry : m_extraExports) {
        QAction* a = menu->addAction(entry.label);
        a->setObjectName(entry.id);
        connect(a, &QAction::triggered, this, entry.action);
    }
    QWidget* button = m_w.toolbar->button(QStringLiteral("btnExportCSV"));
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void Editor::addExportMenuEntry(const QString& id, const QString& label, std::function<void()> action)
{
    m_extraExports.push_back({ id, label, std::move(action) });
}

QString Editor::downloadFolder() const
{
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

void Editor::downloadText(std::function<std::string()> makeText, const QString& name,
    std::function<void(const SaveOutcome& outcome, const QString& path)> finished)
{
    struct Written {
        SaveOutcome outcome;
        QString path;
    };
    auto written = std::make_shared<Written>();
    OperationQueue::Operation op;
    op.name = QStringLiteral("download");
    op.reads = { m_session };
    op.work = [folder = downloadFolder(), name, makeText = std::move(makeText), written](OperationQueue::Context&) {
        const std::string text = makeText();
        // A free name, as a browser's downloads get: "patch.json", "patch (1).json", ...
        const QFileInfo file(name);
        QString path = QDir(folder).filePath(name);
        for (int n = 1; QFileInfo::exists(path); ++n)
            path = QDir(folder).filePath(
                QStringLiteral("%1 (%2).%3").arg(file.completeBaseName()).arg(n).arg(file.suffix()));
        const auto error = writeTextFile(path, QByteArray::fromStdString(text));
        written->outcome.ok = !error;
        written->outcome.error = error.value_or(QString());
        written->path = path;
    };
    op.finish = [self = QPointer<Editor>(this), written, finished = std::move(finished)](
                    const OperationQueue::Ending& ending) {
        if (!self)
            return;
        if (ending.failed()) {
            written->outcome.ok = false;
            written->outcome.error = ending.error;
        }
        finished(written->outcome, written->path);
    };
    m_queue->enqueue(std::move(op));
}

std::optional<std::pair<core::Value, std::string>> Editor::selectedExportNode()
{
    const std::string path = m_w.tree->selectedPath();
    if (path.empty() || path == "root") {
        showNotification(QStringLiteral("Bitte zuerst einen Knoten auswählen"));
        return std::nullopt;
    }
    auto found = m_session->document().getValueAtPath(path);
    if (!found) {
        showNotification(QStringLiteral("Ausgewählter Knoten nicht gefunden"));
        return std::nullopt;
    }
    return std::make_pair(*found, path);
}

void Editor::exportJSON(bool selected)
{
    if (!hasDocument() || !allowDocumentFeature())
        return;
    std::optional<core::Value> value = m_session->root();
    if (selected) {
        const std::string path = m_w.tree->selectedPath();
        value = path.empty() ? std::nullopt : m_session->document().getValueAtPath(path);
        if (!value)
            return;
    }
    runExport([value = *value] { return core::toJson(value, "  "); },
        selected ? QStringLiteral("selected_export.json") : QStringLiteral("export.json"),
        QStringLiteral("JSON (*.json)"), QStringLiteral("JSON exportiert"),
        QStringLiteral("JSON-Export fehlgeschlagen: "));
}

void Editor::exportJSONL(bool selected)
{
    auto subject = exportSubject(selected, "jsonl");
    if (!subject)
        return;
    auto& [value, proposed] = *subject;
    runExport(
        [value] {
            auto text = core::jsonToJsonl(&value);
            return text ? std::move(text.value()) : std::string();
        },
        proposed, QStringLiteral("JSON Lines (*.jsonl)"), QStringLiteral("JSONL exportiert"),
        QStringLiteral("JSONL-Export fehlgeschlagen: "));
}

void Editor::scrollToMatch()
{
    if (m_session->search().current < 0)
        return;
    const int64_t index
        = rows().indexOfPath(m_session->search().matches.path(static_cast<size_t>(m_session->search().current)));
    if (index >= 0)
        m_w.tree->setScrollTop(std::max(0.0, index * double(TreeView::kRowHeight) - m_w.tree->containerHeight() / 2.0));
    m_w.tree->renderVisibleItems();
}

void Editor::expandToPath(const std::string& path)
{
    if (!hasDocument())
        return;
    rows().expandPathTo(path);
    renderTree();
    const int64_t index = core::getAtPath(*m_session->root(), path) ? rows().indexOfPath(path) : -1;
    if (index >= 0) {
        m_w.tree->selectRow(index);
        m_w.tree->scrollToIndex(index);
    }
}

std::string Editor::selectedPath() const { return m_w.tree->selectedPath(); }

void Editor::navigateToPath(const std::string& path)
{
    if (!hasDocument())
        return;
    if (!core::getAtPath(*m_session->root(), path)) {
        showNotification(QStringLiteral("Lesezeichen-Pfad nicht gefunden: %1").arg(QString::fromStdString(path)));
        return;
    }
    auto selectAndFlash = [this, path](int64_t index) {
        m_w.tree->selectRow(index);
        m_w.tree->scrollToIndex(index);
        m_w.tree->flashPath(path);
    };
    if (rows().expandAllMode()) {
        selectAndFlash(rows().indexOfPath(path));
        return;
    }
    rows().expandPathTo(core::parentPath(path));
    renderTree();
    QTimer::singleShot(50, this, [this, path, selectAndFlash] {
        const int64_t index = rows().indexOfPath(path);
        if (index >= 0)
            selectAndFlash(index);
        else
            showNotification(QStringLiteral("Pfad konnte nicht angezeigt werden"));
    });
}

void Editor::addBookmark(const std::string& path)
{
    if (m_bookmarks && m_bookmarks->add(QString::fromStdString(path), currentFilePath()))
        showNotification(QStringLiteral("Lesezeichen gesetzt: %1").arg(QString::fromStdString(path)));
}

void Editor::removeBookmark(const std::string& path)
{
    if (m_bookmarks)
        m_bookmarks->remove(QString::fromStdString(path), currentFilePath());
}

void Editor::toggleLineNumbers()
{
    m_w.tree->setShowLineNumbers(!m_w.tree->showLineNumbers());
    updateToggleButtons();
}

void Editor::toggleMinimap()
{
    m_w.tree->setShowMinimap(!m_w.tree->showMinimap());
    updateToggleButtons();
}

bool Editor::isWideDocument() const
{
    const auto& doc = rows().document();
    return doc && doc->isObject() && doc->size() > 100000;
}

QStringList Editor::restrictedFeatureIds()
{
    return { QStringLiteral("btnRawView"), QStringLiteral("btnTableView"), QStringLiteral("btnExportCSV"),
        QStringLiteral("btnStats"), QStringLiteral("btnDuplicates"), QStringLiteral("btnJsonPath"),
        QStringLiteral("btnDiff"), QStringLiteral("btnSchema"), QStringLiteral("btnBulk") };
}

QString Editor::featureRestrictionReason()
{
    return Language::pick(
        QStringLiteral("Bei Objekten mit über 100.000 Feldern nicht verfügbar: Diese Funktion verarbeitet derzeit das "
                       "gesamte Objekt und kann die App blockieren."),
        QStringLiteral("Unavailable for objects with over 100,000 fields: this function currently processes the entire "
                       "object and can freeze the app."));
}

void Editor::updateFeatureAvailability()
{
    const bool wide = isWideDocument();
    for (const QString& id : restrictedFeatureIds()) {
        QToolButton* button = m_w.toolbar->button(id);
        if (!button)
            continue;
        if (wide) {
            if (!m_rememberedTooltips.contains(id))
                m_rememberedTooltips.insert(id, button->toolTip());
            button->setEnabled(false);
            button->setToolTip(featureRestrictionReason());
        } else if (m_rememberedTooltips.contains(id)) {
            button->setToolTip(m_rememberedTooltips.take(id));
            button->setEnabled(hasDocument());
        }
    }
}

bool Editor::allowDocumentFeature()
{
    if (!isWideDocument())
        return true;
    showNotification(featureRestrictionReason(), QStringLiteral("info"), 6000);
    return false;
}

void Editor::showNotification(const QString& text, const QString& type, int durationMs)
{
    m_w.notification->show(text, type, durationMs);
}

} // namespace voxtrel::editor
