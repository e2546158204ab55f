/*
 * Shows a list of differences as painted boxes in a scroll area, with no child widget for a box or
 * button. relayout() measures the content into m_boxes, in content coordinates where y starts at
 * the top of the whole list; painting, hit testing and scrolling all read that geometry, so it
 * must be redone whenever the content or the font changes. The scroll offset is added or
 * subtracted only when going between content and viewport. A button is named by a pair of box and
 * change index, where change -1 is the box's record button and { -1, -2 } means no button. The
 * mouse handlers find the pair through hitAt(), and buttonClicked is emitted on release.
 */
#include "interface/workspace/compare/diffresultlist.h"

#include "interface/editor/ui/model/format.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace voxtrel::workspace {

namespace {

    constexpr int kMargin = 8; // around the boxes
    constexpr int kGap = 8; // between boxes
    constexpr int kPad = 10; // inside a box
    constexpr int kHeader = 26;
    // A change row is at least 6 pixels taller than this, so its button, placed 3 pixels down, has
    // 3 pixels free on both sides.
    constexpr int kButtonHeight = 22;
    constexpr int kLinesGap = 6; // between the header and the first change
    // Includes the bottom gap: the text itself is drawn in kMoreHeight - kGap, 24 pixels.
    constexpr int kMoreHeight = 32;
    constexpr int kArrowWidth = 24;
    constexpr int kColumnGap = 8;

    // The first colour of each pair is for a light background, the second for a dark one. Changed
    // leaves the switch and takes the return at the end, so every path yields a colour.
    QColor statusColour(DiffStatus status, bool light)
    {
        switch (status) {
        case DiffStatus::Added:
            return light ? QColor(0x10, 0x7c, 0x10) : QColor(0x4e, 0xc9, 0x7b);
        case DiffStatus::Removed:
            return light ? QColor(0xc5, 0x0f, 0x1f) : QColor(0xf4, 0x87, 0x71);
        case DiffStatus::Changed:
            break;
        }
        return light ? QColor(0x98, 0x6f, 0x0b) : QColor(0xd7, 0xba, 0x7d);
    }

    // Blends linearly from a (t = 0) to b (t = 1): white mixed with black at 0.04 gives channels
    // of 0.96. The alpha of both is dropped and the result is opaque.
    QColor mix(const QColor& a, const QColor& b, double t)
    {
        return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
    }

    // Text plus 10 pixels on each side. The button rectangles and columns() both use it, which
    // keeps the value columns clear of the apply button.
    int buttonWidth(const QFontMetrics& fm, const QString& text) { return fm.horizontalAdvance(text) + 20; }

} // namespace

DiffResultList::DiffResultList(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("diffList"));
    setFocusPolicy(Qt::StrongFocus);
    // Columns are fitted to the viewport's width and long text is elided, so there is nothing to
    // scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events arrive only while a mouse button is held, and hovering would
    // not highlight anything.
    viewport()->setMouseTracking(true);
    m_mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_mono.setPointSizeF(font().pointSizeF());
    verticalScrollBar()->setSingleStep(24);
}

// Takes a share of the content and rebuilds the geometry for it. Hover and press are forgotten
// because their indices belong to the old boxes: a press made before the change can't become a
// click on whatever now has the same index.
void DiffResultList::setContent(std::shared_ptr<const DiffPresentation> content, Labels labels, bool keepScroll)
{
    const int scroll = verticalScrollBar()->value();
    m_content = std::move(content);
    m_labels = std::move(labels);
    m_hovered = m_pressed = { -1, -2 };
    relayout();
    // Must follow relayout(), which sets the new range. The bar clamps the value, so keeping a
    // scroll of 500 in a list that now ends at 300 lands on 300.
    verticalScrollBar()->setValue(keepScroll ? scroll : 0);
    viewport()->update();
}

// Drops the content but keeps the labels. relayout() then empties m_boxes, so index checks and hit
// tests find nothing.
void DiffResultList::clear()
{
    m_content.reset();
    m_hovered = m_pressed = { -1, -2 };
    relayout();
    viewport()->update();
}

// Height of one change row: its text lines plus 4 pixels above and below, but never less than the
// button needs. With a line spacing of 15, one line gives max(28, 23) = 28 and two give 38.
// line.lines has to cover the taller of the two values, since drawValue() paints every line of a
// value and would run into the next row.
int DiffResultList::lineHeight(const DiffLine& line) const
{
    const QFontMetrics fm(m_mono);
    return std::max(kButtonHeight + 6, line.lines * fm.lineSpacing() + 8);
}

