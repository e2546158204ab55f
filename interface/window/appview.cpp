/*
 * Builds the main window's interface and routes input to it. Toolbar buttons, keys and host menu
 * items end either in a direct editor call or in a named action looked up in one table, where a
 * later registration replaces an earlier one. Files to open pass through the current Documents
 * object, which is the built-in single-document one until another is set. An application-wide
 * event filter handles keys for the whole window, and isModalOpen holds back menu actions,
 * shortcuts and handed-over files while a dialog is open. The view must be constructed first and
 * then started, since start applies the theme and language and fetches the startup file.
 */
#include "interface/window/appview.h"

#include "interface/editor/ui/model/qtregexservices.h"
#include "interface/editor/ui/model/qttextservices.h"
#include "interface/editor/ui/overlaypanel.h"

#include "interface/editor/document/bookmarkspanel.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/matchlistpanel.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/openfiles.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/documentloader.h"
#include "interface/editor/io/exportflow.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/io/windowstatereporter.h"
#include "interface/editor/journal/recoveryflow.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/search/searchflow.h"
#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/tree/treeactions.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/dropzone.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/loadingview.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/editor/ui/notification.h"
#include "interface/editor/ui/texts.h"
#include "interface/editor/ui/theme.h"
#include "interface/editor/ui/toolbar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace voxtrel::window {

using namespace editor;

// A window without tabs keeps one document: opening a file asks about its unsaved changes
// and loads the file into the same session.
class AppView::SingleDocument : public Documents {
public:
    explicit SingleDocument(AppView* view)
        : m_view(view)
    {
    }
    void open(const QString& path) override
    {
        // A question is already open, so the path only joins the list. If b.json arrives while the
        // question for a.json is shown, the list is [a.json, b.json] and one answer decides both.
        if (m_confirming) {
            m_waiting << path;
            return;
        }
        m_waiting << path;
        // Set before confirmSaved, because the callback may run before that call returns; setting
        // it afterwards would then leave it true and later files would only pile up in the list.
        m_confirming = true;
        m_view->saveFlow()->confirmSaved(m_view->m_session, [this](bool ok) {
            m_confirming = false;
            // The list is emptied before the answer is looked at: a refusal drops the waiting
            // paths, and a path that arrives during loading starts a new round.
            const QStringList paths = std::exchange(m_waiting, {});
            if (!ok)
                return;
            for (const QString& p : paths)
                m_view->openFlow()->load(m_view->m_session, p);
        });
    }
    void openResult(LoadResult result, qint64 elapsedMs) override
    {
        // Goes straight into the session without the question that open asks about unsaved
        // changes.
        m_view->openFlow()->openResult(m_view->m_session, std::move(result), elapsedMs);
    }
    void confirmAllSaved(std::function<void(bool)> then) override
    {
        m_view->saveFlow()->confirmSaved(m_view->m_session, std::move(then));
    }
    void start() override
    {
        // The host's answer has three outcomes: an error is shown as a load error without a path,
        // a JSON string is opened as a path, and another reply leaves the window without a
        // document.
        auto result = m_view->m_host->call("get_startup_file");
        if (!result.isOk()) {
            m_view->openFlow()->showLoadError(QString::fromStdString(result.error()), QString());
            return;
        }
        if (result.reply().kind() == host::Reply::Kind::Json && result.reply().json().isString())
            open(QString::fromStdString(result.reply().json().toString()));
    }
    bool isOpen(const QString& path) const override
    {
        // A file still being loaded may have no owner yet, so the open flow is asked as well.
        return m_view->m_files->owner(path) != nullptr || m_view->openFlow()->isLoading(path);
    }

private:
    // Not owned. The view holds this object in m_single and hands itself in.
    AppView* m_view;
    // True from the moment the question is asked until its answer arrives.
    bool m_confirming = false;
    // Paths waiting for that answer, in the order they arrived.
    QStringList m_waiting;
};

namespace {

    // Every change of the application palette is sent to each widget: only a new one is set.
    void applyQtPalette(const Palette& palette)
    {
        // The comparison matters because setTheme runs again at start with the theme the
        // constructor has already applied.
        if (const QPalette qt = qtPaletteFor(palette); QApplication::palette() != qt)
            QApplication::setPalette(qt);
    }

} // namespace

