#include "interface/workspace/workspace.h"

#include "interface/editor/document/appview.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/preferences.h"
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
#include "interface/workspace/transform/pipelinedialog.h"
#include "interface/workspace/transform/model/transformreplay.h"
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

} // namespace

Workspace::Workspace(editor::AppView* view)
    : QObject(view)
    , m_view(view)
    , m_editor(view->editor())
    , m_empty(&view->editor()->session())
{
    registerTransformReplays();
    auto* bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("workspaceBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);
    m_tabs = new QTabBar(bar);
    m_tabs->setObjectName(QStringLiteral("documentTabs"));
    m_tabs->setTabsClosable(true);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setElideMode(Qt::ElideRight);
    m_tabs->setDocumentMode(true);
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
    for (const char* id : { "btnManageViews", "btnMaskedExport", "btnDataProfile", "btnPipeline" }) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(id));
        connect(button, &QToolButton::clicked, this,
            [this, id] { m_view->runAction(editor::AppView::actionForButton(QString::fromLatin1(id))); });
        layout->addWidget(button);
        m_barButtons.push_back(button);
    }
    view->insertBarBelowToolbar(bar);
    connect(view, &editor::AppView::languageChanged, this, [this] {
        renderRecent();
        renderTabs();
        if (m_library)
            m_library->renderTexts();
    });

    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_documents.size()))
            activateDocument(m_documents[static_cast<size_t>(index)].id);
    });
    connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_documents.size()))
            closeDocument(m_documents[static_cast<size_t>(index)].id);
    });
    connect(m_recent, &QComboBox::activated, this, [this](int index) {
        const QString path = m_recent->itemData(index).toString();
        m_recent->setCurrentIndex(0);
        if (!path.isEmpty())
            loadFileFromPath(path);
    });

    m_editor->setOpenDocumentPaths([this] {
        QStringList paths;
        for (const Document& document : m_documents)
            if (const QString path = pathOf(document); !path.isEmpty() && document.session != &m_editor->session())
                paths << path;
        return paths;
    });
    m_recentPaths = readRecent(m_view->preferences().read(QString::fromLatin1(kRecentKey), QString()).toStdString());
    m_editor->setDocumentRouting(
        [this](const QString& path) { loadFileFromPath(path); }, [this](const QString&) { return newDocument(); });
    view->setExitConfirmation([this](std::function<void(bool)> then) {
        // What is open is remembered before the question, whatever the answer.
        persistWorkspace();
        confirmDocumentsSaved(std::move(then));
    });
    view->setStartup([this] { initializeWorkspace(); });
    m_stats = new StatisticsPanel(view);
    m_table = new TableView(view, m_editor);
    view->registerAction(QStringLiteral("showTableView"), [this](const QString&) { m_table->open(); });
    m_library = new ViewLibrary(view, m_editor, m_table, m_savedViews);
    view->registerAction(QStringLiteral("manageViews"), [this](const QString&) { m_library->showDialog(); });
    m_profile = new ProfileDialog(view, m_editor);
    view->registerAction(QStringLiteral("showDataProfile"), [this](const QString&) { m_profile->open(); });
    m_mask = new MaskDialog(view, m_editor);
    view->registerAction(QStringLiteral("showMaskedExport"), [this](const QString&) { m_mask->open(); });
    m_pipeline = new PipelineDialog(view, m_editor, &view->preferences());
    view->registerAction(QStringLiteral("showPipeline"), [this](const QString&) { m_pipeline->open(); });
    m_flatten = new FlattenDialog(view, m_editor);
    view->registerAction(QStringLiteral("showTransform"), [this](const QString&) { m_flatten->open(); });
    m_diff = new DiffView(view, m_editor);
    view->registerAction(QStringLiteral("showDiff"), [this](const QString&) { m_diff->open(); });
    m_update = new UpdateFlow(view, this);
    m_help = new HelpDialog(view);
    view->registerAction(QStringLiteral("showHelp"), [this](const QString&) { m_help->showPanel(); });
    view->registerAction(QStringLiteral("showStatistics"), [this](const QString&) { showStatistics(); });
    view->registerAction(QStringLiteral("closeDocument"), [this](const QString&) {
        if (m_activeId)
            closeDocument(m_activeId);
    });
    connect(m_editor, &editor::Editor::loadFinished, this, &Workspace::loaded);
    auto* every = new QTimer(this);
    connect(every, &QTimer::timeout, this, &Workspace::persistWorkspace);
    every->start(kPersistIntervalMs);
    renderRecent();
    renderTabs();
}

