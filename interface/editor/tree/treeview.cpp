#include "interface/editor/tree/treeview.h"

#include "interface/editor/tree/breadcrumb.h"
#include "interface/editor/tree/minimap.h"
#include "interface/editor/tree/model/rowtext.h"
#include "interface/editor/tree/treescrollbar.h"
#include "interface/editor/ui/theme.h"

#include "interface/core/path.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace voxtrel::editor {

TreeView::TreeView(RowModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("treeView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_breadcrumb = new Breadcrumb(this);
    outer->addWidget(m_breadcrumb);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("treeList"));
    m_list->setMouseTracking(true);
    m_list->setAcceptDrops(true);
    m_list->installEventFilter(this);
    m_list->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_list, 1);
    m_scrollBar = new TreeScrollBar(this);
    row->addWidget(m_scrollBar);
    m_minimap = new Minimap(this, model);
    row->addWidget(m_minimap);
    outer->addLayout(row, 1);

    m_font = QFont(QStringLiteral("monospace"));
    m_font.setStyleHint(QFont::Monospace);
    m_font.setPixelSize(12);

    connect(m_breadcrumb, &Breadcrumb::itemClicked, this, &TreeView::goToBreadcrumb);
}

int TreeView::containerHeight() const
{
    return m_list->height() > 0 ? m_list->height() : std::max(0, window()->height() - 150);
}

double TreeView::maxScrollTop() const
{
    return std::max(0.0, static_cast<double>(rowCount()) * kRowHeight - containerHeight());
}

void TreeView::setScrollTop(double top)
{
    m_scrollTop = std::clamp(top, 0.0, maxScrollTop());
    afterScroll();
}

void TreeView::afterScroll()
{
    m_list->update();
    m_scrollBar->update();
    if (m_minimap->isVisible())
        m_minimap->update();
}

void TreeView::renderTree()
{
    if (m_editor)
        return;
    const double remembered = m_scrollTop;
    m_model->buildVisibleRows();
    m_minimap->markDirty();
    m_scrollTop = std::min(remembered, maxScrollTop());
    if (m_selectedIndex >= rowCount())
        m_selectedIndex = -1;
    afterScroll();
}

void TreeView::renderVisibleItems()
{
    if (!m_editor)
        afterScroll();
}

QRect TreeView::keyRect(const Row& row) const
{
    QFontMetrics fm(m_font);
    const int x = leftMargin() + row.depth * indentWidth + 16;
    const int y = static_cast<int>(std::lround(row.index * double(kRowHeight) - m_scrollTop));
    return QRect(x, y, fm.horizontalAdvance(QString::fromStdString(row.key)), kRowHeight);
}

QRect TreeView::valueRect(const Row& row) const
{
    QFontMetrics fm(m_font);
    QRect key = keyRect(row);
    const int x = key.right() + 1 + fm.horizontalAdvance(QStringLiteral(": "));
    return QRect(x, key.top(), fm.horizontalAdvance(valueText(row.value)), kRowHeight);
}

void TreeView::openInlineEditor(const Row& row, bool forKey, const QString& text)
{
    if (m_editor)
        return;
    QRect place = forKey ? keyRect(row) : valueRect(row);
    place.setWidth(std::max(forKey ? 60 : 100, place.width() + 20));
    m_editor = new QLineEdit(m_list);
    m_editor->setObjectName(forKey ? QStringLiteral("keyEditor") : QStringLiteral("valueEditor"));
    m_editor->setFont(m_font);
    m_editor->setText(text);
    m_editor->setGeometry(place.adjusted(-2, 1, 0, -1));
    m_editorPath = row.path;
    m_editorOriginal = text;
    m_editorForKey = forKey;
    m_editorArmed = false;
    m_editor->installEventFilter(this);
    m_editor->show();
    m_editor->setFocus();
    m_editor->selectAll();
    // The focus change of opening must not end the edit at once.
    QTimer::singleShot(10, m_editor, [this] { m_editorArmed = true; });
}

