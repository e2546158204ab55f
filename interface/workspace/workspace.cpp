/*
 * Keeps the open documents as a list with one tab each, and the rest of the window follows the
 * document in front. m_documents and the tab strip share one order, and m_activeId names the tab
 * in front, with 0 for none. open() and initializeWorkspace() add tabs whose files the open flow
 * reads, openResult() holds a session in m_pending until it is installed, and loaded() settles how
 * each load ended. Questions and saves answer later, so they carry ids rather than positions and
 * look the tab up again. renderTabs() redraws the strip and stores the tabs, which m_restoring
 * holds back during a restore.
 */
#include "interface/workspace/workspace.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/openfiles.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/journal/recoveryflow.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/editor/ui/notices.h"
#include "interface/window/appview.h"
#include "interface/workspace/compare/diffview.h"
#include "interface/workspace/help/helpdialog.h"
#include "interface/workspace/model/workspacestore.h"
#include "interface/workspace/profile/maskdialog.h"
#include "interface/workspace/profile/profiledialog.h"
#include "interface/workspace/stats/model/statistics.h"
#include "interface/workspace/stats/statisticspanel.h"
#include "interface/workspace/table/tableview.h"
#include "interface/workspace/table/viewlibrary.h"
#include "interface/workspace/transform/flattendialog.h"
#include "interface/workspace/transform/model/transformreplay.h"
#include "interface/workspace/transform/pipelinedialog.h"
#include "interface/workspace/update/updateflow.h"

#include "interface/core/subtreesizes.h"

#include "interface/editor/io/hostbridge.h"
#include "interface/editor/tree/model/rowmodel.h"
#include "interface/editor/tree/treeview.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace voxtrel::workspace {

using editor::DocumentSession;

namespace {

    QString fromStd(const std::string& s) { return QString::fromStdString(s); }

    // The open tabs are also remembered this often, so that a crash loses little.
    constexpr int kPersistIntervalMs = 5000;

    // Tabs make room for each other only down to a label that still reads: the start and the
    // end of the name with about this many characters between them, beside the close button.
    // Below that the strip scrolls. A label shorter than that keeps its own width.
    constexpr int kReadableCharacters = 10;

    class DocumentTabBar : public QTabBar {
    public:
        using QTabBar::QTabBar;

    protected:
        QSize minimumTabSizeHint(int index) const override
        {
            const QSize least = QTabBar::minimumTabSizeHint(index);
            // With a base minimum of 40 pixels and an "x" 7 pixels wide, this gives 40 + 70 = 110.
            // A tab whose full label needs 90 keeps 90, and one that needs 300 can shrink to 110.
            const int readable
                = least.width() + fontMetrics().horizontalAdvance(QString(kReadableCharacters, QLatin1Char('x')));
            return { std::min(tabSizeHint(index).width(), readable), least.height() };
        }
    };

} // namespace

