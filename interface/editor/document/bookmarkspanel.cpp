/*
 * Fills an overlay panel with one row per bookmark: a flat button carrying the path, a short
 * preview of the value there, and a remove button. The rows are thrown away and rebuilt as a whole
 * whenever the panel is about to show, a bookmark is removed, or the document changes while the
 * panel is visible. The bookmarks, the document and the navigation come from the editor; the panel
 * keeps no copy of the list.
 */
#include "interface/editor/document/bookmarkspanel.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/tree/model/rowtext.h"

#include "interface/core/path.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace voxtrel::editor {

BookmarksPanel::BookmarksPanel(Editor* editor, QWidget* parent)
    : OverlayPanel(parent, { "bookmarksOverlay", "bookmarksPanel", "btnBookmarksClose" }, QSize(560, 420))
    , m_editor(editor)
{
    setTitle(QStringLiteral("🔖 Lesezeichen"));
    m_list = new QVBoxLayout;
    body()->addLayout(m_list);
    body()->addStretch(1);
    // The list follows the document: another file has other bookmarks, and an edit may
    // remove or restore a bookmarked node.
    connect(m_editor, &Editor::shownDocumentChanged, this, [this](DocumentSession::Changes what) {
        // A hidden panel skips the work, because aboutToShow() rebuilds the list anyway.
        if (isVisible() && (what & (DocumentSession::Installed | DocumentSession::Content)))
            renderList();
    });
}

void BookmarksPanel::renderList()
{
    // A row is a nested layout, and deleting a layout does not delete the widgets placed in it, so
    // its widgets go first. For a row item->widget() is null and deleting that does nothing; for
    // the placeholder label it is the label itself.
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
            box());
        empty->setObjectName(QStringLiteral("bookmarksEmpty"));
        m_list->addWidget(empty);
        return;
    }
    for (const QString& path : marks) {
        auto* row = new QHBoxLayout;
        auto* link = new QPushButton(path, box());
        link->setObjectName(QStringLiteral("bookmarkItem"));
        link->setFlat(true);
        QString preview;
        // The preview stays empty when there is no document or the path no longer leads to a node;
        // the row is still listed, so its bookmark can be removed.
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
        auto* label = new QLabel(preview, box());
        label->setObjectName(QStringLiteral("bookmarkPreview"));
        auto* remove = new QToolButton(box());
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
            // Queued, since rebuilding at once would delete the very button whose clicked signal
            // is still being delivered.
            QMetaObject::invokeMethod(this, &BookmarksPanel::renderList, Qt::QueuedConnection);
        });
    }
}

} // namespace voxtrel::editor
