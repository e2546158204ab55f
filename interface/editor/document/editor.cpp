#include "interface/editor/document/editor.h"

#include "interface/editor/io/hostbridge.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/texts.h"
#include "interface/editor/io/loaderrordialog.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/tree/treeview.h"

#include "interface/editor/io/model/exports.h"
#include "interface/editor/tree/model/rowtext.h"
#include "interface/editor/io/model/saver.h"

#include "interface/core/path.h"
#include "interface/core/writer.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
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
    connect(this, &Editor::loadFinished, this, &Editor::startNextLoad, Qt::QueuedConnection);
    m_saveDialog = [this](const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(m_w.tree->window(), QString(), proposed, filter);
    };
    connect(m_w.tree, &TreeView::valueDoubleClicked, this, &Editor::startEdit);
    connect(m_w.tree, &TreeView::keyDoubleClicked, this, &Editor::startKeyEdit);
    connect(m_w.tree, &TreeView::contextMenuRequested, this, &Editor::showContextMenu);
    connect(m_w.tree, &TreeView::editCancelled, this, [this] { renderTree(); });
    connect(m_w.tree, &TreeView::editCommitted, this, [this](const std::string& path, bool forKey, const QString& text) {
        if (forKey) {
            m_doc.renameKey(path, text.toStdString());
        } else {
            auto outcome = m_doc.commitValueEdit(path, text.toStdString());
            if (!outcome.message.empty())
                showNotification(QString::fromStdString(outcome.message));
        }
        afterEdit();
    });
    connect(m_w.search, &SearchBar::searchRequested, this, &Editor::search);
    connect(m_w.search, &SearchBar::stepRequested, this, &Editor::stepMatch);
    connect(m_w.search, &SearchBar::escapePressed, this, &Editor::clearSearch);
    connect(m_w.search, &SearchBar::replaceRequested, this, &Editor::replace);
    connect(m_w.tree, &TreeView::moveRequested, this, [this](const std::string& from, const std::string& to) {
        if (m_busy)
            return;
        m_doc.move(from, to);
        afterEdit();
    });
}