AppView::AppView(HostBridge* host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("app"));
    // Qt paints a style sheet background on a plain QWidget subclass only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    QtTextServices::install();
    QtRegexServices::install();
    // The preferences come first, since language and theme are read from them. Both must be set
    // before the widgets are built, because some texts, such as the one for "noFileLoaded", are
    // fetched during construction. Without stored values the window starts in German and dark.
    m_prefs = std::make_unique<Preferences>();
    Language::setCurrent(m_prefs->read(QStringLiteral("voxtrel-lang"), QStringLiteral("de")));
    installQtTranslations(Language::current());
    m_theme = m_prefs->read(QStringLiteral("voxtrel-theme"), QStringLiteral("dark"));
    applyQtPalette(Palette::forTheme(m_theme));
    setStyleSheet(styleSheetFor(Palette::forTheme(m_theme)));

    // The order of the widgets in this layout is relied on later: the insert methods look up the
    // toolbar, the search bar and the tree area by their index and place new widgets right after
    // them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new Toolbar(this);
    layout->addWidget(m_toolbar);
    m_search = new SearchBar(this);
    layout->addWidget(m_search);
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("progressLine"));
    m_progress->hide();
    layout->addWidget(m_progress);

    // Three pages share this area: drop zone, tree and loading view. A stacked widget shows the
    // first page added to it, so a new window starts with the drop zone.
    m_treeArea = new QStackedWidget(this);
    m_treeArea->setObjectName(QStringLiteral("treeArea"));
    m_dropZone = new DropZone(m_treeArea);
    m_treeArea->addWidget(m_dropZone);
    // Queue, session and tree must be created in this order: the session takes the queue, and the
    // tree takes a pointer to the session's rows.
    m_queue = new OperationQueue(this);
    m_session = new DocumentSession(m_queue, this);
    m_tree = new TreeView(&m_session->rows(), m_treeArea);
    m_treeArea->addWidget(m_tree);
    auto* loading = new LoadingView(m_treeArea);
    m_treeArea->addWidget(loading);
    // The stretch factor gives spare height to the tree area, while the bars keep their own
    // height.
    layout->addWidget(m_treeArea, 1);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    statusBar->setAttribute(Qt::WA_StyledBackground);
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(4, 3, 4, 3);
    auto addField = [&](const char* name) {
        auto* label = new QLabel(statusBar);
        label->setObjectName(QString::fromLatin1(name));
        statusLayout->addWidget(label);
        return label;
    };
    m_nodeCount = addField("nodeCount");
    m_fileSize = addField("fileSize");
    m_loadTime = addField("loadTime");
    // The stretch pushes the level info to the right edge and keeps the three fields before it on
    // the left.
    statusLayout->addStretch(1);
    m_levelInfo = addField("levelInfo");
    m_nodeCount->setText(t("noFileLoaded"));
    layout->addWidget(statusBar);

    m_notification = new Notification(this);
    m_files = new OpenFiles(this);
    m_files->track(m_session);
    m_chooser = std::make_unique<FileChooser>(this);
    // Filled by position, so the values must follow the order of the struct's fields. It has to
    // come after the objects it names are created and before the loader and the flows below, which
    // receive it.
    m_services = { m_host, m_queue, m_notification, m_files, m_chooser.get(), m_tree, this };
    m_bookmarks = std::make_unique<Bookmarks>(m_prefs.get());
    // Each of these feeds the next: the recovery flow takes the loader, and the open flow takes
    // both.
    m_loader = new DocumentLoader(m_services, this);
    m_recovery = new RecoveryFlow(m_services, m_loader, this);
    m_openFlow = new OpenFlow(m_services, m_recovery, m_loader, this);
    m_saveFlow = new SaveFlow(m_services, this);
    m_exportFlow = new ExportFlow(m_services, this);
    m_searchFlow = new SearchFlow(m_services, this);
    m_treeActions = new TreeActions(m_services, m_bookmarks.get(), this);
    m_editor = new Editor(m_services, { m_openFlow, m_saveFlow, m_exportFlow, m_searchFlow, m_treeActions }, m_session,
        { m_toolbar, m_tree, m_treeArea, loading, m_nodeCount, m_fileSize, m_loadTime, m_progress, m_notification,
            m_search },
        this);
    // The fallback for a window without tabs. m_documents only points at it, so setDocuments can
    // swap in another object and later return to this one.
    m_single = std::make_unique<SingleDocument>(this);
    m_documents = m_single.get();
    connect(m_recovery, &RecoveryFlow::openRequested, this, &AppView::open);
    connect(m_openFlow, &OpenFlow::chooseFileAgain, this, &AppView::chooseAndOpen);
    connect(m_toolbar, &Toolbar::triggered, this, &AppView::onToolbar);
    m_bookmarksPanel = new BookmarksPanel(m_editor, this);
    m_gotoBox = makeBox("gotoContainer", "gotoInput",
        platformShortcutLabel(QStringLiteral("Enter zum Navigieren, Escape zum Schließen (⌘P)")));
    // The box holds exactly one line edit, so the search by type finds the right field.
    m_gotoBox->findChild<QLineEdit*>()->setPlaceholderText(QStringLiteral("Pfad eingeben, z.B. users[0].name"));
    m_gotoLineBox = makeBox("gotoLineContainer", "gotoLineInput",
        platformShortcutLabel(QStringLiteral("Enter zum Springen, Escape zum Schließen (⇧⌘L)")));
    // Keeps letters and signs out while typing. A half-typed value such as "0" can still be in the
    // field when Enter is pressed, so eventFilter checks the number again.
    m_gotoLineBox->findChild<QLineEdit*>()->setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), this));
    registerAction(QStringLiteral("focusSearch"), [this](const QString&) {
        m_search->searchInput()->setFocus();
        m_search->searchInput()->selectAll();
    });
    registerAction(QStringLiteral("showReplaceBar"), [this](const QString&) {
        if (!m_search->isReplaceBarShown())
            m_search->setReplaceBarShown(true);
        m_search->searchInput()->setFocus();
        m_search->searchInput()->selectAll();
    });
    m_matchList = new MatchListPanel(m_editor, this);
    connect(m_search, &SearchBar::matchListRequested, m_matchList, &MatchListPanel::showPanel);
    registerAction(QStringLiteral("showMatchList"), [this](const QString&) { m_matchList->showPanel(); });
    registerAction(QStringLiteral("nextMatch"), [this](const QString&) { m_editor->stepMatch(true); });
    registerAction(QStringLiteral("prevMatch"), [this](const QString&) { m_editor->stepMatch(false); });
    registerAction(QStringLiteral("replaceAll"), [this](const QString&) { m_editor->replace(true); });
    registerAction(QStringLiteral("showGotoLineDialog"), [this](const QString&) { showGotoLineDialog(); });
    // Installed on the application, so the filter sees events of other windows and of objects that
    // are no widgets too; eventFilter has to sort those out itself.
    qApp->installEventFilter(this);
    // Must run before a real action of the same name is registered: the later registration wins,
    // so in the reverse order the placeholder would replace the working feature.
    registerPendingFeatures();
    registerAction(QStringLiteral("openFile"), [this](const QString&) { chooseAndOpen(); });
    registerAction(QStringLiteral("expandAll"), [this](const QString&) { m_editor->expandAll(); });
    registerAction(QStringLiteral("collapseAll"), [this](const QString&) { m_editor->collapseAll(); });
    registerAction(QStringLiteral("saveFile"), [this](const QString&) { m_editor->saveFile(); });
    // The argument is text: "true" is passed on as true and other text as false. While an update
    // is being installed the command is dropped.
    registerAction(QStringLiteral("nativeUndo"), [this](const QString& forward) {
        if (!m_updateInstalling)
            m_editor->nativeUndo(forward == QLatin1String("true"));
    });
    registerAction(QStringLiteral("setTheme"), [this](const QString& theme) { setTheme(theme); });
    registerAction(QStringLiteral("setLanguage"), [this](const QString& lang) { setLanguage(lang); });

    connect(m_dropZone, &DropZone::openRequested, this, [this] { runAction(QStringLiteral("openFile")); });
    // Connected to handOver and not to open, so that a file from the system waits while a dialog
    // is open.
    connect(m_host, &HostBridge::openFileRequested, this, &AppView::handOver);
    // Leaving the application and closing the window take the same path, so both ask about unsaved
    // changes.
    connect(m_host, &HostBridge::appExitRequested, this, &AppView::requestExit);
    connect(m_host, &HostBridge::windowCloseRequested, this, &AppView::requestExit);
    connect(m_host, &HostBridge::dragActiveChanged, m_dropZone, &DropZone::setDragActive);
    connect(m_host, &HostBridge::actionRequested, this, [this](const QString& action, const QString& argument) {
        // Edit commands go to the widget with the focus even behind an open dialog, so copy and
        // paste work in the dialog's own fields.
        if (action == QLatin1String("cut") || action == QLatin1String("copy") || action == QLatin1String("paste")
            || action == QLatin1String("selectAll"))
            applyEditCommand(action);
        else if (!isModalOpen() || action == QLatin1String("setTheme") || action == QLatin1String("setLanguage"))
            // Behind a dialog over the document, the menu changes no document.
            runAction(action, argument);
    });
}

