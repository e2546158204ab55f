#pragma once

#include "interface/editor/document/flowservices.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class QLabel;
class QStackedWidget;

namespace voxtrel::editor {

class Bookmarks;
class ExportFlow;
class LoadingView;
class Notification;
class OpenFlow;
class SaveFlow;
class SearchBar;
class SearchFlow;
class Toolbar;
class TreeActions;
class TreeView;

// The widgets the editor drives, owned by the window.
struct EditorWidgets {
    Toolbar* toolbar;
    TreeView* tree;
    // Page 0: the drop zone, page 1: the tree, page 2: the loading view.
    QStackedWidget* treeArea;
    LoadingView* loading;
    QLabel* nodeCount;
    QLabel* fileSize;
    QLabel* loadTime;
    QLabel* progress;
    Notification* notification;
    SearchBar* search;
};

// The flows the editor's controls start, each over the session shown when they start.
struct EditorFlows {
    OpenFlow* open;
    SaveFlow* save;
    ExportFlow* exports;
    SearchFlow* search;
    TreeActions* tree;
};

// Shows one document session at a time and keeps its widgets up to date: the tree, the
// toolbar's states, the status bar, the title, the search bar's count. It turns what the
// user does to the shown document (inline edits, undo, the view buttons, the search bar,
// the tree's menu) into session changes and flows; loading, saving, exports and search run
// in their flows, which work on the session they are given.
class Editor : public QObject {
    Q_OBJECT
public:
    Editor(FlowServices services, EditorFlows flows, DocumentSession* session, EditorWidgets widgets,
        QObject* parent = nullptr);
    ~Editor() override;

    DocumentSession& session() { return *m_session; }
    OperationQueue& queue() { return *m_s.queue; }

    // --- the shown document's state (read-only; changes go through the session)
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
    bool isBusy() const { return !m_s.queue->isIdle(); }
    // The notice for an action that must wait for the running operation.
    static QString waitForOperationText();

    // Shows another document session: the widgets follow it at once, with the tree where it
    // stood when that document was last shown; nothing is copied or parsed. An open inline
    // editor commits into its own document first.
    void setSession(DocumentSession* session);
    // Commits an open inline editor into the document it was opened on.
    void commitInlineEditor();

    // --- the shown document, through its flows
    void saveFile(std::function<void(bool)> done = {});
    void saveTo(const QString& target, std::function<void(bool)> done = {});
    void confirmSaved(std::function<void(bool)> then);
    bool isConfirming() const;
    void showExportMenu();
    // An entry of the export menu that another part of the window adds (after the editor's
    // own entries): its objectName, its text and what it does.
    void addExportMenuEntry(const QString& id, const QString& label, std::function<void()> action);
    void exportCSV(bool selected);
    void exportJSON(bool selected);
    void exportJSONL(bool selected);
    void exportSearchResults();

    // --- editing
    void startEdit(const Row& row);
    void startKeyEdit(const Row& row);
    void undo();
    void redo();
    // Menu Undo/Redo: a focused text field undoes its own typing, else the document.
    void nativeUndo(bool forward);
    void showContextMenu(const Row& row, const QPoint& globalPos);

    // --- search and replace (the search bar's query over the shown document)
    void search();
    void stepMatch(bool forward);
    void clearSearch();
    void replace(bool all);
    void goToMatch(int64_t i);
    void installMatches(MatchList matches, std::shared_ptr<const MatchPathSet> set, const QString& query);
    const MatchList& searchMatches() const { return m_session->search().matches; }
    int64_t currentMatchIndex() const { return m_session->search().current; }
    bool isSearching() const;

    // --- navigation and bookmarks
    void expandToPath(const std::string& path);
    void goToLine(int64_t n);
    void navigateToPath(const std::string& path);
    // The selected row's path, or empty.
    std::string selectedPath() const;
    Bookmarks* bookmarks() const;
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

Q_SIGNALS:
    // The session changed (after the widgets were refreshed).
    void documentChanged();
    // After every change of the document shown, and with Everything when another document
    // (another tab) is shown: what panels over the document listen to.
    void shownDocumentChanged(voxtrel::editor::DocumentSession::Changes what);

private:
    void connectSession();
    void sessionChanged(DocumentSession::Changes what);
    void showStatus();
    void updateTitle();
    void updateLevelDisplay();
    // An expansion change of the rows, then the view refresh.
    void changeView(const std::function<void()>& change);
    void renderTree();
    void setBusy(bool busy);
    void updateUndoButtons();
    void scrollToMatch();
    void updateSearchInfo();
    void applyMatchMarks();
    bool acceptsChanges() const;
    RowModel& rows() const { return m_session->rows(); }

    FlowServices m_s;
    EditorFlows m_flows;
    DocumentSession* m_session;
    EditorWidgets m_w;
    uint64_t m_editGeneration = 0; // the document an open inline editor belongs to
    QPointer<DocumentSession> m_editSession;
    // The session whose file is being read right now (its load's turn has come).
    QPointer<DocumentSession> m_reading;
    bool m_busyShown = false;
    QHash<QString, QString> m_rememberedTooltips;
    struct ExportEntry {
        QString id;
        QString label;
        std::function<void()> action;
    };
    std::vector<ExportEntry> m_extraExports;
};

} // namespace voxtrel::editor
