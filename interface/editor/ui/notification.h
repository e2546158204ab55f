#pragma once

#include "interface/editor/ui/notices.h"

#include <QLabel>
#include <QTimer>

class QPropertyAnimation;

namespace voxtrel::editor {

// The one transient notification line: centred 40 px above the bottom edge of its parent,
// sliding up into place over 0.2 s. A new notification replaces the current one at once.
// "error" notifications are announced to assistive technology as alerts.
class Notification : public QLabel, public Notices {
    Q_OBJECT
public:
    explicit Notification(QWidget* parent);

    using Notices::kDefaultDurationMs;
    using Notices::notify;

    // A duration that is not above 0 becomes the default.
    void show(const QString& text, const QString& type = QStringLiteral("info"), int durationMs = kDefaultDurationMs);
    void notify(const QString& text, const QString& type, int durationMs) override { show(text, type, durationMs); }
    QString type() const { return m_type; }
    int durationMs() const { return m_duration; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the line for its text within the parent's width (wrapped when one line is too wide).
    void fitToParent();
    QPoint restingPosition() const;

    QTimer m_hideTimer;
    QPropertyAnimation* m_slide;
    QString m_type;
    int m_duration = kDefaultDurationMs;
};

} // namespace voxtrel::editor