bool Workspace::hasModalOpen() const
{
    if (QApplication::activeModalWidget())
        return true;
    for (const QDialog* dialog : m_view->window()->findChildren<QDialog*>())
        if (dialog->isVisible())
            return true;
    for (const QWidget* panel :
        std::initializer_list<const QWidget*> { m_stats, m_table, m_profile, m_mask, m_diff, m_pipeline, m_flatten })
        if (panel && panel->isVisible())
            return true;
    return m_library && m_library->isDialogShown();
}

void Workspace::confirmDocumentsSaved(std::function<void(bool)> then)
{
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
            if (!self || choice == QLatin1String("cancel")) {
                then(false);
                return;
            }
            if (choice == QLatin1String("discard")) {
                then(true);
                return;
            }
            self->saveInTurn(modified, 0, self->m_activeId, then);
        });
}

void Workspace::saveInTurn(std::vector<uint64_t> ids, size_t next, uint64_t shown, std::function<void(bool)> then)
{
    auto finish = [this, shown, then](bool ok) {
        if (indexOf(shown) >= 0)
            activateDocument(shown);
        then(ok);
    };
    while (next < ids.size() && indexOf(ids[next]) < 0)
        ++next;
    if (next == ids.size()) {
        finish(true);
        return;
    }
    activateDocument(ids[next]);
    m_editor->saveFile([self = QPointer<Workspace>(this), ids, next, shown, then, finish](bool saved) {
        if (!self)
            return;
        if (!saved || self->m_editor->isModified()) {
            finish(false);
            return;
        }
        self->saveInTurn(ids, next + 1, shown, then);
    });
}

int Workspace::indexOf(uint64_t id) const
{
    for (size_t i = 0; i < m_documents.size(); ++i)
        if (m_documents[i].id == id)
            return static_cast<int>(i);
    return -1;
}

DocumentSession* Workspace::adopt(DocumentSession* session)
{
    connect(session, &DocumentSession::changed, this, [this, session](DocumentSession::Changes what) {
        if (what & (DocumentSession::File | DocumentSession::Installed | DocumentSession::Content))
            renderTabs();
        if ((what & DocumentSession::Installed) && !session->file().path.isEmpty())
            rememberRecent(session->file().path);
    });
    return session;
}

DocumentSession* Workspace::newDocument()
{
    // A restored tab being loaded takes its own document.
    if (const int restored = indexOf(m_beingLoaded); restored >= 0) {
        m_activeId = m_beingLoaded;
        return m_documents[static_cast<size_t>(restored)].session;
    }
    const Document document { m_nextId++, adopt(new DocumentSession(&m_editor->queue(), this)), QString(), {} };
    m_documents.push_back(document);
    m_activeId = document.id;
    renderTabs();
    return document.session;
}

QString Workspace::pathOf(const Document& document) const
{
    return document.session->hasDocument() ? document.session->file().path : document.path;
}

void Workspace::loadDocument(Document& document)
{
    m_beingLoaded = document.id;
    m_editor->enqueueLoad(document.path);
}

void Workspace::loaded(bool ok)
{
    const uint64_t id = std::exchange(m_beingLoaded, 0);
    const int index = indexOf(id);
    if (ok && index >= 0) {
        Document& document = m_documents[static_cast<size_t>(index)];
        if (document.view) {
            const core::ViewState view = *std::exchange(document.view, std::nullopt);
            editor::RowModel& rows = m_editor->rowModel();
            rows.applyView(view.expanded, view.expandAllMode, view.depth ? *view.depth : editor::RowModel::kUnlimited,
                view.collapsed);
            m_editor->session().viewChanged();
            if (view.selectedPath) {
                const int64_t row = rows.ownRowIndex(*view.selectedPath);
                if (row >= 0)
                    m_view->tree()->selectRow(row);
            }
            m_view->tree()->setScrollTop(view.scrollTop);
        }
        document.path.clear();
    }
    m_restoring = false;
    renderTabs();
}

