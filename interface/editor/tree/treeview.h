#pragma once

#include "interface/editor/search/model/search.h"
#include "interface/editor/tree/model/rowmodel.h"
#include "interface/editor/tree/treecolors.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLineEdit;
class QTimer;

namespace voxtrel::editor {

class TreeScrollBar;
class Minimap;
class Breadcrumb;

// The document as a virtual list: only the rows of the current window (the visible rows and
// 5 on each side) are fetched from the row model and painted. Scrolling is a pixel offset
// (`scrollTop`), since millions of 22 px rows are far beyond what a native scroll area
// holds; the custom scrollbar and the minimap drive the same offset.
class TreeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 22;
    static constexpr int indentWidth = 20;
    static constexpr int windowBuffer = 5;

    explicit TreeView(RowModel* model, QWidget* parent = nullptr);

    // Full render: rebuilds the listed rows, keeps the scroll offset within range, repaints
    // the list, the scrollbar and (when shown) the minimap.
    void renderTree();
    // Repaint of the current window.
    void renderVisibleItems();

    int64_t rowCount() const { return m_model->rowCount(); }
    // Shows the rows of another document (another tab); the selection and scroll position
    // are the caller's to set.
    void setModel(RowModel* model);
    double scrollTop() const { return m_scrollTop; }
    void setScrollTop(double top); // clamped to 0 .. maxScrollTop()
    double maxScrollTop() const;
    int containerHeight() const;
    // Centres a row (the offset is not clamped to the maximum, only to 0).
    void scrollToIndex(int64_t index);
    void selectRow(int64_t index);
    void clearSelection();
    int64_t selectedIndex() const { return m_selectedIndex; }
    const std::string& selectedPath() const { return m_selectedPath; }
    // The rows of the window the last repaint used.
    std::pair<int64_t, int64_t> windowRange() const;

    bool showIndentGuides() const { return m_guides; }
    bool showLineNumbers() const { return m_lineNumbers; }
    bool showMinimap() const;
    void setShowIndentGuides(bool on);
    void setShowLineNumbers(bool on);
    void setShowMinimap(bool on);
    void setLightTheme(bool light);
    bool isLightTheme() const { return m_colors == &TreeColors::light(); }
    void setInputEnabled(bool on) { m_inputEnabled = on; }

    // The tree keys: arrows move the selection and open or close rows, Enter flips a row.
    // Returns whether the key was one of them.
    bool handleTreeKey(int key);
    // The search marks: every row whose path is a match, and the current match.
    void setSearchMarks(std::shared_ptr<const MatchPathSet> matches, std::string current);
    // The error marks of a schema check: rows whose value has an error, and (fainter) the
    // containers that hold one further down. Either may be null.
    void setErrorMarks(std::shared_ptr<const MatchPathSet> errors, std::shared_ptr<const MatchPathSet> holders);
    bool hasErrorMark(const std::string& path) const { return m_errorPaths && m_errorPaths->contains(path); }
    // Flashes a row once (bookmark navigation).
    void flashPath(const std::string& path);
    const std::string& flashingPath() const { return m_flashPath; }
    // The bookmark flash's current opacity: 0.7 fading to 0 over 1.5 s, 0 when none plays.
    double flashOpacity() const;

    // Where a row's toggle and text start, for tests and hit testing.
    int leftMargin() const { return m_lineNumbers ? lineNumberWidth() + 8 : 12; }
    // The line-number gutter: wide enough for the largest row number in the tree, from 4 up
    // to 9 digits (a 5 GB file has some 195 million rows).
    int lineNumberWidth() const;
    QRect toggleRect(const Row& row, int y) const;

    Minimap* minimap() const { return m_minimap; }
    TreeScrollBar* scrollBar() const { return m_scrollBar; }
    QWidget* list() const { return m_list; }

    // The inline editor over a row's value (or key). While it is open, renders and repaints
    // are skipped so that it is not destroyed; Enter or focus loss (armed 10 ms after it got
    // the focus) commit once, Escape cancels.
    void openInlineEditor(const Row& row, bool forKey, const QString& text);
    bool isEditing() const { return m_editor != nullptr; }
    // Commits an open inline editor (before a save or a document switch).
    void commitInlineEditor() { closeInlineEditor(true); }
    // Closes an open inline editor without committing (its document went away).
    void cancelInlineEditor() { closeInlineEditor(false); }
    QLineEdit* inlineEditor() const { return m_editor; }
    // The rectangle where a row's key and value are drawn (list coordinates).
    QRect keyRect(const Row& row) const;
    QRect valueRect(const Row& row) const;

Q_SIGNALS:
    void editCommitted(const std::string& path, bool forKey, const QString& text);
    void editCancelled();
    // A row was dragged onto another row.
    void moveRequested(const std::string& from, const std::string& to);
    void selectionChanged();
    void toggled(const std::string& path);
    void valueDoubleClicked(const Row& row);
    void keyDoubleClicked(const Row& row);
    void contextMenuRequested(const Row& row, const QPoint& globalPos);
    // A breadcrumb item whose path has no row: reveal it with go-to-path.
    void revealRequested(const std::string& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintList(QPainter& p);
    void paintRow(QPainter& p, const Row& row, int y, bool selected, bool onPath);
    void listMousePress(QMouseEvent* event);
    void listDoubleClick(QMouseEvent* event);
    std::optional<Row> rowAt(int y) const;
    void afterScroll();
    void goToBreadcrumb(const std::string& path);
    void closeInlineEditor(bool commit);
    void startRowDrag(const Row& row);

    RowModel* m_model;
    QWidget* m_list;
    TreeScrollBar* m_scrollBar;
    Minimap* m_minimap;
    Breadcrumb* m_breadcrumb;
    double m_scrollTop = 0;
    int64_t m_selectedIndex = -1;
    std::string m_selectedPath;
    bool m_guides = true;
    bool m_lineNumbers = false;
    bool m_inputEnabled = true;
    const TreeColors* m_colors = &TreeColors::dark();
    QFont m_font;
    int m_hoverRow = -1;
    QLineEdit* m_editor = nullptr;
    std::string m_editorPath;
    QString m_editorOriginal;
    bool m_editorForKey = false;
    bool m_editorArmed = false;
    QPoint m_pressPos;
    std::optional<Row> m_pressRow;
    std::string m_dragPath;
    int64_t m_dropTarget = -1;
    std::string m_flashPath;
    QElapsedTimer m_flashClock;
    QTimer* m_flashTimer = nullptr;
    std::shared_ptr<const MatchPathSet> m_matchPaths;
    std::string m_currentMatchPath;
    std::shared_ptr<const MatchPathSet> m_errorPaths;
    std::shared_ptr<const MatchPathSet> m_errorHolders;
};

} // namespace voxtrel::editor