// The filter comes off before the members are destroyed, so no event is handled with parts of the
// view already gone.
AppView::~AppView() { qApp->removeEventFilter(this); }

// Builds a hidden box that belongs to no layout: it floats over the interface and its callers
// position it. The input must stay a direct child of the box, because eventFilter recognizes the
// navigation fields by their parent.
QWidget* AppView::makeBox(const char* containerId, const char* inputId, const QString& hint)
{
    auto* box = new QFrame(this);
    box->setObjectName(QString::fromLatin1(containerId));
    box->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(box);
    auto* input = new QLineEdit(box);
    input->setObjectName(QString::fromLatin1(inputId));
    input->setMinimumWidth(360);
    layout->addWidget(input);
    auto* label = new QLabel(hint, box);
    label->setObjectName(QStringLiteral("navigationHint"));
    layout->addWidget(label);
    box->hide();
    input->installEventFilter(this);
    return box;
}

// Closes both boxes first, so at most one is open, and starts with an empty field. Enter and
// Escape are handled in eventFilter.
void AppView::showGotoDialog()
{
    hideNavigationBoxes();
    auto* input = m_gotoBox->findChild<QLineEdit*>();
    input->clear();
    // The size must be settled before the move, which centres by width: in a window 1000 wide, a
    // box 400 wide lands at x = 300.
    m_gotoBox->adjustSize();
    m_gotoBox->move((width() - m_gotoBox->width()) / 2, 60);
    m_gotoBox->show();
    m_gotoBox->raise();
    input->setFocus();
}