Workspace::Workspace(window::AppView* view)
    : QObject(view)
    , m_view(view)
    , m_empty(view->emptySession())
{
    registerTransformReplays();
    auto* bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("workspaceBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);
    m_tabs = new DocumentTabBar(bar);
    m_tabs->setObjectName(QStringLiteral("documentTabs"));
    m_tabs->setTabsClosable(true);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    // Names of one folder often share their start or their end: both stay readable.
    m_tabs->setElideMode(Qt::ElideMiddle);
    m_tabs->setDocumentMode(true);
    // The bar draws its own line below; the strip's would show between the tabs.
    m_tabs->setDrawBase(false);
    layout->addWidget(m_tabs, 1);
    m_recent = new QComboBox(bar);
    m_recent->setObjectName(QStringLiteral("recentFiles"));
    m_recent->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_recent->setMinimumContentsLength(10);
    layout->addWidget(m_recent);
    m_savedViews = new QComboBox(bar);
    m_savedViews->setObjectName(QStringLiteral("savedViewSelect"));
    m_savedViews->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_savedViews->setMinimumContentsLength(10);
    layout->addWidget(m_savedViews);
    // The order must match the texts in renderBarTexts(), which pairs buttons and labels by
    // position. The lambda keeps just the pointer, which is fine because string literals live as
    // long as the program.
    for (const char* id : { "btnManageViews", "btnMaskedExport", "btnDataProfile", "btnPipeline" }) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(id));
        connect(button, &QToolButton::clicked, this,
            [this, id] { m_view->runAction(window::AppView::actionForButton(QString::fromLatin1(id))); });
        layout->addWidget(button);
        m_barButtons.push_back(button);
    }
    view->insertBarBelowToolbar(bar);
    // m_library is created further down in this constructor, hence the test.
    connect(view, &window::AppView::languageChanged, this, [this] {
        renderRecent();
        renderTabs();
        if (m_library)
            m_library->renderTexts();
    });

    // A click, the keys or the wheel: whichever way the strip moves, the document follows.
    connect(m_tabs, &QTabBar::currentChanged, this, &Workspace::activateTab);
    // The position is turned into an id at once, since closing may ask a question and the tabs can
    // shift before the answer.
    connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_documents.size()))
            closeDocument(m_documents[static_cast<size_t>(index)].id);
    });
    connect(m_recent, &QComboBox::activated, this, [this](int index) {
        const QString path = m_recent->itemData(index).toString();
        // Going back to the heading lets the same file be chosen again. It does not come back
        // here, because activated is emitted for the user's choices and not for setCurrentIndex().
        // The heading itself carries an empty path.
        m_recent->setCurrentIndex(0);
        if (!path.isEmpty())
            loadFileFromPath(path);
    });

    m_recentPaths = readRecent(m_view->preferences().read(QString::fromLatin1(kRecentKey), QString()).toStdString());
    view->setDocuments(this);
    connect(view->openFlow(), &editor::OpenFlow::loadStarted, this,
        [this](DocumentSession* session, const QString&) { loadStarted(session); });
    connect(view->openFlow(), &editor::OpenFlow::loadFinished, this, &Workspace::loaded);
    m_stats = new StatisticsPanel(view);
    m_table = new TableView(view);
    view->registerAction(QStringLiteral("showTableView"), [this](const QString&) { m_table->open(); });
    // Needs the table view and the saved-view list, so both are made before it.
    m_library = new ViewLibrary(view, m_table, m_savedViews);
    view->registerAction(QStringLiteral("manageViews"), [this](const QString&) { m_library->showDialog(); });
    m_profile = new ProfileDialog(view);
    view->registerAction(QStringLiteral("showDataProfile"), [this](const QString&) { m_profile->open(); });
    m_mask = new MaskDialog(view);
    view->registerAction(QStringLiteral("showMaskedExport"), [this](const QString&) { m_mask->open(); });
    m_pipeline = new PipelineDialog(view, &view->preferences());
    view->registerAction(QStringLiteral("showPipeline"), [this](const QString&) { m_pipeline->open(); });
    m_flatten = new FlattenDialog(view);
    view->registerAction(QStringLiteral("showTransform"), [this](const QString&) { m_flatten->open(); });
    m_diff = new DiffView(view);
    view->registerAction(QStringLiteral("showDiff"), [this](const QString&) { m_diff->open(); });
    m_update = new UpdateFlow(view, this);
    m_help = new HelpDialog(view);
    view->registerAction(QStringLiteral("showHelp"), [this](const QString&) { m_help->showPanel(); });
    view->registerAction(QStringLiteral("showStatistics"), [this](const QString&) { showStatistics(); });
    view->registerAction(QStringLiteral("closeDocument"), [this](const QString&) {
        if (m_activeId)
            closeDocument(m_activeId);
    });
    auto* every = new QTimer(this);
    connect(every, &QTimer::timeout, this, &Workspace::persistWorkspace);
    every->start(kPersistIntervalMs);
    renderRecent();
    renderTabs();
}

// The update flow asks this before it shows an offer nobody requested. Visible dialogs count even
// when they are not modal.
bool Workspace::hasModalOpen() const
{
    if (QApplication::activeModalWidget())
        return true;
    for (const QDialog* dialog : m_view->window()->findChildren<QDialog*>())
        if (dialog->isVisible())
            return true;
    // The panels are listed one by one because an overlay panel need not turn up in the search for
    // dialogs. A new panel has to be added here to count as open.
    for (const QWidget* panel :
        std::initializer_list<const QWidget*> { m_stats, m_table, m_profile, m_mask, m_diff, m_pipeline, m_flatten })
        if (panel && panel->isVisible())
            return true;
    return m_library && m_library->isDialogShown();
}

