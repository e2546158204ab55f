#pragma once

#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/tree/model/rowmodel.h"
#include "interface/editor/search/model/search.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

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

// The active document and everything the editor knows about it, and the flows that load a
// file into it. Reading and parsing run on a worker thread while the window keeps painting;
// document input is ignored until the load ends. A failed load leaves the previous document
// as it was.
class Editor : public QObject {
    Q_OBJECT
public:
    // `model` is the row model the tree view shows; it outlives the editor.
    Editor(HostBridge* host, RowModel* model, EditorWidgets widgets, QObject* parent = nullptr);
    ~Editor() override;

    // --- the editor state
    bool hasDocument() const { return m_model.hasDocument(); }
    const std::optional<core::Value>& jsonData() const { return m_model.document(); }
    QString fileName() const { return m_fileName; }
    QString currentFilePath() const { return m_currentFilePath; }
    uint64_t fileSize() const { return m_fileSize; }
    bool wasConcatenated() const { return m_wasConcatenated; }
    QString originalIndent() const { return m_originalIndent; }
    bool originalCrlf() const { return m_originalCrlf; }
    bool isModified() const { return m_doc.isModified(); }
    EditDocument& document() { return m_doc; }
    bool isBusy() const { return m_busy; }
    RowModel& rowModel() { return m_model; }

    // --- loading
    // Shows the open dialog and loads the chosen files one after another.
    void openFile();
    // Queues a load; returns at once. The load runs after any load in progress.
    void loadFileFromPath(const QString& path);
    // Installs a load result as the active document (the finalisation step).
    void finalizeLoad(LoadResult result, const QString& path, qint64 elapsedMs);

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
    // After every change of the document: sizes, title, undo buttons, full render.
    void afterEdit();

    // --- saving and exports
    void saveFile();
    // Saves to a chosen path without the dialog (the dialog's part of saveFile).
    void saveTo(const QString& target);
    void showExportMenu();
    void exportCSV(bool selected);
    void exportJSON(bool selected);
    void exportJSONL(bool selected);
    // The save dialog: proposed name and filter in, chosen path out (empty: cancelled).
    // Replaceable, so that tests and scripts can choose without a modal dialog.
    using SaveDialog = std::function<QString(const QString& proposed, const QString& filter)>;
    void setSaveDialog(SaveDialog dialog) { m_saveDialog = std::move(dialog); }
    // Files of the other open documents, which a save must not overwrite.
    QStringList otherDocumentPaths() const { return {}; }

    // --- search and replace
    // Runs the search bar's query over the whole document on a worker thread; a new search
    // or Escape cancels one in progress.
    void search();
    void stepMatch(bool forward);
    void scrollToMatch();
    void clearSearch();
    void replace(bool all);
    const MatchList& searchMatches() const { return m_matches; }
    // Makes match i current, reveals and scrolls to it (the match list's choice).
    void goToMatch(int64_t i);
    // `btnExportFiltered`: every match with its line number, path and value as JSON.
    void exportSearchResults();
    int64_t currentMatchIndex() const { return m_currentMatch; }
    bool isSearching() const { return m_searchCancel != nullptr; }

    // --- navigation and bookmarks
    // Opens the way to a path and selects its row when it has one.
    void expandToPath(const std::string& path);
    // Expand-all mode, then line n (1-based, clamped) selected a third of the way down.
    void goToLine(int64_t n);
    void navigateToPath(const std::string& path);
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

    // --- the wide-document restriction
    bool isWideDocument() const;
    bool allowDocumentFeature();
    static QStringList restrictedFeatureIds();
    static QString featureRestrictionReason();
    void updateFeatureAvailability();

    void showNotification(const QString& text, const QString& type = QStringLiteral("info"), int durationMs = 2500);
    void showNotification(const QString& text, int durationMs) { showNotification(text, QStringLiteral("info"), durationMs); }

Q_SIGNALS:
    void saveFinished(bool ok);
    // A load ended (successfully or not); the queue moves on.
    void loadFinished(bool ok);
    void documentChanged();
    // A file's result was read and parsed and is about to be installed (timings inside).
    void documentLoaded(const LoadResult& result);

private:
    void startNextLoad();
    void loadDone(const QString& path, LoadOutcome outcome, qint64 elapsedMs);
    void showLoadError(const QString& error, const QString& path);
    void updateTitle();
    void updateStatusBar(uint64_t nodeCount, qint64 elapsedMs);
    void updateLevelDisplay();
    // An expansion change of the row model, then the level buttons and a full render.
    void changeView(const std::function<void()>& change);
    void renderTree();
    void setBusy(bool busy);
    void updateUndoButtons();
    // Runs `work` on a worker thread while document input waits, then `done` on this thread.
    void runInBackground(std::function<void()> work, std::function<void()> done);
    // The selected node and its path for the "selected" exports; nothing (with the reason
    // as a notification) without a selection below the root or when the node is gone.
    std::optional<std::pair<core::Value, std::string>> selectedExportNode();
    std::optional<QString> chooseSaveTarget(const QString& proposed, const QString& filter);
    // Asks for the target, then builds the text and writes it on the worker thread.
    void runExport(std::function<std::string()> makeText, const QString& proposed, const QString& filter,
        const QString& done, const QString& errorPrefix);

    HostBridge* m_host;
    EditorWidgets m_w;
    RowModel& m_model;
    QString m_fileName;
    QString m_currentFilePath;
    uint64_t m_fileSize = 0;
    bool m_wasConcatenated = false;
    QString m_originalIndent = QStringLiteral("  ");
    bool m_originalCrlf = false;
    EditDocument m_doc;
    SaveDialog m_saveDialog;
    Bookmarks* m_bookmarks = nullptr;
    MatchList m_matches;
    std::shared_ptr<const MatchPathSet> m_matchSet;
    QString m_matchQuery;
    int64_t m_currentMatch = -1;
    std::shared_ptr<std::atomic<bool>> m_searchCancel;
    uint64_t m_searchGeneration = 0;
    void updateSearchInfo();
    void applyMatchMarks();
    bool m_busy = false;
    QStringList m_pendingLoads;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QPointer<QThread> m_worker;
    QHash<QString, QString> m_rememberedTooltips;
};

} // namespace voxtrel::editor