void AppView::showGotoLineDialog()
{
    hideNavigationBoxes();
    auto* input = m_gotoLineBox->findChild<QLineEdit*>();
    input->clear();
    // Set at each opening, so the hint follows a language change made since the last time.
    input->setPlaceholderText(
        Language::pick(QStringLiteral("Zeilennummer eingeben"), QStringLiteral("Enter line number")));
    // Any positive number: the line is clamped to the expanded view's rows, which may be
    // many more than the rows shown now.
    m_gotoLineBox->adjustSize();
    m_gotoLineBox->move((width() - m_gotoLineBox->width()) / 2, 60);
    m_gotoLineBox->show();
    m_gotoLineBox->raise();
    input->setFocus();
}

void AppView::hideNavigationBoxes()
{
    // Read before hiding, because Qt moves the focus away from a widget that gets hidden.
    const bool hadFocus = m_gotoBox->isAncestorOf(QApplication::focusWidget())
        || m_gotoLineBox->isAncestorOf(QApplication::focusWidget());
    m_gotoBox->hide();
    m_gotoLineBox->hide();
    // The focus goes to the tree only if one of the boxes had it; otherwise closing them would
    // pull it away from wherever the user is working.
    if (hadFocus)
        m_tree->list()->setFocus();
}

// Tells whether a press belongs to the window's own Ctrl table. The letters match the cases in
// handleWindowKey, and a new shortcut must be added in both places: missing here, a menu
// accelerator with the same keys could take the press first. Qt reports the Command key as
// ControlModifier on macOS.
bool AppView::isShortcut(QKeyEvent* event) const
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_O:
    case Qt::Key_S:
    case Qt::Key_E:
    case Qt::Key_Z:
    case Qt::Key_Y:
    case Qt::Key_P:
    case Qt::Key_B:
    case Qt::Key_W:
    case Qt::Key_L:
    case Qt::Key_F:
    case Qt::Key_H:
    case Qt::Key_G:
    case Qt::Key_I:
    case Qt::Key_T:
    case Qt::Key_R:
    case Qt::Key_J:
    case Qt::Key_D:
        return true;
    default:
        return false;
    }
}

// Handles one key press for the window and returns true to consume it. The order of the checks
// sets the priority: open dialog, text field, F1 and Escape, Ctrl combinations, panels with the
// focus, level keys, and the tree last.
bool AppView::handleWindowKey(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    const bool inText
        = qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int key = event->key();
    // Behind a dialog over the document, keys act inside the dialog only; Escape closes it.
    if (key != Qt::Key_Escape && isModalOpen())
        return false;
    // A text field keeps its keys; only Ctrl+H gets through, and it is consumed only if the action
    // exists.
    if (inText)
        return ctrl && !shift && key == Qt::Key_H && runAction(QStringLiteral("showReplaceBar"));
    if (key == Qt::Key_F1) {
        runAction(QStringLiteral("showHelp"));
        return true;
    }
    // Closes what lies over the document but returns false, so the focused widget still receives
    // the Escape press.
    if (key == Qt::Key_Escape) {
        hideNavigationBoxes();
        Q_EMIT escapePressed();
        for (OverlayPanel* panel : findChildren<OverlayPanel*>())
            panel->hide();
        for (QMenu* menu : findChildren<QMenu*>())
            menu->close();
        return false;
    }
    // A combination listed without Shift acts only while Shift is not held; these four
    // letters have a Shift variant of their own.
    const bool hasShiftVariant = key == Qt::Key_H || key == Qt::Key_G || key == Qt::Key_L || key == Qt::Key_Z;
    // Ctrl+Shift+G enters the table and steps to the previous match. Ctrl+Shift+S does not,
    // because S has no Shift variant, and falls through to the checks below.
    if (ctrl && (!shift || hasShiftVariant)) {
        const std::string selected = m_tree->selectedPath();
        switch (key) {
        case Qt::Key_O:
            runAction(QStringLiteral("openFile"));
            return true;
        case Qt::Key_S:
            runAction(QStringLiteral("saveFile"));
            return true;
        case Qt::Key_E:
            m_editor->expandAll();
            return true;
        case Qt::Key_Z:
            // Ctrl+Shift+Z redoes, the same as Ctrl+Y.
            shift ? m_editor->redo() : m_editor->undo();
            return true;
        case Qt::Key_Y:
            m_editor->redo();
            return true;
        case Qt::Key_P:
            showGotoDialog();
            return true;
        case Qt::Key_L:
            if (shift)
                showGotoLineDialog();
            else
                runAction(QStringLiteral("showMatchList"));
            return true;
        case Qt::Key_B:
            // With a row selected the key bookmarks it; without a selection it opens the list of
            // bookmarks.
            if (!selected.empty())
                m_editor->addBookmark(selected);
            else
                m_bookmarksPanel->showPanel();
            return true;
        case Qt::Key_W:
            // The press counts as handled even if no such action is registered, since the result
            // of runAction is not used.
            runAction(QStringLiteral("closeDocument"));
            return true;
        case Qt::Key_F:
            runAction(QStringLiteral("focusSearch"));
            return true;
        case Qt::Key_H:
            runAction(shift ? QStringLiteral("replaceAll") : QStringLiteral("showReplaceBar"));
            return true;
        case Qt::Key_G:
            runAction(shift ? QStringLiteral("prevMatch") : QStringLiteral("nextMatch"));
            return true;
        case Qt::Key_I:
            runAction(QStringLiteral("showStatistics"));
            return true;
        case Qt::Key_T:
            runAction(QStringLiteral("showTableView"));
            return true;
        case Qt::Key_R:
            runAction(QStringLiteral("showRawView"));
            return true;
        case Qt::Key_J:
            runAction(QStringLiteral("showJsonPath"));
            return true;
        case Qt::Key_D:
            runAction(QStringLiteral("showDiff"));
            return true;
        default:
            break;
        }
    }
    // The match list keeps its own arrows and Enter, which choose a match; so does every
    // other panel over the document (the table scrolls by them).
    if (focus && m_matchList->isAncestorOf(focus))
        return false;
    // Looks for a visible panel that contains the focus and leaves the press to it. A panel
    // without the focus does not hold back the keys below.
    for (OverlayPanel* panel : findChildren<OverlayPanel*>())
        if (focus && panel->isVisible() && panel->isAncestorOf(focus))
            return false;
    if (!ctrl && m_editor->hasDocument()) {
        // Compared by the typed text and not by key code, so it works wherever a keyboard layout
        // puts the sign. On a US layout plus and equals share a key, so it expands with or without
        // Shift.
        if (event->text() == QLatin1String("+") || event->text() == QLatin1String("=")) {
            m_editor->expandLevel();
            return true;
        }
        if (event->text() == QLatin1String("-")) {
            m_editor->collapseLevel();
            return true;
        }
    }
    // What is left goes to the tree, whose answer decides whether the press is consumed.
    return m_tree->handleTreeKey(key);
}

