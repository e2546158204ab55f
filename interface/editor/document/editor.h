#pragma once

#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/model/journalrecovery.h"
#include "interface/editor/io/model/saver.h"
#include "interface/editor/tree/model/bookmarks.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QStringList>

#include <functional>

class QLabel;
class QStackedWidget;

namespace voxtrel::editor {

class HostBridge;
class Notification;
class Toolbar;
class TreeView;
class SearchBar;

// The widgets the editor drives, owned by the window's interface.
struct EditorWidgets {
    Toolbar* toolbar;
    TreeView* tree;
    QStackedWidget* treeArea; // page 0: the drop zone, page 1: the tree
    QLabel* nodeCount;
    QLabel* fileSize;
    QLabel* loadTime;
    QLabel* progress;
    Notification* notification;
    SearchBar* search;
};

// The glue between one document session and its widgets: it turns user actions into
// session changes and queued operations, and refreshes the widgets when the session says
// it changed. Loading, saving, exports and search run on the operation queue while the
// window keeps painting; a failed load leaves the previous document as it was.
class Editor : public QObject {
    Q_OBJECT
public:
    Editor(HostBridge* host, OperationQueue* queue, DocumentSession* session, EditorWidgets widgets,
        QObject* parent = nullptr);
    ~Editor() override;

    DocumentSession& session() { return *m_session; }
    OperationQueue& queue() { return *m_queue; }

    // --- the document's state (read-only; changes go through the session)
    bool hasDocument() const { return m_session->hasDocument(); }
    const std::optional<core::Value>& jsonData() const { return m_session->root(); }
    const EditDocument& document() const { return m_session->document(); }
    RowModel& rowModel() { return m_session->rows(); }
    QString fileName() const { return m_session->file().name; }
    QString currentFilePath() const { return m_session->file().path; }
    uint64_t fileSize() const { return m_session->file().size; }
    bool wasConcatenated() const { return m_session->file().concatenated; }
    QString originalIndent() const { return m_session->file().indent; }
    bool originalCrlf() const { return m_session->file().crlf; }
    bool isModified() const { return m_session->isModified(); }
    // A document operation is running or waiting.
    bool isBusy() const { return !m_queue->isIdle(); }
    // The notice for an action that must wait for the running operation.
    static QString waitForOperationText();

    // --- loading
    // Shows the open dialog and loads the chosen files one after another.
    void openFile();
    // Opens a file: an open inline editor commits into the current document first; a
    // modified document asks whether to save, discard or cancel; then the load is queued.
    void loadFileFromPath(const QString& path);

    // --- several documents (the workspace's tabs)
    // Shows another document session: the widgets follow it at once, with the tree where it
    // stood when that document was last shown; nothing is copied or parsed. An open inline
    // editor commits into its own document first.
    void setSession(DocumentSession* session);
    // The workspace takes over opening files: `open` replaces the unsaved-changes question
    // and the load of loadFileFromPath, and `sessionForLoad` names the session a loaded
    // document goes into (it is shown first).
    void setDocumentRouting(std::function<void(const QString& path)> open,
        std::function<DocumentSession*(const QString& path)> sessionForLoad);
    // Queues the load of `path`, asking nothing but what its journal calls for: unsaved
    // edits of an earlier run are offered first ("Nicht gespeicherte Änderungen
    // wiederherstellen?"), restored into the loaded document when the user wants them.
    void enqueueLoad(const QString& path);
    // On start: offers the edits of every journal on disk whose file is not open, one
    // question each; a file whose edits are restored is opened (through the routing).
    void offerPendingRecovery();
    // The host's commands for work on the operation queue's worker (reading a file).
    HostCall hostCall() const;
    // Queues a document made here (a transformation's result, its size annotations in
    // place) as if it had been loaded: without a file, modified, in the session the routing
    // names for a load (a new tab).
    void openResult(LoadResult result, qint64 elapsedMs);

    // --- the unsaved-changes question
    // Calls `then(true)` when the document may go: not modified, or the user chose
    // "Verwerfen", or chose "Speichern" and the save succeeded; else `then(false)`.
    void confirmSaved(std::function<void(bool)> then);
    bool isConfirming() const { return m_confirming; }

    // --- editing
    void startEdit(const Row& row);
    void startKeyEdit(const Row& row);
    void undo();
    void redo();
    // Menu Undo/Redo: a focused text field undoes its own typing, else the document.
    void nativeUndo(bool forward);
    void showContextMenu(const Row& row, const QPoint& globalPos);
    void duplicateElement(const std::string& path);
    void copyValue(const std::string& path);
    void copyPath(const std::string& path);

