/*
 * Draws a small picture of the rows and a frame for the part in view, and turns mouse input into
 * scroll positions of the tree view. The picture is cached by redraw() and rebuilt in paintEvent()
 * when marked dirty or when the height in device pixels changes. The frame is computed anew on
 * each paint, so scrolling needs no new picture.
 */
#include "interface/editor/tree/minimap.h"

#include "interface/editor/tree/model/rowtext.h"
#include "interface/editor/tree/treeview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace voxtrel::editor {

namespace {
    QColor typeColor(const core::Value& v)
    {
        switch (valueRole(v)) {
        case ValueRole::String:
            return QColor(0xce9178);
        case ValueRole::Number:
            return QColor(0xb5cea8);
        case ValueRole::Boolean:
        case ValueRole::Null:
            return QColor(0x569cd6);
        case ValueRole::Container:
            break;
        }
        return QColor(0xd4d4d4);
    }
} // namespace

Minimap::Minimap(TreeView* view, RowModel* model)
    : QWidget(view)
    , m_view(view)
    , m_model(model)
{
    setObjectName(QStringLiteral("minimap"));
    setFixedWidth(100);
    hide();
}

void Minimap::setModel(RowModel* model)
{
    m_model = model;
    redraw();
}

void Minimap::redraw()
{
    const int64_t count = m_model->rowCount();
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: at height 600 and ratio 2 the picture is 200 by 1200.
    m_picture = QImage(QSize(100, height()) * ratio, QImage::Format_ARGB32_Premultiplied);
    m_picture.fill(Qt::transparent);
    m_dirty = false;
    if (count <= 0 || height() <= 0)
        return;
    QPainter p(&m_picture);
    const int64_t maximum = m_model->expandAllMode() ? 200 : 1000;
    // Rounds up so that at most `maximum` rows are sampled: 2500 rows with a limit of 1000 give
    // step 3 and 834 bars.
    const int64_t step = std::max<int64_t>(1, (count + maximum - 1) / maximum);
    const double pictureHeight = m_picture.height();
    for (int64_t i = 0; i < count; i += step) {
        auto row = m_model->row(i);
        if (!row)
            break;
        const double y = static_cast<double>(i) / count * pictureHeight;
        const double h = std::max(1.0, static_cast<double>(step) / count * pictureHeight);
        // Depth 4 indents by 12, and from depth 10 on the indent stays at 30. A key of length 25
        // gives a width of 30 + 5 * 2 = 40, before scaling.
        const double x = std::min(row->depth * 3, 30) * ratio;
        const double w = (30 + static_cast<double>(row->key.size() % 20) * 2) * ratio;
        QColor c = typeColor(row->value);
        c.setAlphaF(0.7);
        p.fillRect(QRectF(x, y, std::min(w, m_picture.width() - x), h), c);
    }
}

QRectF Minimap::viewportFrame() const
{
    const int64_t count = std::max<int64_t>(1, m_model->rowCount());
    const double listHeight = m_view->containerHeight();
    const double visibleRows = std::ceil(listHeight / TreeView::kRowHeight);
    // With 40 of 400 rows visible and height 600 the frame is 60 high; with 4000 rows it would be
    // 6 and is raised to 15.
    const double frameHeight = std::max(15.0, std::min(1.0, visibleRows / count) * height());
    // The lower bound of 1 avoids dividing by zero or a negative number when all rows fit.
    const double progress = m_view->scrollTop() / std::max(1.0, count * double(TreeView::kRowHeight) - listHeight);
    const double top = std::clamp(progress * (height() - frameHeight), 0.0, std::max(0.0, height() - frameHeight));
    return QRectF(0, top, width(), frameHeight);
}

void Minimap::paintEvent(QPaintEvent*)
{
    if (!m_model->hasDocument() || m_model->rowCount() == 0 || height() == 0)
        return;
    if (m_dirty || m_picture.isNull() || m_picture.height() != qRound(height() * devicePixelRatioF()))
        redraw();
    QPainter p(this);
    QImage picture = m_picture;
    // Set on a copy, so the device pixels of the picture map one to one onto the screen.
    picture.setDevicePixelRatio(devicePixelRatioF());
    p.drawImage(0, 0, picture);
    QRectF frame = viewportFrame();
    const int shade = m_view->isLightTheme() ? 0 : 255;
    p.setPen(QColor(shade, shade, shade, 51));
    p.setBrush(QColor(shade, shade, shade, 26));
    // The half-pixel inset keeps the one-pixel outline inside the frame.
    p.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
}

void Minimap::jumpTo(double y)
{
    const double r = std::clamp(y / std::max(1, height()), 0.0, 1.0);
    const double total = static_cast<double>(m_model->rowCount()) * TreeView::kRowHeight;
    const double listHeight = m_view->containerHeight();
    // Centres the clicked spot: halfway down a list 10000 high with 500 visible, it scrolls to
    // 5000 - 250 = 4750. The clamp keeps both ends in range.
    m_view->setScrollTop(std::clamp(r * total - listHeight / 2, 0.0, std::max(0.0, total - listHeight)));
}

void Minimap::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    jumpTo(event->position().y());
}

void Minimap::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is held Qt keeps sending moves from outside the widget; jumpTo() clamps those
    // positions.
    if (m_pressed)
        jumpTo(event->position().y());
}

void Minimap::mouseReleaseEvent(QMouseEvent*) { m_pressed = false; }

void Minimap::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch reports 120, so it scrolls by 360; accepting the event keeps it from
    // reaching the parent view as well.
    m_view->setScrollTop(m_view->scrollTop() - 3.0 * event->angleDelta().y());
    event->accept();
}

} // namespace voxtrel::editor
