/*
 * Lists the editor's matches in an overlay and sends a chosen row back to the editor as a match
 * index. showPanel() checks that there is something to list, and aboutToShow() rebuilds title and
 * rows from the editor's current matches and document. Changes of the shown document arrive by
 * signal and either close the list or show it again.
 */
#include "interface/editor/document/matchlistpanel.h"

#include "interface/editor/document/editor.h"

#include "interface/core/path.h"
#include "interface/core/writer.h"

#include <QBoxLayout>
#include <QListWidget>

namespace voxtrel::editor {

MatchListPanel::MatchListPanel(Editor* editor, QWidget* parent)
    : OverlayPanel(parent, { "matchListOverlay", "matchListPanel", "btnMatchListClose" }, QSize(720, 520))
    , m_editor(editor)
{
    m_list = new QListWidget(box());
    m_list->setObjectName(QStringLiteral("matchList"));
    body()->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        hide();
        // The row number doubles as the match index because aboutToShow() adds one item per match,
        // in match order; sorting or filtering the list would break this.
        m_editor->goToMatch(m_list->row(item));
    });
    connect(m_list, &QListWidget::itemClicked, m_list, &QListWidget::itemActivated);
    // A new document closes the list; new matches refill it while it is shown.
    connect(m_editor, &Editor::shownDocumentChanged, this, [this](DocumentSession::Changes what) {
        // Tested first because Everything carries both Installed and Search: a switch to another
        // document must hide the list, not refill it.
        if (what & DocumentSession::Installed)
            hide();
        else if ((what & DocumentSession::Search) && isVisible()
            && m_editor->searchMatches().size() != size_t(m_list->count()))
            showPanel();
    });
}

void MatchListPanel::showPanel()
{
    // aboutToShow() dereferences jsonData() without a check of its own, so a missing document has
    // to stop here.
    if (m_editor->searchMatches().empty() || !m_editor->jsonData())
        return;
    OverlayPanel::showPanel();
    m_list->setFocus();
}

void MatchListPanel::aboutToShow()
{
    const MatchList& matches = m_editor->searchMatches();
    setTitle(QStringLiteral("Suchergebnisse (%1 Treffer)").arg(matches.size()));
    m_list->clear();
    const core::Value root = *m_editor->jsonData();
    matches.forEach([&](size_t, std::string_view path, bool) {
        QString preview;
        if (auto v = core::getAtPath(root, path)) {
            // Containers and null are cut to 100 characters of JSON; strings appear whole and
            // without quotes.
            if (v->isContainer() || v->isNull())
                preview = QString::fromStdString(core::toJson(*v)).left(100);
            else if (v->isString())
                preview = QString::fromUtf8(v->str().data(), static_cast<qsizetype>(v->str().size()));
            else
                preview = QString::fromStdString(core::toJson(*v));
        }
        m_list->addItem(
            QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())) + QStringLiteral("  —  ") + preview);
    });
    // With no current match the index is -1, which max() raises to 0, so the first row is
    // selected.
    m_list->setCurrentRow(static_cast<int>(std::max<int64_t>(0, m_editor->currentMatchIndex())));
}

} // namespace voxtrel::editor
