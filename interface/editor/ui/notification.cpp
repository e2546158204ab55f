/*
 * Shows one short notice over the parent widget and hides it by timer. show() stops the running
 * slide and timer, sets and measures the new text, then starts both again. Once the slide has
 * ended, an event filter on the parent refits the line whenever the parent is resized.
 */
#include "interface/editor/ui/notification.h"

#include <QAccessible>
#include <QEvent>
#include <QPropertyAnimation>

#include <algorithm>

namespace voxtrel::editor {

// `parent` must not be null: it is dereferenced here and again for each measurement.
Notification::Notification(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("notification"));
    setAttribute(Qt::WA_StyledBackground);
    setAlignment(Qt::AlignCenter);
    setWordWrap(false);
    hide();
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    m_slide = new QPropertyAnimation(this, "pos", this);
    m_slide->setDuration(200);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    parent->installEventFilter(this);
}

void Notification::show(const QString& text, const QString& type, int durationMs)
{
    m_slide->stop();
    m_hideTimer.stop();
    m_type = type.isEmpty() ? QStringLiteral("info") : type;
    m_duration = durationMs > 0 ? durationMs : kDefaultDurationMs;
    setText(text);
    setProperty("kind", m_type);
    setAccessibleName(text);
    // Size comes before position, since restingPosition() centres by the current width and height.
    fitToParent();
    QPoint end = restingPosition();
    move(end + QPoint(0, 20));
    QLabel::show();
    raise();
    m_slide->setStartValue(end + QPoint(0, 20));
    m_slide->setEndValue(end);
    m_slide->start();
    m_hideTimer.start(m_duration);

    QAccessibleEvent event(this, m_type == QLatin1String("error") ? QAccessible::Alert : QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void Notification::fitToParent()
{
    // One line where it fits; otherwise as wide as the window allows, wrapped, and as tall
    // as the text needs: a notice is never cut at the window's edges.
    ensurePolished();
    // In a parent 800 px wide, room is 768, so a text up to 736 px stays on one line. Parents
    // narrower than 192 px still get 160.
    const int room = std::max(160, parentWidget()->width() - 32);
    setWordWrap(false);
    adjustSize();
    if (width() + 32 <= room) {
        resize(width() + 32, height() + 16);
        return;
    }
    setWordWrap(true);
    // The huge height keeps the measured rectangle from limiting the number of wrapped lines.
    const QRect needed
        = fontMetrics().boundingRect(QRect(0, 0, room - 32, 100000), Qt::TextWordWrap | Qt::AlignCenter, text());
    resize(room, needed.height() + contentsMargins().top() + contentsMargins().bottom() + 16);
}

QPoint Notification::restingPosition() const
{
    const QWidget* p = parentWidget();
    return QPoint((p->width() - width()) / 2, p->height() - 40 - height());
}

bool Notification::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()
        && m_slide->state() != QAbstractAnimation::Running) {
        fitToParent();
        move(restingPosition());
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace voxtrel::editor