void TreeView::closeInlineEditor(bool commit)
{
    if (!m_editor)
        return;
    QLineEdit* editor = m_editor;
    m_editor = nullptr; // commits once, whichever way comes first
    editor->removeEventFilter(this);
    editor->hide();
    editor->deleteLater();
    const std::string path = m_editorPath;
    // An unchanged text commits nothing: its conversion back could differ from the stored
    // value (a lone surrogate is shown as U+FFFD), and the document must not change.
    if (commit && editor->text() != m_editorOriginal)
        Q_EMIT editCommitted(path, m_editorForKey, editor->text());
    else
        Q_EMIT editCancelled();
    m_list->setFocus();
}

std::pair<int64_t, int64_t> TreeView::windowRange() const
{
    const int64_t start = std::max<int64_t>(0, static_cast<int64_t>(m_scrollTop / kRowHeight) - windowBuffer);
    const int64_t visible = (containerHeight() + kRowHeight - 1) / kRowHeight;
    const int64_t end = std::min(start + visible + 2 * windowBuffer, rowCount());
    return { start, end };
}

void TreeView::scrollToIndex(int64_t index)
{
    m_scrollTop = std::max(0.0, static_cast<double>(index) * kRowHeight - containerHeight() / 2.0);
    afterScroll();
}

void TreeView::selectRow(int64_t index)
{
    if (index < 0 || index >= rowCount())
        return;
    auto row = m_model->row(index);
    if (!row)
        return;
    m_selectedIndex = index;
    m_selectedPath = row->path;
    m_breadcrumb->setPath(m_selectedPath);
    m_list->update();
    Q_EMIT selectionChanged();
}

void TreeView::setModel(RowModel* model)
{
    if (model == m_model)
        return;
    m_model = model;
    m_minimap->setModel(model);
    clearSelection();
}

void TreeView::clearSelection()
{
    m_selectedIndex = -1;
    m_selectedPath.clear();
    m_breadcrumb->setPath({});
    m_list->update();
}

bool TreeView::showMinimap() const { return !m_minimap->isHidden(); }

void TreeView::setShowIndentGuides(bool on)
{
    m_guides = on;
    m_list->update();
}

int TreeView::lineNumberWidth() const
{
    int digits = 1;
    for (int64_t n = std::max<int64_t>(rowCount(), 1); n >= 10 && digits < 9; n /= 10)
        ++digits;
    QFont small = m_font;
    small.setPixelSize(11);
    // 44 px held four digits before; wider numbers widen it by their digits.
    return std::max(44, QFontMetrics(small).horizontalAdvance(QString(digits, QLatin1Char('8'))) + 12);
}

void TreeView::setShowLineNumbers(bool on)
{
    m_lineNumbers = on;
    m_list->update();
}

void TreeView::setShowMinimap(bool on)
{
    m_minimap->setVisible(on);
    m_minimap->markDirty();
    m_minimap->update();
}

void TreeView::setLightTheme(bool light)
{
    m_colors = light ? &TreeColors::light() : &TreeColors::dark();
    m_list->update();
    m_scrollBar->update();
    m_minimap->update();
}

QRect TreeView::toggleRect(const Row& row, int y) const
{
    return QRect(leftMargin() + row.depth * indentWidth, y, 16, kRowHeight);
}

std::optional<Row> TreeView::rowAt(int y) const
{
    const double virtualY = m_scrollTop + y;
    if (virtualY < 0)
        return std::nullopt;
    auto index = static_cast<int64_t>(virtualY / kRowHeight);
    if (index >= rowCount())
        return std::nullopt;
    return m_model->row(index);
}