// Sees events for the whole application. It serves the two navigation fields first, then watches
// for closing panels, and finally passes key presses of this window to handleWindowKey. Returning
// true ends the event here.
bool AppView::eventFilter(QObject* watched, QEvent* event)
{
    // The navigation fields: Enter acts, Escape closes.
    if (event->type() == QEvent::KeyPress && watched->parent()
        && (watched->parent() == m_gotoBox || watched->parent() == m_gotoLineBox)) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* input = static_cast<QLineEdit*>(watched);
        if (key->key() == Qt::Key_Escape) {
            hideNavigationBoxes();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QString text = input->text().trimmed();
            const bool pathBox = watched->parent() == m_gotoBox;
            // The box closes before the jump, so the focus is back in the tree when the editor
            // moves to the target.
            hideNavigationBoxes();
            // Paths are counted from the root: "users[0].name" becomes "root.users[0].name", while
            // text that begins with "root" is passed as typed. An empty field only closes the box.
            if (pathBox && !text.isEmpty())
                m_editor->expandToPath(
                    (text.startsWith(QLatin1String("root")) ? text : QStringLiteral("root.") + text).toStdString());
            if (!pathBox) {
                bool ok = false;
                // Empty text or a number too large for the type leaves ok false, and zero fails
                // the range check; in these cases the box closes without a jump.
                const qlonglong n = text.toLongLong(&ok);
                if (ok && n >= 1)
                    m_editor->goToLine(n);
            }
            return true;
        }
        // Other keys go on to the field, so typing works as usual.
        return false;
    }
    // A dialog over the document closed: files handed over meanwhile open now.
    if (event->type() == QEvent::Hide && !m_deferredOpens.isEmpty() && qobject_cast<OverlayPanel*>(watched))
        QTimer::singleShot(0, this, &AppView::openDeferred);
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    // The cast gives null for receivers that are no widgets, such as native window objects. Keys
    // for other top-level windows, for example a separate dialog, are left alone.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != window() || !target->isVisible())
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Our own table wins over the menu's accelerators, so each press acts once; text
        // fields keep their own editing keys.
        QWidget* focus = QApplication::focusWidget();
        const bool inText = qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
            || qobject_cast<QTextEdit*>(focus);
        // Accepting a ShortcutOverride makes Qt deliver the combination as a normal key press
        // instead of triggering a shortcut. That press then comes back through this filter and
        // reaches handleWindowKey.
        if (!inText && isShortcut(key) && !isModalOpen())
            event->accept();
        return QWidget::eventFilter(watched, event);
    }
    // Each press reaches the filter once per receiver on its way up; act on the first.
    if (target != QApplication::focusWidget() && QApplication::focusWidget())
        return QWidget::eventFilter(watched, event);
    return handleWindowKey(key);
}

