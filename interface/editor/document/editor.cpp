/*
 * Connects the tree, toolbar, search bar and status texts to one document session at a time and
 * passes user commands on to the flows for opening, saving, searching, exporting and tree work.
 * Edits go to the session, and its changed signal comes back to sessionChanged(), which refreshes
 * the parts of the view that the change flags name. setSession() swaps the document under the same
 * widgets, storing and restoring scroll position and selection. Two states limit what the user can
 * do: a foreground operation in the queue, and a root object so large that some features are
 * switched off.
 */
#include "interface/editor/document/editor.h"

#include "interface/editor/io/exportflow.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/search/searchflow.h"
#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/tree/treeactions.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/loadingview.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/toolbar.h"

#include "interface/core/path.h"
#include "interface/core/writer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

namespace voxtrel::editor {

// The connections made here are to widgets and flows that stay the same when the session is
// swapped, so they are made once and look up m_session when they fire. Those to the session itself
// are in connectSession(), which runs again for each new session.
Editor::Editor(
    FlowServices services, EditorFlows flows, DocumentSession* session, EditorWidgets widgets, QObject* parent)
    : QObject(parent)
    , m_s(services)
    , m_flows(flows)
    , m_session(session)
    , m_w(widgets)
{
    connectSession();
    updateToggleButtons();
    connect(m_s.queue, &OperationQueue::busyChanged, this, [this](bool busy) {
        // A search or another background operation leaves the window usable: changes wait
        // for it in the session anyway.
        setBusy(busy && !m_s.queue->runsInBackground());
    });
    connect(m_s.queue, &OperationQueue::progress, this, [this](const QString& text, int percent) {
        // A negative percentage means that no figure is known, and the text stands alone. With the
        // text "Lese Datei..." and 40 the label reads "Lese Datei...  [40%]".
        m_w.progress->setText(percent >= 0 ? QStringLiteral("%1  [%2%]").arg(text).arg(percent) : text);
        // The loading view belongs to the shown document, so it gets the progress only while the
        // file being read is meant for that document. m_reading is null between loads.
        if (m_reading && m_reading == m_session)
            m_w.loading->setProgress(text, percent);
    });
    connect(m_flows.open, &OpenFlow::loadStarted, this, [this](DocumentSession* session, const QString& path) {
        // Remembered even if another session is shown, so that showStatus() can pick up the
        // running progress when the user switches to this one.
        m_reading = session;
        m_w.toolbar->setStatusText(QStringLiteral("Lade %1…").arg(fileNameOf(path)));
        m_w.progress->setText(QStringLiteral("Lese Datei..."));
        if (session == m_session)
            m_w.loading->setProgress(QStringLiteral("Lese Datei..."), -1);
    });
    connect(m_flows.open, &OpenFlow::loadFinished, this, [this](DocumentSession* session, const QString&, bool ok) {
        m_reading = nullptr;
        if (ok)
            return;
        // A document shown while its file was on the way goes back to what it had.
        if (session == m_session)
            showStatus();
        m_w.toolbar->setStatusText(hasDocument() ? fileName() : QStringLiteral("Bereit"));
    });
    connect(m_w.tree, &TreeView::valueDoubleClicked, this, &Editor::startEdit);
    connect(m_w.tree, &TreeView::keyDoubleClicked, this, &Editor::startKeyEdit);
    connect(m_w.tree, &TreeView::contextMenuRequested, this, &Editor::showContextMenu);
    connect(m_w.tree, &TreeView::editCancelled, this, [this] { renderTree(); });
    connect(
        m_w.tree, &TreeView::editCommitted, this, [this](const std::string& path, bool forKey, const QString& text) {
            // The editor belongs to the document it was opened on; never commit into another.
            DocumentSession* target = m_editSession;
            // The generation noted when the editor was opened must still match. If the session has
            // taken on other content since, the path could name a different node, so the text is
            // dropped and the tree is drawn again.
            if (!target || target->generation() != m_editGeneration) {
                renderTree();
                return;
            }
            const std::string value = text.toStdString();
            if (!target->change([this, path, forKey, value](EditDocument& doc) {
                    if (forKey)
                        return doc.renameKey(path, value);
                    // The outcome's message is shown whether or not the value changed; the
                    // returned flag alone tells the session if there was a change.
                    auto outcome = doc.commitValueEdit(path, value);
                    if (!outcome.message.empty())
                        m_s.notices->notify(QString::fromStdString(outcome.message));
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
    // Searches report with their session, and a report for a document that is not on show is
    // ignored, so that it does not overwrite the shown document's search info.
    connect(m_flows.search, &SearchFlow::progress, this, [this](DocumentSession* session, int percent) {
        if (session == m_session)
            m_w.search->setInfo(QStringLiteral("%1%").arg(percent), false);
    });
    connect(m_flows.search, &SearchFlow::failed, this, [this](DocumentSession* session) {
        if (session == m_session)
            m_w.search->setInfo(QString(), false);
    });
    connect(m_flows.search, &SearchFlow::matchShown, this, [this](DocumentSession* session) {
        if (session == m_session)
            scrollToMatch();
    });
    // An edit chosen through the tree actions takes the same route as a double click, including
    // the checks and the noted session and generation.
    connect(m_flows.tree, &TreeActions::editRequested, this,
        [this](const Row& row, bool forKey) { forKey ? startKeyEdit(row) : startEdit(row); });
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

// Must be called once per session shown. setSession() drops these connections from the old session
// before calling it again; a second call for the same session would deliver each change twice.
void Editor::connectSession()
{
    connect(m_session, &DocumentSession::changed, this, &Editor::sessionChanged);
    connect(m_session, &DocumentSession::journalFailed, this, [this](const QString& error) {
        m_s.notices->notify(SaveFlow::journalProblemText(error), QStringLiteral("warning"), 6000);
    });
}

// The flags can be combined, and each block tests the ones it depends on. The order matters: the
// old editor, search and selection are cleared first, then status, match marks and buttons are
// updated, the tree is drawn after that, and the signals go out last, so that listeners find the
// view up to date.
void Editor::sessionChanged(DocumentSession::Changes what)
{
    if (what & (DocumentSession::Installed | DocumentSession::Replaced)) {
        // An inline editor of the previous document closes without touching the new one.
        if (m_w.tree->isEditing())
            m_w.tree->cancelInlineEditor();
        m_flows.search->cancel();
        m_w.tree->clearSelection();
        m_w.tree->setScrollTop(0);
    }
    // Only a newly installed document resets the search options and loads the bookmarks for its
    // file; replaced content keeps both.
    if (what & DocumentSession::Installed) {
        m_w.search->resetOptions();
        showStatus();
        if (Bookmarks* marks = bookmarks())
            marks->loadForFile(currentFilePath());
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
        // Selection is held as a path, not as a pointer to a node, so after an edit it has to be
        // looked up again. An empty path means no selection.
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

// The start screen without a document; with one, its tree and its status texts.
void Editor::showStatus()
{
    if (const QString path = hasDocument() ? QString() : m_flows.open->loadingInto(m_session); !path.isEmpty()) {
        // Its file is on the way: what is shown is that, never another document's tree.
        m_w.toolbar->disableDocumentButtons();
        // The waiting view is restarted only if it is not on show already or waits for another
        // path. Repeated calls during one load therefore leave its progress alone.
        if (m_w.treeArea->currentWidget() != m_w.loading || m_w.loading->path() != path) {
            m_w.loading->showWaiting(path);
            // When the user switches to a document whose file is being read right now, the last
            // progress text is carried over instead of leaving the view blank until the next
            // report.
            if (m_reading == m_session)
                m_w.loading->setProgress(m_w.progress->text(), -1);
        }
        m_w.treeArea->setCurrentWidget(m_w.loading);
        m_w.nodeCount->clear();
        m_w.fileSize->clear();
        m_w.loadTime->clear();
        m_w.toolbar->setStatusText(QStringLiteral("Lade %1…").arg(fileNameOf(path)));
        return;
    }
    if (!hasDocument()) {
        m_w.toolbar->disableDocumentButtons();
        // Page 0 of the stack is the start screen and page 1 the tree; the order in which the
        // pages were added must match.
        m_w.treeArea->setCurrentIndex(0);
        m_w.nodeCount->setText(Language::pick(QStringLiteral("Keine Datei geladen"), QStringLiteral("No file loaded")));
        m_w.fileSize->clear();
        m_w.loadTime->clear();
        m_w.toolbar->setStatusText(Language::pick(QStringLiteral("Bereit"), QStringLiteral("Ready")));
        return;
    }
    m_w.toolbar->enableButtons();
    m_w.treeArea->setCurrentIndex(1);
    DocumentSession::ViewMemo& memo = m_session->viewMemo();
    // The count is worked out only while the memo is empty. It is kept with the session, so
    // returning to this document reuses the text.
    if (memo.nodeCountText.isEmpty())
        memo.nodeCountText = groupedNumber(rows().totalExpandedCount()) + QStringLiteral(" Knoten");
    m_w.nodeCount->setText(memo.nodeCountText);
    m_w.fileSize->setText(formatSize(fileSize()));
    m_w.loadTime->setText(memo.loadTimeText);
    m_w.toolbar->setStatusText(fileName());
    // Has to follow enableButtons(), so that the restricted buttons of a very large object end up
    // disabled.
    updateFeatureAvailability();
}

void Editor::commitInlineEditor() { m_w.tree->commitInlineEditor(); }

// Null and the session already shown are ignored. The steps depend on their order: finish the
// edit, store the old view, drop the old connections, swap, connect, give the tree its new rows,
// refresh, and then restore the new document's view.
void Editor::setSession(DocumentSession* session)
{
    if (!session || session == m_session)
        return;
    // Done while m_session is still the old one, so that a pending edit ends before its document
    // leaves the view.
    m_w.tree->commitInlineEditor();
    m_session->viewMemo().scrollTop = m_w.tree->scrollTop();
    m_session->viewMemo().selectedPath = m_w.tree->selectedPath();
    // Removes all connections from the old session to this object. Otherwise a change in a
    // document no longer shown would refresh the view of the new one.
    disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    connectSession();
    // The tree holds a pointer to the session's rows, so it must be switched before
    // sessionChanged() draws it.
    m_w.tree->setModel(&m_session->rows());
    // A copy rather than a reference: the refresh below clears the selection and scrolls to the
    // top, and the stored position must still be at hand afterwards.
    const DocumentSession::ViewMemo memo = m_session->viewMemo();
    sessionChanged(DocumentSession::Everything);
    // Where this document stood: its search text, selection and scroll position.
    m_w.search->searchInput()->setText(m_session->search().query);
    if (!memo.selectedPath.empty()) {
        // A negative index means that the remembered node has no row of its own now; the document
        // then opens without a selection.
        const int64_t index = rows().ownRowIndex(memo.selectedPath);
        if (index >= 0)
            m_w.tree->selectRow(index);
    }
    // Comes after selectRow(), so that the stored offset decides the final position.
    m_w.tree->setScrollTop(memo.scrollTop);
    updateFeatureAvailability();
}

void Editor::setBusy(bool busy)
{
    // The queue may report the same state again, and background work is reported here as not busy,
    // so only a real switch touches the widgets.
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

// A modified file named daten.json gives "● daten.json - Voxtrel/Editor"; without a document the
// title is the bare application name.
void Editor::updateTitle()
{
    QString title = QStringLiteral("Voxtrel/Editor");
    if (hasDocument())
        title = (isModified() ? QStringLiteral("● ") : QString()) + fileName() + QStringLiteral(" - Voxtrel/Editor");
    m_w.tree->window()->setWindowTitle(title);
    if (hasDocument())
        m_w.toolbar->setStatusText(fileName());
}

void Editor::updateUndoButtons()
{
    m_w.toolbar->button(QStringLiteral("btnUndo"))->setEnabled(hasDocument() && !document().undoStack().empty());
    m_w.toolbar->button(QStringLiteral("btnRedo"))->setEnabled(hasDocument() && !document().redoStack().empty());
}

// True when the queue is idle or runs nothing but background work such as a search. The inline
// editor and the context menu are refused otherwise.
bool Editor::acceptsChanges() const { return m_s.queue->isIdle() || m_s.queue->isBackgroundOnly(); }

// Ignored while an inline editor is open, as a change to the document could pull the edited node
// from under it.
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

// Undo and redo go to whatever has the keyboard focus. A line edit or plain text edit, which
// includes the widgets derived from them, uses its own history, and the document is left alone;
// with any other focus the document's history is used.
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

// Objects and arrays cannot be edited inline. A string is offered as its bare content, without
// quotes or escapes, while other values appear in their JSON form, for example true or null.
void Editor::startEdit(const Row& row)
{
    if (!acceptsChanges() || m_w.tree->isEditing())
        return;
    auto value = document().getValueAtPath(row.path);
    if (!value || value->isContainer())
        return;
    QString text;
    if (value->isString())
        text = QString::fromUtf8(value->str().data(), static_cast<qsizetype>(value->str().size()));
    else
        text = QString::fromStdString(core::toJson(*value));
    // Noted before the editor opens; the commit handler compares them with the session's state at
    // that time.
    m_editSession = m_session;
    m_editGeneration = m_session->generation();
    m_w.tree->openInlineEditor(row, false, text);
}

// The root row, at depth 0, has no key, and array elements have an index instead of a name, so
// only members of an object get a key editor.
void Editor::startKeyEdit(const Row& row)
{
    if (!acceptsChanges() || m_w.tree->isEditing() || row.depth == 0)
        return;
    auto parent = document().getValueAtPath(core::parentPath(row.path));
    if (!parent || !parent->isObject())
        return;
    m_editSession = m_session;
    m_editGeneration = m_session->generation();
    m_w.tree->openInlineEditor(row, true, QString::fromStdString(row.key));
}

void Editor::showContextMenu(const Row& row, const QPoint& globalPos)
{
    if (!acceptsChanges() || m_w.tree->isEditing())
        return;
    m_flows.tree->showContextMenu(m_session, row, globalPos);
}

void Editor::saveFile(std::function<void(bool)> done) { m_flows.save->save(m_session, std::move(done)); }

void Editor::saveTo(const QString& target, std::function<void(bool)> done)
{
    m_flows.save->saveTo(m_session, target, std::move(done));
}

void Editor::confirmSaved(std::function<void(bool)> then) { m_flows.save->confirmSaved(m_session, std::move(then)); }

bool Editor::isConfirming() const { return m_flows.save->isConfirming(); }

// An empty path stands for the whole document. hasDocument() is tested first, so that the notice
// from allowDocumentFeature() cannot appear without a document. The JSON and JSONL exports work
// the same way.
void Editor::exportCSV(bool selected)
{
    if (hasDocument() && allowDocumentFeature())
        m_flows.exports->exportCSV(m_session, selected ? m_w.tree->selectedPath() : std::string());
}

void Editor::exportJSON(bool selected)
{
    if (hasDocument() && allowDocumentFeature())
        m_flows.exports->exportJSON(m_session, selected ? m_w.tree->selectedPath() : std::string());
}

void Editor::exportJSONL(bool selected)
{
    if (hasDocument() && allowDocumentFeature())
        m_flows.exports->exportJSONL(m_session, selected ? m_w.tree->selectedPath() : std::string());
}

void Editor::exportSearchResults()
{
    if (hasDocument() && !isBusy())
        m_flows.exports->exportSearchResults(m_session);
}

void Editor::showExportMenu()
{
    // popup() returns at once, so the menu has to outlive this method; it lives on the heap and
    // deletes itself when it closes.
    auto* menu = new QMenu(m_w.tree);
    menu->setObjectName(QStringLiteral("exportMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string selected = m_w.tree->selectedPath();
    // The root counts as no selection, since exporting it would be the same as the full export.
    const bool hasSelection = !selected.empty() && selected != "root";
    QString segment;
    if (hasSelection) {
        // The label shows the last step of the path: the member name, or the index for an array
        // element. A path that cannot be parsed leaves the name empty.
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
        // Both texts go into one arg() call, which fills the places in a single pass. With two
        // chained calls, a key that contains "%2" would be taken for a place marker.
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

// Entries appear in the order they were added, below a separator, the next time the menu is built.
// The id becomes the action's object name.
void Editor::addExportMenuEntry(const QString& id, const QString& label, std::function<void()> action)
{
    m_extraExports.push_back({ id, label, std::move(action) });
}

// Surrounding spaces are trimmed from the query here, while replace() passes the text exactly as
// typed.
void Editor::search()
{
    const SearchOptions options { m_w.search->keysOnly(), m_w.search->valuesOnly(), m_w.search->regex() };
    m_flows.search->search(m_session, m_w.search->searchInput()->text().trimmed(), options);
}

void Editor::stepMatch(bool forward) { m_flows.search->step(m_session, forward); }

void Editor::clearSearch() { m_flows.search->clear(m_session, m_w.search->searchInput()->text().trimmed()); }

void Editor::replace(bool all)
{
    const SearchOptions options { m_w.search->keysOnly(), m_w.search->valuesOnly(), m_w.search->regex() };
    m_flows.search->replace(
        m_session, m_w.search->searchInput()->text(), m_w.search->replaceInput()->text(), options, all);
}

void Editor::goToMatch(int64_t i) { m_flows.search->goTo(m_session, i); }

void Editor::installMatches(MatchList matches, std::shared_ptr<const MatchPathSet> set, const QString& query)
{
    m_flows.search->installMatches(m_session, std::move(matches), std::move(set), query);
}

bool Editor::isSearching() const { return m_flows.search->isSearching(); }

// With no current match, when the index is negative, the tree gets an empty path and marks only
// the set of matches.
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

// Puts the match in the middle of the view. With rows 20 high and a container of 600, row 100
// gives 2000 - 300 = 1700; row 5 gives 100 - 300 = -200, which is raised to 0. If the match has no
// row, the position stays and the visible rows are just drawn again.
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
    if (hasDocument())
        m_flows.tree->expandToPath(m_session, path);
}

void Editor::goToLine(int64_t n)
{
    if (hasDocument() && !isBusy())
        m_flows.tree->goToLine(m_session, n);
}

void Editor::navigateToPath(const std::string& path)
{
    if (hasDocument())
        m_flows.tree->navigateToPath(m_session, path);
}

std::string Editor::selectedPath() const { return m_w.tree->selectedPath(); }

Bookmarks* Editor::bookmarks() const { return m_flows.tree->bookmarks(); }

void Editor::addBookmark(const std::string& path) { m_flows.tree->addBookmark(m_session, path); }

void Editor::removeBookmark(const std::string& path) { m_flows.tree->removeBookmark(m_session, path); }

// Common path for expanding and collapsing. The change runs only with a document and no foreground
// operation, and the session is then told that the view changed; a caller that altered the rows
// directly would leave the session unaware.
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
        // The property holds the opposite of the state, so guides that are shown mean off = false.
        // Buttons already in the right state are skipped to spare the restyling below.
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

// Looks at the root alone: an object with 100,001 members counts, one with exactly 100,000 does
// not, and neither does an array of any length or a large object deeper down.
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

// Runs on each redraw, so it must be repeatable. The remembered tooltips also record which buttons
// were restricted here; a button without an entry keeps its state when the document is not wide.
void Editor::updateFeatureAvailability()
{
    const bool wide = isWideDocument();
    for (const QString& id : restrictedFeatureIds()) {
        QToolButton* button = m_w.toolbar->button(id);
        if (!button)
            continue;
        if (wide) {
            // Stored the first time only; on a second pass the tooltip is already the restriction
            // text and would replace the real one.
            if (!m_rememberedTooltips.contains(id))
                m_rememberedTooltips.insert(id, button->toolTip());
            button->setEnabled(false);
            button->setToolTip(featureRestrictionReason());
        } else if (m_rememberedTooltips.contains(id)) {
            // take() also removes the entry, so the button is restored once and later passes leave
            // it to the other code that enables or disables it.
            button->setToolTip(m_rememberedTooltips.take(id));
            button->setEnabled(hasDocument());
        }
    }
}

// Guards the exports, which can be reached by other ways than the disabled toolbar button. A
// refusal tells the user why, so callers need no message of their own.
bool Editor::allowDocumentFeature()
{
    if (!isWideDocument())
        return true;
    m_s.notices->notify(featureRestrictionReason(), QStringLiteral("info"), 6000);
    return false;
}

} // namespace voxtrel::editor
