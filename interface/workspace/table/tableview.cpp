/*
 * Shows an array from the current document as a table in an overlay and exports the rows on
 * display as a workbook. Opening resolves the array, a queued operation builds the table model,
 * and a second one works out which rows appear and in what order; redraw then hands the outcome to
 * the grid. Filter, sorting, columns and scroll position live in a state kept per document
 * session, so handlers change that state first and then ask for new rows or a repaint. Results
 * come back later through the operation queue, and generation counters together with session
 * comparisons discard those that no longer fit.
 */
#include "interface/workspace/table/tableview.h"

#include "interface/core/table/xlsx.h"
#include "interface/core/utf.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/io/model/textfilewriter.h"
#include "interface/editor/tree/treeactions.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notices.h"
#include "interface/window/appview.h"
#include "interface/workspace/table/columnpanel.h"
#include "interface/workspace/table/tablegrid.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>

#include <algorithm>

namespace voxtrel::workspace {

namespace {

    QString fromStd(const std::string& s) { return QString::fromStdString(s); }

    // Counts the elements that are containers, for the number in the title; plain values are
    // passed over, so [{…}, 5, {…}] gives 2.
    uint64_t recordCount(const core::Value& array)
    {
        uint64_t n = 0;
        for (const core::Value& e : array.elements())
            n += e.isContainer();
        return n;
    }

} // namespace

// Lays out toolbar, column panel, grid with scroll bars and info line, then connects them. The
// widgets are shared by all sessions, so whatever must survive a change of document has to be
// written to state() and not just to a widget.
TableView::TableView(window::AppView* view)
    : OverlayPanel(view, { "tableOverlay", "tableView", "btnTableClose" }, QSize(4000, 4000))
    , m_view(view)
{
    setBoxFraction(0.9);
    titleLabel()->setObjectName(QStringLiteral("tableTitle"));

    auto* bar = new QHBoxLayout;
    m_filter = new QLineEdit(box());
    m_filter->setObjectName(QStringLiteral("tableFilterInput"));
    m_filter->setPlaceholderText(QStringLiteral("Filter..."));
    bar->addWidget(m_filter, 1);
    m_columnsButton = new QToolButton(box());
    m_columnsButton->setObjectName(QStringLiteral("btnTableColumns"));
    // The doubled ampersand shows as a single one; a lone & would mark a keyboard shortcut.
    m_columnsButton->setText(QStringLiteral("Spalten && Filter"));
    bar->addWidget(m_columnsButton);
    m_exportButton = new QToolButton(box());
    m_exportButton->setObjectName(QStringLiteral("btnTableExport"));
    m_exportButton->setText(QStringLiteral("📥 Excel"));
    m_exportButton->setToolTip(QStringLiteral("Als Excel exportieren"));
    bar->addWidget(m_exportButton);
    body()->addLayout(bar);

    auto* middle = new QHBoxLayout;
    m_panel = new ColumnPanel(box());
    middle->addWidget(m_panel);
    auto* gridBox = new QGridLayout;
    gridBox->setSpacing(0);
    m_grid = new TableGrid(box());
    m_grid->setLightTheme(view->currentTheme() == QLatin1String("light"));
    connect(view, &window::AppView::themeChanged, m_grid,
        [this](const QString& theme) { m_grid->setLightTheme(theme == QLatin1String("light")); });
    m_vertical = new QScrollBar(Qt::Vertical, box());
    m_vertical->setObjectName(QStringLiteral("tableVerticalScrollbar"));
    m_horizontal = new QScrollBar(Qt::Horizontal, box());
    m_horizontal->setObjectName(QStringLiteral("tableHorizontalScrollbar"));
    gridBox->addWidget(m_grid, 0, 0);
    gridBox->addWidget(m_vertical, 0, 1);
    gridBox->addWidget(m_horizontal, 1, 0);
    middle->addLayout(gridBox, 1);
    body()->addLayout(middle, 1);
    m_info = new QLabel(box());
    m_info->setObjectName(QStringLiteral("tableInfo"));
    body()->addWidget(m_info);

    // Each keystroke restarts the timer, so a word typed quickly leads to one row preparation, 250
    // ms after the last key. The trigger is textEdited, which fires for user input only: the
    // clear() in build and the setText() in redraw therefore start no filtering.
    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(250);
    connect(&m_filterTimer, &QTimer::timeout, this, [this] {
        state().filter = m_filter->text();
        prepare(true);
    });
    connect(m_filter, &QLineEdit::textEdited, this, [this] { m_filterTimer.start(); });
    // The panel is filled at the moment it appears. While hidden it is not kept up to date, which
    // is why other methods check isVisible() before they touch it.
    connect(m_columnsButton, &QToolButton::clicked, this, [this] {
        m_panel->setVisible(!m_panel->isVisible());
        if (m_panel->isVisible())
            m_panel->render(state().columns);
    });
    // One button both starts and cancels: a nonzero m_exportOperation is the id of the export
    // under way.
    connect(m_exportButton, &QToolButton::clicked, this, [this] {
        if (m_exportOperation)
            m_view->queue()->cancel(m_exportOperation);
        else
            exportExcel();
    });
    // The queue reports progress for whatever it is running, so the name check keeps the
    // percentages of a build or a row preparation off the export button.
    connect(m_view->queue(), &editor::OperationQueue::progress, this, [this](const QString&, int percent) {
        if (m_exportOperation && m_view->queue()->currentName() == QLatin1String("table-export"))
            showExportRunning(true, percent);
    });

    // The grid does not move by itself on these requests; the view answers by setting the position
    // on it.
    connect(m_grid, &TableGrid::firstRowRequested, this, [this](int64_t first) { m_grid->setFirstRow(first); });
    connect(m_grid, &TableGrid::horizontalOffsetRequested, this, [this](int x) { m_grid->setHorizontalOffset(x); });
    connect(m_grid, &TableGrid::headerClicked, this, [this](const QString& column) { sortBy(column); });
    // Saves the position in the session's state, from which redraw restores it when the user
    // returns to this document.
    connect(m_grid, &TableGrid::rangeChanged, this, [this] {
        state().firstRow = m_grid->firstRow();
        state().hOffset = m_grid->horizontalOffset();
        syncScrollBars();
        updateInfo();
    });
    connect(m_vertical, &QScrollBar::valueChanged, this, [this](int v) { m_grid->setFirstRow(v); });
    connect(m_horizontal, &QScrollBar::valueChanged, this, [this](int v) { m_grid->setHorizontalOffset(v); });

    // A refused change raises a notice but is still passed on, so that a visible panel is redrawn
    // from it.
    connect(m_panel, &ColumnPanel::visibilityChanged, this, [this](const QString& column, bool shown) {
        const ColumnChange change = state().columns->setShown(column.toStdString(), shown);
        if (change.refused)
            m_view->notices().notify(editor::Language::pick(
                QStringLiteral("Zuerst eine andere Spalte ausblenden."), QStringLiteral("Hide another column first.")));
        columnsChanged(change);
    });
    connect(m_panel, &ColumnPanel::pinChanged, this, [this](const QString& column, bool pinned) {
        columnsChanged(state().columns->setPinned(column.toStdString(), pinned));
    });
    connect(m_panel, &ColumnPanel::moved, this,
        [this](const QString& column, int step) { columnsChanged(state().columns->move(column.toStdString(), step)); });
    // While a rule value is being typed, the rule itself is stored at once, but the rows wait
    // until 200 ms pass without another change, and the panel is not redrawn under the user's
    // input. Other rule changes go straight through columnsChanged.
    auto* ruleTimer = new QTimer(this);
    ruleTimer->setSingleShot(true);
    ruleTimer->setInterval(200);
    connect(ruleTimer, &QTimer::timeout, this, [this] { prepare(true); });
    connect(m_panel, &ColumnPanel::ruleChanged, this,
        [this, ruleTimer](const QString& column, const QString& op, const QString& value, bool typing) {
            const ColumnChange change
                = state().columns->setRule(column.toStdString(), op.toStdString(), value.toStdString());
            if (!typing)
                columnsChanged(change);
            else if (change.changed())
                ruleTimer->start();
        });
    // The defaults come from the columns of the built table, so nothing can be reset before a
    // table exists. tableBuilt is emitted as after a build, although the table itself stays the
    // same.
    connect(m_panel, &ColumnPanel::resetRequested, this, [this] {
        State& s = state();
        if (!s.table)
            return;
        columnsChanged(s.columns->reset(s.table->columns));
        Q_EMIT tableBuilt();
    });

    // Any change of the document drops the table's source: the next opening rebuilds.
    connect(view->editor(), &editor::Editor::shownDocumentChanged, this, [this](editor::DocumentSession::Changes what) {
        if (what & (editor::DocumentSession::Content | editor::DocumentSession::Installed)) {
            // Looked up with currentState() and not state(), so that changes to a document that
            // never had a table create no entry. Only the source is dropped; the built table stays
            // on display.
            if (State* s = const_cast<State*>(currentState()))
                s->source = core::Value();
            if (what & editor::DocumentSession::Installed) {
                // Makes a build still on its way out of date: its callbacks compare their number
                // with this one and return without touching the view.
                ++m_generation;
                sessionShown();
            }
        }
    });
    connect(view->treeActions(), &editor::TreeActions::tableViewRequested, this,
        [this](const QString& path) { open(path); });
}

// Returns the state of the current session and creates it on first use. The session pointer serves
// as the key, so the entry is erased when the session is destroyed; otherwise a later session
// allocated at the same address would inherit a foreign table. The connection is made only on
// insertion, hence once per entry.
TableView::State& TableView::state()
{
    editor::DocumentSession* session = m_view->session();
    auto [it, added] = m_states.try_emplace(session);
    if (added)
        connect(session, &QObject::destroyed, this, [this, session] { m_states.erase(session); });
    return it->second;
}

// The lookup that never creates an entry: null means no state was set up for this session. Use it
// in const methods and wherever asking must leave no trace.
const TableView::State* TableView::currentState() const
{
    auto it = m_states.find(m_view->session());
    return it == m_states.end() ? nullptr : &it->second;
}

void TableView::sessionShown()
{
    // Another tab (or document): the view shows its own state, or closes without one.
    if (!isVisible())
        return;
    const State* s = currentState();
    // A state can exist without a table, because build() calls state() before its result is there.
    if (!s || !s->table) {
        hide();
        return;
    }
    if (m_panel->isVisible())
        m_panel->render(s->columns);
    // The stored order is reused, so switching back to a document filters and sorts nothing again.
    redraw();
}

bool TableView::hasTable() const
{
    const State* s = currentState();
    return s && s->table;
}

// Picks the array to show from the given path, else from the editor's selection, else from the
// root. An array built earlier and unchanged since is shown again with its filter, sorting and
// position; anything else goes to build().
void TableView::open(const QString& path)
{
    if (!m_view->session()->hasDocument() || !m_view->editor()->allowDocumentFeature())
        return;
    const core::Value& root = *m_view->session()->root();
    const std::string selectedPath = path.isEmpty() ? m_view->editor()->selectedPath() : path.toStdString();
    std::optional<core::Value> selected;
    // A path that resolves to nothing leaves this empty, and tableTarget then gets a null
    // selection next to the root.
    if (!selectedPath.empty())
        selected = m_view->session()->document().getValueAtPath(selectedPath);
    auto target
        = core::tableTarget(root, selected ? &*selected : nullptr, selectedPath.empty() ? "root" : selectedPath);
    if (!target || target->array.size() == 0) {
        m_view->notices().notify(QStringLiteral("Kein Array von Objekten gefunden für Tabellenansicht."));
        return;
    }
    State& s = state();
    // The comparison is with the array of the last finished build. A change of the document has
    // emptied the source by then, so this shortcut is not taken and the table is built anew.
    if (s.table && s.source.sameAs(target->array)) {
        showPanel();
        if (m_panel->isVisible())
            m_panel->render(s.columns);
        redraw();
        m_grid->setFocus();
        return;
    }
    build(target->array, fromStd(target->path), recordCount(target->array));
}

// Shows the panel with a loading title and message at once, builds the model in the queue, and
// replaces the session's state only when the build has succeeded. The filter, sorting and columns
// of an earlier table in this session do not carry over.
void TableView::build(const core::Value& array, const QString& path, uint64_t records)
{
    // If one build gets number 4 and another starts before it is done, the counter stands at 5 and
    // the callbacks of the first see 4 != 5 and give up.
    const uint64_t generation = ++m_generation;
    State& s = state();
    s.title = QStringLiteral("Tabellenansicht – %1 (%2 Zeilen)").arg(path, editor::groupedNumber(records));
    setTitle(s.title + QStringLiteral(" — lade…"));
    m_filter->clear();
    m_grid->setMessage(QStringLiteral("Tabelle wird aufgebaut…"));
    m_info->clear();
    showPanel();
    editor::DocumentSession* session = m_view->session();
    // The view is painted before the heavy work starts.
    QTimer::singleShot(30, this, [this, generation, session, array] {
        // Both checks are needed: the number catches a newer build, the session comparison a
        // switch to another document during the delay.
        if (generation != m_generation || m_view->session() != session)
            return;
        // Shared by the work function and the ending function. It stays empty if the build fails
        // or is cancelled, which the ending tests.
        auto result = std::make_shared<std::optional<core::TableBuild>>();
        editor::OperationQueue::RunOptions options;
        options.begin = [this, generation] { return generation == m_generation; };
        m_view->queue()->run(
            this, session, QStringLiteral("table"),
            [array, result](editor::OperationQueue::Context& context) {
                // Progress is a whole percentage, so 250 of 1000 gives 25. With a total of 0 it is
                // -1, meaning unknown, which also avoids a division by zero.
                auto built = core::buildTable(array, context.cancelFlag(), [&context](uint64_t done, uint64_t total) {
                    context.progress(
                        QStringLiteral("Tabelle wird aufgebaut…"), total ? static_cast<int>(done * 100 / total) : -1);
                });
                if (built)
                    *result = std::move(built.value());
            },
            [this, generation, session, array, result](const editor::OperationQueue::Ending& ending) {
                if (generation != m_generation || m_view->session() != session)
                    return;
                if (ending.failed())
                    m_view->notices().notify(ending.error, QStringLiteral("error"));
                // Without a table there is nothing to show, so the panel closes; a cancelled build
                // does so without a notice.
                if (ending.failed() || ending.cancelled || !*result) {
                    hide();
                    return;
                }
                // Fetched again and not captured from the outer scope. The session check above
                // ensures that this is the state of the session the build was started for.
                State& s = state();
                // Held as a shared const table, so that a row preparation or an export can go on
                // reading it after the state has moved on to another one.
                s.table = std::make_shared<const core::TableBuild>(std::move(**result));
                s.source = array;
                s.columns->assign(core::TableColumns::initial(s.table->columns));
                s.filter.clear();
                s.sortColumn.reset();
                s.ascending = true;
                s.firstRow = 0;
                s.hOffset = 0;
                // The old order holds row indices into the previous table and must not meet the
                // new one. Until prepare() delivers, redraw works with an empty list.
                s.order.reset();
                setTitle(s.title);
                if (m_panel->isVisible())
                    m_panel->render(s.columns);
                prepare(true);
                Q_EMIT tableBuilt();
            },
            std::move(options));
    });
}

// Filters and sorts in the queue and stores the resulting row indices in the state. Pass true when
// the set of rows may change, which returns the view to the top, and false to keep the scroll
// position, as sorting does. The previous rows remain visible until the new ones arrive.
void TableView::prepare(bool resetFirst)
{
    State& s = state();
    if (!s.table)
        return;
    // Counted apart from m_generation, so a new filter or sort replaces an earlier row request
    // without invalidating a build.
    const uint64_t generation = ++m_prepareGeneration;
    m_view->queue()->cancelNamed(QStringLiteral("table-rows"));
    // Table, visible columns and query are captured as they are now; changes made in the interface
    // while the operation runs do not reach it.
    auto table = s.table;
    const std::vector<std::string> visible = s.columns->columns().visible();
    core::TableQuery query { s.filter.toStdString(), s.columns->rules(), s.sortColumn, s.ascending };
    auto result = std::make_shared<std::optional<std::vector<uint32_t>>>();
    editor::DocumentSession* session = m_view->session();
    m_view->queue()->run(
        this, session, QStringLiteral("table-rows"),
        [table, visible, query, result](editor::OperationQueue::Context& context) {
            *result = core::prepareRows(
                *table, visible, query, context.cancelFlag(), [&context](uint64_t done, uint64_t total) {
                    context.progress(
                        QStringLiteral("Filtere Tabelle…"), total ? static_cast<int>(done * 100 / total) : -1);
                });
        },
        [this, generation, session, table, result, resetFirst](const editor::OperationQueue::Ending& ending) {
            if (generation != m_prepareGeneration || m_view->session() != session)
                return;
            if (ending.failed())
                m_view->notices().notify(ending.error, QStringLiteral("error"));
            // No result means failed or cancelled, and the old rows stay. A filter that matches
            // nothing is different: it yields an empty list, which is stored and shown.
            if (!*result)
                return;
            State& s = state();
            // The indices are valid only for the table they were computed from, so they are
            // dropped if a build has replaced it meanwhile.
            if (s.table != table)
                return;
            s.order = std::make_shared<const std::vector<uint32_t>>(std::move(**result));
            if (resetFirst)
                s.firstRow = 0;
            redraw();
            Q_EMIT rowsPrepared();
        });
}

// Brings title, filter field, grid, scroll bars and info line in line with the state. It computes
// no rows, so a change to filter, rules or sorting needs prepare(), which ends here.
void TableView::redraw()
{
    State& s = state();
    if (!s.table)
        return;
    setTitle(s.title);
    // Setting text moves the cursor to its end; the comparison spares a user who is still editing
    // in the middle of an unchanged filter.
    if (m_filter->text() != s.filter)
        m_filter->setText(s.filter);
    TableGrid::Content content;
    content.table = s.table;
    content.columns = s.columns->columns().visible();
    for (const std::string& name : content.columns) {
        content.keys.push_back(core::tableColumnKey(*s.table, name));
        // Adds 1 for each pinned column. The grid takes the first `pinned` columns as the pinned
        // ones, so this relies on visible() listing them in front: with a and b pinned in a, b, c
        // the count is 2.
        content.pinned += s.columns->pinned(name);
    }
    content.order = s.order ? s.order : std::make_shared<const std::vector<uint32_t>>();
    content.sortColumn = s.sortColumn;
    content.ascending = s.ascending;
    // Copied before the grid is touched: a rangeChanged emitted during the calls below makes its
    // handler write the grid's interim position into the state.
    const int64_t first = s.firstRow;
    const int hOffset = s.hOffset;
    m_grid->setContent(std::move(content));
    m_grid->setFirstRow(first);
    m_grid->setHorizontalOffset(hOffset);
    syncScrollBars();
    updateInfo();
}

// Copies the grid's position and limits to the scroll bars. Vertically one step is a row,
// horizontally a pixel. A grid 595 pixels high has (595 − 35) / 28 = 20 rows in sight, so a
// vertical page is 20 rows.
void TableView::syncScrollBars()
{
    // Without the blockers, setting range and value would emit valueChanged and drive the grid
    // again from here. They need names, as an unnamed one would be gone at the end of its
    // statement.
    const QSignalBlocker a(m_vertical);
    const QSignalBlocker b(m_horizontal);
    const int64_t highest = m_grid->highestFirstRow();
    // Row numbers have 64 bits but a scroll bar takes an int, hence the cap.
    m_vertical->setRange(0, static_cast<int>(std::min<int64_t>(highest, INT_MAX)));
    m_vertical->setPageStep(m_grid->rowsInSight());
    m_vertical->setValue(static_cast<int>(m_grid->firstRow()));
    m_vertical->setEnabled(highest > 0);
    m_horizontal->setRange(0, m_grid->maxHorizontalOffset());
    m_horizontal->setPageStep(std::max(1, m_grid->width()));
    m_horizontal->setValue(m_grid->horizontalOffset());
    m_horizontal->setEnabled(m_grid->maxHorizontalOffset() > 0);
}

void TableView::updateInfo()
{
    const State* s = currentState();
    if (!s || !s->table)
        return;
    const int64_t total = m_grid->rowCount();
    const auto all = static_cast<int64_t>(s->table->records);
    auto n = [](int64_t v) { return editor::groupedNumber(static_cast<uint64_t>(v)); };
    if (total > 0) {
        // The range is half open and counts from 0, so only its start needs the + 1: [40, 60) with
        // 300 rows left of 900 reads "Zeilen 41–60 von 300 (gefiltert aus 900)".
        const auto [first, last] = m_grid->drawnRange();
        QString text = QStringLiteral("Zeilen %1–%2 von %3").arg(n(first + 1), n(last), n(total));
        if (total < all)
            text += QStringLiteral(" (gefiltert aus %1)").arg(n(all));
        m_info->setText(text);
    } else if (all > 0) {
        m_info->setText(QStringLiteral("0 von %1 Zeilen gefiltert").arg(n(all)));
    } else {
        m_info->setText(QStringLiteral("0 Zeilen insgesamt"));
    }
}

// Common end of the column panel's actions. New visibility, pinning or order reaches the grid
// through the redraw at the end of prepare(), not directly; an action without effect costs no row
// preparation.
void TableView::columnsChanged(const ColumnChange& change)
{
    if (m_panel->isVisible())
        m_panel->redraw(change);
    if (change.changed())
        prepare(true);
}

// A second click on the same column reverses the direction, a click on another starts ascending.
// With no sorting set, the empty optional equals no name, so the first click is ascending too.
// Clicks never remove the sorting; a new build does.
void TableView::sortBy(const QString& column)
{
    State& s = state();
    const std::string name = column.toStdString();
    if (s.sortColumn == name)
        s.ascending = !s.ascending;
    else {
        s.sortColumn = name;
        s.ascending = true;
    }
    prepare(false);
}

// A copy of the indices into the built table, in display order; empty as long as no rows have been
// prepared.
std::vector<uint32_t> TableView::shownRows() const
{
    const State* s = currentState();
    return s && s->order ? *s->order : std::vector<uint32_t>();
}

// Collects the session's columns, rules, filter and sorting, the same set applyTableState() puts
// back. The scroll position is not part of it, and without a state the defaults are returned.
core::TableState TableView::tableState() const
{
    core::TableState t;
    const State* s = currentState();
    if (!s)
        return t;
    const core::TableColumns& columns = s->columns->columns();
    t.columns = columns.all;
    t.hidden.assign(columns.hidden.begin(), columns.hidden.end());
    t.pinned.assign(columns.pinned.begin(), columns.pinned.end());
    t.rules = s->columns->rules();
    t.filter = s->filter.toStdString();
    t.sortColumn = s->sortColumn;
    t.sortAscending = s->ascending;
    return t;
}

std::vector<std::string> TableView::allColumns() const
{
    const State* s = currentState();
    return s ? s->columns->columns().all : std::vector<std::string>();
}

// Replaces columns, rules, filter and sorting as a whole, and does nothing before a table is
// built. The filter field is not set here; it follows in the redraw once the rows are prepared.
void TableView::applyTableState(const core::AppliedView& view)
{
    State& s = state();
    if (!s.table)
        return;
    core::TableColumns columns;
    columns.all = view.columns;
    columns.hidden = { view.hidden.begin(), view.hidden.end() };
    columns.pinned = { view.pinned.begin(), view.pinned.end() };
    s.columns->assign(std::move(columns), view.rules);
    s.filter = QString::fromStdString(view.filter);
    s.sortColumn = view.sortColumn;
    s.ascending = view.sortAscending;
    if (m_panel->isVisible())
        m_panel->render(s.columns);
    prepare(true);
}

std::optional<QString> TableView::exportTarget(const QString& name)
{
    return m_view->chooser().downloadTarget(name, QStringLiteral("Excel (*.xlsx)"));
}

// A negative percent means unknown and shows the cancel label without a number; 42 gives "✕
// Abbrechen (42 %)". The lone % stays as it is, since arg() replaces only a % followed by digits.
void TableView::showExportRunning(bool running, int percent)
{
    if (!running) {
        m_exportButton->setText(QStringLiteral("📥 Excel"));
        m_exportButton->setToolTip(QStringLiteral("Als Excel exportieren"));
    } else {
        m_exportButton->setText(
            percent >= 0 ? QStringLiteral("✕ Abbrechen (%1 %)").arg(percent) : QStringLiteral("✕ Abbrechen"));
        m_exportButton->setToolTip(QStringLiteral("Excel-Export abbrechen"));
    }
}

// Writes the visible columns of the shown rows, in their shown order. Once past the check for
// data, each ending emits exported(): with the path on success, with an empty string when called
// off, refused, cancelled or failed.
void TableView::exportExcel()
{
    State& s = state();
    if (!s.table || !s.order || s.order->empty()) {
        m_view->notices().notify(QStringLiteral("Keine Daten zum Exportieren."));
        return;
    }
    const std::optional<QString> chosen
        = exportTarget(fromStd(core::tableExportFileName(QDateTime::currentDateTimeUtc().toSecsSinceEpoch())));
    if (!chosen) {
        Q_EMIT exported(QString());
        return;
    }
    const QString target = *chosen;
    const QString name = QFileInfo(target).fileName();
    // The target is checked before anything is written: inside the folders the interface
    // may write to. A workbook can never be an open document (only JSON and text files
    // open), and the host's export check knows those files only.
    if (!editor::WriteScope::current().allows(target)) {
        m_view->notices().notify(
            QStringLiteral("Fehler beim Excel-Export: %1").arg(QStringLiteral("Zielordner nicht erlaubt")),
            QStringLiteral("error"));
        Q_EMIT exported(QString());
        return;
    }
    m_view->notices().notify(QStringLiteral("Excel wird erstellt…"));
    // Shared by the work function, the ending function and the code after run(), whichever of them
    // finishes last.
    struct Outcome {
        std::optional<std::string> error;
        bool written = false;
        bool ended = false; // finish has run
        core::XlsxReport report;
    };
    auto outcome = std::make_shared<Outcome>();
    // Shared pointers and a copy of the names fix the export to the moment of the click; later
    // filtering or a rebuild gives the state new objects and leaves these alone.
    auto table = s.table;
    auto order = s.order;
    const std::vector<std::string> columns = s.columns->columns().visible();
    // The export reads the document's values: its changes wait until the export ends.
    const uint64_t operation = m_view->queue()->run(
        this, m_view->session(), QStringLiteral("table-export"),
        [table, order, columns, target, outcome](editor::OperationQueue::Context& context) {
            // Written beside the target, then renamed: a failed export leaves no half file.
            const std::string part = target.toStdString() + ".part";
            outcome->error = core::writeXlsx(core::tableExportRows(*table, *order, columns), part, outcome->report, {},
                context.cancelFlag(), [&context](uint64_t done, uint64_t total) {
                    context.progress(
                        QStringLiteral("Excel wird erstellt…"), total ? static_cast<int>(done * 100 / total) : -1);
                });
            if (outcome->error)
                return;
            // The part file lies in the target's own folder, so the rename stays within one file
            // system.
            if (std::rename(part.c_str(), target.toStdString().c_str()) != 0) {
                outcome->error.emplace("Datei konnte nicht umbenannt werden");
                std::remove(part.c_str());
                return;
            }
            // Set only after the rename, so it stands for a complete file under its final name.
            outcome->written = true;
        },
        [this, outcome, name, target](const editor::OperationQueue::Ending& ending) {
            outcome->ended = true;
            // Cleared before any signal goes out, so that a receiver of exported() finds the
            // button ready for the next export.
            m_exportOperation = 0;
            showExportRunning(false);
            // The file decides, not the way the operation ended: a cancel that comes after the
            // rename is still reported as a finished export.
            if (!outcome->written) {
                // Cancelled by the button or by closing the document, else failed.
                if (ending.cancelled && !ending.failed()) {
                    m_view->notices().notify(QStringLiteral("Excel-Export abgebrochen"));
                } else {
                    // The queue's own error comes first, then the one from writing or renaming,
                    // and a general text if neither exists.
                    const QString error = ending.failed()
                        ? ending.error
                        : QString::fromStdString(outcome->error.value_or("Export abgebrochen"));
                    m_view->notices().notify(
                        QStringLiteral("Fehler beim Excel-Export: %1").arg(error), QStringLiteral("error"));
                }
                Q_EMIT exported(QString());
                return;
            }
            const core::XlsxReport& report = outcome->report;
            QString text = QStringLiteral("Excel exportiert: %1").arg(name);
            // The notes on shortened cells, numbers kept as text and extra sheets appear only
            // where they apply, so the user learns where the workbook differs from the table.
            if (report.cutCells > 0)
                text += QStringLiteral(" – %1 Zellen auf 32.767 Zeichen gekürzt")
                            .arg(editor::groupedNumber(report.cutCells));
            if (report.numbersAsText > 0)
                text += (report.numbersAsText == 1
                        ? QStringLiteral(" – 1 Zahl als Text geschrieben, um ihre Ziffern zu erhalten")
                        : QStringLiteral(" – %1 Zahlen als Text geschrieben, um ihre Ziffern zu erhalten")
                              .arg(editor::groupedNumber(report.numbersAsText)));
            if (report.sheets > 1)
                text += QStringLiteral(" – auf %1 Tabellenblätter verteilt").arg(report.sheets);
            m_view->notices().notify(text);
            Q_EMIT exported(target);
        });
    // If the ending has already run inside run(), it has reset id and button. Storing the id now
    // would leave the button offering to cancel an export that is over.
    if (!outcome->ended) {
        m_exportOperation = operation;
        showExportRunning(true);
    }
}

} // namespace voxtrel::workspace
