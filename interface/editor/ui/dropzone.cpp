/*
 * Builds the placeholder shown before a document is loaded and keeps its texts and drag highlight
 * current. The constructor creates the fixed parts once and leaves the language-dependent ones
 * blank; retranslate() fills those in and has to run again after a language change. The widget
 * opens nothing itself: a button press leaves as openRequested, and the drag state comes in
 * through setDragActive().
 */
#include "interface/editor/ui/dropzone.h"

#include "interface/editor/ui/language.h"
#include "interface/editor/ui/texts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace voxtrel::editor {

DropZone::DropZone(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dropZone"));
    // A QWidget subclass paints no style-sheet background of its own without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);

    auto* icon = new QLabel(QStringLiteral("{ }"), this);
    icon->setObjectName(QStringLiteral("dropZoneIcon"));
    QFont iconFont = icon->font();
    iconFont.setPointSize(48);
    icon->setFont(iconFont);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* title = new QLabel(QStringLiteral("Voxtrel/Editor"), this);
    title->setObjectName(QStringLiteral("dropZoneTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 6);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("dropZoneText"));
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);

    m_open = new QPushButton(this);
    m_open->setObjectName(QStringLiteral("btnDropZoneOpen"));
    m_open->setCursor(Qt::PointingHandCursor);
    connect(m_open, &QPushButton::clicked, this, &DropZone::openRequested);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_open);
    buttonRow->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(buttonRow);
    layout->addSpacing(16);

    m_hint = new QWidget(this);
    m_hint->setObjectName(QStringLiteral("dropZoneHint"));
    layout->addWidget(m_hint);
    layout->addStretch(1);
    // Comes last because it uses m_text, m_open and m_hint, which have no value until the lines
    // above have run.
    retranslate();
}

void DropZone::retranslate()
{
    m_text->setText(t("dropText"));
    m_open->setText(t("openFile"));

    // A widget holds one layout, so the old one must go before a new one can be installed.
    // Deleting it leaves the labels alive, hence the second step; on the first call both find
    // nothing to delete.
    delete m_hint->layout();
    // Direct children only: a nested child dies with its parent and would otherwise be deleted
    // twice.
    qDeleteAll(m_hint->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* row = new QHBoxLayout(m_hint);
    row->addStretch(1);
    const struct {
        const char* keys;
        QString label;
    } hints[] = {
        { "⌘O", Language::pick(QStringLiteral("Öffnen"), QStringLiteral("Open")) },
        { "⌘F", Language::pick(QStringLiteral("Suchen"), QStringLiteral("Search")) },
        { "⌘G", Language::pick(QStringLiteral("Nächster Treffer"), QStringLiteral("Next match")) },
    };
    for (const auto& hint : hints) {
        auto* cap = new QLabel(platformShortcutLabel(QString::fromUtf8(hint.keys)), m_hint);
        cap->setProperty("keycap", true);
        row->addWidget(cap);
        row->addWidget(new QLabel(hint.label, m_hint));
        row->addSpacing(12);
    }
    row->addStretch(1);
}

void DropZone::setDragActive(bool active)
{
    if (m_dragActive == active)
        return;
    m_dragActive = active;
    setProperty("dragActive", active);
    // Qt does not re-evaluate style-sheet selectors when a dynamic property changes, so the style
    // is applied again by hand.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

} // namespace voxtrel::editor
