/*
 * Searches the document for identical values on the operation queue and lists them in groups,
 * where a click on a path leads to its place in the tree. open() only starts the search; the panel
 * appears once the ending callback has filled the list. Each search has its own cancel flag, with
 * m_cancel pointing to the latest one. A newer open() or hiding the panel sets that flag, and a
 * search whose flag is set leaves the list alone.
 */
#include "interface/tools/dupes/dupesdialog.h"

#include "interface/core/inspect/duplicates.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/window/appview.h"

#include <QBoxLayout>
#include <QHideEvent>
#include <QListWidget>
#include <QPointer>

namespace voxtrel::tools {

namespace {
    // Set on path lines only, which is how the click handler tells them from headers and notes.
    constexpr int kPathRole = Qt::UserRole + 1;
}

DupesDialog::DupesDialog(window::AppView* view)
    : OverlayPanel(view, { "dupesOverlay", "dupesModal", "btnDupesClose" }, QSize(600, 700))
    , m_view(view)
{
    setTitle(QStringLiteral("🔍 Duplikate"));
    m_list = new QListWidget(box());
    m_list->setObjectName(QStringLiteral("dupesContent"));
    body()->addWidget(m_list, 1);
    // The path is copied out of the item before the panel hides and the editor moves to it.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QString path = item->data(kPathRole).toString();
        if (path.isEmpty())
            return;
        hide();
        m_view->editor()->navigateToPath(path.toStdString());
    });
}

void DupesDialog::open()
{
    editor::DocumentSession* session = m_view->session();
    if (!m_view->editor()->allowDocumentFeature() || !session->hasDocument())
        return;
    // Stops the search before this one. Its flag stays set, because the new search gets a fresh
    // one instead of a reset that would let the old one carry on.
    if (m_cancel)
        *m_cancel = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_view->toolbar()->setStatusText(QStringLiteral("Suche Duplikate..."));
    // Filled by the worker and read by the ending callback: empty until the search has returned,
    // then its result or its error.
    auto found = std::make_shared<std::optional<core::Result<core::DuplicateSearch>>>();
    // The lambda captures the root as it is at the click, along with its own hold on the flag, so
    // replacing m_cancel later does not affect it.
    m_view->queue()->run(
        this, session, QStringLiteral("duplicates"),
        [root = *session->root(), cancel, found](
            editor::OperationQueue::Context&) { *found = core::findDuplicates(root, cancel.get()); },
        [this, cancel, found](const editor::OperationQueue::Ending& ending) {
            // Tested before anything is shown, so a search that was replaced cannot overwrite the
            // list of the newer one.
            if (*cancel || ending.cancelled || !*found)
                return;
            if (ending.failed() || !**found) {
                m_view->notices().notify(
                    ending.failed() ? ending.error : QString::fromStdString((**found).error().message),
                    QStringLiteral("error"));
                return;
            }
            const auto& groups = (**found).value().groups;
            // A limit that cut the result is said, in the list and in the notification.
            const QString cut = QString::fromStdString(core::duplicateLimitText((**found).value()));
            QListWidget* list = m_list;
            list->clear();
            if (!cut.isEmpty()) {
                auto* note = new QListWidgetItem(QStringLiteral("⚠ ") + cut, list);
                // Enabled but not selectable, like the group headers; a click on it finds no path
                // and does nothing.
                note->setFlags(Qt::ItemIsEnabled);
                note->setData(Qt::AccessibleDescriptionRole, QStringLiteral("limit"));
                m_view->notices().notify(cut, QStringLiteral("warning"), 8000);
            }
            // After a cut search the text speaks only for the part that was searched.
            if (groups.empty())
                list->addItem(cut.isEmpty() ? QStringLiteral("Keine Duplikate gefunden.")
                                            : QStringLiteral("Keine Duplikate im durchsuchten Teil gefunden."));
            // A group of three paths becomes a bold line starting "3× identisch:" and three
            // indented lines below it.
            for (const core::DuplicateGroup& g : groups) {
                // The number is filled in before the preview, so percent signs in the preview are
                // not taken for markers.
                auto* header = new QListWidgetItem(
                    QStringLiteral("%1× identisch: %2").arg(g.paths.size()).arg(QString::fromStdString(g.preview)),
                    list);
                QFont bold = header->font();
                bold.setBold(true);
                header->setFont(bold);
                header->setFlags(Qt::ItemIsEnabled);
                for (const std::string& path : g.paths) {
                    auto* line = new QListWidgetItem(QStringLiteral("    ") + QString::fromStdString(path), list);
                    // Stored without the indent, since navigateToPath() gets this text as it is.
                    line->setData(kPathRole, QString::fromStdString(path));
                    line->setToolTip(QStringLiteral("Im Baum zeigen"));
                }
            }
            showPanel();
            m_view->toolbar()->setStatusText(QStringLiteral("%1 Duplikat-Gruppen gefunden").arg(groups.size()));
            Q_EMIT shown(static_cast<int>(groups.size()));
        });
}

void DupesDialog::hideEvent(QHideEvent* event)
{
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and lets the search go on. Any other hide cancels it, so a late result does not reopen the
    // panel.
    if (!event->spontaneous() && m_cancel)
        *m_cancel = true;
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::tools
