/*
 * Paints a window of table rows and columns by hand and translates input into scroll requests.
 * Wheel and keys do not move the view themselves: they emit the wanted position, and it takes
 * effect when the setters are called, which clamp it. Painting, hit testing and tooltips share one
 * function for a column's position, so what is clicked matches what is drawn. New content and
 * resizing clamp both scroll positions again and announce the range.
 */
#include "interface/workspace/table/tablegrid.h"

#include "interface/editor/tree/treecolors.h"
#include "interface/editor/ui/theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace voxtrel::workspace {

namespace {

    struct Colours {
        QColor background, header, headerText, grid, text, number, string, boolean, null, rowNumber;
    };

    // The theme's colours: its backgrounds, text and border for the grid, the tree's type
    // colours for the values; null in the secondary text colour, apart from the booleans.
    Colours colours(bool light)
    {
        const editor::Palette& p = light ? editor::Palette::light() : editor::Palette::dark();
        const editor::TreeColors& t = light ? editor::TreeColors::light() : editor::TreeColors::dark();
        return { p.primaryBackground, p.secondaryBackground, p.primaryText, p.border, p.primaryText, t.number, t.string,
            t.boolean, p.secondaryText, p.secondaryText };
    }

    // Plain cells leave the switch and take the normal text colour.
    QColor styleColour(const Colours& c, core::CellStyle style)
    {
        switch (style) {
        case core::CellStyle::Null:
            return c.null;
        case core::CellStyle::String:
            return c.string;
        case core::CellStyle::Number:
            return c.number;
        case core::CellStyle::Boolean:
            return c.boolean;
        case core::CellStyle::Plain:
            break;
        }
        return c.text;
    }

} // namespace

TableGrid::TableGrid(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tableScroll"));
    // Without a focus policy that accepts focus the grid would get no key events.
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the widget before painting. This relies on the paint handler filling
    // the whole area first, as it does in each case.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
}

// Replaces the table shown and drops any message. The scroll position is kept as far as the new
// content allows: if a filter leaves fewer rows, the first row moves back to the last full page.
// The signal goes out even if the range is the same, as the content is new.
void TableGrid::setContent(Content content)
{
    m_content = std::move(content);
    m_message.clear();
    m_first = std::clamp<int64_t>(m_first, 0, highestFirstRow());
    m_hOffset = std::clamp(m_hOffset, 0, maxHorizontalOffset());
    update();
    Q_EMIT rangeChanged();
}

// The content stays in place underneath; while the message is not empty it is painted instead of
// the table.
void TableGrid::setMessage(const QString& message)
{
    m_message = message;
    update();
}

void TableGrid::setLightTheme(bool light)
{
    m_light = light;
    update();
}

// Counts whole rows below the header, at least 1 so that paging still moves in a very low widget.
int TableGrid::rowsInSight() const { return std::max(1, (height() - kTableHeaderHeight) / kTableRowHeight); }

// The first row at which the last row is just in sight, or 0 when everything fits.
int64_t TableGrid::highestFirstRow() const { return std::max<int64_t>(0, rowCount() - rowsInSight()); }

int TableGrid::contentWidth() const
{
    return kTableNumberWidth + kTableColumnWidth * static_cast<int>(m_content.columns.size());
}

int TableGrid::maxHorizontalOffset() const { return std::max(0, contentWidth() - width()); }

// The end is exclusive and stops at the row count, so a short table yields fewer rows than fit.
std::pair<int64_t, int64_t> TableGrid::drawnRange() const
{
    return { m_first, std::min<int64_t>(rowCount(), m_first + rowsInSight()) };
}

void TableGrid::setFirstRow(int64_t first)
{
    first = std::clamp<int64_t>(first, 0, highestFirstRow());
    if (first == m_first)
        return;
    const auto before = drawnRange();
    m_first = first;
    // Nothing is redrawn while the drawn range stays the same.
    if (drawnRange() != before) {
        update();
        Q_EMIT rangeChanged();
    }
}

void TableGrid::setHorizontalOffset(int offset)
{
    offset = std::clamp(offset, 0, maxHorizontalOffset());
    if (offset == m_hOffset)
        return;
    m_hOffset = offset;
    update();
    Q_EMIT rangeChanged();
}

