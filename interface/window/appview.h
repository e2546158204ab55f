#pragma once

#include "interface/editor/document/flowservices.h"
#include "interface/window/documents.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class QStackedWidget;

namespace voxtrel::editor {
class Bookmarks;
class BookmarksPanel;
class DocumentLoader;
class DocumentSession;
class DropZone;
class Editor;
class ExportFlow;
class FileChooser;
class HostBridge;
class MatchListPanel;
class Notices;
class Notification;
class OpenFiles;
class OpenFlow;
class OperationQueue;
class Preferences;
class RecoveryFlow;
class SaveFlow;
class SearchBar;
class SearchFlow;
class Toolbar;
class TreeActions;
class TreeView;
class WindowStateReporter;
} // namespace voxtrel::editor

namespace voxtrel::window {

// The window's root inside the main window: the toolbar, the search bar, the tree area (the
// drop zone while no document is loaded) and the status bar, with what the whole window
// shares: the one operation queue, the preferences, theme and language, the named actions
// and their shortcuts, the flows over document sessions and the exit flow. It shows one
// session at a time in the editor; whoever keeps the documents (Documents) decides which.
//
// While a dialog or panel over a document is open, nothing behind it closes, switches,
// opens, edits or saves a document: shortcuts and menu actions are ignored, files handed
// over by the system wait until it closes, and an exit request closes it (cancelling its
// work) before the exit flow asks.
class AppView : public QWidget {
    Q_OBJECT
public:
    explicit AppView(editor::HostBridge* host, QWidget* parent = nullptr);
    ~AppView() override;

    using Action = std::function<void(const QString& argument)>;
    // Makes `name` available to menu choices and other callers of runAction().
    void registerAction(const QString& name, Action action);
    // Runs a named action; an action that does not exist (yet) is ignored. Returns
    // whether one ran.
    bool runAction(const QString& name, const QString& argument = QString());
    bool hasAction(const QString& name) const { return m_actions.contains(name); }
    // The toolbar buttons that run a named action, by button id.
    static QString actionForButton(const QString& id);

    // Starts reporting the window's size and position to the host, and the start a moment
    // later (Documents::start).
    void start(QWidget* window);

    // Whoever keeps the documents; without one, the window keeps a single document.
    void setDocuments(Documents* documents);
    // Opens a file as the open dialog, a drop or the system would.
    void open(const QString& path);
    // A document made here (a transformation's result, a response) in a new tab, or as the
    // window's one document.
    void openResult(editor::LoadResult result, qint64 elapsedMs);
    // The open dialog, then each chosen file.
    void chooseAndOpen();

    editor::HostBridge* host() const { return m_host; }
    editor::DropZone* dropZone() const { return m_dropZone; }
    editor::Editor* editor() const { return m_editor; }
    editor::OperationQueue* queue() const { return m_queue; }
    editor::Notices& notices() const;
    editor::OpenFiles& files() const { return *m_files; }
    editor::FileChooser& chooser() const { return *m_chooser; }
    const editor::FlowServices& flowServices() const { return m_services; }
    editor::OpenFlow* openFlow() const { return m_openFlow; }
    editor::RecoveryFlow* recoveryFlow() const { return m_recovery; }
    editor::SaveFlow* saveFlow() const { return m_saveFlow; }
    editor::ExportFlow* exportFlow() const { return m_exportFlow; }
    editor::SearchFlow* searchFlow() const { return m_searchFlow; }
    editor::TreeActions* treeActions() const { return m_treeActions; }
    // The session the editor shows (with tabs: the active tab's).
    editor::DocumentSession* session() const;
    // The window's own session, shown while no other is (with tabs: while none is open).
    editor::DocumentSession* emptySession() const { return m_session; }

    // Places a bar between the toolbar and the search bar (the workspace's tab bar).
    void insertBarBelowToolbar(QWidget* bar);
    void insertBarBelowSearch(QWidget* bar);
    // Places a panel between the tree and the status bar (the schema check's errors).
    void insertPanelBelowTree(QWidget* panel);
    editor::Toolbar* toolbar() const { return m_toolbar; }
    editor::TreeView* tree() const { return m_tree; }
    editor::SearchBar* searchBar() const { return m_search; }

