#include "interface/editor/document/bookmarkspanel.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/tree/model/rowtext.h"

#include "interface/core/path.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace voxtrel::editor {

BookmarksPanel::BookmarksPanel(Editor* editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("bookmarksOverlay"));
    hide();
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("bookmarksPanel"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(m_box);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("🔖 Lesezeichen"), m_box);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    header->addWidget(title, 1);
    auto* close = new QToolButton(m_box);
    close->setObjectName(QStringLiteral("btnBookmarksClose"));
    close->setText(QStringLiteral("✕"));
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    header->addWidget(close);
    layout->addLayout(header);
    m_list = new QVBoxLayout;
    layout->addLayout(m_list);
    layout->addStretch(1);
    // The list follows the document: another file has other bookmarks, and an edit may
    // remove or restore a bookmarked node.
    connect(&m_editor->session(), &DocumentSession::changed, this, [this](DocumentSession::Changes what) {
        if (isVisible() && (what & (DocumentSession::Installed | DocumentSession::Content)))
            renderList();
    });
}

void BookmarksPanel::showPanel()
{
    setGeometry(parentWidget()->rect());
    const QSize box(qMin(560, width() - 40), qMin(420, height() - 40));
    m_box->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
    renderList();
    show();
    raise();
}

void BookmarksPanel::renderList()
{
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    const QStringList marks = m_editor->bookmarks() ? m_editor->bookmarks()->list() : QStringList();
    if (marks.isEmpty()) {
        auto* empty = new QLabel(
            QStringLiteral("Keine Lesezeichen vorhanden.\nRechtsklick → \"Lesezeichen setzen\" zum Hinzufügen."),
            m_box);
        empty->setObjectName(QStringLiteral("bookmarksEmpty"));
        m_list->addWidget(empty);
        return;
    }
    for (const QString& path : marks) {
        auto* row = new QHBoxLayout;
        auto* link = new QPushButton(path, m_box);
        link->setObjectName(QStringLiteral("bookmarkItem"));
        link->setFlat(true);
        QString preview;
        if (const auto& root = m_editor->jsonData()) {
            if (auto v = core::getAtPath(*root, path.toStdString())) {
                if (v->isArray())
                    preview = QStringLiteral("[%1]").arg(v->size());
                else if (v->isObject())
                    preview = QStringLiteral("{%1}").arg(v->size());
                else if (v->isString())
                    preview = QString::fromUtf8(v->str().data(), static_cast<qsizetype>(v->str().size())).left(30);
                else
                    preview = valueText(*v).left(30);
            }
        }
        auto* label = new QLabel(preview, m_box);
        label->setObjectName(QStringLiteral("bookmarkPreview"));
        auto* remove = new QToolButton(m_box);
        remove->setObjectName(QStringLiteral("bookmarkRemove"));
        remove->setText(QStringLiteral("✕"));
        row->addWidget(link, 1);
        row->addWidget(label);
        row->addWidget(remove);
        m_list->addLayout(row);
        const std::string target = path.toStdString();
        connect(link, &QPushButton::clicked, this, [this, target] {
            hide();
            m_editor->navigateToPath(target);
        });
        connect(remove, &QToolButton::clicked, this, [this, target] {
            m_editor->removeBookmark(target);
            QMetaObject::invokeMethod(this, &BookmarksPanel::renderList, Qt::QueuedConnection);
        });
    }
}

void BookmarksPanel::mousePressEvent(QMouseEvent* event)
{
    if (!m_box->geometry().contains(event->position().toPoint()))
        hide();
}

void BookmarksPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

} // namespace voxtrel::editor