void Workspace::confirmAllSaved(std::function<void(bool)> then)
{
    // What is open is remembered before the question, whatever the answer.
    persistWorkspace();
    confirmDocumentsSaved(std::move(then));
}

bool Workspace::isOpen(const QString& path) const
{
    // A file still being read counts as open, so the recovery offer made at startup is told about
    // files on their way too.
    return m_view->files().owner(path) != nullptr || m_view->openFlow()->isLoading(path);
}

void Workspace::confirmDocumentsSaved(std::function<void(bool)> then)
{
    // Text still in the inline editor is committed first, so that it can count in isModified()
    // below.
    m_view->editor()->commitInlineEditor();
    // Ids are collected instead of references, because the list of documents may change while the
    // question is open.
    std::vector<uint64_t> modified;
    QStringList names;
    for (const Document& document : m_documents) {
        if (document.session->isModified()) {
            modified.push_back(document.id);
            names << fromStd(tabLabel(
                false, document.session->file().name.toStdString(), document.session->file().path.toStdString()));
        }
    }
    if (modified.empty()) {
        then(true);
        return;
    }
    editor::ChoiceDialog::askUnsavedChanges(m_view->window(), names.join(QStringLiteral(", ")),
        [self = QPointer<Workspace>(this), modified, then](const QString& choice) {
            // A choice other than "cancel" or "discard" means save. If the workspace is gone by
            // then, the caller is told no.
            if (!self || choice == QLatin1String("cancel")) {
                then(false);
                return;
            }
            if (choice == QLatin1String("discard")) {
                then(true);
                return;
            }
            // The tab in front is noted now, so that saveInTurn() can return to it after showing
            // the others.
            self->saveInTurn(modified, 0, self->m_activeId, then);
        });
}

// Saves one document and goes on to the next from the save's callback, so that two save dialogs
// never overlap. With ids 3, 5 and 8 it starts at next = 0, saves 3 and calls itself with next =
// 1. The first document that stays unsaved ends the round with false, and those saved before it
// remain saved.
void Workspace::saveInTurn(std::vector<uint64_t> ids, size_t next, uint64_t shown, std::function<void(bool)> then)
{
    // Captures the bare this, so the save callback below tests self before it calls finish.
    auto finish = [this, shown, then](bool ok) {
        if (indexOf(shown) >= 0)
            activateDocument(shown);
        then(ok);
    };
    // A tab closed since the question was asked is skipped, as there is nothing left of it to
    // save.
    while (next < ids.size() && indexOf(ids[next]) < 0)
        ++next;
    if (next == ids.size()) {
        finish(true);
        return;
    }
    const Document& document = m_documents[static_cast<size_t>(indexOf(ids[next]))];
    DocumentSession* session = document.session;
    // The tab is shown while its save dialog asks; the save itself is bound to its session.
    if (!activateDocument(document.id)) {
        m_view->notices().notify(
            editor::Language::pick(QStringLiteral("Nicht gespeichert: %1 ließ sich nicht anzeigen, solange ein "
                                                  "Vorgang läuft."),
                QStringLiteral("Not saved: %1 could not be shown while an operation runs."))
                .arg(session->file().name),
            QStringLiteral("warning"), 6000);
        finish(false);
        return;
    }
    // The session can be deleted while its save runs; a null pointer afterwards then counts as not
    // saved.
    QPointer<DocumentSession> held(session);
    m_view->saveFlow()->save(
        session, [self = QPointer<Workspace>(this), held, ids, next, shown, then, finish](bool saved) {
            if (!self)
                return;
            // A document changed again during its save still has unsaved edits, so a successful
            // write alone is not enough to go on.
            if (!saved || !held || held->isModified()) {
                finish(false);
                return;
            }
            self->saveInTurn(ids, next + 1, shown, then);
        });
}