    // --- saving and exports
    // Asks for the target, then saves; `done` learns whether the document was saved.
    void saveFile(std::function<void(bool)> done = {});
    // Saves to a chosen path without the dialog (the dialog's part of saveFile).
    void saveTo(const QString& target, std::function<void(bool)> done = {});
    void showExportMenu();
    // An entry of the export menu that another part of the window adds (after the editor's
    // own entries): its objectName, its text and what it does.
    void addExportMenuEntry(const QString& id, const QString& label, std::function<void()> action);
    // Writes a text made on the operation queue into the downloads folder under `name`
    // ("name (1).json" and so on when taken), through the interface's atomic writer.
    // `finished` gets the outcome and the path written.
    void downloadText(std::function<std::string()> makeText, const QString& name,
        std::function<void(const SaveOutcome& outcome, const QString& path)> finished);
    // The folder downloads go to (replaceable, for tests).
    QString downloadFolder() const;
    void setDownloadFolder(QString folder) { m_downloadFolder = std::move(folder); }
    void exportCSV(bool selected);
    void exportJSON(bool selected);
    void exportJSONL(bool selected);
    // The save dialog: proposed name and filter in, chosen path out (empty: cancelled).
    // Replaceable, so that tests and scripts can choose without a modal dialog.
    using SaveDialog = std::function<QString(const QString& proposed, const QString& filter)>;
    void setSaveDialog(SaveDialog dialog) { m_saveDialog = std::move(dialog); }
    // Files of the other open documents, which a save must not overwrite.
    // The files of the other open documents (the workspace's tabs), which exports never
    // overwrite.
    QStringList otherDocumentPaths() const { return m_openPaths ? m_openPaths() : QStringList(); }
    void setOpenDocumentPaths(std::function<QStringList()> paths) { m_openPaths = std::move(paths); }
    // A text export: the save dialog proposes `proposed`; the text is made and written on
    // the operation queue through the export writer, never onto an open document's file.
    // `finished(chosen, outcome)`: chosen is false when the dialog was cancelled.
    void exportText(std::function<std::string()> makeText, const QString& proposed, const QString& filter,
        std::function<void(bool chosen, const SaveOutcome& outcome)> finished);

    // --- search and replace
    // Queues a search of the search bar's query over the whole document; a new search or
    // Escape cancels one in progress.
    void search();
    void stepMatch(bool forward);
    void scrollToMatch();
    void clearSearch();
    void replace(bool all);
    const MatchList& searchMatches() const { return m_session->search().matches; }
    // Makes match i current, reveals and scrolls to it (the match list's choice).
    void goToMatch(int64_t i);
    // Makes a list of paths found elsewhere (the JSONPath bar's results) the search matches,
    // the first one current, and scrolls to it where its row is shown (nothing is expanded).
    // A running search is cancelled.
    void installMatches(MatchList matches, std::shared_ptr<const MatchPathSet> set, const QString& query);
    // `btnExportFiltered`: every match with its line number, path and value as JSON.
    void exportSearchResults();
    int64_t currentMatchIndex() const { return m_session->search().current; }
    bool isSearching() const { return m_searchOperation != 0; }

    // --- navigation and bookmarks
    // Opens the way to a path and selects its row when it has one.
    void expandToPath(const std::string& path);
    // Expand-all mode, then line n (1-based, clamped) selected a third of the way down.
    void goToLine(int64_t n);
    void navigateToPath(const std::string& path);
    // The selected row's path, or empty.
    std::string selectedPath() const;
    void setBookmarks(Bookmarks* bookmarks) { m_bookmarks = bookmarks; }
    Bookmarks* bookmarks() const { return m_bookmarks; }
    void addBookmark(const std::string& path);
    void removeBookmark(const std::string& path);

    // --- view operations
    void expandAll();
    void collapseAll();
    void expandLevel();
    void collapseLevel();
    void toggleIndentGuides();
    void toggleLineNumbers();
    void toggleMinimap();
    // The guides, line-number and minimap buttons show whether their feature is on.
    void updateToggleButtons();

    // --- the wide-document restriction
    bool isWideDocument() const;
    bool allowDocumentFeature();
    static QStringList restrictedFeatureIds();
    static QString featureRestrictionReason();
    void updateFeatureAvailability();

