#pragma once

// What the user does to the tree's nodes beside typing into them: the context menu (edit,
// rename, change type, add, delete, copy, bookmark, duplicate, table), and the ways to a
// node: go to a path, to a line, to a bookmark. Each action works on the session it is
// given, which is the one the tree shows when the action starts.

#include "interface/editor/document/flowservices.h"
#include "interface/editor/tree/model/rowmodel.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <string>

namespace voxtrel::editor {

class Bookmarks;
class DocumentSession;

class TreeActions : public QObject {
    Q_OBJECT
public:
    TreeActions(FlowServices services, Bookmarks* bookmarks, QObject* parent = nullptr);

    void showContextMenu(DocumentSession* session, const Row& row, const QPoint& globalPos);
    void duplicateElement(DocumentSession* session, const std::string& path);
    void copyValue(DocumentSession* session, const std::string& path);
    void copyPath(const std::string& path);
    void addBookmark(DocumentSession* session, const std::string& path);
    void removeBookmark(DocumentSession* session, const std::string& path);
    Bookmarks* bookmarks() const { return m_bookmarks; }

    // Opens the way to a path and selects its row when it has one.
    void expandToPath(DocumentSession* session, const std::string& path);
    // Expand-all mode, then line n (1-based, clamped) selected a third of the way down.
    void goToLine(DocumentSession* session, int64_t n);
    // A bookmark's way: the path selected and flashed, or a notice why not.
    void navigateToPath(DocumentSession* session, const std::string& path);

Q_SIGNALS:
    // The menu asked to edit the value (or rename the key) of `row`.
    void editRequested(const voxtrel::editor::Row& row, bool forKey);
    // The menu asked for the table of the array at `path` (it is selected first).
    void tableViewRequested(const QString& path);

private:
    FlowServices m_s;
    Bookmarks* m_bookmarks;
};

} // namespace voxtrel::editor