core::ViewState Workspace::currentView() const
{
    core::ViewState view = viewOf({ 0, &m_editor->session(), QString(), {} });
    view.scrollTop = m_view->tree()->scrollTop();
    const std::string& selected = m_view->tree()->selectedPath();
    view.selectedPath = selected.empty() ? std::nullopt : std::optional<std::string>(selected);
    return view;
}

core::ViewState Workspace::viewOf(const Document& document) const
{
    if (document.view)
        return *document.view;
    const editor::RowModel& rows = document.session->rows();
    core::ViewState view;
    view.expanded.assign(rows.expandedPaths().begin(), rows.expandedPaths().end());
    std::sort(view.expanded.begin(), view.expanded.end());
    view.expandAllMode = rows.expandAllMode();
    if (rows.depthLimit() > 0)
        view.depth = rows.depthLimit();
    view.collapsed.assign(rows.collapsedInExpandAll().begin(), rows.collapsedInExpandAll().end());
    std::sort(view.collapsed.begin(), view.collapsed.end());
    const DocumentSession::ViewMemo& memo = document.session->viewMemo();
    view.scrollTop = memo.scrollTop;
    if (!memo.selectedPath.empty())
        view.selectedPath = memo.selectedPath;
    return view;
}

void Workspace::persistWorkspace()
{
    if (m_restoring)
        return;
    std::vector<StoredTab> tabs;
    std::optional<std::string> active;
    for (const Document& document : m_documents) {
        const QString path = pathOf(document);
        if (path.isEmpty())
            continue;
        const bool shown = document.id == m_activeId;
        tabs.push_back({ path.toStdString(), shown ? currentView() : viewOf(document) });
        if (shown)
            active = path.toStdString();
    }
    m_view->preferences().write(QString::fromLatin1(kWorkspaceKey), fromStd(workspaceText(tabs, active)));
}

void Workspace::showStatistics()
{
    if (!m_editor->hasDocument() || !m_editor->allowDocumentFeature())
        return;
    DocumentSession* session = &m_editor->session();
    auto root = std::make_shared<core::Value>();
    auto result = std::make_shared<Statistics>();
    editor::OperationQueue::Operation op;
    op.name = QStringLiteral("statistics");
    op.reads = { session };
    op.begin = [session, root] {
        if (!session->hasDocument())
            return false;
        *root = *session->root();
        return true;
    };
    op.work = [root, result](editor::OperationQueue::Context& context) {
        const uint64_t total = core::hasNodeSize(*root) ? core::nodeSize(*root) : 0;
        StatisticsControl control;
        control.cancel = context.cancelFlag();
        control.progress = [&context, total](uint64_t counted) {
            context.progress(QStringLiteral("Statistik wird berechnet..."),
                total ? static_cast<int>(std::min<uint64_t>(100, counted * 100 / total)) : -1);
        };
        *result = computeStatistics(*root, control);
        *root = core::Value();
    };
    op.finish = [self = QPointer<Workspace>(this), session, result](const editor::OperationQueue::Ending& ending) {
        if (!self)
            return;
        if (ending.failed()) {
            self->m_editor->showNotification(ending.error, QStringLiteral("error"));
            return;
        }
        // Shown only over the document it counted.
        if (ending.cancelled || result->cancelled || &self->m_editor->session() != session)
            return;
        self->m_stats->showStatistics(*result, session->file().size);
    };
    m_editor->queue().enqueue(std::move(op));
}

void Workspace::initializeWorkspace()
{
    // Edits an earlier run left unsaved are offered once the files asked for are on their way.
    QTimer::singleShot(0, m_editor, &editor::Editor::offerPendingRecovery);
    const auto startup = m_view->host()->call("get_startup_file");
    if (startup.isOk() && startup.reply().kind() == host::Reply::Kind::Json && startup.reply().json().isString()) {
        // Started on a file: that file alone, never the stored tabs as well.
        m_restoring = false;
        loadFileFromPath(QString::fromStdString(startup.reply().json().toString()));
        return;
    }
    const StoredWorkspace stored
        = readWorkspace(m_view->preferences().read(QString::fromLatin1(kWorkspaceKey), QString()).toStdString());
    if (std::exchange(m_explicitOpen, false) || m_editor->isBusy() || !m_documents.empty() || stored.tabs.empty()) {
        m_restoring = false;
        persistWorkspace();
        return;
    }
    size_t active = 0;
    for (const StoredTab& tab : stored.tabs) {
        if (stored.active && tab.path == *stored.active)
            active = m_documents.size();
        m_documents.push_back(
            { m_nextId++, adopt(new DocumentSession(&m_editor->queue(), this)), fromStd(tab.path), tab.view });
    }
    m_restoring = true;
    renderTabs();
    loadDocument(m_documents[active]);
}