// Stacks the boxes from the top and keeps m_boxes parallel to m_content->boxes, one entry per box
// in the same order; the other methods use one index for both. Nothing here depends on the width,
// as text is cut and not wrapped.
void DiffResultList::relayout()
{
    m_boxes.clear();
    int y = kMargin;
    if (m_content) {
        m_boxes.reserve(m_content->boxes.size());
        for (const DiffBox& box : m_content->boxes) {
            BoxGeometry g;
            g.top = y;
            // Runs from the top of the box, so lineTops are relative to it. With two rows of 28
            // they are 42 (10 + 26 + 6) and 70, and the box is 108 high; after a first box at 8
            // the next starts at 124.
            int h = kPad + kHeader;
            if (!box.lines.empty())
                h += kLinesGap;
            g.lineTops.reserve(box.lines.size());
            for (const DiffLine& line : box.lines) {
                g.lineTops.push_back(h);
                h += lineHeight(line);
            }
            g.height = h + kPad;
            y += g.height + kGap;
            m_boxes.push_back(std::move(g));
        }
        if (m_content->hidden)
            y += kMoreHeight;
    }
    // The last step already added kGap, so it is exchanged for the bottom margin. One box with
    // only a header gives y = 8 + 46 + 8 = 62 and a height of 62.
    m_height = y + kMargin - kGap;
    updateScrollBar();
}

int DiffResultList::contentHeight() const { return m_height; }

// Only the range and page step change here. A list shorter than the viewport gets the range 0 to
// 0.
void DiffResultList::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

// Doesn't check the index: callers pass one that is valid in m_boxes. The width is read from the
// viewport on each call, so it follows a resize without a new layout.
QRect DiffResultList::boxContentRect(int box) const
{
    const BoxGeometry& g = m_boxes[static_cast<size_t>(box)];
    return QRect(kMargin, g.top, std::max(1, viewport()->width() - 2 * kMargin), g.height);
}

// An empty rectangle stands for "no record button", which is the case for Changed boxes.
// paintEvent() tests for it, and in hitAt() it contains no point.
QRect DiffResultList::recordButtonContentRect(int box) const
{
    const DiffBox& b = m_content->boxes[static_cast<size_t>(box)];
    if (b.status == DiffStatus::Changed)
        return {};
    const QString& text = b.status == DiffStatus::Added ? m_labels.addRecord : m_labels.removeRecord;
    const QRect r = boxContentRect(box);
    const int w = buttonWidth(fontMetrics(), text);
    // QRect::right() is left + width - 1, hence the + 1. In a box spanning x 8 to 791, a button 60
    // wide covers 722 to 781 and leaves kPad pixels free.
    return QRect(r.right() - kPad - w + 1, r.top() + kPad + (kHeader - kButtonHeight) / 2, w, kButtonHeight);
}

// A change outside the box's lines gives an empty rectangle; the box index itself must be valid.
QRect DiffResultList::changeButtonContentRect(int box, int change) const
{
    const DiffBox& b = m_content->boxes[static_cast<size_t>(box)];
    if (change < 0 || static_cast<size_t>(change) >= b.lines.size())
        return {};
    const QRect r = boxContentRect(box);
    const int top = r.top() + m_boxes[static_cast<size_t>(box)].lineTops[static_cast<size_t>(change)];
    const int w = buttonWidth(fontMetrics(), m_labels.apply);
    return QRect(r.right() - kPad - w + 1, top + 3, w, kButtonHeight);
}

// Splits a box into path, left value, arrow and right value, keeping the apply button's width free
// at the right. For a box 784 wide at x 8 and a button of 60, width is 696, the path gets 153 and
// each value 247; the right value ends at 713 and the button starts at 722. The minimum of 40
// keeps widths positive in a narrow window, where columns may then reach under the button.
DiffResultList::Columns DiffResultList::columns(const QRect& box) const
{
    const int left = box.left() + kPad;
    const int width = box.width() - 2 * kPad - buttonWidth(fontMetrics(), m_labels.apply) - kColumnGap;
    Columns c;
    c.path = left;
    c.pathWidth = std::max(40, width * 22 / 100);
    c.valueWidth = std::max(40, (width - c.pathWidth - kArrowWidth - 3 * kColumnGap) / 2);
    c.left = c.path + c.pathWidth + kColumnGap;
    c.arrow = c.left + c.valueWidth + kColumnGap;
    c.right = c.arrow + kArrowWidth + kColumnGap;
    return c;
}