Editor::~Editor()
{
    // The worker calls the host through the bridge, which may go away with us.
    if (m_cancel)
        m_cancel->store(true);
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
    if (m_busy || m_pendingLoads.isEmpty())
        return;
    const QString path = m_pendingLoads.takeFirst();
    setBusy(true);
    m_w.toolbar->setStatusText(QStringLiteral("Lade %1…").arg(fileNameOf(path)));
    m_w.progress->setText(QStringLiteral("Lese Datei..."));

    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto cancel = m_cancel;
    QPointer<Editor> self(this);
    HostCall call = [host = m_host](std::string_view name, host::Json args) { return host->call(name, std::move(args)); };
    QThread* worker = QThread::create([self, call, path, cancel] {
        QElapsedTimer timer;
        timer.start();
        // At most ten updates a second: repainting the progress line competes with the
        // parse for the two cores.
        auto lastUpdate = std::make_shared<QElapsedTimer>();
        auto progress = [self, lastUpdate](const QString& text, int percent) {
            if (lastUpdate->isValid() && lastUpdate->elapsed() < 100)
                return;
            lastUpdate->start();
            QMetaObject::invokeMethod(
                self, [self, text, percent] {
                    if (self)
                        self->m_w.progress->setText(percent >= 0 ? QStringLiteral("%1  [%2%]").arg(text).arg(percent) : text);
                },
                Qt::QueuedConnection);
        };
        LoadOutcome outcome = readAndParseFile(call, path, progress, cancel.get());
        const qint64 elapsed = timer.elapsed();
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
        setBusy(false);
        m_w.toolbar->setStatusText(hasDocument() ? m_fileName : QStringLiteral("Bereit"));
        showLoadError(outcome.error, path);
        Q_EMIT loadFinished(false);
        return;
    }
    m_w.progress->setText(QStringLiteral("Rendere Ansicht..."));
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
    m_doc.reset(result.data);
    m_doc.clearMetadataDirty();
    if (m_searchCancel)
        m_searchCancel->store(true);
    m_searchCancel.reset();
    ++m_searchGeneration;
    m_matches.clear();
    m_currentMatch = -1;
    m_w.search->resetOptions();
    m_matchSet.reset();
    m_w.tree->setSearchMarks({}, {});
    m_w.tree->clearSelection();
    m_model.setDocument(std::move(result.data), m_fileName.toStdString());
    m_w.tree->setScrollTop(0);
    const uint64_t nodes = result.nodeCount ? result.nodeCount : m_model.totalExpandedCount();
    updateTitle();
    updateStatusBar(nodes, elapsedMs);
    m_w.toolbar->enableButtons();
    updateFeatureAvailability();
    updateLevelDisplay();
    updateUndoButtons();
    if (m_bookmarks)
        m_bookmarks->loadForFile(m_currentFilePath);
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
        title = (m_doc.isModified() ? QStringLiteral("● ") : QString()) + m_fileName + QStringLiteral(" - Voxtrel/Editor");
    m_w.tree->window()->setWindowTitle(title);
}

void Editor::updateStatusBar(uint64_t nodeCount, qint64 elapsedMs)
{
    m_w.nodeCount->setText(groupedNumber(nodeCount) + QStringLiteral(" Knoten"));
    m_w.fileSize->setText(formatSize(m_fileSize));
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

void Editor::afterEdit()
{
    if (!m_doc.root())
        return;
    if (m_doc.metadataDirty()) {
        // An undo of a whole-document entry swaps the root itself.
        if (!m_model.document() || !m_model.document()->sameAs(*m_doc.root()))
            m_model.replaceRoot(*m_doc.root());
        else
            m_model.refreshSizes();
        m_doc.clearMetadataDirty();
    }
    updateTitle();
    updateUndoButtons();
    renderTree();
}

void Editor::updateUndoButtons()
{
    m_w.toolbar->button(QStringLiteral("btnUndo"))->setEnabled(hasDocument() && !m_doc.undoStack().empty());
    m_w.toolbar->button(QStringLiteral("btnRedo"))->setEnabled(hasDocument() && !m_doc.redoStack().empty());
}

void Editor::undo()
{
    if (m_busy || m_w.tree->isEditing() || !m_doc.undo())
        return;
    afterEdit();
}

void Editor::redo()
{
    if (m_busy || m_w.tree->isEditing() || !m_doc.redo())
        return;
    afterEdit();
}

void Editor::nativeUndo(bool forward)
{
    if (m_busy)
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

void Editor::startEdit(const Row& row)
{
    if (m_busy || m_w.tree->isEditing())
        return;
    auto value = m_doc.getValueAtPath(row.path);
    if (!value || value->isContainer())
        return;
    QString text;
    if (value->isString())
        text = QString::fromUtf8(value->str().data(), static_cast<qsizetype>(value->str().size()));
    else
        text = QString::fromStdString(core::toJson(*value));
    m_w.tree->openInlineEditor(row, false, text);
}

void Editor::startKeyEdit(const Row& row)
{
    if (m_busy || m_w.tree->isEditing() || row.depth == 0)
        return;
    auto parent = m_doc.getValueAtPath(core::parentPath(row.path));
    if (!parent || !parent->isObject())
        return;
    m_w.tree->openInlineEditor(row, true, QString::fromStdString(row.key));
}

void Editor::duplicateElement(const std::string& path)
{
    if (m_doc.duplicate(path))
        afterEdit();
}

void Editor::copyValue(const std::string& path)
{
    if (auto value = m_doc.getValueAtPath(path))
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
    if (m_busy || m_w.tree->isEditing())
        return;
    auto* menu = new QMenu(m_w.tree);
    menu->setObjectName(QStringLiteral("contextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string path = row.path;
    const bool isRoot = row.depth == 0;
    auto value = m_doc.getValueAtPath(path);
    if (!value) {
        delete menu;
        return;
    }
    auto parent = isRoot ? std::optional<core::Value>() : m_doc.getValueAtPath(core::parentPath(path));
    auto add = [menu](const char* id, const QString& label, const QString& hint = {}) {
        QAction* action = menu->addAction(hint.isEmpty() ? label : label + QLatin1Char('\t') + hint);
        action->setObjectName(QString::fromLatin1(id));
        return action;
    };
    if (!value->isContainer()) {
        connect(add("ctxEditValue", t("ctxEditValue"), QStringLiteral("Doppelklick")), &QAction::triggered, this,
            [this, path] {
                const int64_t index = m_model.indexOfPath(path);
                auto [start, end] = m_w.tree->windowRange();
                auto row = index >= 0 ? m_model.row(index) : std::nullopt;
                if (!row || index < start || index >= end) {
                    showNotification(QStringLiteral("Element nicht gefunden"));
                    return;
                }
                startEdit(*row);
            });
    }
    if (parent && parent->isObject()) {
        connect(add("ctxRenameKey", t("ctxRenameKey")), &QAction::triggered, this, [this, row] {
            QTimer::singleShot(10, this, [this, row] { startKeyEdit(row); });
        });
    }
    if (!isRoot) {
        QMenu* types = menu->addMenu(t("ctxChangeType"));
        types->setObjectName(QStringLiteral("ctxChangeType"));
        using T = EditDocument::NewType;
        const std::pair<const char*, T> choices[] = { { "String", T::String }, { "Zahl", T::Number },
            { "Boolean (true)", T::True }, { "Boolean (false)", T::False }, { "Null", T::Null }, { "Objekt", T::Object },
            { "Array", T::Array } };
        for (const auto& [label, type] : choices) {
            connect(types->addAction(QString::fromUtf8(label)), &QAction::triggered, this, [this, path, type = type] {
                if (m_doc.changeType(path, type))
                    afterEdit();
            });
        }
    }
    menu->addSeparator();
    if (value->isContainer()) {
        const bool array = value->isArray();
        connect(add(array ? "ctxAddElement" : "ctxAddProperty", array ? t("ctxAddElement") : t("ctxAddProperty")),
            &QAction::triggered, this, [this, path] {
                if (m_doc.addChild(path)) {
                    m_model.expandPathTo(path);
                    afterEdit();
                }
            });
    }
    if (!isRoot) {
        connect(add("ctxDelete", t("ctxDelete"), QStringLiteral("⌫")), &QAction::triggered, this, [this, path] {
            if (m_doc.remove(path))
                afterEdit();
        });
    }
    menu->addSeparator();
    connect(add("ctxCopyValue", t("ctxCopyValue"), platformShortcutLabel(QStringLiteral("⌘C"))), &QAction::triggered,
        this, [this, path] { copyValue(path); });
    connect(add("ctxCopyPath", t("ctxCopyPath")), &QAction::triggered, this, [this, path] { copyPath(path); });
    if (m_bookmarks) {
        const bool marked = m_bookmarks->contains(QString::fromStdString(path));
        connect(add("ctxBookmark", marked ? QStringLiteral("🔖 Lesezeichen entfernen") : QStringLiteral("🔖 Lesezeichen setzen"),
                    platformShortcutLabel(QStringLiteral("⌘B"))),
            &QAction::triggered, this, [this, path, marked] { marked ? removeBookmark(path) : addBookmark(path); });
    }
    if (!isRoot) {
        connect(add("ctxDuplicate", t("ctxDuplicate")), &QAction::triggered, this,
            [this, path] { duplicateElement(path); });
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

void Editor::runInBackground(std::function<void()> work, std::function<void()> done)
{
    setBusy(true);
    QPointer<Editor> self(this);
    QThread* worker = QThread::create([self, work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(
            self, [self, done = std::move(done)] {
                if (!self)
                    return;
                self->setBusy(false);
                done();
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("documentWorker"));
    m_worker = worker;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void Editor::saveFile()
{
    if (!hasDocument() || m_busy)
        return;
    m_w.tree->commitInlineEditor();
    if (auto target = chooseSaveTarget(m_fileName.isEmpty() ? QStringLiteral("data.json") : m_fileName,
            QStringLiteral("JSON (*.json);;JSON Lines (*.jsonl)")))
        saveTo(*target);
}

void Editor::saveTo(const QString& target)
{
    if (!hasDocument() || m_busy)
        return;
    SaveRequest request;
    request.document = *m_doc.root();
    request.target = target;
    request.currentFilePath = m_currentFilePath;
    request.modified = m_doc.isModified();
    request.wasConcatenated = m_wasConcatenated;
    request.indent = m_originalIndent.toStdString();
    request.crlf = m_originalCrlf;
    request.otherDocuments = otherDocumentPaths();
    auto outcome = std::make_shared<SaveOutcome>();
    QPointer<Editor> self(this);
    HostCall call = [host = m_host](std::string_view name, host::Json args) { return host->call(name, std::move(args)); };
    auto notice = [self](const QString& text) {
        QMetaObject::invokeMethod(
            self, [self, text] {
                if (self)
                    self->showNotification(text);
            },
            Qt::QueuedConnection);
    };
    runInBackground([call, request, outcome, notice] { *outcome = saveDocument(call, request, notice); },
        [this, outcome, target] {
            if (!outcome->ok) {
                showNotification(QStringLiteral("Fehler beim Speichern: %1").arg(outcome->error), QStringLiteral("error"));
                Q_EMIT saveFinished(false);
                return;
            }
            m_currentFilePath = target;
            m_fileName = fileNameOf(target);
            m_doc.setModified(false);
            updateTitle();
            m_w.toolbar->setStatusText(m_fileName);
            showNotification(QStringLiteral("Gespeichert: %1").arg(m_fileName));
            Q_EMIT saveFinished(true);
        });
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
        return hasSelection ? QStringLiteral("\"%1\"%2").arg(segment, QString::fromUtf8(suffix)) : QString::fromUtf8(fallback);
    };
    add("csvExportFull", QStringLiteral("Komplett als CSV exportieren"), true, [this] { exportCSV(false); });
    add("csvSelectedItem", selectedLabel("Ausgewählten Knoten als CSV exportieren", " als CSV exportieren"), hasSelection,
        [this] { exportCSV(true); });
    add("jsonExportFull", QStringLiteral("Als JSON exportieren"), true, [this] { exportJSON(false); });
    add("jsonSelectedItem", selectedLabel("Ausgewählten Knoten als JSON exportieren", " als JSON exportieren"),
        hasSelection, [this] { exportJSON(true); });
    add("jsonlExportFull", QStringLiteral("Als JSONL exportieren (Zeile pro Element)"), true, [this] { exportJSONL(false); });
    add("jsonlSelectedItem", selectedLabel("Ausgewählten Knoten als JSONL exportieren", " als JSONL exportieren"),
        hasSelection, [this] { exportJSONL(true); });
    QWidget* button = m_w.toolbar->button(QStringLiteral("btnExportCSV"));
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void Editor::runExport(std::function<std::string()> makeText, const QString& proposed, const QString& filter,
    const QString& done, const QString& errorPrefix)
{
    auto target = chooseSaveTarget(proposed, filter);
    if (!target)
        return;
    QStringList sources = otherDocumentPaths();
    if (!m_currentFilePath.isEmpty())
        sources << m_currentFilePath;
    auto outcome = std::make_shared<SaveOutcome>();
    HostCall call = [host = m_host](std::string_view name, host::Json args) { return host->call(name, std::move(args)); };
    runInBackground(
        [call, target = *target, makeText = std::move(makeText), sources, outcome] {
            *outcome = writeExport(call, target, makeText(), sources);
        },
        [this, outcome, done, errorPrefix] {
            if (outcome->ok)
                showNotification(done);
            else
                showNotification(errorPrefix + outcome->error, QStringLiteral("error"));
        });
}

std::optional<std::pair<core::Value, std::string>> Editor::selectedExportNode()
{
    const std::string path = m_w.tree->selectedPath();
    if (path.empty() || path == "root") {
        showNotification(QStringLiteral("Bitte zuerst einen Knoten auswählen"));
        return std::nullopt;
    }
    auto found = m_doc.getValueAtPath(path);
    if (!found) {
        showNotification(QStringLiteral("Ausgewählter Knoten nicht gefunden"));
        return std::nullopt;
    }
    return std::make_pair(*found, path);
}

void Editor::exportCSV(bool selected)
{
    if (!hasDocument() || m_busy || !allowDocumentFeature())
        return;
    core::Value value = *m_doc.root();
    QString proposed = QStringLiteral("export.csv");
    if (selected) {
        auto node = selectedExportNode();
        if (!node)
            return;
        value = node->first;
        proposed = QString::fromStdString(exportNameFor(node->second, "_export.csv"));
    }
    auto target = chooseSaveTarget(proposed, QStringLiteral("CSV (*.csv)"));
    if (!target)
        return;
    struct Written {
        size_t rows = 0;
        QString error;
    };
    auto written = std::make_shared<Written>();
    runInBackground(
        [value, path = *target, written] {
            CsvText csv = csvExportText(value);
            written->rows = csv.rows;
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(csv.text.data(), static_cast<qint64>(csv.text.size())) < 0
                || !file.commit())
                written->error = file.errorString();
        },
        [this, written, path = *target] {
            if (!written->error.isEmpty())
                showNotification(QStringLiteral("CSV-Export fehlgeschlagen: %1").arg(written->error), QStringLiteral("error"));
            else
                showNotification(QStringLiteral("CSV exportiert: %1 Zeilen nach: %2").arg(written->rows).arg(path));
        });
}

void Editor::exportJSON(bool selected)
{
    if (!hasDocument() || m_busy || !allowDocumentFeature())
        return;
    std::optional<core::Value> value = m_doc.root();
    if (selected) {
        const std::string path = m_w.tree->selectedPath();
        value = path.empty() ? std::nullopt : m_doc.getValueAtPath(path);
        if (!value)
            return;
    }
    runExport([value = *value] { return core::toJson(value, "  "); },
        selected ? QStringLiteral("selected_export.json") : QStringLiteral("export.json"),
        QStringLiteral("JSON (*.json)"), QStringLiteral("JSON exportiert"), QStringLiteral("JSON-Export fehlgeschlagen: "));
}

void Editor::exportJSONL(bool selected)
{
    if (!hasDocument() || m_busy || !allowDocumentFeature())
        return;
    core::Value value = *m_doc.root();
    QString proposed = QStringLiteral("export.jsonl");
    if (selected) {
        auto node = selectedExportNode();
        if (!node)
            return;
        value = node->first;
        proposed = QString::fromStdString(exportNameFor(node->second, "_export.jsonl"));
    }
    runExport([value] {
            auto text = core::jsonToJsonl(&value);
            return text ? std::move(text.value()) : std::string();
        },
        proposed, QStringLiteral("JSON Lines (*.jsonl)"), QStringLiteral("JSONL exportiert"),
        QStringLiteral("JSONL-Export fehlgeschlagen: "));
}

void Editor::search()
{
    if (m_searchCancel)
        m_searchCancel->store(true); // superseded
    m_searchCancel.reset();
    const uint64_t generation = ++m_searchGeneration;
    const QString query = m_w.search->searchInput()->text().trimmed();
    if (query.isEmpty() || !hasDocument()) {
        m_matches.clear();
        m_matchSet.reset();
        m_matchQuery = query;
        m_currentMatch = -1;
        applyMatchMarks();
        updateSearchInfo();
        renderTree();
        return;
    }
    SearchOptions options { m_w.search->keysOnly(), m_w.search->valuesOnly(), m_w.search->regex() };
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_searchCancel = cancel;
    m_w.tree->setInputEnabled(false); // the document must not change under the walk
    core::Value root = *m_doc.root();
    QPointer<Editor> self(this);
    QThread* worker = QThread::create([self, root, query, options, cancel, generation] {
        SearchControl control;
        control.cancel = cancel.get();
        control.progress = [self, generation](uint64_t visited, uint64_t total) {
            QMetaObject::invokeMethod(
                self, [self, generation, visited, total] {
                    if (self && self->m_searchGeneration == generation && total > 0)
                        self->m_w.search->setInfo(QStringLiteral("%1%").arg(visited * 100 / total), false);
                },
                Qt::QueuedConnection);
        };
        auto result = std::make_shared<SearchResult>(searchDocument(root, query, options, control));
        auto set = std::make_shared<const MatchPathSet>(result->matches);
        QMetaObject::invokeMethod(
            self, [self, result, set, generation] {
                if (!self || self->m_searchGeneration != generation)
                    return; // a newer search or a load took over
                self->m_searchCancel.reset();
                self->m_w.tree->setInputEnabled(!self->m_busy);
                if (result->cancelled)
                    return;
                self->m_matches = std::move(result->matches);
                self->m_matchSet = set;
                self->m_matchQuery = result->query;
                self->m_currentMatch = firstMatchIndex(self->m_matches.size());
                if (!self->m_model.expandAllMode())
                    self->m_matches.forEach([&](size_t, std::string_view path, bool) { self->m_model.expandPathTo(std::string(path)); });
                self->applyMatchMarks();
                self->updateSearchInfo();
                self->renderTree();
                if (self->m_currentMatch >= 0)
                    self->scrollToMatch();
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void Editor::clearSearch()
{
    if (m_searchCancel)
        m_searchCancel->store(true);
    m_searchCancel.reset();
    ++m_searchGeneration;
    m_w.tree->setInputEnabled(!m_busy);
    m_matches.clear();
    m_matchSet.reset();
    m_currentMatch = -1;
    m_matchQuery = m_w.search->searchInput()->text().trimmed();
    applyMatchMarks();
    updateSearchInfo();
    renderTree();
}

void Editor::applyMatchMarks()
{
    m_w.tree->setSearchMarks(
        m_matchSet, m_currentMatch >= 0 ? m_matches.path(static_cast<size_t>(m_currentMatch)) : std::string());
}

void Editor::updateSearchInfo()
{
    m_w.search->setInfo(searchInfoText(m_matchQuery, m_currentMatch, m_matches.size(), Language::isEnglish()),
        !m_matches.empty());
}

void Editor::stepMatch(bool forward)
{
    if (m_matches.empty())
        return;
    m_currentMatch = forward ? nextMatchIndex(m_currentMatch, m_matches.size()) : prevMatchIndex(m_currentMatch, m_matches.size());
    applyMatchMarks();
    updateSearchInfo();
    scrollToMatch();
}

void Editor::scrollToMatch()
{
    if (m_currentMatch < 0)
        return;
    const int64_t index = m_model.indexOfPath(m_matches.path(static_cast<size_t>(m_currentMatch)));
    if (index >= 0)
        m_w.tree->setScrollTop(std::max(0.0, index * double(TreeView::rowHeight) - m_w.tree->containerHeight() / 2.0));
    m_w.tree->renderVisibleItems();
}

void Editor::goToMatch(int64_t i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_matches.size())
        return;
    m_currentMatch = i;
    m_model.expandPathTo(m_matches.path(static_cast<size_t>(i)));
    renderTree();
    applyMatchMarks();
    updateSearchInfo();
    scrollToMatch();
}

void Editor::exportSearchResults()
{
    if (!hasDocument() || m_busy)
        return;
    if (m_matches.empty()) {
        showNotification(QStringLiteral("Keine Suchergebnisse zum Exportieren"));
        return;
    }
    m_matches.forEach([&](size_t, std::string_view path, bool) { m_model.expandPathTo(std::string(path)); });
    renderTree();
    struct Record {
        int64_t line; // 0: no row
        std::string path;
    };
    std::vector<Record> records;
    records.reserve(m_matches.size());
    m_matches.forEach([&](size_t, std::string_view path, bool) {
        const int64_t index = m_model.indexOfPath(std::string(path));
        records.push_back({ index >= 0 ? index + 1 : 0, std::string(path) });
    });
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.line < b.line; });
    core::Value array = core::Value::array();
    for (const Record& r : records) {
        core::Value record = core::Value::object();
        record.define("zeile", r.line > 0 ? core::Value::number(static_cast<double>(r.line)) : core::Value());
        record.define("pfad", core::Value::string(r.path));
        record.define("wert", m_doc.getValueAtPath(r.path).value_or(core::Value()));
        array.push(std::move(record));
    }
    auto target = chooseSaveTarget(QStringLiteral("suchergebnisse.json"), QStringLiteral("JSON (*.json)"));
    if (!target)
        return;
    const std::string text = core::toJson(array, "  ");
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 || !file.commit()) {
        showNotification(QStringLiteral("Export fehlgeschlagen: %1").arg(file.errorString()), QStringLiteral("error"));
        return;
    }
    showNotification(QStringLiteral("%1 Suchergebnisse exportiert nach: %2").arg(records.size()).arg(*target));
}

void Editor::replace(bool all)
{
    if (!hasDocument() || m_busy || isSearching())
        return;
    const QString term = m_w.search->searchInput()->text();
    const QString replacement = m_w.search->replaceInput()->text();
    const bool regex = m_w.search->regex();
    ReplaceResult result = all ? replaceAllMatches(*m_doc.root(), m_matches, term, replacement, regex)
                               : replaceCurrentMatch(*m_doc.root(), m_matches, m_currentMatch, term, replacement, regex);
    auto [text, type] = replaceMessage(result, all, Language::isEnglish());
    if (result.status == ReplaceResult::Status::Replaced) {
        // An undo entry only when something changes (a key match whose string lacks the
        // term still counts in the message, but changes nothing).
        if (!result.changes.empty()) {
            m_doc.saveUndoState(result.undoPath);
            for (auto& change : result.changes)
                m_doc.setValueAtPath(change.path, change.after);
            afterEdit();
        }
        search();
    }
    if (!text.isEmpty())
        showNotification(text, type);
}

void Editor::expandToPath(const std::string& path)
{
    if (!hasDocument())
        return;
    m_model.expandPathTo(path);
    renderTree();
    const int64_t index = core::getAtPath(*m_doc.root(), path) ? m_model.indexOfPath(path) : -1;
    if (index >= 0) {
        m_w.tree->selectRow(index);
        m_w.tree->scrollToIndex(index);
    }
}

void Editor::goToLine(int64_t n)
{
    if (!hasDocument() || m_busy)
        return;
    m_model.goToLineMode();
    updateLevelDisplay();
    const int64_t count = m_model.rowCount();
    if (count == 0)
        return;
    const int64_t i = std::clamp<int64_t>(n - 1, 0, count - 1);
    renderTree();
    m_w.tree->selectRow(i);
    QTimer::singleShot(50, this, [this, i, count] {
        m_w.tree->setScrollTop(std::max(0.0, i * double(TreeView::rowHeight) - m_w.tree->containerHeight() / 3.0));
        showNotification(QStringLiteral("Zeile %1 von %2").arg(i + 1).arg(count));
    });
}

void Editor::navigateToPath(const std::string& path)
{
    if (!hasDocument())
        return;
    if (!core::getAtPath(*m_doc.root(), path)) {
        showNotification(QStringLiteral("Lesezeichen-Pfad nicht gefunden: %1").arg(QString::fromStdString(path)));
        return;
    }
    auto selectAndFlash = [this, path](int64_t index) {
        m_w.tree->selectRow(index);
        m_w.tree->scrollToIndex(index);
        m_w.tree->flashPath(path);
    };
    if (m_model.expandAllMode()) {
        selectAndFlash(m_model.indexOfPath(path));
        return;
    }
    m_model.expandPathTo(core::parentPath(path));
    renderTree();
    QTimer::singleShot(50, this, [this, path, selectAndFlash] {
        const int64_t index = m_model.indexOfPath(path);
        if (index >= 0)
            selectAndFlash(index);
        else
            showNotification(QStringLiteral("Pfad konnte nicht angezeigt werden"));
    });
}

void Editor::addBookmark(const std::string& path)
{
    if (m_bookmarks && m_bookmarks->add(QString::fromStdString(path), m_currentFilePath))
        showNotification(QStringLiteral("Lesezeichen gesetzt: %1").arg(QString::fromStdString(path)));
}

void Editor::removeBookmark(const std::string& path)
{
    if (m_bookmarks)
        m_bookmarks->remove(QString::fromStdString(path), m_currentFilePath);
}

void Editor::changeView(const std::function<void()>& change)
{
    if (!hasDocument() || m_busy)
        return;
    change();
    updateLevelDisplay();
    renderTree();
}

void Editor::expandAll() { changeView([this] { m_model.expandAll(); }); }

void Editor::collapseAll() { changeView([this] { m_model.collapseAll(); }); }

void Editor::expandLevel() { changeView([this] { m_model.expandLevel(); }); }

void Editor::collapseLevel() { changeView([this] { m_model.collapseLevel(); }); }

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