// Buttons with a branch of their own are served here. Others are looked up in the feature table
// and run as named actions, and an id found in neither place does nothing.
void AppView::onToolbar(const QString& id)
{
    if (id == QLatin1String("btnOpen"))
        runAction(QStringLiteral("openFile"));
    else if (id == QLatin1String("btnSave"))
        m_editor->saveFile();
    else if (id == QLatin1String("btnUndo"))
        m_editor->undo();
    else if (id == QLatin1String("btnRedo"))
        m_editor->redo();
    else if (id == QLatin1String("btnExportCSV"))
        m_editor->showExportMenu();
    else if (id == QLatin1String("btnExportFiltered"))
        m_editor->exportSearchResults();
    else if (id == QLatin1String("btnGotoLine"))
        showGotoLineDialog();
    else if (id == QLatin1String("btnBookmarks"))
        m_bookmarksPanel->showPanel();
    else if (id == QLatin1String("btnExpand"))
        m_editor->expandAll();
    else if (id == QLatin1String("btnCollapse"))
        m_editor->collapseAll();
    else if (id == QLatin1String("btnLevelUp"))
        m_editor->expandLevel();
    else if (id == QLatin1String("btnLevelDown"))
        m_editor->collapseLevel();
    else if (id == QLatin1String("btnGuides"))
        m_editor->toggleIndentGuides();
    else if (id == QLatin1String("btnLineNum"))
        m_editor->toggleLineNumbers();
    else if (id == QLatin1String("btnMinimap"))
        m_editor->toggleMinimap();
    else if (const QString action = actionForButton(id); !action.isEmpty())
        runAction(action);
}

namespace {

    // Features whose own code comes later: until then their buttons, shortcuts and menu
    // items say so instead of doing nothing.
    struct PendingFeature {
        // The name under which the action is registered and run.
        const char* action;
        // The German and English names are inserted into the note. They are read as UTF-8, since
        // the German ones contain umlauts.
        const char* german;
        const char* english;
        // The toolbar id that actionForButton matches against.
        const char* button;
    };
    // The table does two jobs: it supplies the placeholder notes and it maps toolbar buttons to
    // actions. A row must therefore stay after its feature is registered elsewhere, or its button
    // would no longer find the action: "btnRawView" reaches "showRawView" only through its row
    // here.
    constexpr PendingFeature kPendingFeatures[] = {
        { "showStatistics", "Statistik", "Statistics", "btnStats" },
        { "showHelp", "Hilfe", "Help", "btnHelp" },
        { "showTableView", "Tabellenansicht", "Table view", "btnTableView" },
        { "showRawView", "Raw JSON Ansicht", "Raw JSON view", "btnRawView" },
        { "showJsonPath", "JSONPath Abfrage", "JSONPath query", "btnJsonPath" },
        { "showDiff", "Dateivergleich", "File comparison", "btnDiff" },
        { "showDuplicates", "Duplikaterkennung", "Duplicate finder", "btnDuplicates" },
        { "showSchema", "Schema", "Schema", "btnSchema" },
        { "validateSchema", "JSON-Schema-Prüfung", "JSON Schema check", "btnValidateSchema" },
        { "showBulk", "Bulk-Operationen", "Bulk operations", "btnBulk" },
        { "showTransform", "Flatten / Unflatten", "Flatten / unflatten", "btnTransform" },
        { "showRestClient", "REST-Client", "REST client", "btnRestClient" },
        { "checkForUpdates", "Update-Prüfung", "Update check", "btnCheckUpdates" },
        { "manageViews", "Gespeicherte Ansichten", "Saved views", "btnManageViews" },
        { "showMaskedExport", "Maskierter Export", "Masked export", "btnMaskedExport" },
        { "showDataProfile", "Datenprofil", "Data profile", "btnDataProfile" },
        { "showPipeline", "Transformationen", "Transformations", "btnPipeline" },
    };

} // namespace

// Returns an empty string for an id without a row, which onToolbar takes as nothing to run.
QString AppView::actionForButton(const QString& id)
{
    for (const PendingFeature& feature : kPendingFeatures)
        if (id == QLatin1String(feature.button))
            return QString::fromLatin1(feature.action);
    return QString();
}

void AppView::registerPendingFeatures()
{
    for (const PendingFeature& feature : kPendingFeatures) {
        const QString german = QString::fromUtf8(feature.german);
        const QString english = QString::fromUtf8(feature.english);
        // The two names are captured by value, because the strings of this loop pass are gone by
        // the time the action runs.
        registerAction(QString::fromLatin1(feature.action), [this, german, english](const QString&) {
            m_notification->show(Language::pick(QStringLiteral("Noch nicht verfügbar: %1").arg(german),
                                     QStringLiteral("Not available yet: %1").arg(english)),
                QStringLiteral("info"), 3000);
        });
    }
}

