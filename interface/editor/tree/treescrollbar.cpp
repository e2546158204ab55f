/*
 * Draws a scroll thumb for the tree view and turns presses and drags on it into scroll positions.
 * The position itself lives in the view: painting and mouse handling both derive the thumb from it
 * anew, and only the drag's starting point is kept here.
 */
#include "interface/editor/tree/treescrollbar.h"

#include "interface/editor/tree/treeview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace voxtrel::editor {

TreeScrollBar::TreeScrollBar(TreeView* view)
    : QWidget(view)
    , m_view(view)
{
    setObjectName(QStringLiteral("customScrollbar"));
    setFixedWidth(12);
}

// An empty rectangle means that all rows fit, which callers take as nothing to draw or grab. With
// 1000 px of rows and a container and track of 200 px, the thumb is 40 px; scrolled halfway, it
// starts at 80.
QRect TreeScrollBar::thumbRect() const
{
    const double total = static_cast<double>(m_view->rowCount()) * TreeView::kRowHeight;
    const int container = m_view->containerHeight();
    if (total <= container)
        return {};
    const int track = height();
    const double thumb = std::max(20.0, container / total * track);
    const double maxTop = m_view->maxScrollTop();
    // Measured against the largest scroll position, so the thumb meets the track's end exactly
    // when the view does.
    const double ratio = maxTop > 0 ? m_view->scrollTop() / maxTop : 0;
    const double top = ratio * (track - thumb);
    return QRect(1, static_cast<int>(top), 10, static_cast<int>(thumb));
}

void TreeScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    const int shade = m_view->isLightTheme() ? 0 : 255;
    QColor color(shade, shade, shade, m_dragging ? 110 : 60);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(thumb, 4, 4);
}

void TreeScrollBar::mousePressEvent(QMouseEvent* event)
{
    QRect thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    if (thumb.contains(event->position().toPoint())) {
        m_dragging = true;
        m_pressOffset = m_view->scrollTop();
        m_pressY = event->position().toPoint().y();
        update();
        return;
    }
    // A press on the track centres the pressed fraction of the document.
    const double total = static_cast<double>(m_view->rowCount()) * TreeView::kRowHeight;
    // Pressing halfway down with 1000 px of rows and a 200 px container scrolls to 500 - 100 =
    // 400.
    const double r = event->position().y() / std::max(1, height());
    m_view->setScrollTop(r * total - m_view->containerHeight() / 2.0);
}

void TreeScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const double room = height() - thumbRect().height();
    if (room <= 0)
        return;
    const double dy = event->position().toPoint().y() - m_pressY;
    // Worked out from where the press began, not from the last move, so rounding does not add up
    // during a drag.
    m_view->setScrollTop(m_pressOffset + dy / room * m_view->maxScrollTop());
}

void TreeScrollBar::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    update();
}

} // namespace voxtrel::editor