QRect DiffResultList::boxRect(int box) const
{
    if (box < 0 || box >= boxCount())
        return {};
    return boxContentRect(box).translated(0, -verticalScrollBar()->value());
}

// Viewport coordinates, for the current scroll position. A negative change asks for the record
// button; an unknown box or a button that doesn't exist gives an empty rectangle.
QRect DiffResultList::buttonRect(int box, int change) const
{
    if (box < 0 || box >= boxCount())
        return {};
    const QRect r = change < 0 ? recordButtonContentRect(box) : changeButtonContentRect(box, change);
    return r.isNull() ? r : r.translated(0, -verticalScrollBar()->value());
}

// Empty when no boxes were held back. The label needs a place marker for the grouped number.
QString DiffResultList::moreText() const
{
    if (!m_content || !m_content->hidden)
        return {};
    return m_labels.more.arg(editor::groupedNumber(m_content->hidden));
}

// Scrolls by the least that is needed and leaves a box that is fully in view where it is. The top
// edge is tested first, so a box reaching past both edges is aligned by its top.
void DiffResultList::scrollToBox(int box)
{
    if (box < 0 || box >= boxCount())
        return;
    const BoxGeometry& g = m_boxes[static_cast<size_t>(box)];
    QScrollBar* bar = verticalScrollBar();
    if (g.top < bar->value())
        bar->setValue(g.top - kMargin);
    else if (g.top + g.height > bar->value() + viewport()->height())
        bar->setValue(g.top + g.height + kMargin - viewport()->height());
}

// Returns a half-open range [first, last) of box indices. Both binary searches rely on relayout()
// having placed the boxes in rising order without overlap. A box that ends exactly at the
// viewport's top edge doesn't count.
std::pair<int, int> DiffResultList::boxesInSight() const
{
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    auto first = std::partition_point(
        m_boxes.begin(), m_boxes.end(), [top](const BoxGeometry& g) { return g.top + g.height <= top; });
    auto last = std::partition_point(first, m_boxes.end(), [bottom](const BoxGeometry& g) { return g.top < bottom; });
    return { static_cast<int>(first - m_boxes.begin()), static_cast<int>(last - m_boxes.begin()) };
}

// Finds what lies under a viewport position: the box, the change, whether it is a button, and the
// tooltip text. Buttons are tested before the text areas and carry no tooltip. It uses the same
// rectangles and columns as paintEvent(), so what is painted and what reacts stay together.
DiffResultList::Hit DiffResultList::hitAt(const QPoint& pos) const
{
    Hit hit;
    if (!m_content)
        return hit;
    const QPoint at = pos + QPoint(0, verticalScrollBar()->value());
    const auto [first, last] = boxesInSight();
    for (int i = first; i < last; ++i) {
        const QRect r = boxContentRect(i);
        if (!r.contains(at))
            continue;
        hit.box = i;
        const DiffBox& b = m_content->boxes[static_cast<size_t>(i)];
        if (recordButtonContentRect(i).contains(at)) {
            hit.change = -1;
            hit.onButton = true;
            return hit;
        }
        const BoxGeometry& g = m_boxes[static_cast<size_t>(i)];
        if (at.y() < r.top() + kPad + kHeader) {
            // The full key, since the painted title shows only its first line and may cut that
            // too.
            hit.tooltip = b.key;
            return hit;
        }
        for (size_t c = 0; c < b.lines.size(); ++c) {
            const int top = r.top() + g.lineTops[c];
            if (at.y() < top || at.y() >= top + lineHeight(b.lines[c]))
                continue;
            hit.change = static_cast<int>(c);
            if (changeButtonContentRect(i, hit.change).contains(at)) {
                hit.onButton = true;
                return hit;
            }
            const Columns col = columns(r);
            const DiffLine& line = b.lines[c];
            if (at.x() >= col.path && at.x() < col.path + col.pathWidth)
                hit.tooltip = line.path.isEmpty() ? m_labels.record : line.path;
            else if (at.x() >= col.left && at.x() < col.left + col.valueWidth)
                hit.tooltip = line.left.value_or(m_labels.missing);
            else if (at.x() >= col.right && at.x() < col.right + col.valueWidth)
                hit.tooltip = line.right.value_or(m_labels.missing);
            return hit;
        }
        // Inside the box but on no row: the gap below the header or the padding at the bottom.
        // Only the box is known.
        return hit;
    }
    return hit;
}

