/*
 * Loads JSON files one at a time into the row model and keeps the tree, toolbar, status labels and
 * title in step with it. A path waits in m_pendingLoads until startNextLoad() gives it to a worker
 * thread; the worker posts its outcome back to loadDone(), which shows an error or installs the
 * result through finalizeLoad(). Either way loadDone() ends with loadFinished, which starts the
 * next path, so a way out without that signal would stall the queue. m_busy holds back further
 * loads and the expand and collapse operations.
 */
#include "editor.h"

#include "hostbridge.h"
#include "language.h"
#include "loaderrordialog.h"
#include "logic/format.h"
#include "notification.h"
#include "toolbar.h"
#include "treeview.h"

#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QThread>
#include <QToolButton>

namespace voxtrel::editor {

Editor::Editor(HostBridge* host, RowModel* model, EditorWidgets widgets, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_w(widgets)
    , m_model(*model)
{
    // Queued, so the next load starts from the event loop after loadDone() has returned, not
    // inside its emit.
    connect(this, &Editor::loadFinished, this, &Editor::startNextLoad, Qt::QueuedConnection);
}

Editor::~Editor()
{
    // The worker calls the host through the bridge, which may go away with us.
    if (m_cancel)
        m_cancel->store(true);
    // The flag only asks the worker to stop; wait() blocks until its function has returned.
    // m_worker is null once a finished thread has been deleted, so there is nothing to wait for
    // then.
    if (m_worker)
        m_worker->wait();
}

void Editor::openFile()
{
    const QStringList paths = QFileDialog::getOpenFileNames(m_w.tree->window(), QString(), QString(),
        QStringLiteral("JSON (*.json *.jsonl *.ndjson *.txt)"));
    for (const QString& path : paths)
        loadFileFromPath(path);
}

void Editor::loadFileFromPath(const QString& path)
{
    if (path.isEmpty())
        return;
    // The path joins the end of the queue even when idle, so paths load in the order they came.
    // With a, b and c chosen in the dialog, a starts at once while b and c wait.
    m_pendingLoads << path;
    if (!m_busy)
        startNextLoad();
}

void Editor::setBusy(bool busy)
{
    m_busy = busy;
    // Document input waits for the load: the tree and the toolbar stay painted but inert.
    m_w.tree->setInputEnabled(!busy);
    m_w.toolbar->setEnabled(!busy);
    m_w.progress->setVisible(busy);
    if (!busy)
        m_w.progress->clear();
}

void Editor::startNextLoad()
{
    // A call made between the end of a load and the queued slot may have started the next path
    // already; the slot then finds m_busy set and leaves the queue alone.
    if (m_busy || m_pendingLoads.isEmpty())
        return;
    const QString path = m_pendingLoads.takeFirst();
    setBusy(true);
    m_w.toolbar->setStatusText(QStringLiteral("Lade %1…").arg(fileNameOf(path)));
    m_w.progress->setText(QStringLiteral("Lese Datei..."));

    // A new flag for each load. The worker's closure holds its own reference, so the flag outlives
    // a change of m_cancel.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto cancel = m_cancel;
    QPointer<Editor> self(this);
    HostCall call = [host = m_host](std::string_view name, host::Json args) { return host->call(name, std::move(args)); };
    QThread* worker = QThread::create([self, call, path, cancel] {
        QElapsedTimer timer;
        timer.start();
        auto progress = [self](const QString& text, int percent) {
            QMetaObject::invokeMethod(
                self, [self, text, percent] {
                    // A negative percent leaves the number out: "Text" with 40 shows as "Text
                    // [40%]", with -1 as "Text".
                    if (self)
                        self->m_w.progress->setText(percent >= 0 ? QStringLiteral("%1  [%2%]").arg(text).arg(percent) : text);
                },
                Qt::QueuedConnection);
        };
        LoadOutcome outcome = readAndParseFile(call, path, progress, cancel.get());
        const qint64 elapsed = timer.elapsed();
        // Posted after the progress calls to the same receiver, so it runs after them and no late
        // progress text overwrites the end state.
        QMetaObject::invokeMethod(
            self, [self, path, outcome = std::move(outcome), elapsed]() mutable {
                if (self)
                    self->loadDone(path, std::move(outcome), elapsed);
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("documentLoader"));
    m_worker = worker;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void Editor::loadDone(const QString& path, LoadOutcome outcome, qint64 elapsedMs)
{
    if (!outcome.ok) {
        // Busy ends before loadFinished goes out, since startNextLoad() refuses while it is set.
        // The model has not been touched, so the status text goes back to the file that is still
        // open.
        setBusy(false);
        m_w.toolbar->setStatusText(hasDocument() ? m_fileName : QStringLiteral("Bereit"));
        showLoadError(outcome.error, path);
        Q_EMIT loadFinished(false);
        return;
    }
    m_w.progress->setText(QStringLiteral("Rendere Ansicht..."));
    // Read now, because finalizeLoad() takes the result by move.
    const size_t replaced = outcome.result.replacedSequences;
    Q_EMIT documentLoaded(outcome.result);
    finalizeLoad(std::move(outcome.result), path, elapsedMs);
    setBusy(false);
    if (replaced > 0) {
        showNotification(Language::pick(QStringLiteral("%1 ungültige UTF-8-Sequenzen wurden ersetzt"),
                             QStringLiteral("%1 invalid UTF-8 sequences were replaced"))
                             .arg(replaced),
            QStringLiteral("warning"), 6000);
    }
    Q_EMIT loadFinished(true);
}

void Editor::finalizeLoad(LoadResult result, const QString& path, qint64 elapsedMs)
{
    m_currentFilePath = path;
    m_fileName = result.name.isEmpty() ? fileNameOf(path) : result.name;
    m_fileSize = result.fileSize;
    m_wasConcatenated = result.wasConcatenated;
    m_originalIndent = QString::fromStdString(result.indent);
    m_originalCrlf = result.crlf;
    m_isModified = false;
    m_w.tree->clearSelection();
    // From here the model answers for the new document, so the title, buttons and render below
    // have to follow this call. Only the data is moved out of the result; nodeCount is still read
    // after it.
    m_model.setDocument(std::move(result.data), m_fileName.toStdString());
    m_w.tree->setScrollTop(0);
    const uint64_t nodes = result.nodeCount ? result.nodeCount : m_model.totalExpandedCount();
    updateTitle();
    updateStatusBar(nodes, elapsedMs);
    // enableButtons() comes first, so the wide-document and level checks after it have the last
    // word on their buttons.
    m_w.toolbar->enableButtons();
    updateFeatureAvailability();
    updateLevelDisplay();
    m_w.treeArea->setCurrentIndex(1);
    renderTree();
    Q_EMIT documentChanged();
}

void Editor::showLoadError(const QString& error, const QString& path)
{
    auto* dialog = new LoadErrorDialog(error, path, m_w.tree->window());
    connect(dialog, &LoadErrorDialog::selectFileAgain, this, &Editor::openFile);
    dialog->open();
}

void Editor::updateTitle()
{
    QString title = QStringLiteral("Voxtrel/Editor");
    if (hasDocument())
        title = (m_isModified ? QStringLiteral("● ") : QString()) + m_fileName + QStringLiteral(" - Voxtrel/Editor");
    m_w.tree->window()->setWindowTitle(title);
}

void Editor::updateStatusBar(uint64_t nodeCount, qint64 elapsedMs)
{
    m_w.nodeCount->setText(groupedNumber(nodeCount) + QStringLiteral(" Knoten"));
    m_w.fileSize->setText(formatSize(m_fileSize));
    // Dividing by 1000.0 keeps the fraction: 1234 ms is shown as 1.23s.
    m_w.loadTime->setText(QStringLiteral("Geladen in %1s").arg(QString::number(elapsedMs / 1000.0, 'f', 2)));
    m_w.toolbar->setStatusText(m_fileName);
}

void Editor::updateLevelDisplay()
{
    m_w.toolbar->button(QStringLiteral("btnLevelUp"))->setEnabled(hasDocument() && m_model.canLevelUp());
    m_w.toolbar->button(QStringLiteral("btnLevelDown"))->setEnabled(hasDocument() && m_model.canLevelDown());
}

void Editor::renderTree()
{
    updateFeatureAvailability();
    m_w.tree->renderTree();
}

void Editor::expandAll()
{
    if (!hasDocument() || m_busy)
        return;
    m_model.expandAll();
    // Set after the model has changed, because the level buttons ask it which way it can still go.
    updateLevelDisplay();
    renderTree();
}

void Editor::collapseAll()
{
    if (!hasDocument() || m_busy)
        return;
    m_model.collapseAll();
    updateLevelDisplay();
    renderTree();
}

void Editor::expandLevel()
{
    if (!hasDocument() || m_busy)
        return;
    m_model.expandLevel();
    updateLevelDisplay();
    renderTree();
}

void Editor::collapseLevel()
{
    if (!hasDocument() || m_busy)
        return;
    m_model.collapseLevel();
    updateLevelDisplay();
    renderTree();
}

void Editor::toggleIndentGuides()
{
    m_w.tree->setShowIndentGuides(!m_w.tree->showIndentGuides());
    m_w.toolbar->button(QStringLiteral("btnGuides"))->setProperty("off", !m_w.tree->showIndentGuides());
}

void Editor::toggleLineNumbers()
{
    m_w.tree->setShowLineNumbers(!m_w.tree->showLineNumbers());
    m_w.toolbar->button(QStringLiteral("btnLineNum"))->setProperty("off", !m_w.tree->showLineNumbers());
}

void Editor::toggleMinimap()
{
    m_w.tree->setShowMinimap(!m_w.tree->showMinimap());
    m_w.toolbar->button(QStringLiteral("btnMinimap"))->setProperty("off", !m_w.tree->showMinimap());
}

// Counts only the direct fields of a top-level object: 100000 is still allowed, 100001 is wide. An
// array of any length, or no document, is never wide.
bool Editor::isWideDocument() const
{
    const auto& doc = m_model.document();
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
            // Remembered once only: renderTree() runs this repeatedly, and a second pass would
            // otherwise store the restriction text as the button's own tooltip.
            if (!m_rememberedTooltips.contains(id))
                m_rememberedTooltips.insert(id, button->toolTip());
            button->setEnabled(false);
            button->setToolTip(featureRestrictionReason());
        } else if (m_rememberedTooltips.contains(id)) {
            // take() also drops the entry, so the next wide document remembers the tooltip afresh.
            // Buttons that were not restricted before are left alone.
            button->setToolTip(m_rememberedTooltips.take(id));
            button->setEnabled(hasDocument());
        }
    }
}

bool Editor::allowDocumentFeature()
{
    // Also true without a document, so a caller that needs one checks hasDocument() itself.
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