// The left edge of a column in widget coordinates, with -1 for the number column. A pinned column
// scrolls until it reaches its place at the left edge and then stays. Its natural position falls
// to kTableColumnWidth * i exactly when the offset equals kTableNumberWidth, so the pinned columns
// all stop together, once the number column has left the view.
int TableGrid::columnX(int i) const
{
    if (i < 0)
        return -m_hOffset;
    const int natural = kTableNumberWidth + kTableColumnWidth * i - m_hOffset;
    // Pinned columns stick to the left edge, one after another.
    if (static_cast<size_t>(i) < m_content.pinned)
        return std::max(natural, kTableColumnWidth * i);
    return natural;
}

// Gives the column under a point by its horizontal position, or -1 over the number column and
// right of the last column. The vertical position is left to the caller.
int TableGrid::columnAt(QPoint pos) const
{
    // Pinned columns lie on top.
    for (size_t i = 0; i < m_content.pinned && i < m_content.columns.size(); ++i) {
        const int x = columnX(static_cast<int>(i));
        if (pos.x() >= x && pos.x() < x + kTableColumnWidth)
            return static_cast<int>(i);
    }
    for (size_t i = m_content.pinned; i < m_content.columns.size(); ++i) {
        const int x = columnX(static_cast<int>(i));
        if (pos.x() >= x && pos.x() < x + kTableColumnWidth)
            return static_cast<int>(i);
    }
    return -1;
}

void TableGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Colours c = colours(m_light);
    p.fillRect(rect(), c.background);
    // Covers both a message and the time before any table was set, when the text may be empty and
    // just the background shows.
    if (!m_message.isEmpty() || !m_content.table) {
        p.setPen(c.text);
        p.drawText(rect(), Qt::AlignCenter, m_message);
        return;
    }
    const auto [first, last] = drawnRange();
    const QFontMetrics fm(font());
    QFont bold = font();
    bold.setBold(true);

    // One column (number column for -1) with its header and cells.
    auto drawColumn = [&](int i) {
        const int x = columnX(i);
        const int w = i < 0 ? kTableNumberWidth : kTableColumnWidth;
        // Columns outside the widget are skipped, which keeps the cost of a repaint tied to what
        // is visible rather than to the number of columns.
        if (x + w < 0 || x > width())
            return;
        // Each column clears its own strip first. For a pinned column this wipes out what scrolled
        // columns drew underneath.
        p.fillRect(QRect(x, 0, w, height()), c.background);
        p.fillRect(QRect(x, 0, w, kTableHeaderHeight), c.header);
        p.setPen(c.grid);
        p.drawLine(x + w - 1, 0, x + w - 1, height());
        p.drawLine(x, kTableHeaderHeight - 1, x + w, kTableHeaderHeight - 1);
        QString head = QStringLiteral("#");
        if (i >= 0) {
            head = QString::fromStdString(m_content.columns[static_cast<size_t>(i)]);
            if (m_content.sortColumn && *m_content.sortColumn == m_content.columns[static_cast<size_t>(i)])
                head += m_content.ascending ? QStringLiteral(" ▲") : QStringLiteral(" ▼");
        }
        p.setFont(bold);
        p.setPen(c.headerText);
        // Leaves 6 pixels free on either side; text wider than the rest is shortened with an
        // ellipsis.
        const QRect headRect(x + 6, 0, w - 12, kTableHeaderHeight);
        p.drawText(headRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(bold).elidedText(head, Qt::ElideRight, headRect.width()));
        p.setFont(font());
        for (int64_t r = first; r < last; ++r) {
            const int y = kTableHeaderHeight + static_cast<int>(r - first) * kTableRowHeight;
            p.setPen(c.grid);
            p.drawLine(x, y + kTableRowHeight - 1, x + w, y + kTableRowHeight - 1);
            const QRect cellRect(x + 6, y, w - 12, kTableRowHeight);
            if (i < 0) {
                p.setPen(c.rowNumber);
                // Numbers follow the displayed order, counted from 1, so they do not tell a row's
                // place in the unsorted table.
                p.drawText(cellRect, Qt::AlignVCenter | Qt::AlignLeft, QString::number(r + 1));
                continue;
            }
            // The order list translates a displayed position into an index of the table's rows; it
            // must be set whenever a table is and reach as far as the drawn range.
            const core::Value& row = m_content.table->rows.at((*m_content.order)[static_cast<size_t>(r)]);
            // Keys and columns run in parallel: entry i of both describes the same column.
            const core::CellText cell = core::tableCellText(core::tableCell(
                row, m_content.keys[static_cast<size_t>(i)], m_content.columns[static_cast<size_t>(i)]));
            p.setPen(styleColour(c, cell.style));
            p.drawText(cellRect, Qt::AlignVCenter | Qt::AlignLeft,
                fm.elidedText(QString::fromStdString(cell.text), Qt::ElideRight, cellRect.width()));
        }
    };
    // The number column and the other columns scroll; pinned ones are drawn last, on top.
    drawColumn(-1);
    for (size_t i = m_content.pinned; i < m_content.columns.size(); ++i)
        drawColumn(static_cast<int>(i));
    // Runs from the last pinned column down to the first, so the leftmost is painted last.
    for (size_t i = m_content.pinned; i-- > 0;)
        drawColumn(static_cast<int>(i));
}

