/*
 * Builds the frame that several panels share: a box with a header and an empty body layout, laid
 * over the parent. showPanel() sets the geometry, lets the subclass refill through aboutToShow(),
 * then shows. The closing paths end in hide(), which reaches setVisible(), where the focus is
 * handed back.
 */
#include "interface/editor/ui/overlaypanel.h"

#include <QApplication>

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace voxtrel::editor {

OverlayPanel::OverlayPanel(QWidget* parent, Names names, QSize boxSize)
    : QWidget(parent)
    , m_boxSize(boxSize)
{
    setObjectName(QString::fromLatin1(names.overlay));
    hide();
    m_box = new QWidget(this);
    m_box->setObjectName(QString::fromLatin1(names.box));
    m_box->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(m_box);
    auto* header = new QHBoxLayout;
    m_title = new QLabel(m_box);
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    header->addWidget(m_title, 1);
    auto* close = new QToolButton(m_box);
    close->setObjectName(QString::fromLatin1(names.close));
    close->setText(QStringLiteral("✕"));
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    header->addWidget(close);
    layout->addLayout(header);
    m_body = new QVBoxLayout;
    layout->addLayout(m_body, 1);
}

void OverlayPanel::setTitle(const QString& title) { m_title->setText(title); }

void OverlayPanel::showPanel()
{
    setGeometry(parentWidget()->rect());
    // A 600 by 400 box in a 500 by 900 parent becomes 460 by 400, with 20 px left at either side.
    QSize size(qMin(m_boxSize.width(), width() - 40), qMin(m_boxSize.height(), height() - 40));
    // A fraction above 0 replaces that size instead of capping it.
    if (m_fraction > 0)
        size = QSize(qRound(width() * m_fraction), qRound(height() * m_fraction));
    m_box->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    aboutToShow();
    show();
    raise();
}

void OverlayPanel::mousePressEvent(QMouseEvent* event)
{
    // Presses that the box's children ignore also arrive here, so the position decides.
    if (!m_box->geometry().contains(event->position().toPoint()))
        hide();
}

void OverlayPanel::setVisible(bool visible)
{
    const QWidget* focus = QApplication::focusWidget();
    // Worked out before the base call, because hiding can move the focus and clears isVisible().
    // No focus widget at all counts as inside.
    const bool focusInside = !visible && isVisible() && (!focus || focus == this || isAncestorOf(focus));
    QWidget::setVisible(visible);
    if (!focusInside)
        return; // the user put the focus elsewhere
    if (QWidget* tree = window()->findChild<QWidget*>(QStringLiteral("treeList")); tree && tree->isVisible())
        tree->setFocus(Qt::OtherFocusReason);
}

void OverlayPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

} // namespace voxtrel::editor