// Paints from the geometry of relayout() and changes no state. Shades are mixed from the palette's
// base and text colours, so they follow the theme; only the status colours are fixed pairs, chosen
// by how light the base is.
void DiffResultList::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    const bool light = base.lightness() > 128;
    const QColor dim = mix(text, base, 0.4);
    const QColor boxFill = mix(base, text, 0.04);
    const QColor buttonFill = mix(base, text, 0.12);
    const QColor buttonHover = mix(base, text, 0.22);
    p.fillRect(viewport()->rect(), base);
    if (!m_content)
        return;
    const int scroll = verticalScrollBar()->value();
    // From here on everything is drawn in content coordinates, so the content rectangles are used
    // as they are. The background was filled before, in viewport coordinates.
    p.translate(0, -scroll);
    const QFont plain = font();
    QFont bold = plain;
    bold.setBold(true);
    const QFontMetrics fm(plain);
    const QFontMetrics boldFm(bold);
    const QFontMetrics monoFm(m_mono);

    auto drawButton = [&](const QRect& r, const QString& label, bool hovered) {
        p.setPen(QPen(mix(base, text, 0.3), 1));
        p.setBrush(hovered ? buttonHover : buttonFill);
        // Moves the outline to pixel centres, so the 1 pixel pen stays sharp and inside r. The box
        // outline below does the same with half of its 1.5 pixel pen.
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(text);
        p.setFont(plain);
        p.drawText(r, Qt::AlignCenter, label);
    };
    // Value text: each line cut to the column; an absent value in italics.
    auto drawValue = [&](int x, int top, int width, const std::optional<QString>& value) {
        if (!value) {
            QFont italic = plain;
            italic.setItalic(true);
            p.setFont(italic);
            p.setPen(dim);
            p.drawText(
                x, top + monoFm.ascent() + 2, QFontMetrics(italic).elidedText(m_labels.missing, Qt::ElideRight, width));
            return;
        }
        p.setFont(m_mono);
        p.setPen(text);
        int y = top + monoFm.ascent() + 2;
        // Lines advance by the same monospaced spacing that lineHeight() counts with.
        for (const QStringView line : QStringView(*value).split(u'\n')) {
            p.drawText(x, y, monoFm.elidedText(line.toString(), Qt::ElideRight, width));
            y += monoFm.lineSpacing();
        }
    };

    const auto [first, last] = boxesInSight();
    for (int i = first; i < last; ++i) {
        const DiffBox& b = m_content->boxes[static_cast<size_t>(i)];
        const BoxGeometry& g = m_boxes[static_cast<size_t>(i)];
        const QRect r = boxContentRect(i);
        const QColor accent = statusColour(b.status, light);
        // A Changed box gets a neutral border; its status colour still shows in the strip at the
        // left and in the badge.
        p.setPen(QPen(b.status == DiffStatus::Changed ? mix(base, text, 0.25) : accent, 1.5));
        p.setBrush(boxFill);
        p.drawRoundedRect(QRectF(r).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        p.fillRect(QRect(r.left() + 1, r.top() + 6, 3, r.height() - 12), accent);

        // Header: "{key field} = {key}", the badge, the record button.
        const QRect button = recordButtonContentRect(i);
        const int headerTop = r.top() + kPad;
        const int headerRight = (button.isNull() ? r.right() - kPad : button.left() - kColumnGap);
        const QString badge = b.status == DiffStatus::Added ? m_labels.rightOnly
            : b.status == DiffStatus::Removed               ? m_labels.leftOnly
                                                            : m_labels.changes.arg(b.lines.size());
        const int badgeWidth = fm.horizontalAdvance(badge) + 16;
        // The badge and the button keep their width and the title is elided to what remains, with
        // at least 20 pixels.
        const int titleWidth = std::max(20, headerRight - (r.left() + kPad) - badgeWidth - kColumnGap);
        const QString title = boldFm.elidedText(
            m_labels.keyField + QStringLiteral(" = ") + b.key.section(u'\n', 0, 0), Qt::ElideRight, titleWidth);
        p.setFont(bold);
        p.setPen(text);
        p.drawText(QRect(r.left() + kPad + 4, headerTop, titleWidth, kHeader), Qt::AlignLeft | Qt::AlignVCenter, title);
        // Placed after the title as it was cut, so the badge follows a short key directly.
        const QRect badgeRect(
            r.left() + kPad + 4 + boldFm.horizontalAdvance(title) + kColumnGap, headerTop + 4, badgeWidth, kHeader - 8);
        QColor badgeFill = accent;
        badgeFill.setAlpha(48);
        p.setPen(Qt::NoPen);
        p.setBrush(badgeFill);
        p.drawRoundedRect(badgeRect, 8, 8);
        p.setFont(plain);
        p.setPen(accent);
        p.drawText(badgeRect, Qt::AlignCenter, badge);
        if (!button.isNull())
            drawButton(button, b.status == DiffStatus::Added ? m_labels.addRecord : m_labels.removeRecord,
                m_hovered == std::pair { i, -1 });

        // One line per change: path, left value, "←", right value, the button.
        const Columns col = columns(r);
        for (size_t c = 0; c < b.lines.size(); ++c) {
            const DiffLine& line = b.lines[c];
            const int top = r.top() + g.lineTops[c];
            if (c)
                p.fillRect(QRect(r.left() + kPad, top, r.width() - 2 * kPad, 1), mix(boxFill, text, 0.08));
            // Path and arrow share the first value line's baseline.
            const int baseline = top + 4 + monoFm.ascent() + 2;
            p.setFont(plain);
            p.setPen(dim);
            p.drawText(col.path, baseline,
                fm.elidedText(line.path.isEmpty() ? m_labels.record : line.path, Qt::ElideRight, col.pathWidth));
            drawValue(col.left, top + 4, col.valueWidth, line.left);
            p.setFont(plain);
            p.setPen(dim);
            const QString arrow = QStringLiteral("←");
            p.drawText(col.arrow + (kArrowWidth - fm.horizontalAdvance(arrow)) / 2, baseline, arrow);
            drawValue(col.right, top + 4, col.valueWidth, line.right);
            drawButton(changeButtonContentRect(i, static_cast<int>(c)), m_labels.apply,
                m_hovered == std::pair { i, static_cast<int>(c) });
        }
    }
    // last equals the box count once the final box is in sight or has scrolled off above, and also
    // when there are no boxes at all; the text then stands at the top margin. Its position matches
    // the space relayout() adds for it.
    if (m_content->hidden && last == boxCount()) {
        const int top = m_boxes.empty() ? kMargin : m_boxes.back().top + m_boxes.back().height + kGap;
        QFont italic = plain;
        italic.setItalic(true);
        p.setFont(italic);
        p.setPen(dim);
        p.drawText(
            QRect(kMargin, top, viewport()->width() - 2 * kMargin, kMoreHeight - kGap), Qt::AlignCenter, moreText());
    }
}