// Asks the editor for its session instead of returning m_session, which is the one created at
// construction and used by the single-document mode.
DocumentSession* AppView::session() const { return &m_editor->session(); }

// Inserts directly after the toolbar, so of two bars added this way the later one stands above the
// earlier. The cast relies on the vertical layout set in the constructor.
void AppView::insertBarBelowToolbar(QWidget* bar)
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->insertWidget(box->indexOf(m_toolbar) + 1, bar);
}

void AppView::insertBarBelowSearch(QWidget* bar)
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->insertWidget(box->indexOf(m_search) + 1, bar);
}

// Places the panel between the tree area and whatever followed it, so the status bar stays at the
// bottom.
void AppView::insertPanelBelowTree(QWidget* panel)
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->insertWidget(box->indexOf(m_treeArea) + 1, panel);
}

// An existing action of the same name is replaced, so the order of registration decides which one
// runs.
void AppView::registerAction(const QString& name, Action action) { m_actions.insert(name, std::move(action)); }

// Returns whether an action of that name was found, not whether it succeeded.
bool AppView::runAction(const QString& name, const QString& argument)
{
    auto it = m_actions.constFind(name);
    if (it == m_actions.constEnd())
        return false;
    (*it)(argument);
    return true;
}

void AppView::initSettings()
{
    // Applies the stored theme once more: listeners connected after construction get themeChanged
    // now, and the tree learns whether it is light.
    setTheme(m_theme);
    // The timer is tied to the view, so nothing runs if the view is destroyed in the meantime.
    QTimer::singleShot(100, this, [this] {
        updateUILanguage();
        // The host builds the first menu bar in German.
        if (Language::current() != QLatin1String("de"))
            m_host->call(
                "set_menu_language", host::Json(host::JsonObject { { "lang", Language::current().toStdString() } }));
    });
}

void AppView::setTheme(const QString& theme)
{
    m_theme = theme;
    m_prefs->write(QStringLiteral("voxtrel-theme"), theme);
    const Palette& palette = Palette::forTheme(theme);
    // The application palette first: Qt's own dialogs, menus and scroll bars take it, and
    // the style sheet below repolishes the interface on top of it.
    applyQtPalette(palette);
    setStyleSheet(styleSheetFor(palette));
    // Only the exact name "light" switches the tree to its light look; other names give the dark
    // one.
    m_tree->setLightTheme(theme == QLatin1String("light"));
    Q_EMIT themeChanged(theme);
}

// The new language is set and stored before the interface is refreshed, because the refresh reads
// the current language. If the host cannot change its menu, that is only logged and the interface
// keeps the new language.
void AppView::setLanguage(const QString& lang)
{
    Language::setCurrent(lang);
    installQtTranslations(lang);
    m_prefs->write(QStringLiteral("voxtrel-lang"), lang);
    updateUILanguage();
    auto result = m_host->call("set_menu_language", host::Json(host::JsonObject { { "lang", lang.toStdString() } }));
    if (!result.isOk())
        qWarning("Failed to update menu language: %s", result.error().c_str());
}

void AppView::updateUILanguage()
{
    // Sent first, so listeners update their texts before the view sets those of the toolbar, drop
    // zone and search bar.
    Q_EMIT languageChanged();
    const bool en = Language::isEnglish();
    auto setText = [this](const char* id, const QString& text) {
        // An id without a button is skipped.
        if (auto* b = m_toolbar->button(QString::fromLatin1(id)))
            b->setText(text);
    };
    auto setTip = [this](const char* id, const QString& text) {
        if (auto* b = m_toolbar->button(QString::fromLatin1(id)))
            b->setToolTip(platformShortcutLabel(text));
    };
    setText("btnOpen", QStringLiteral("📂 ") + t("open"));
    setText("btnSave", QStringLiteral("💾 ") + t("save"));
    setText("btnExpand", QStringLiteral("⊞ ") + (en ? QStringLiteral("Expand") : QStringLiteral("Aufklappen")));
    setText("btnCollapse", QStringLiteral("⊟ ") + (en ? QStringLiteral("Collapse") : QStringLiteral("Zuklappen")));
    setText("btnGotoLine", QStringLiteral("↓ ") + t("line"));
    setTip("btnOpen", t("openTooltip"));
    setTip("btnSave", t("saveTooltip"));
    setTip("btnCheckUpdates", en ? QStringLiteral("Check for updates") : QStringLiteral("Nach Updates suchen"));
    setTip("btnExpand", t("expandAllTooltip"));
    setTip("btnCollapse", t("collapseAllTooltip"));
    setTip("btnLineNum", t("lineNumTooltip"));
    setTip("btnGotoLine", t("gotoLineTooltip"));
    setTip("btnExportFiltered", t("exportTooltip"));
    setTip("btnGuides", t("indentGuidesTooltip"));
    setTip("btnMinimap", t("minimapTooltip"));
    setTip("btnUndo", t("undoTooltip"));
    setTip("btnRedo", t("redoTooltip"));
    m_dropZone->retranslate();
    m_search->retranslate();
    // With a document open this label belongs to the document's figures and must not be
    // overwritten.
    if (!m_editor->hasDocument())
        m_nodeCount->setText(t("noFileLoaded"));
    // Only the idle text is translated, recognized in either language. Another status message
    // stays as it is until something replaces it.
    const QString status = m_toolbar->statusText();
    if (status == QLatin1String("Bereit") || status == QLatin1String("Ready"))
        m_toolbar->setStatusText(en ? QStringLiteral("Ready") : QStringLiteral("Bereit"));
}

