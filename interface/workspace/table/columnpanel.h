#pragma once

// The table's column panel ("columnPanel"): per column its visibility, pinning, place and
// filter rule, listed pinned columns first. It shows a table's ColumnState and reports
// each change the user makes; the table view applies them to the state and tells the panel
// what changed.
//
// Only the rows in view exist as widgets: a table may have thousands of columns. The rows
// have one height and are laid out by hand in an area as tall as all of them; scrolling
// hands the rows that leave the view to the columns that come into it.

#include "interface/workspace/table/model/columnstate.h"

#include <QScrollArea>

#include <memory>
#include <vector>

namespace voxtrel::workspace {

class ColumnPanel : public QScrollArea {
    Q_OBJECT
public:
    explicit ColumnPanel(QWidget* parent);
    ~ColumnPanel() override;

    // Shows `state` (kept while shown); every row in view is drawn anew.
    void render(std::shared_ptr<const ColumnState> state);
    // Redraws the rows in view that `change` of the state shown touched.
    void redraw(const ColumnChange& change);

Q_SIGNALS:
    void visibilityChanged(const QString& column, bool shown);
    void pinChanged(const QString& column, bool pinned);
    void moved(const QString& column, int step); // -1 left, +1 right
    // The rule of a column; an empty operator removes it.
    void ruleChanged(const QString& column, const QString& op, const QString& value, bool typing);
    void resetRequested();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row;

    Row& makeRow();
    // Gives the rows in view their columns; `redrawn` says which of the rows that keep
    // their column are drawn again.
    void placeRows(const ColumnChange* redrawn);
    void draw(Row& row, size_t index);

    std::shared_ptr<const ColumnState> m_state;
    QWidget* m_rowArea;
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_rowHeight = 0;
    int m_step = 0; // row height and the space below it
};

} // namespace voxtrel::workspace
