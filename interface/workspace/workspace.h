#pragma once

// The documents of the window as tabs. Each tab owns one document session (the document,
// its history, rows, search and file facts); showing a tab hands its session to the
// editor by reference, so switching copies and parses nothing. One session per file: opening
// a file that is already open, or still loading, shows its tab; every other open becomes a
// new tab at once, which stays when its file has loaded and goes again when it fails. The
// tab whose file is being read is in front, showing the load's progress.

#include "interface/core/filter/viewstate.h"
#include "interface/editor/io/model/loader.h"
#include "interface/window/documents.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QTabBar;
class QToolButton;

namespace voxtrel::workspace {
class DiffView;
class FlattenDialog;
class HelpDialog;
class StatisticsPanel;
class MaskDialog;
class PipelineDialog;
class ProfileDialog;
class TableView;
class UpdateFlow;
class ViewLibrary;
} // namespace voxtrel::workspace

namespace voxtrel::editor {
class DocumentSession;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class Workspace : public QObject, public window::Documents {
    Q_OBJECT
public:
    explicit Workspace(window::AppView* view);

    struct Document {
        uint64_t id = 0;
        editor::DocumentSession* session = nullptr;
        // A tab restored at start-up is not loaded until it is first shown: its file, and
        // the view to put back once it has loaded.
        QString path;
        std::optional<core::ViewState> view;
        // Opened in this run and not loaded yet: a failed load takes the tab away again.
        bool opening = false;
    };
    const std::vector<Document>& documents() const { return m_documents; }
    uint64_t activeId() const { return m_activeId; }
    QTabBar* tabBar() const { return m_tabs; }
    QComboBox* recentFiles() const { return m_recent; }
    const std::vector<std::string>& recentPaths() const { return m_recentPaths; }

    // Opens a file in a new tab, or shows the tab that has it; a file already on its way
    // opens once. Paths are compared after resolving links; the tab keeps the path as given.
    void open(const QString& path) override;
    void loadFileFromPath(const QString& path) { open(path); }
    // A document made here (a transformation's or a download's result) in a new tab.
    void openResult(editor::LoadResult result, qint64 elapsedMs) override;
    // Shows a tab. False when an operation is running.
    bool activateDocument(uint64_t id);
    // Closes a tab after asking about its unsaved changes; the tab in front stays in front
    // unless it is the one closed: then the tab to its right (else to its left) is shown,
    // and without one the start screen.
    void closeDocument(uint64_t id);
    // Asks about every modified tab (in tab order) at once: "Verwerfen" lets them go,
    // "Speichern" saves each in turn, shown while its save dialog is open; a save that is
    // cancelled or fails refuses, and so does a tab that cannot be shown (with the reason).
    // The tab in front before the question is shown again.
    void confirmDocumentsSaved(std::function<void(bool)> then);

    // Start-up, 1400 ms after the interface started: opens the start-up file if there is one
    // (and then nothing else, even when it fails to load); otherwise, unless a file was
    // opened meanwhile, restores the stored tabs. Only the stored active tab is loaded; the
    // others load when first shown, each with its stored view.
    void initializeWorkspace();
    // Stores the tabs that have a file, with their views, and the active one.
    void persistWorkspace();
    // The tree view of the document shown, as it is stored.
    core::ViewState currentView() const;

    // window::Documents
    void confirmAllSaved(std::function<void(bool)> then) override;
    void start() override { initializeWorkspace(); }
    bool isOpen(const QString& path) const override;

    // Counts the document shown on the operation queue and shows the statistics panel.
    void showStatistics();
    TableView* tableView() const { return m_table; }
    ViewLibrary* viewLibrary() const { return m_library; }
    ProfileDialog* profileDialog() const { return m_profile; }
    DiffView* diffView() const { return m_diff; }
    PipelineDialog* pipelineDialog() const { return m_pipeline; }
    FlattenDialog* flattenDialog() const { return m_flatten; }
    UpdateFlow* updateFlow() const { return m_update; }
    // A question or one of the workspace's views and dialogs is open (the help and the
    // inspection tools do not count).
    bool hasModalOpen() const;

Q_SIGNALS:
    void tabsChanged();

private:
    editor::DocumentSession* adopt(editor::DocumentSession* session);
    void renderTabs();
    void rememberRecent(const QString& path);
    void renderRecent();
    void renderBarTexts();
    int indexOf(uint64_t id) const;
    int indexOf(const editor::DocumentSession* session) const;
    void show(const Document& document);
    void showNothing();
    core::ViewState viewOf(const Document& document) const;
    QString pathOf(const Document& document) const;
    void loadDocument(Document& document);
    void loadStarted(editor::DocumentSession* session);
    void loaded(editor::DocumentSession* session, const QString& path, bool ok);
    void activateTab(int index);
    void saveInTurn(std::vector<uint64_t> ids, size_t next, uint64_t shown, std::function<void(bool)> then);

    window::AppView* m_view;
    // The session the editor shows while no tab is open: always empty.
    editor::DocumentSession* m_empty;
    std::vector<Document> m_documents;
    // Sessions of documents made here, which become tabs once they are installed.
    std::vector<editor::DocumentSession*> m_pending;
    uint64_t m_nextId = 1;
    uint64_t m_activeId = 0;
    // The tab that was in front before a loading tab came forward: shown again when that
    // load fails.
    uint64_t m_beforeLoad = 0;
    bool m_closing = false;
    // No persisting until start-up has decided what to open and the stored tabs are back:
    // an empty window must not overwrite the stored workspace before it is read.
    bool m_restoring = true;
    bool m_explicitOpen = false; // a file was asked for since start
    QTabBar* m_tabs;
    StatisticsPanel* m_stats;
    TableView* m_table;
    ViewLibrary* m_library = nullptr;
    ProfileDialog* m_profile = nullptr;
    MaskDialog* m_mask = nullptr;
    DiffView* m_diff = nullptr;
    PipelineDialog* m_pipeline = nullptr;
    FlattenDialog* m_flatten = nullptr;
    UpdateFlow* m_update = nullptr;
    HelpDialog* m_help;
    QComboBox* m_recent;
    QComboBox* m_savedViews;
    std::vector<QToolButton*> m_barButtons;
    std::vector<std::string> m_recentPaths;
};

} // namespace voxtrel::workspace
