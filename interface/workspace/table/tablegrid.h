#pragma once

// The table area ("tableScroll"): a header row and only the rows in sight, painted from the
// table model; pinned columns stay against the left edge while the rest scrolls sideways.
// Wheel, keys and header clicks become requests the table view carries out.

#include "interface/core/table/tablemodel.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace voxtrel::workspace {

inline constexpr int kTableRowHeight = 28;
inline constexpr int kTableHeaderHeight = 35;
inline constexpr int kTableNumberWidth = 60;
inline constexpr int kTableColumnWidth = 180;

class TableGrid : public QWidget {
    Q_OBJECT
public:
    explicit TableGrid(QWidget* parent);

    struct Content {
        std::shared_ptr<const core::TableBuild> table;
        std::vector<std::string> columns; // visible, as drawn
        std::vector<core::Value> keys; // their member names in the table
        size_t pinned = 0; // the first `pinned` columns are pinned
        std::shared_ptr<const std::vector<uint32_t>> order; // rows shown, in order
        std::optional<std::string> sortColumn;
        bool ascending = true;
    };
    void setContent(Content content);
    const Content& content() const { return m_content; }
    void setMessage(const QString& message); // shown instead of rows ("Tabelle wird aufgebaut…")

    void setFirstRow(int64_t first);
    int64_t firstRow() const { return m_first; }
    void setHorizontalOffset(int offset);
    int horizontalOffset() const { return m_hOffset; }
    void setLightTheme(bool light);

    // Rows that fit: max(1, (height − 35) / 28).
    int rowsInSight() const;
    int64_t highestFirstRow() const;
    int contentWidth() const;
    int maxHorizontalOffset() const;
    int64_t rowCount() const { return m_content.order ? static_cast<int64_t>(m_content.order->size()) : 0; }
    // The drawn range [first, last).
    std::pair<int64_t, int64_t> drawnRange() const;

Q_SIGNALS:
    void firstRowRequested(int64_t first);
    void horizontalOffsetRequested(int offset);
    void headerClicked(const QString& column);
    void rangeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The left edge of drawn column i, or of the number column for -1.
    int columnX(int i) const;
    int columnAt(QPoint pos) const;

    Content m_content;
    QString m_message;
    int64_t m_first = 0;
    int m_hOffset = 0;
    bool m_light = false;
};

} // namespace voxtrel::workspace
