/*
 * Shows a path as a row of clickable items. setPath() throws away the whole row and builds it
 * again, giving each button the path up to its own segment, which itemClicked() passes on when it
 * is pressed.
 */
#include "interface/editor/tree/breadcrumb.h"

#include "interface/core/path.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace voxtrel::editor {

Breadcrumb::Breadcrumb(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("breadcrumb"));
    setAttribute(Qt::WA_StyledBackground);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(8, 2, 8, 2);
    m_layout->setSpacing(0);
    setPath({});
}

void Breadcrumb::setPath(const std::string& path)
{
    // A layout item does not own its widget, so both are deleted. The stretch at the end has no
    // widget, and deleting null does nothing.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto addItem = [this](const QString& label, std::string target) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("breadcrumbItem"));
        button->setText(label);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, target] { Q_EMIT itemClicked(target); });
        m_layout->addWidget(button);
    };
    addItem(QStringLiteral("root"), "root");
    if (!path.empty()) {
        auto segments = core::parsePath(path);
        // A path that cannot be parsed leaves "root" alone.
        if (segments) {
            std::string current = "root";
            for (const auto& seg : segments.value()) {
                // The path grows segment by segment: for a name "users" and index 0 the labels are
                // root, users and 0, each with a longer target.
                current = core::appendPath(current, seg);
                auto* sep = new QLabel(QStringLiteral(" › "), this);
                sep->setObjectName(QStringLiteral("breadcrumbSeparator"));
                m_layout->addWidget(sep);
                addItem(seg.isIndex ? QString::number(seg.index) : QString::fromStdString(seg.name), current);
            }
        }
    }
    m_layout->addStretch(1);
}

// Separators are labels with another object name, so they are left out.
QStringList Breadcrumb::labels() const
{
    QStringList out;
    const auto buttons = findChildren<QToolButton*>(QStringLiteral("breadcrumbItem"));
    for (auto* b : buttons)
        out << b->text();
    return out;
}

} // namespace voxtrel::editor
