#pragma once

#include "logic/loader.h"
#include "logic/rowmodel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QStringList>

#include <atomic>
#include <memory>

class QLabel;
class QStackedWidget;

namespace voxtrel::editor {

class HostBridge;
class Notification;
class Toolbar;
class TreeView;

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
    bool isModified() const { return m_isModified; }
    bool isBusy() const { return m_busy; }
    RowModel& rowModel() { return m_model; }

    // --- loading
    // Shows the open dialog and loads the chosen files one after another.
    void openFile();
    // Queues a load; returns at once. The load runs after any load in progress.
    void loadFileFromPath(const QString& path);
    // Installs a load result as the active document (the finalisation step).
    void finalizeLoad(LoadResult result, const QString& path, qint64 elapsedMs);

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
    void renderTree();
    void setBusy(bool busy);

    HostBridge* m_host;
    EditorWidgets m_w;
    RowModel& m_model;
    QString m_fileName;
    QString m_currentFilePath;
    uint64_t m_fileSize = 0;
    bool m_wasConcatenated = false;
    QString m_originalIndent = QStringLiteral("  ");
    bool m_originalCrlf = false;
    bool m_isModified = false;
    bool m_busy = false;
    QStringList m_pendingLoads;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QPointer<QThread> m_worker;
    QHash<QString, QString> m_rememberedTooltips;
};

} // namespace voxtrel::editor
