#pragma once

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace voxtrel::editor {

class DropZone;
class Editor;
class HostBridge;
class Notification;
class Toolbar;
class SearchBar;
class TreeView;
class WindowStateReporter;
class DocumentSession;
class OperationQueue;
class Preferences;
class Bookmarks;
class BookmarksPanel;
class MatchListPanel;

// The interface's root widget inside the main window: the tree area (the drop zone while
// no document is loaded) and the status bar. It answers the host's events and runs the
// named actions that menu choices ask for.
class AppView : public QWidget {
    Q_OBJECT
public:
    explicit AppView(HostBridge* host, QWidget* parent = nullptr);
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

    // Starts reporting the window's size and position to the host, and the start-up
    // question for a file named on the command line.
    void start(QWidget* window);

    HostBridge* host() const { return m_host; }
    DropZone* dropZone() const { return m_dropZone; }
    Editor* editor() const { return m_editor; }
    OperationQueue* queue() const { return m_queue; }
    // Places a bar between the toolbar and the search bar (the workspace's tab bar).
    void insertBarBelowToolbar(QWidget* bar);
    void insertBarBelowSearch(QWidget* bar);
    // Places a panel between the tree and the status bar (the schema check's errors).
    void insertPanelBelowTree(QWidget* panel);
    // What runs 1400 ms after start: by default the start-up file is opened; the workspace
    // opens it or restores its tabs.
    void setStartup(std::function<void()> run) { m_startup = std::move(run); }
    // The question before the application exits: by default about the editor's document;
    // the workspace asks about every modified tab.
    void setExitConfirmation(std::function<void(std::function<void(bool)>)> confirm)
    {
        m_exitConfirmation = std::move(confirm);
    }
    // The session the editor shows (with tabs: the active tab's).
    DocumentSession* session() const;
    Toolbar* toolbar() const { return m_toolbar; }
    TreeView* tree() const { return m_tree; }
    SearchBar* searchBar() const { return m_search; }

    // The go-to-path and go-to-line boxes.
    void showGotoDialog();
    void showGotoLineDialog();
    void hideNavigationBoxes();
    BookmarksPanel* bookmarksPanel() const { return m_bookmarksPanel; }
    MatchListPanel* matchListPanel() const { return m_matchList; }

    // Language and theme (stored as "voxtrel-lang" and "voxtrel-theme").
    void setLanguage(const QString& lang);
    void setTheme(const QString& theme);
    void updateUILanguage();
    QString currentTheme() const { return m_theme; }
    Preferences& preferences() { return *m_prefs; }

    // While an update is installed, exit requests and the menu's undo and redo are ignored.
    void setUpdateInstalling(bool installing) { m_updateInstalling = installing; }
    bool isUpdateInstalling() const { return m_updateInstalling; }

    // Delay after which the interface asks for a start-up file.
    static constexpr int kStartupFileDelayMs = 1400;

Q_SIGNALS:
    // A file the user asked to open (dialog, drop, system, start-up).
    void openFileRequested(const QString& path);
    // The interface language changed: texts outside the editor follow.
    void languageChanged();
    // Escape outside a text field: bars and panels over the document close.
    void escapePressed();
    // The interface has started in its window (the start-up timers run from here).
    void started();

private:
    void runExitFlow();
    void registerPendingFeatures();
    void initSettings();
    void applyEditCommand(const QString& command);
    void askForStartupFile();

    void onToolbar(const QString& id);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window-wide key handler; returns whether the press was used.
    bool handleWindowKey(QKeyEvent* event);
    bool isShortcut(QKeyEvent* event) const;
    QWidget* makeBox(const char* containerId, const char* inputId, const QString& hint);

    HostBridge* m_host;
    Toolbar* m_toolbar;
    SearchBar* m_search;
    QLabel* m_progress;
    TreeView* m_tree;
    Editor* m_editor;
    Notification* m_notification;
    QStackedWidget* m_treeArea;
    OperationQueue* m_queue;
    DocumentSession* m_session;
    bool m_exitPending = false;
    bool m_updateInstalling = false;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<Bookmarks> m_bookmarks;
    BookmarksPanel* m_bookmarksPanel = nullptr;
    MatchListPanel* m_matchList = nullptr;
    QWidget* m_gotoBox = nullptr;
    QWidget* m_gotoLineBox = nullptr;
    QString m_theme = QStringLiteral("dark");
    DropZone* m_dropZone;
    QLabel* m_nodeCount;
    QLabel* m_fileSize;
    QLabel* m_loadTime;
    QLabel* m_levelInfo;
    QHash<QString, Action> m_actions;
    WindowStateReporter* m_reporter = nullptr;
    std::function<void(std::function<void(bool)>)> m_exitConfirmation;
    std::function<void()> m_startup;
};

} // namespace voxtrel::editor