    void showNotification(const QString& text, const QString& type = QStringLiteral("info"), int durationMs = 2500);
    void showNotification(const QString& text, int durationMs)
    {
        showNotification(text, QStringLiteral("info"), durationMs);
    }

Q_SIGNALS:
    void saveFinished(bool ok);
    // A load ended (successfully or not).
    void loadFinished(bool ok);
    // The session changed (after the widgets were refreshed).
    void documentChanged();
    // After every change of the document shown, and with Everything when another document
    // (another tab) is shown: what panels over the document listen to.
    void shownDocumentChanged(voxtrel::editor::DocumentSession::Changes what);
    // The tree's context menu asked for the table of the array at `path` (it selects it).
    void tableViewRequested(const QString& path);
    // A file's result was read and parsed and is about to be installed (timings inside).
    void documentLoaded(const LoadResult& result);

private:
    void sessionChanged(DocumentSession::Changes what);
    void loadDone(const QString& path, LoadOutcome outcome, qint64 elapsedMs);
    // Looks for `path`'s journal as the queue's operation `operation`; `done` hears whether
    // the look succeeded and what it found.
    void checkJournal(const QString& path, const QString& operation, bool background,
        std::function<void(bool ok, std::shared_ptr<JournalFound> found)> done);
    // The journal found for `path` asks its question; `scan`: asked on start, so nothing is
    // loaded unless the edits are restored. `answered` runs once the answer was acted on
    // (at once when there is nothing to ask).
    void answerJournal(const QString& path, std::shared_ptr<JournalFound> found, bool scan,
        std::function<void()> answered = {});
    void applyRecoveryChoice(const QString& path, const std::shared_ptr<JournalFound>& found, bool scan, const QString& choice);
    void loadWithJournal(const QString& path, std::shared_ptr<const JournalFound> restore);
    void offerNextPending(QStringList paths);
    void finishLoad(LoadResult result, const QString& path, qint64 elapsedMs, bool modified);
    void showLoadError(const QString& error, const QString& path);
    void updateTitle();
    void updateStatusBar(uint64_t nodeCount, qint64 elapsedMs);
    void updateLevelDisplay();
    // An expansion change of the rows, then the view refresh.
    void changeView(const std::function<void()>& change);
    void renderTree();
    void setBusy(bool busy);
    void updateUndoButtons();
    // Runs `work` on the queue's worker while the document is held unchanged, then `done`
    // on this thread.
    void runReading(const QString& name, std::function<void()> work, std::function<void()> done);
    // The selected node and its path for the "selected" exports; nothing (with the reason
    // as a notification) without a selection below the root or when the node is gone.
    std::optional<std::pair<core::Value, std::string>> selectedExportNode();
    // What a CSV or JSON Lines export writes and the file name it proposes: the whole
    // document, or the selected node (nothing when there is none, with the reason shown).
    std::optional<std::pair<core::Value, QString>> exportSubject(bool selected, const char* extension);
    std::optional<QString> chooseSaveTarget(const QString& proposed, const QString& filter);
    // Asks for the target, then builds the text and writes it on the worker thread.
    void runExport(std::function<std::string()> makeText, const QString& proposed, const QString& filter,
        const QString& done, const QString& errorPrefix);
    void updateSearchInfo();
    void applyMatchMarks();
    RowModel& rows() const { return m_session->rows(); }

    HostBridge* m_host;
    OperationQueue* m_queue;
    DocumentSession* m_session;
    EditorWidgets m_w;
    SaveDialog m_saveDialog;
    Bookmarks* m_bookmarks = nullptr;
    uint64_t m_searchOperation = 0;
    uint64_t m_searchGeneration = 0;
    uint64_t m_editGeneration = 0; // the document an open inline editor belongs to
    bool m_busyShown = false;
    bool m_confirming = false;
    QStringList m_loadsAfterConfirm;
    // Files whose journal's question was answered on start, with the answer.
    QHash<QString, QString> m_recoveryChoices;
    // Files between enqueueLoad and the end of their load (their journal asks there).
    QSet<QString> m_loadingPaths;
    std::function<void(const QString&)> m_openRoute;
    std::function<QStringList()> m_openPaths;
    std::function<DocumentSession*(const QString&)> m_sessionForLoad;
    qint64 m_lastLoadMs = 0;
    QHash<QString, QString> m_rememberedTooltips;
    struct ExportEntry {
        QString id;
        QString label;
        std::function<void()> action;
    };
    std::vector<ExportEntry> m_extraExports;
    QString m_downloadFolder;
};

} // namespace voxtrel::editor
