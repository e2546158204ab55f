#pragma once

// The documents of the window as tabs. Each tab owns one document session (the document,
// its history, rows, search and file facts); showing a tab hands its session to the
// editor by reference, so switching copies and parses nothing. Opening a file that is
// already open shows its tab; every other open becomes a new tab once it has loaded.

#include "interface/core/filter/viewstate.h"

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
class AppView;
class DocumentSession;
class Editor;
} // namespace voxtrel::editor

namespace voxtrel::workspace {

class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(editor::AppView* view);

    struct Document {
        uint64_t id = 0;
        editor::DocumentSession* session = nullptr;
        // A tab restored at start-up is not loaded until it is first shown: its file, and
        // the view to put back once it has loaded.
        QString path;
        std::optional<core::ViewState> view;
    };
    const std::vector<Document>& documents() const { return m_documents; }
    uint64_t activeId() const { return m_activeId; }
    QTabBar* tabBar() const { return m_tabs; }
    QComboBox* recentFiles() const { return m_recent; }
    const std::vector<std::string>& recentPaths() const { return m_recentPaths; }

    // Opens a file in a new tab, or shows the tab that already has it (paths compared as
    // plain strings). Queued behind running operations.
    void loadFileFromPath(const QString& path);
    // Shows a tab. False when an operation is running.
    bool activateDocument(uint64_t id);
    // Closes a tab after asking about its unsaved changes; the tab to its right (else to
    // its left) is shown, and without one the start screen.
    void closeDocument(uint64_t id);
    // Asks about every modified tab (in tab order) at once: "Verwerfen" lets them go,
    // "Speichern" saves each in turn; a save that is cancelled or fails refuses. The tab in
    // front before the question is shown again.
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
    editor::DocumentSession* newDocument();
    editor::DocumentSession* adopt(editor::DocumentSession* session);
    void renderTabs();
    void rememberRecent(const QString& path);
    void renderRecent();
    void renderBarTexts();
    int indexOf(uint64_t id) const;
    void show(const Document& document);
    core::ViewState viewOf(const Document& document) const;
    QString pathOf(const Document& document) const;
    void loadDocument(Document& document);
    void loaded(bool ok);
    void saveInTurn(std::vector<uint64_t> ids, size_t next, uint64_t shown, std::function<void(bool)> then);

    editor::AppView* m_view;
    editor::Editor* m_editor;
    // The session the editor shows while no tab is open: always empty.
    editor::DocumentSession* m_empty;
    std::vector<Document> m_documents;
    uint64_t m_nextId = 1;
    uint64_t m_activeId = 0;
    bool m_closing = false;
    uint64_t m_beingLoaded = 0; // a restored tab whose file is loading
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