void Workspace::loadFileFromPath(const QString& given)
{
    if (given.isEmpty())
        return;
    // Paths are kept absolute: the stored tabs and recent files must not depend on the
    // folder a launch happened to start in.
    const QString path = QFileInfo(given).absoluteFilePath();
    m_explicitOpen = true;
    for (const Document& document : m_documents) {
        if (pathOf(document) == path) {
            activateDocument(document.id);
            return;
        }
    }
    m_editor->enqueueLoad(path);
}

void Workspace::show(const Document& document)
{
    m_activeId = document.id;
    m_editor->setSession(document.session);
    renderTabs();
}

bool Workspace::activateDocument(uint64_t id)
{
    const int index = indexOf(id);
    if (index < 0 || id == m_activeId)
        return true;
    if (m_editor->isBusy())
        return false;
    Document& document = m_documents[static_cast<size_t>(index)];
    if (!document.session->hasDocument() && !document.path.isEmpty()) {
        // Restored and not loaded yet: it is shown once its file has loaded.
        loadDocument(document);
        return true;
    }
    show(document);
    return true;
}

void Workspace::closeDocument(uint64_t id)
{
    if (m_closing || m_editor->isBusy() || m_editor->isConfirming() || indexOf(id) < 0)
        return;
    if (const Document& document = m_documents[static_cast<size_t>(indexOf(id))];
        !document.session->hasDocument() && id != m_activeId) {
        // A restored tab never loaded has nothing to lose.
        document.session->deleteLater();
        m_documents.erase(m_documents.begin() + indexOf(id));
        renderTabs();
        return;
    }
    m_closing = true;
    // The question is about this tab alone, shown while it is in front.
    activateDocument(id);
    m_editor->confirmSaved([this, id](bool ok) {
        m_closing = false;
        const int index = indexOf(id);
        if (!ok || index < 0)
            return;
        const size_t i = static_cast<size_t>(index);
        if (id == m_activeId) {
            if (i + 1 < m_documents.size())
                show(m_documents[i + 1]);
            else if (i > 0)
                show(m_documents[i - 1]);
            else {
                m_activeId = 0;
                m_editor->setSession(m_empty);
            }
        }
        DocumentSession* session = m_documents[i].session;
        m_documents.erase(m_documents.begin() + index);
        // Its document, history and rows go with it.
        session->deleteLater();
        renderTabs();
    });
}

void Workspace::renderTabs()
{
    const QSignalBlocker block(m_tabs);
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
    persistWorkspace();
    Q_EMIT tabsChanged();
}

void Workspace::renderBarTexts()
{
    using editor::Language;
    const QStringList texts = {
        Language::pick(QStringLiteral("Ansichten…"), QStringLiteral("Views…")),
        Language::pick(QStringLiteral("Maskierter Export"), QStringLiteral("Masked export")),
        Language::pick(QStringLiteral("Datenprofil…"), QStringLiteral("Data profile…")),
        Language::pick(QStringLiteral("Transformationen…"), QStringLiteral("Transformations…")),
    };
    const bool document = m_editor->hasDocument();
    for (size_t i = 0; i < m_barButtons.size(); ++i) {
        m_barButtons[i]->setText(texts[static_cast<qsizetype>(i)]);
        m_barButtons[i]->setEnabled(document);
    }
    // The saved-view list is the view library's.
}

void Workspace::rememberRecent(const QString& path)
{
    workspace::rememberRecent(m_recentPaths, path.toStdString());
    m_view->preferences().write(QString::fromLatin1(kRecentKey), fromStd(recentText(m_recentPaths)));
    renderRecent();
}

void Workspace::renderRecent()
{
    const QSignalBlocker block(m_recent);
    m_recent->clear();
    m_recent->addItem(
        editor::Language::pick(QStringLiteral("Zuletzt geöffnet…"), QStringLiteral("Recent files…")), QString());
    for (const std::string& path : m_recentPaths)
        m_recent->addItem(fromStd(path), fromStd(path));
    m_recent->setCurrentIndex(0);
}

} // namespace voxtrel::workspace