bool TreeView::handleTreeKey(int key)
{
    if (m_editor || !m_inputEnabled)
        return false;
    const int64_t count = rowCount();
    switch (key) {
    case Qt::Key_Down: {
        if (m_selectedIndex < count - 1) {
            const int64_t i = m_selectedIndex < 0 ? 0 : m_selectedIndex + 1;
            selectRow(i);
            if ((i + 1) * double(kRowHeight) > m_scrollTop + containerHeight() - kRowHeight)
                scrollToIndex(i);
        }
        return true;
    }
    case Qt::Key_Up: {
        if (m_selectedIndex > 0 && m_selectedIndex < count) {
            const int64_t i = m_selectedIndex - 1;
            selectRow(i);
            if (i * double(kRowHeight) < m_scrollTop + kRowHeight)
                scrollToIndex(i);
        }
        return true;
    }
    case Qt::Key_Right:
    case Qt::Key_Left:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        auto row = m_selectedIndex >= 0 ? m_model->row(m_selectedIndex) : std::nullopt;
        if (!row)
            return true;
        if (key == Qt::Key_Right) {
            if (row->hasChildren && !row->expanded) {
                m_model->toggle(row->path);
                renderTree();
            }
        } else if (key == Qt::Key_Left) {
            if (row->hasChildren && row->expanded) {
                m_model->toggle(row->path);
                renderTree();
            } else if (row->depth > 0) {
                const int64_t parent = m_model->indexOfPath(core::parentPath(row->path));
                if (parent >= 0)
                    selectRow(parent);
            }
        } else if (row->hasChildren) {
            m_model->toggle(row->path);
            renderTree();
        }
        return true;
    }
    default:
        return false;
    }
}

void TreeView::setSearchMarks(std::shared_ptr<const MatchPathSet> matches, std::string current)
{
    m_matchPaths = std::move(matches);
    m_currentMatchPath = std::move(current);
    m_list->update();
}

void TreeView::setErrorMarks(std::shared_ptr<const MatchPathSet> errors, std::shared_ptr<const MatchPathSet> holders)
{
    m_errorPaths = std::move(errors);
    m_errorHolders = std::move(holders);
    m_list->update();
}

void TreeView::flashPath(const std::string& path)
{
    m_flashPath = path;
    m_flashClock.start();
    if (!m_flashTimer) {
        m_flashTimer = new QTimer(this);
        m_flashTimer->setInterval(30);
        connect(m_flashTimer, &QTimer::timeout, this, [this] {
            if (flashOpacity() <= 0) {
                m_flashPath.clear();
                m_flashTimer->stop();
            }
            m_list->update();
        });
    }
    m_flashTimer->start();
    m_list->update();
}

double TreeView::flashOpacity() const
{
    if (m_flashPath.empty() || !m_flashClock.isValid())
        return 0;
    // 0.7 at the start, 0.5 at 30 % of the 1.5 s, then down to transparent.
    const double t = std::min(1.0, m_flashClock.elapsed() / 1500.0);
    return t < 0.3 ? 0.7 - 0.2 * (t / 0.3) : 0.5 * (1.0 - (t - 0.3) / 0.7);
}

void TreeView::goToBreadcrumb(const std::string& path)
{
    int64_t index = m_model->ownRowIndex(path);
    if (index >= 0) {
        selectRow(index);
        scrollToIndex(index);
    } else {
        Q_EMIT revealRequested(path);
    }
}