    // The go-to-path and go-to-line boxes.
    void showGotoDialog();
    void showGotoLineDialog();
    void hideNavigationBoxes();
    editor::BookmarksPanel* bookmarksPanel() const { return m_bookmarksPanel; }
    editor::MatchListPanel* matchListPanel() const { return m_matchList; }

    // Language and theme (stored as "voxtrel-lang" and "voxtrel-theme").
    void setLanguage(const QString& lang);
    void setTheme(const QString& theme);
    void updateUILanguage();
    QString currentTheme() const { return m_theme; }
    editor::Preferences& preferences() { return *m_prefs; }

    // While an update is installed, exit requests and the menu's undo and redo are ignored.
    void setUpdateInstalling(bool installing) { m_updateInstalling = installing; }
    bool isUpdateInstalling() const { return m_updateInstalling; }

    // A dialog or panel over the document is open (or a window-modal question).
    bool isModalOpen() const;
    // Files handed over while a dialog was open, waiting for it to close.
    const QStringList& deferredOpens() const { return m_deferredOpens; }
    // The exit flow: closes dialogs over the document, commits typed text, asks about
    // unsaved changes, then asks the host to exit.
    void requestExit();

    // Delay after which the window starts its documents (the start-up file, the tabs).
    static constexpr int kStartupFileDelayMs = 1400;

Q_SIGNALS:
    // The interface language changed: texts outside the editor follow.
    void languageChanged();
    // The theme changed ("light" or "dark"): what paints its own colours repaints.
    void themeChanged(const QString& theme);
    // Escape outside a text field: bars and panels over the document close.
    void escapePressed();
    // The interface has started in its window (the start-up timers run from here).
    void started();

private:
    class SingleDocument;
    void registerPendingFeatures();
    void initSettings();
    void applyEditCommand(const QString& command);
    void handOver(const QString& path);
    void openDeferred();

    void onToolbar(const QString& id);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window-wide key handler; returns whether the press was used.
    bool handleWindowKey(QKeyEvent* event);
    bool isShortcut(QKeyEvent* event) const;
    QWidget* makeBox(const char* containerId, const char* inputId, const QString& hint);

    editor::HostBridge* m_host;
    editor::Toolbar* m_toolbar;
    editor::SearchBar* m_search;
    QLabel* m_progress;
    editor::TreeView* m_tree;
    editor::Editor* m_editor = nullptr;
    editor::Notification* m_notification;
    QStackedWidget* m_treeArea;
    editor::OperationQueue* m_queue;
    editor::DocumentSession* m_session;
    editor::OpenFiles* m_files;
    std::unique_ptr<editor::FileChooser> m_chooser;
    editor::FlowServices m_services;
    editor::DocumentLoader* m_loader = nullptr;
    editor::RecoveryFlow* m_recovery = nullptr;
    editor::OpenFlow* m_openFlow = nullptr;
    editor::SaveFlow* m_saveFlow = nullptr;
    editor::ExportFlow* m_exportFlow = nullptr;
    editor::SearchFlow* m_searchFlow = nullptr;
    editor::TreeActions* m_treeActions = nullptr;
    std::unique_ptr<SingleDocument> m_single;
    Documents* m_documents = nullptr;
    bool m_exitPending = false;
    bool m_updateInstalling = false;
    std::unique_ptr<editor::Preferences> m_prefs;
    std::unique_ptr<editor::Bookmarks> m_bookmarks;
    editor::BookmarksPanel* m_bookmarksPanel = nullptr;
    editor::MatchListPanel* m_matchList = nullptr;
    QWidget* m_gotoBox = nullptr;
    QWidget* m_gotoLineBox = nullptr;
    QString m_theme = QStringLiteral("dark");
    editor::DropZone* m_dropZone;
    QLabel* m_nodeCount;
    QLabel* m_fileSize;
    QLabel* m_loadTime;
    QLabel* m_levelInfo;
    QHash<QString, Action> m_actions;
    QStringList m_deferredOpens;
    editor::WindowStateReporter* m_reporter = nullptr;
};

} // namespace voxtrel::window