void AppView::start(QWidget* window)
{
    initSettings();
    // Created only once, so a second call to start does not add another reporter.
    if (!m_reporter)
        m_reporter = new WindowStateReporter(window, m_host, this);
    // m_documents is read when the timer fires, so an object set with setDocuments before then
    // receives the start call.
    QTimer::singleShot(kStartupFileDelayMs, this, [this] { m_documents->start(); });
    Q_EMIT started();
}

// Null brings back the built-in single-document object. The object passed in is not owned here and
// must outlive its use.
void AppView::setDocuments(Documents* documents) { m_documents = documents ? documents : m_single.get(); }

Notices& AppView::notices() const { return *m_notification; }

void AppView::open(const QString& path)
{
    if (!path.isEmpty())
        m_documents->open(path);
}

void AppView::openResult(LoadResult result, qint64 elapsedMs) { m_documents->openResult(std::move(result), elapsedMs); }

void AppView::chooseAndOpen()
{
    // Several chosen files are opened one by one. In single-document mode, those that follow while
    // the question about unsaved changes is open join its waiting list.
    for (const QString& path : m_chooser->filesToOpen())
        open(path);
}

void AppView::handOver(const QString& path)
{
    // A file named by the system waits while a dialog works on the document behind it.
    if (isModalOpen()) {
        // The same file handed over twice during a dialog is kept once.
        if (!m_deferredOpens.contains(path))
            m_deferredOpens << path;
        return;
    }
    open(path);
}

void AppView::openDeferred()
{
    // Runs after a panel has been hidden. If another dialog is open by now, the list stays as it
    // is for the next closing panel.
    if (m_deferredOpens.isEmpty() || isModalOpen())
        return;
    // The list is swapped out before the loop, so a file deferred while these open goes into a
    // fresh list and does not disturb the iteration.
    for (const QString& path : std::exchange(m_deferredOpens, {}))
        open(path);
}

// Three kinds count as a dialog over the document: a modal widget known to Qt, a visible overlay
// panel inside the view, and a visible modal QDialog of the window. A dialog that is not modal
// blocks nothing.
bool AppView::isModalOpen() const
{
    if (QApplication::activeModalWidget())
        return true;
    for (const OverlayPanel* panel : findChildren<OverlayPanel*>())
        if (panel->isVisible())
            return true;
    for (const QDialog* dialog : window()->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->isModal())
            return true;
    return false;
}

void AppView::requestExit()
{
    // A second request is ignored while an exit or a save question is pending, so the user is not
    // asked twice, and also while an update is being installed.
    if (m_exitPending || m_saveFlow->isConfirming() || m_updateInstalling)
        return;
    // Dialogs over the document close first; closing one cancels its running work.
    for (OverlayPanel* panel : findChildren<OverlayPanel*>())
        if (panel->isVisible())
            panel->hide();
    hideNavigationBoxes();
    // Typed text belongs to its document before that document is asked about.
    m_editor->commitInlineEditor();
    // Running work stops the exit with a note, unless the queue holds only background work. An
    // exit refused here leaves m_exitPending false, so the user can try again.
    if (m_editor->isBusy() && !m_queue->isBackgroundOnly()) {
        m_notification->show(Editor::waitForOperationText(), QStringLiteral("info"), 2500);
        return;
    }
    // Set before the call, because the answer may arrive before confirmAllSaved returns.
    m_exitPending = true;
    // The view may be destroyed while the question is open; the guarded pointer then turns null
    // and the answer is ignored.
    m_documents->confirmAllSaved([self = QPointer<AppView>(this)](bool confirmed) {
        if (!self)
            return;
        // Cleared for either answer, so after a cancelled question the next request asks again.
        self->m_exitPending = false;
        if (confirmed)
            self->m_host->call("exit_application");
    });
}

// Works for widgets that offer the command as a slot without parameters, such as line edits and
// text edits, and does nothing for others.
void AppView::applyEditCommand(const QString& command)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    const QByteArray slot = command.toLatin1();
    // The lookup needs the full signature, for example "copy()", while the call takes the bare
    // name "copy". Checking first avoids Qt's warning about a method that does not exist.
    if (focus->metaObject()->indexOfSlot((slot + "()").constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot.constData());
}

} // namespace voxtrel::window
