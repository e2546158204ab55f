#pragma once

// The documents of the window as tabs. Each tab owns one document session (the document,
// its history, rows, search and file facts); showing a tab hands its session to the
// editor by reference, so switching copies and parses nothing. Opening a file that is
// already open shows its tab; every other open becomes a new tab once it has loaded.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QTabBar;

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

Q_SIGNALS:
    void tabsChanged();

private:
    editor::DocumentSession* newDocument();
    void renderTabs();
    void rememberRecent(const QString& path);
    void renderRecent();
    int indexOf(uint64_t id) const;
    void show(const Document& document);
    void saveInTurn(std::vector<uint64_t> ids, size_t next, uint64_t shown, std::function<void(bool)> then);

    editor::AppView* m_view;
    editor::Editor* m_editor;
    // The session the editor shows while no tab is open: always empty.
    editor::DocumentSession* m_empty;
    std::vector<Document> m_documents;
    uint64_t m_nextId = 1;
    uint64_t m_activeId = 0;
    bool m_closing = false;
    QTabBar* m_tabs;
    QComboBox* m_recent;
    std::vector<std::string> m_recentPaths;
};

} // namespace voxtrel::workspace