void TableGrid::wheelEvent(QWheelEvent* event)
{
    // A positive delta means the wheel turned away from the user, which scrolls up, so the signs
    // are reversed below.
    const QPoint delta = event->angleDelta();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Wheel steps of 120 are taken as 100 pixels, as a browser scrolls.
    const double vertical = -delta.y() * 100.0 / 120.0;
    // With shift held a vertical wheel scrolls sideways. One notch down, a delta of -120, becomes
    // 100 pixels to the right.
    const double sideways = (shift && vertical != 0) ? vertical : -delta.x() * 100.0 / 120.0;
    if (std::abs(sideways) > std::abs(vertical) || shift) {
        Q_EMIT horizontalOffsetRequested(m_hOffset + static_cast<int>(std::lround(sideways)));
    } else if (vertical != 0) {
        // Pixels are rounded to whole rows, but at least one, so the small steps of a touchpad
        // still move the table.
        const int64_t rows = std::max<int64_t>(1, std::lround(std::abs(vertical) / kTableRowHeight));
        Q_EMIT firstRowRequested(m_first + (vertical > 0 ? rows : -rows));
    }
    event->accept();
}

// The requested rows may lie before the start or past the end; setting the first row clamps them.
void TableGrid::keyPressEvent(QKeyEvent* event)
{
    const int64_t page = rowsInSight();
    switch (event->key()) {
    case Qt::Key_Down:
        Q_EMIT firstRowRequested(m_first + 1);
        break;
    case Qt::Key_Up:
        Q_EMIT firstRowRequested(m_first - 1);
        break;
    case Qt::Key_PageDown:
        Q_EMIT firstRowRequested(m_first + page);
        break;
    case Qt::Key_PageUp:
        Q_EMIT firstRowRequested(m_first - page);
        break;
    case Qt::Key_Home:
        Q_EMIT firstRowRequested(0);
        break;
    case Qt::Key_End:
        Q_EMIT firstRowRequested(highestFirstRow());
        break;
    default:
        // Other keys go to the base class, which leaves them to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TableGrid::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    const QPoint pos = event->position().toPoint();
    // Only the header reacts to clicks, and the number column, for which the lookup gives -1, does
    // not.
    if (pos.y() < kTableHeaderHeight) {
        const int i = columnAt(pos);
        if (i >= 0)
            Q_EMIT headerClicked(QString::fromStdString(m_content.columns[static_cast<size_t>(i)]));
    }
    QWidget::mousePressEvent(event);
}

bool TableGrid::event(QEvent* event)
{
    // Header names may be shortened when drawn, so the tooltip gives the full name. Elsewhere a
    // tooltip still open is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = help->pos().y() < kTableHeaderHeight ? columnAt(help->pos()) : -1;
        if (i >= 0)
            QToolTip::showText(
                help->globalPos(), QString::fromStdString(m_content.columns[static_cast<size_t>(i)]), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TableGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A taller or wider widget lowers the highest allowed positions, so the old ones could leave
    // empty space at the end.
    m_first = std::clamp<int64_t>(m_first, 0, highestFirstRow());
    m_hOffset = std::clamp(m_hOffset, 0, maxHorizontalOffset());
    Q_EMIT rangeChanged();
}

} // namespace voxtrel::workspace