bool TreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_editor && watched == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                closeInlineEditor(true);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                closeInlineEditor(false);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_editorArmed) {
            closeInlineEditor(true);
        }
        return false;
    }
    if (watched != m_list)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter p(m_list);
        paintList(p);
        return true;
    }
    case QEvent::Resize:
        afterScroll();
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        double delta = !wheel->pixelDelta().isNull() ? -wheel->pixelDelta().y() : -wheel->angleDelta().y();
        setScrollTop(m_scrollTop + delta);
        return true;
    }
    case QEvent::KeyPress:
        // Arrow keys and Enter belong to the tree even when nothing else takes them.
        if (handleTreeKey(static_cast<QKeyEvent*>(event)->key()))
            return true;
        break;
    case QEvent::MouseButtonPress:
        if (m_inputEnabled)
            listMousePress(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonDblClick:
        if (m_inputEnabled)
            listDoubleClick(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasFormat(QStringLiteral("application/x-voxtrel-path"))) {
            drag->ignore();
            return true;
        }
        auto row = rowAt(static_cast<int>(drag->position().y()));
        const int64_t target = row && row->path != m_dragPath ? row->index : -1;
        if (target != m_dropTarget) {
            m_dropTarget = target;
            m_list->update();
        }
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        m_dropTarget = -1;
        m_list->update();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        auto row = rowAt(static_cast<int>(drop->position().y()));
        const std::string from
            = QString::fromUtf8(drop->mimeData()->data(QStringLiteral("application/x-voxtrel-path"))).toStdString();
        m_dropTarget = -1;
        m_list->update();
        if (row && !from.empty() && row->path != from)
            Q_EMIT moveRequested(from, row->path);
        drop->acceptProposedAction();
        return true;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if ((move->buttons() & Qt::LeftButton) && m_pressRow && m_inputEnabled && m_pressRow->depth > 0
            && (move->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            Row row = *m_pressRow;
            m_pressRow.reset();
            startRowDrag(row);
            return true;
        }
        int hover = static_cast<int>(static_cast<QMouseEvent*>(event)->position().y()) / kRowHeight;
        if (hover != m_hoverRow) {
            m_hoverRow = hover;
            m_list->update();
        }
        break;
    }
    case QEvent::Leave:
        m_hoverRow = -1;
        m_list->update();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TreeView::startRowDrag(const Row& row)
{
    auto* drag = new QDrag(m_list);
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-voxtrel-path"), QByteArray::fromStdString(row.path));
    drag->setMimeData(mime);
    m_dragPath = row.path;
    m_list->update();
    drag->exec(Qt::MoveAction);
    m_dragPath.clear();
    m_dropTarget = -1;
    m_list->update();
}

void TreeView::listMousePress(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    auto row = rowAt(pos.y());
    m_pressPos = pos;
    m_pressRow = row;
    if (!row)
        return;
    const int y = static_cast<int>(row->index * kRowHeight - m_scrollTop);
    if (event->button() == Qt::LeftButton && row->hasChildren && toggleRect(*row, y).contains(pos)) {
        m_model->toggle(row->path);
        Q_EMIT toggled(row->path);
        renderTree();
        return;
    }
    m_list->setFocus();
    m_selectedIndex = row->index;
    m_selectedPath = row->path;
    m_breadcrumb->setPath(m_selectedPath);
    m_list->update();
    Q_EMIT selectionChanged();
    if (event->button() == Qt::RightButton)
        Q_EMIT contextMenuRequested(*row, event->globalPosition().toPoint());
}

void TreeView::listDoubleClick(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    auto row = rowAt(pos.y());
    if (!row)
        return;
    QFontMetrics fm(m_font);
    const int keyStart = leftMargin() + row->depth * indentWidth + 16;
    const int keyEnd = keyStart + fm.horizontalAdvance(QString::fromStdString(row->key));
    if (pos.x() >= keyStart && pos.x() < keyEnd) {
        if (row->depth > 0 && !row->key.starts_with('['))
            Q_EMIT keyDoubleClicked(*row);
        return;
    }
    if (!row->value.isContainer())
        Q_EMIT valueDoubleClicked(*row);
}

void TreeView::paintList(QPainter& p)
{
    p.fillRect(m_list->rect(), (isLightTheme() ? Palette::light() : Palette::dark()).primaryBackground);
    if (!m_model->hasDocument())
        return;
    auto [start, end] = windowRange();
    auto rows = m_model->rows(start, end);

    // The selected row and its ancestors form the highlighted path.
    std::unordered_set<std::string> onPath;
    if (m_selectedIndex >= 0) {
        if (auto selected = m_model->row(m_selectedIndex)) {
            std::string path = selected->path;
            for (;;) {
                onPath.insert(path);
                if (path == "root")
                    break;
                path = core::parentPath(path);
            }
        }
    }
    p.setFont(m_font);
    for (const Row& row : rows) {
        const int y = static_cast<int>(std::lround(row.index * double(kRowHeight) - m_scrollTop));
        const bool selected = row.path == m_selectedPath || row.index == m_selectedIndex;
        paintRow(p, row, y, selected, onPath.contains(row.path));
    }
}

void TreeView::paintRow(QPainter& p, const Row& row, int y, bool selected, bool onPath)
{
    const QRect rect(0, y, m_list->width(), kRowHeight);
    if (row.index == m_dropTarget) {
        const QColor accent = (isLightTheme() ? Palette::light() : Palette::dark()).accent;
        QColor faint = accent;
        faint.setAlphaF(0.15);
        p.fillRect(rect, faint);
        p.setPen(accent);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    if (!m_dragPath.empty() && row.path == m_dragPath)
        p.setOpacity(0.5);
    if (!m_flashPath.empty() && row.path == m_flashPath) {
        QColor flash(230, 168, 23);
        flash.setAlphaF(static_cast<float>(flashOpacity()));
        p.fillRect(rect, flash);
    }
    if (row.path == m_currentMatchPath && !m_currentMatchPath.empty()) {
        p.fillRect(rect, QColor(234, 179, 8, 77));
        p.setPen(QColor(0xf0c674));
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    } else if (m_matchPaths && m_matchPaths->contains(row.path)) {
        p.fillRect(rect, QColor(234, 179, 8, 38));
    }
    const bool error = m_errorPaths && m_errorPaths->contains(row.path);
    if (error)
        p.fillRect(rect, m_colors->errorBackground);
    if (selected)
        p.fillRect(rect, m_colors->selected);
    else if (onPath)
        p.fillRect(rect, QColor(78, 201, 176, 20));
    else if (m_hoverRow >= 0 && y / kRowHeight == m_hoverRow)
        p.fillRect(rect, QColor(255, 255, 255, 10));
    // The error bar stays on the selected row too; a closed container that holds errors
    // shows a fainter one, so that they can be found without expanding everything.
    if (error)
        p.fillRect(QRect(0, y, 3, kRowHeight), m_colors->error);
    else if (row.hasChildren && !row.expanded && m_errorHolders && m_errorHolders->contains(row.path))
        p.fillRect(QRect(0, y, 3, kRowHeight), m_colors->errorHolder);

    if (m_lineNumbers) {
        QFont small = m_font;
        small.setPixelSize(11);
        p.setFont(small);
        p.setOpacity(0.5);
        p.setPen(m_colors->secondaryText);
        p.drawText(QRect(0, y, lineNumberWidth() - 8, kRowHeight), Qt::AlignRight | Qt::AlignVCenter,
            QString::number(row.index + 1));
        p.setOpacity(1);
        p.setFont(m_font);
    }
    int x = leftMargin();
    for (int d = 0; d < row.depth; ++d) {
        if (m_guides) {
            QColor c = TreeColors::guide(d);
            bool strong = onPath;
            p.setOpacity(strong ? 0.9 : (m_hoverRow >= 0 && y / kRowHeight == m_hoverRow ? 0.8 : 0.5));
            p.fillRect(QRect(x + 8, y, strong ? 2 : 1, kRowHeight), c);
            p.setOpacity(1);
        }
        x += indentWidth;
    }
    const int baseline = y + kRowHeight / 2 + QFontMetrics(m_font).ascent() / 2 - 1;
    if (row.hasChildren) {
        p.setPen(m_colors->secondaryText);
        p.drawText(
            QRect(x, y, 16, kRowHeight), Qt::AlignCenter, row.expanded ? QStringLiteral("▼") : QStringLiteral("▶"));
    }
    x += 16;
    QFontMetrics fm(m_font);
    auto draw = [&](const QString& text, const QColor& color, bool italic = false) {
        QFont f = m_font;
        f.setItalic(italic);
        p.setFont(f);
        p.setPen(color);
        p.drawText(x, baseline, text);
        x += QFontMetrics(f).horizontalAdvance(text);
    };
    draw(QString::fromStdString(row.key), m_colors->key);
    draw(QStringLiteral(": "), m_colors->secondaryText);
    const QString text = valueText(row.value);
    switch (valueRole(row.value)) {
    case ValueRole::String:
        draw(text, m_colors->string);
        break;
    case ValueRole::Number:
        draw(text, m_colors->number);
        break;
    case ValueRole::Boolean:
        draw(text, m_colors->boolean);
        break;
    case ValueRole::Null:
        draw(text, m_colors->null, true);
        break;
    case ValueRole::Container: {
        draw(text.left(1), m_colors->bracket);
        draw(text.mid(1, text.size() - 2), m_colors->count, true);
        draw(text.right(1), m_colors->bracket);
        break;
    }
    }
    p.setFont(m_font);
    p.setOpacity(1);
}

} // namespace voxtrel::editor