// Returns -1 for an id without a tab, which callers use to notice that a document was closed while
// they waited.
int Workspace::indexOf(uint64_t id) const
{
    for (size_t i = 0; i < m_documents.size(); ++i)
        if (m_documents[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// For signals that name a session. A session waiting in m_pending has no tab yet and gives -1.
int Workspace::indexOf(const DocumentSession* session) const
{
    for (size_t i = 0; i < m_documents.size(); ++i)
        if (m_documents[i].session == session)
            return static_cast<int>(i);
    return -1;
}

// Sessions made in this class pass through here before their load starts, so the Installed change
// of the first load already reaches the connection.
DocumentSession* Workspace::adopt(DocumentSession* session)
{
    m_view->files().track(session);
    connect(session, &DocumentSession::changed, this, [this, session](DocumentSession::Changes what) {
        if (what & (DocumentSession::File | DocumentSession::Installed | DocumentSession::Content))
            renderTabs();
        // A document without a path, such as a result that was never saved, does not enter the
        // recent files.
        if ((what & DocumentSession::Installed) && !session->file().path.isEmpty())
            rememberRecent(session->file().path);
    });
    return session;
}

QString Workspace::pathOf(const Document& document) const
{
    // document.path is the file a tab is waiting for. Once a document is there, the session's own
    // path counts, which also follows a save under another name.
    return document.session->hasDocument() ? document.session->file().path : document.path;
}

void Workspace::loadDocument(Document& document)
{
    // Choosing a restored tab again while its file is being read must not start a second load.
    if (!m_view->openFlow()->isLoading(document.path))
        m_view->openFlow()->load(document.session, document.path);
}

void Workspace::loadStarted(DocumentSession* session)
{
    // The tab whose file is being read comes to the front and shows how far it got.
    const int index = indexOf(session);
    if (index < 0 || m_documents[static_cast<size_t>(index)].id == m_activeId)
        return;
    // loaded() goes back to this tab if the load fails, and persistWorkspace() stores it as the
    // active one while a newly opened file is still loading.
    m_beforeLoad = m_activeId;
    show(m_documents[static_cast<size_t>(index)]);
}

// Sorts a finished load into three cases: a session from openResult() that becomes a tab or is
// dropped, a tab left without a document, and a tab that got its first document. A failed load
// into a tab that still has its document falls through to the redraw at the end.
void Workspace::loaded(DocumentSession* session, const QString& path, bool ok)
{
    if (auto it = std::find(m_pending.begin(), m_pending.end(), session); it != m_pending.end()) {
        // A document made here becomes a tab once it is installed.
        m_pending.erase(it);
        if (!ok) {
            m_view->files().release(session);
            // The session is named by the signal being handled, so it is deleted later and not
            // within this call.
            session->deleteLater();
            return;
        }
        m_view->files().unreserve(session);
        // The path stays empty because nothing is left to load; pathOf() then asks the session.
        m_documents.push_back({ m_nextId++, session, QString(), {} });
        // Cleared before show(), whose redraw would otherwise not store the new tab.
        m_restoring = false;
        show(m_documents.back());
        return;
    }
    const int index = indexOf(session);
    if (index < 0)
        return;
    Document& document = m_documents[static_cast<size_t>(index)];
    if (!ok && !session->hasDocument()) {
        // The tab in front before goes back to the front. A tab opened for this file goes;
        // a restored one stays, to be tried again when it is next shown.
        const uint64_t id = document.id;
        const bool opening = document.opening;
        if (id == m_activeId) {
            // The tab in front before may have been closed during the load, in which case the
            // empty session is shown.
            if (const int before = indexOf(m_beforeLoad); before >= 0 && m_beforeLoad != id)
                show(m_documents[static_cast<size_t>(before)]);
            else
                showNothing();
        }
        if (opening) {
            m_documents.erase(m_documents.begin() + indexOf(id));
            m_view->files().release(session);
            session->deleteLater();
        }
        // The restore is over even though its file could not be read, so storing the tabs works
        // again from the redraw that follows.
        m_restoring = false;
        renderTabs();
        return;
    }
    // A path still set marks the tab's first load. It is cleared below, so a later load into the
    // same tab does not bring back the stored view.
    if (ok && !document.path.isEmpty()) {
        // Restored or just opened: shown, with the view it was left in if it has one.
        m_view->files().unreserve(session);
        document.path.clear();
        document.opening = false;
        show(document);
        if (document.view) {
            // Takes the stored view out of the tab, so that viewOf() reads the live rows from now
            // on.
            const core::ViewState view = *std::exchange(document.view, std::nullopt);
            editor::RowModel& rows = session->rows();
            // The rows are opened first because the row index looked up below depends on what is
            // expanded. A view without a depth means no limit.
            rows.applyView(view.expanded, view.expandAllMode, view.depth ? *view.depth : editor::RowModel::kUnlimited,
                view.collapsed, view.opened);
            session->viewChanged();
            if (view.selectedPath) {
                // A negative index means that the stored path has no row now, for example because
                // the file has changed; the selection is then left alone.
                const int64_t row = rows.ownRowIndex(*view.selectedPath);
                if (row >= 0)
                    m_view->tree()->selectRow(row);
            }
            m_view->tree()->setScrollTop(view.scrollTop);
        }
    }
    (void)path;
    m_restoring = false;
    renderTabs();
}

core::ViewState Workspace::currentView() const
{
    // The temporary document has no stored view, which makes viewOf() read the session. Scroll
    // position and selection then come from the tree itself, since the session's memo may be
    // older.
    core::ViewState view = viewOf({ 0, m_view->session(), QString(), {} });
    view.scrollTop = m_view->tree()->scrollTop();
    const std::string& selected = m_view->tree()->selectedPath();
    view.selectedPath = selected.empty() ? std::nullopt : std::optional<std::string>(selected);
    return view;
}

core::ViewState Workspace::viewOf(const Document& document) const
{
    // A restored tab that was never loaded gives back its stored view unchanged, so it survives
    // being written again.
    if (document.view)
        return *document.view;
    const editor::RowModel& rows = document.session->rows();
    core::ViewState view;
    // The three path lists are sorted so that the same state is stored as the same text.
    view.expanded.assign(rows.expandedPaths().begin(), rows.expandedPaths().end());
    std::sort(view.expanded.begin(), view.expanded.end());
    view.expandAllMode = rows.expandAllMode();
    // A limit that is not above 0 is left out, and loaded() turns the missing depth back into
    // kUnlimited.
    if (rows.depthLimit() > 0)
        view.depth = rows.depthLimit();
    view.collapsed.assign(rows.collapsedInExpandAll().begin(), rows.collapsedInExpandAll().end());
    std::sort(view.collapsed.begin(), view.collapsed.end());
    view.opened.assign(rows.openedBelowLimit().begin(), rows.openedBelowLimit().end());
    std::sort(view.opened.begin(), view.opened.end());
    const DocumentSession::ViewMemo& memo = document.session->viewMemo();
    view.scrollTop = memo.scrollTop;
    if (!memo.selectedPath.empty())
        view.selectedPath = memo.selectedPath;
    return view;
}

void Workspace::persistWorkspace()
{
    // During a restore no tab is in front yet, and writing then would lose which one was active.
    if (m_restoring)
        return;
    std::vector<StoredTab> tabs;
    std::optional<std::string> active;
    // A file still on its way for the first time is remembered once it has opened; while it
    // loads, the tab in front before it counts as the active one.
    uint64_t front = m_activeId;
    // If tab 4 was in front and a newly opened file loads in tab 7, m_activeId is 7 and
    // m_beforeLoad is 4, so the path of tab 4 is stored as active.
    if (const int index = indexOf(m_activeId); index >= 0 && m_documents[static_cast<size_t>(index)].opening)
        front = m_beforeLoad;
    for (const Document& document : m_documents) {
        const QString path = pathOf(document);
        // Documents without a path cannot be read again at the next start, so they are left out.
        if (path.isEmpty() || document.opening)
            continue;
        const bool shown = document.id == m_activeId;
        // The tree shows just the document in front; the other tabs use their stored view or what
        // their session remembers.
        tabs.push_back({ path.toStdString(), shown ? currentView() : viewOf(document) });
        if (document.id == front)
            active = path.toStdString();
    }
    m_view->preferences().write(QString::fromLatin1(kWorkspaceKey), fromStd(workspaceText(tabs, active)));
}

void Workspace::showStatistics()
{
    editor::Editor* shown = m_view->editor();
    if (!shown->hasDocument() || !shown->allowDocumentFeature())
        return;
    DocumentSession* session = m_view->session();
    // Shared by the steps of the operation: begin fills root, the work reads it and writes result,
    // and the ending shows result. The work empties root when it has counted, so the copy of the
    // document is not held any longer than needed.
    auto root = std::make_shared<core::Value>();
    auto result = std::make_shared<Statistics>();
    editor::OperationQueue::RunOptions options;
    // The document is taken when the operation begins, not when it is requested; without one by
    // then, begin returns false.
    options.begin = [session, root] {
        if (!session->hasDocument())
            return false;
        *root = *session->root();
        return true;
    };
    QPointer<DocumentSession> held(session);
    m_view->queue()->run(
        this, session, QStringLiteral("statistics"),
        [root, result](editor::OperationQueue::Context& context) {
            // Without a known size the total is 0 and the progress is reported as -1. Otherwise
            // 250 of 1000 nodes gives 25, and the value is capped at 100.
            const uint64_t total = core::hasNodeSize(*root) ? core::nodeSize(*root) : 0;
            StatisticsControl control;
            control.cancel = context.cancelFlag();
            control.progress = [&context, total](uint64_t counted) {
                context.progress(QStringLiteral("Statistik wird berechnet..."),
                    total ? static_cast<int>(std::min<uint64_t>(100, counted * 100 / total)) : -1);
            };
            *result = computeStatistics(*root, control);
            *root = core::Value();
        },
        [this, held, result](const editor::OperationQueue::Ending& ending) {
            if (ending.failed()) {
                m_view->notices().notify(ending.error, QStringLiteral("error"));
                return;
            }
            // Shown only over the document it counted.
            if (ending.cancelled || result->cancelled || !held || m_view->session() != held)
                return;
            m_stats->showStatistics(*result, held->file().size);
        },
        std::move(options));
}

void Workspace::initializeWorkspace()
{
    // Edits an earlier run left unsaved are offered once the files asked for are on their way.
    QTimer::singleShot(0, this,
        [this] { m_view->recoveryFlow()->offerPending([this](const QString& path) { return isOpen(path); }); });
    const auto startup = m_view->host()->call("get_startup_file");
    if (!startup.isOk()) {
        // Counts as none, but is not passed over in silence.
        m_view->openFlow()->showLoadError(QString::fromStdString(startup.error()), QString());
    } else if (startup.reply().kind() == host::Reply::Kind::Json && startup.reply().json().isString()) {
        // Started on a file: that file alone, never the stored tabs as well.
        m_restoring = false;
        open(QString::fromStdString(startup.reply().json().toString()));
        return;
    }
    const StoredWorkspace stored
        = readWorkspace(m_view->preferences().read(QString::fromLatin1(kWorkspaceKey), QString()).toStdString());
    // Reading m_explicitOpen also clears it, and it stands first so that this happens whatever the
    // other tests say. If something was opened already or nothing is stored, the stored tabs are
    // replaced by those open now.
    if (std::exchange(m_explicitOpen, false) || m_view->editor()->isBusy() || !m_documents.empty() || !m_pending.empty()
        || stored.tabs.empty()) {
        m_restoring = false;
        persistWorkspace();
        return;
    }
    size_t active = 0;
    for (const StoredTab& tab : stored.tabs) {
        // The size before the push is the position this tab is about to get. Without a match the
        // first tab is loaded.
        if (stored.active && tab.path == *stored.active)
            active = m_documents.size();
        DocumentSession* session = adopt(new DocumentSession(m_view->queue(), this));
        // Reserving the path lets open() find this tab as the owner of its file although nothing
        // has been read yet.
        m_view->files().reserve(session, fromStd(tab.path));
        m_documents.push_back({ m_nextId++, session, fromStd(tab.path), tab.view });
    }
    // Set before the redraw, which would store the tabs without an active one. loaded() clears it
    // whether the load succeeds or not.
    m_restoring = true;
    renderTabs();
    // Just this file is read now; the others wait until activateDocument() or closeDocument()
    // brings them to the front.
    loadDocument(m_documents[active]);
}

void Workspace::open(const QString& given)
{
    if (given.isEmpty())
        return;
    // Paths are kept absolute: the stored tabs and recent files must not depend on the
    // folder a launch happened to start in.
    const QString path = QFileInfo(given).absoluteFilePath();
    m_explicitOpen = true;
    // One session per file: the tab that has it (or a restored one that will), or the load
    // already on its way.
    if (DocumentSession* owner = m_view->files().owner(path)) {
        // An owner without a tab is a session still waiting in m_pending, so there is nothing to
        // switch to.
        if (const int index = indexOf(owner); index >= 0)
            activateDocument(m_documents[static_cast<size_t>(index)].id);
        return;
    }
    DocumentSession* session = adopt(new DocumentSession(m_view->queue(), this));
    m_view->files().reserve(session, path);
    Document document { m_nextId++, session, path, {} };
    // Marks a tab that exists for this load alone: it is removed if the load fails, is not stored
    // meanwhile, and is not loaded a second time when it is chosen.
    document.opening = true;
    // The tab is added before load(), because loadStarted() finds it by its session.
    m_documents.push_back(std::move(document));
    renderTabs();
    m_view->openFlow()->load(session, path);
}

void Workspace::openResult(editor::LoadResult result, qint64 elapsedMs)
{
    DocumentSession* session = adopt(new DocumentSession(m_view->queue(), this));
    // Listed before the flow starts, so that loaded() recognises the session however soon the
    // signal comes.
    m_pending.push_back(session);
    m_view->openFlow()->openResult(session, std::move(result), elapsedMs);
}

void Workspace::show(const Document& document)
{
    // The id is set before the redraw, which marks the tab in front by it.
    m_activeId = document.id;
    m_view->editor()->setSession(document.session);
    renderTabs();
}

void Workspace::showNothing()
{
    m_activeId = 0;
    m_view->editor()->setSession(m_empty);
    renderTabs();
}

// Returns false only when a running operation refuses the switch. An id without a tab, the tab
// already in front and a load just begun give true, so true does not prove that the document is
// shown yet.
bool Workspace::activateDocument(uint64_t id)
{
    const int index = indexOf(id);
    if (index < 0 || id == m_activeId)
        return true;
    if (m_view->editor()->isBusy())
        return false;
    Document& document = m_documents[static_cast<size_t>(index)];
    // A tab marked as opening is left out here: its load is already under way, so it is shown as
    // it is.
    if (!document.session->hasDocument() && !document.path.isEmpty() && !document.opening) {
        // Restored and not loaded yet: it comes to the front when its file is read.
        loadDocument(document);
        return true;
    }
    show(document);
    return true;
}

void Workspace::activateTab(int index)
{
    if (index >= 0 && index < static_cast<int>(m_documents.size()))
        activateDocument(m_documents[static_cast<size_t>(index)].id);
    // The strip marks the tab in front: not one whose switch was refused, nor one whose load
    // has yet to begin.
    if (m_tabs->currentIndex() != indexOf(m_activeId) && m_activeId) {
        // The strip has already moved when this runs. Clicking the third tab while an operation
        // runs over the first puts the strip back on the first, and the blocker keeps that from
        // calling activateTab() again.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(indexOf(m_activeId));
    }
}

void Workspace::closeDocument(uint64_t id)
{
    // m_closing allows one closing question at a time, since the answer arrives later and further
    // clicks could come before it.
    if (m_closing || m_view->editor()->isBusy() || m_view->saveFlow()->isConfirming() || indexOf(id) < 0)
        return;
    if (const Document& document = m_documents[static_cast<size_t>(indexOf(id))];
        !document.session->hasDocument() && id != m_activeId) {
        // A restored tab never loaded has nothing to lose.
        m_view->files().release(document.session);
        document.session->deleteLater();
        m_documents.erase(m_documents.begin() + indexOf(id));
        renderTabs();
        return;
    }
    m_closing = true;
    // The question is about this tab alone; the tab in front stays in front while it asks.
    DocumentSession* closing = m_documents[static_cast<size_t>(indexOf(id))].session;
    m_view->saveFlow()->confirmSaved(closing, [this, id](bool ok) {
        m_closing = false;
        // Other tabs may have come or gone during the question, so the position is looked up anew.
        const int index = indexOf(id);
        if (!ok || index < 0)
            return;
        const size_t i = static_cast<size_t>(index);
        DocumentSession* session = m_documents[i].session;
        // The right neighbour follows, or the left one for the last tab: of A, B and C, closing B
        // shows C and closing C shows B. An id is kept because erasing shifts the positions.
        std::optional<uint64_t> next;
        if (id == m_activeId) {
            if (i + 1 < m_documents.size())
                next = m_documents[i + 1].id;
            else if (i > 0)
                next = m_documents[i - 1].id;
            // The editor lets go of the session before it is released and deleted below.
            showNothing();
        }
        m_documents.erase(m_documents.begin() + index);
        // Its document, history, rows and journal go with it.
        m_view->files().release(session);
        session->deleteLater();
        renderTabs();
        // The neighbour is shown; a restored one loads first.
        if (const int at = next ? indexOf(*next) : -1; at >= 0) {
            Document& neighbour = m_documents[static_cast<size_t>(at)];
            if (!neighbour.session->hasDocument() && !neighbour.path.isEmpty())
                loadDocument(neighbour);
            else
                show(neighbour);
        }
    });
}

void Workspace::renderTabs()
{
    // Removing, adding and selecting tabs would emit currentChanged and switch documents in the
    // middle of the redraw.
    const QSignalBlocker block(m_tabs);
    // Tabs are reused by position: after A of A, B and C is closed, the last tab is removed and
    // the other two are relabelled B and C.
    while (m_tabs->count() > static_cast<int>(m_documents.size()))
        m_tabs->removeTab(m_tabs->count() - 1);
    for (size_t i = 0; i < m_documents.size(); ++i) {
        const DocumentSession* session = m_documents[i].session;
        const QString path = pathOf(m_documents[i]);
        const QString label
            = fromStd(tabLabel(session->isModified(), session->file().name.toStdString(), path.toStdString()));
        const int index = static_cast<int>(i);
        if (index >= m_tabs->count())
            m_tabs->addTab(label);
        else
            m_tabs->setTabText(index, label);
        m_tabs->setTabToolTip(index, path.isEmpty() ? label : path);
        if (QWidget* close = m_tabs->tabButton(index, QTabBar::RightSide))
            close->setAccessibleName(
                editor::Language::pick(QStringLiteral("Tab schließen"), QStringLiteral("Close tab")));
    }
    m_tabs->setCurrentIndex(indexOf(m_activeId));
    renderBarTexts();
    // Opening, closing, switching and renaming pass through here, so each is stored at once and
    // not just at the next timer tick.
    persistWorkspace();
    Q_EMIT tabsChanged();
}

void Workspace::renderBarTexts()
{
    using editor::Language;
    // In the order in which the constructor made the buttons, since the loop below pairs them by
    // index.
    const QStringList texts = {
        Language::pick(QStringLiteral("Ansichten…"), QStringLiteral("Views…")),
        Language::pick(QStringLiteral("Maskierter Export"), QStringLiteral("Masked export")),
        Language::pick(QStringLiteral("Datenprofil…"), QStringLiteral("Data profile…")),
        Language::pick(QStringLiteral("Transformationen…"), QStringLiteral("Transformations…")),
    };
    const bool document = m_view->editor()->hasDocument();
    for (size_t i = 0; i < m_barButtons.size(); ++i) {
        m_barButtons[i]->setText(texts[static_cast<qsizetype>(i)]);
        m_barButtons[i]->setEnabled(document);
    }
    // The saved-view list is the view library's.
}

void Workspace::rememberRecent(const QString& path)
{
    // Qualified because the member function of the same name would otherwise be found first.
    workspace::rememberRecent(m_recentPaths, path.toStdString());
    m_view->preferences().write(QString::fromLatin1(kRecentKey), fromStd(recentText(m_recentPaths)));
    renderRecent();
}

void Workspace::renderRecent()
{
    // Clearing and refilling the list changes its current entry, and nothing should take that for
    // a choice.
    const QSignalBlocker block(m_recent);
    m_recent->clear();
    // The heading has an empty path as its data, which is how the handler in the constructor tells
    // it from a file.
    m_recent->addItem(
        editor::Language::pick(QStringLiteral("Zuletzt geöffnet…"), QStringLiteral("Recent files…")), QString());
    for (const std::string& path : m_recentPaths)
        m_recent->addItem(fromStd(path), fromStd(path));
    m_recent->setCurrentIndex(0);
}

} // namespace voxtrel::workspace