// Box heights don't depend on the width, so a new scroll range is enough and the layout stays.
void DiffResultList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

// Remembers the button under a left press. A press with another mouse button or beside the buttons
// clears what was remembered.
void DiffResultList::mousePressEvent(QMouseEvent* event)
{
    m_pressed = { -1, -2 };
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitAt(event->position().toPoint());
    if (hit.onButton)
        m_pressed = { hit.box, hit.change };
}

// A click counts only if the release is on the button that was pressed, so dragging off it
// cancels.
void DiffResultList::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the signal is sent, and the signal comes last, so a slot may replace the
    // content through setContent().
    const auto pressed = std::exchange(m_pressed, { -1, -2 });
    if (event->button() != Qt::LeftButton || pressed.first < 0)
        return;
    const Hit hit = hitAt(event->position().toPoint());
    if (hit.onButton && std::pair { hit.box, hit.change } == pressed)
        Q_EMIT buttonClicked(hit.box, hit.change);
}

void DiffResultList::mouseMoveEvent(QMouseEvent* event)
{
    const Hit hit = hitAt(event->position().toPoint());
    const std::pair<int, int> hovered = hit.onButton ? std::pair { hit.box, hit.change } : std::pair { -1, -2 };
    // Moving within one button or over plain text changes nothing, so the viewport is repainted
    // only when the highlight does.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        viewport()->setCursor(hit.onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
}

// Tooltips depend on the position inside the viewport, so they are looked up per event; a place
// without text hides the one shown.
bool DiffResultList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit hit = hitAt(help->pos());
        if (hit.tooltip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hit.tooltip, viewport());
        return true;
    }
    // No move event follows once the pointer has left, so the highlight has to be taken off here.
    if (event->type() == QEvent::Leave && m_hovered.first >= 0) {
        m_hovered = { -1, -2 };
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void DiffResultList::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // The monospaced font takes over the new size first, because relayout() measures the rows with
    // it.
    if (event->type() == QEvent::FontChange) {
        m_mono.setPointSizeF(font().pointSizeF());
        relayout();
    }
}

} // namespace voxtrel::workspace
