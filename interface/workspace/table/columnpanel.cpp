/*
 * Edits column settings through a small pool of row widgets placed by hand over a tall, mostly
 * empty area. Rendering sets the area's height from the number of listed columns; scrolling,
 * resizing and redrawing all lead to one placement step that works out which indexes are in view
 * and matches rows to columns. User actions leave as signals and do not alter the state here. A
 * row's index tells whether it is in use, and its handlers stay silent while it is not.
 */
#include "interface/workspace/table/columnpanel.h"

#include "interface/editor/ui/language.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <string_view>
#include <unordered_map>

namespace voxtrel::workspace {

namespace {

    using editor::Language;

    // A filter operator: the value stored in rules, and its label in either language.
    struct Operator {
        const char* op;
        const char* german;
        const char* english;
    };
    // The first entry, with the empty operator, must stay first: drawing a row falls back to index
    // 0 when its column has no rule.
    constexpr Operator kOperators[] = {
        { "", "Kein Filter", "No filter" },
        { "contains", "enthält", "contains" },
        { "eq", "=", "=" },
        { "ne", "≠", "≠" },
        { "gt", ">", ">" },
        { "gte", "≥", "≥" },
        { "lt", "<", "<" },
        { "lte", "≤", "≤" },
        { "missing", "fehlt", "missing" },
        { "null", "null", "null" },
        { "empty", "leer", "empty" },
    };

    // Tells whether an operator compares with a typed value. The empty operator and the tests for
    // missing, null and empty need none, so their value field is disabled.
    bool takesValue(const QString& op)
    {
        return !op.isEmpty() && op != QLatin1String("missing") && op != QLatin1String("null")
            && op != QLatin1String("empty");
    }

    constexpr size_t kUnplaced = static_cast<size_t>(-1);

} // namespace

// One row's widgets and the column they show.
struct ColumnPanel::Row {
    QWidget* widget = nullptr;
    QCheckBox* shown = nullptr;
    QLabel* name = nullptr;
    QToolButton* pin = nullptr;
    QToolButton* left = nullptr;
    QToolButton* right = nullptr;
    QComboBox* op = nullptr;
    QLineEdit* value = nullptr;
    // The column's name, kept as a copy so that the row can be matched after the state's list was
    // rebuilt. Empty while the row is unused.
    std::string column;
    size_t index = kUnplaced; // in the listed columns; kUnplaced while the row is unused
};

ColumnPanel::ColumnPanel(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("columnPanel"));
    setWidgetResizable(true);
    setMinimumWidth(560);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* hint = new QLabel(
        Language::pick("Spalten anzeigen, fixieren und verschieben. Alle Filter gelten gemeinsam. = vergleicht "
                       "den Datentyp; Zahlenvergleiche gelten nur für Zahlen. Maximal 200 sichtbare Spalten.",
            "Show, pin and reorder columns. All filters apply together. = compares types; numeric "
            "comparisons apply to numbers only. Up to 200 visible columns."),
        content);
    hint->setObjectName(QStringLiteral("columnPanelHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* reset = new QPushButton(Language::pick("Zurücksetzen", "Reset"), content);
    reset->setObjectName(QStringLiteral("columnPanelReset"));
    connect(reset, &QPushButton::clicked, this, &ColumnPanel::resetRequested);
    layout->addWidget(reset, 0, Qt::AlignLeft);
    m_rowArea = new QWidget(content);
    m_rowArea->setFixedHeight(0);
    // The layout decides the area's width, and the rows are in no layout of their own, so the
    // area's resize events are the cue to adapt them.
    m_rowArea->installEventFilter(this);
    layout->addWidget(m_rowArea);
    layout->addStretch(1);
    setWidget(content);
    hide();
}

ColumnPanel::~ColumnPanel()
{
    // The rows' widgets go before the rows their connections point to.
    delete takeWidget();
}

// Adds one hidden row to the pool and wires its controls. The row has no column yet; the caller
// draws it to give it one. The handlers keep a raw pointer to the row, which stays valid when the
// vector grows because the vector holds pointers, not the rows themselves.
ColumnPanel::Row& ColumnPanel::makeRow()
{
    auto owned = std::make_unique<Row>();
    Row* row = owned.get();
    row->widget = new QWidget(m_rowArea);
    row->widget->setObjectName(QStringLiteral("columnRow"));
    row->widget->hide();
    auto* line = new QHBoxLayout(row->widget);
    line->setContentsMargins(0, 0, 0, 0);
    row->shown = new QCheckBox(row->widget);
    row->shown->setObjectName(QStringLiteral("columnVisible"));
    line->addWidget(row->shown);
    row->name = new QLabel(row->widget);
    row->name->setObjectName(QStringLiteral("columnName"));
    row->name->setMinimumWidth(120);
    line->addWidget(row->name, 1);
    row->pin = new QToolButton(row->widget);
    row->pin->setObjectName(QStringLiteral("columnPin"));
    line->addWidget(row->pin);
    row->left = new QToolButton(row->widget);
    row->left->setObjectName(QStringLiteral("columnLeft"));
    row->left->setText(QStringLiteral("↑"));
    row->left->setToolTip(Language::pick("Nach links", "Move left"));
    line->addWidget(row->left);
    row->right = new QToolButton(row->widget);
    row->right->setObjectName(QStringLiteral("columnRight"));
    row->right->setText(QStringLiteral("↓"));
    row->right->setToolTip(Language::pick("Nach rechts", "Move right"));
    line->addWidget(row->right);
    row->op = new QComboBox(row->widget);
    row->op->setObjectName(QStringLiteral("columnOperator"));
    // The operator travels as item data, so handlers and drawing do not depend on the label's
    // language.
    for (const Operator& o : kOperators)
        row->op->addItem(Language::pick(o.german, o.english), QString::fromLatin1(o.op));
    line->addWidget(row->op);
    row->value = new QLineEdit(row->widget);
    row->value->setObjectName(QStringLiteral("columnFilterValue"));
    row->value->setPlaceholderText(Language::pick("Filterwert", "Filter value"));
    row->value->setMaximumWidth(110);
    line->addWidget(row->value);

    // The controls speak for the column the row shows when they are used.
    auto column = [row] { return QString::fromStdString(row->column); };
    connect(row->shown, &QCheckBox::toggled, this, [this, row, column](bool on) {
        if (row->index != kUnplaced)
            Q_EMIT visibilityChanged(column(), on);
    });
    // Reads the pinned state at the moment of the click and asks for the opposite, since the
    // button itself holds no on or off state.
    connect(row->pin, &QToolButton::clicked, this, [this, row, column] {
        if (row->index != kUnplaced && m_state)
            Q_EMIT pinChanged(column(), !m_state->pinned(row->column));
    });
    connect(row->left, &QToolButton::clicked, this, [this, row, column] {
        if (row->index != kUnplaced)
            Q_EMIT moved(column(), -1);
    });
    connect(row->right, &QToolButton::clicked, this, [this, row, column] {
        if (row->index != kUnplaced)
            Q_EMIT moved(column(), 1);
    });
    // Reacts to a choice in the list. The value field is enabled or disabled at once, and the text
    // already in it is sent along with the new operator; the last argument says this was not
    // typing.
    connect(row->op, &QComboBox::currentIndexChanged, this, [this, row, column] {
        const QString chosen = row->op->currentData().toString();
        row->value->setEnabled(takesValue(chosen));
        if (row->index != kUnplaced)
            Q_EMIT ruleChanged(column(), chosen, row->value->text(), false);
    });
    // This signal fires for the user's edits but not when the text is set by code, so filling a
    // row does not report a rule change.
    connect(row->value, &QLineEdit::textEdited, this, [this, row, column](const QString& text) {
        if (row->index != kUnplaced)
            Q_EMIT ruleChanged(column(), row->op->currentData().toString(), text, true);
    });

    // The first row made supplies the height for all of them. The height is kept at 1 or more, so
    // the step is above zero and can be divided by.
    if (m_step == 0) {
        m_rowHeight = std::max(1, row->widget->sizeHint().height());
        m_step = m_rowHeight + std::max(0, widget()->layout()->spacing());
    }
    m_rows.push_back(std::move(owned));
    return *row;
}

void ColumnPanel::render(std::shared_ptr<const ColumnState> state)
{
    m_state = std::move(state);
    const size_t count = m_state ? m_state->listed().size() : 0;
    // The step is measured from a real row, so one must exist before the area's height can be
    // computed. It goes to the pool and is used by the placement below.
    if (count > 0 && m_step == 0)
        makeRow();
    // The last row has no gap under it: 3 rows of height 30 with a step of 36 need 3 * 36 - 6 =
    // 102 pixels.
    m_rowArea->setFixedHeight(count == 0 ? 0 : static_cast<int>(count) * m_step - (m_step - m_rowHeight));
    // A row may find its column under the same name in the new state with other settings. Marking
    // everything as changed has such rows drawn again rather than left as they are.
    ColumnChange all;
    all.everything = true;
    placeRows(&all);
}

// A change of everything may alter the number of columns, so it goes through a full render, which
// sets the height again. A smaller change keeps the height. A refused change still names its
// column, and drawing that row puts its checkbox back to the state's value.
void ColumnPanel::redraw(const ColumnChange& change)
{
    if (change.everything)
        render(m_state);
    else if (m_state)
        placeRows(&change);
}

// Matches the pool to the columns in view in three passes: keep rows whose column is still wanted,
// give the remaining columns to spare or new rows, then hide the spares left over. With a null
// argument the kept rows are moved if needed but not drawn again.
void ColumnPanel::placeRows(const ColumnChange* redrawn)
{
    const size_t count = m_state ? m_state->listed().size() : 0;
    size_t first = 0;
    size_t end = 0;
    if (count > 0 && m_step > 0) {
        // Before the panel's first layout its viewport's height is not known yet: the
        // window's bounds it.
        const int top = std::max(0, -m_rowArea->mapTo(viewport(), QPoint(0, 0)).y());
        const int sight = std::max(viewport()->height(), window()->height());
        // With a step of 36, a top of 100 and a sight of 300, first is 100 / 36 = 2 and end is 400
        // / 36 + 1 = 12, so rows 2 to 11 are covered, including those cut off at either edge. The
        // count bounds both.
        first = std::min(count, static_cast<size_t>(top / m_step));
        end = std::min(count, static_cast<size_t>((top + sight) / m_step + 1));
    }
    static const std::vector<std::string> none;
    const std::vector<std::string>& listed = m_state ? m_state->listed() : none;
    // Maps each column still without a row to its index. The keys are views into the state's list,
    // not into the rows, so renaming a row below leaves them intact.
    std::unordered_map<std::string_view, size_t> wanted;
    for (size_t i = first; i < end; ++i)
        wanted.emplace(listed[i], i);

    // A row whose column stays in view keeps it (and the focus); it is drawn again only
    // when its column changed. The others take the columns that came into view.
    std::vector<Row*> spare;
    for (const auto& row : m_rows) {
        const auto it = row->index == kUnplaced ? wanted.end() : wanted.find(row->column);
        if (it == wanted.end()) {
            spare.push_back(row.get());
            continue;
        }
        const size_t index = it->second;
        // What is left in the map after this loop are the columns that still need a row.
        wanted.erase(it);
        if (redrawn && redrawn->touches(row->column)) {
            draw(*row, index);
        } else if (row->index != index) {
            // The same column at another place needs only a new position; its controls already
            // show the right values.
            row->index = index;
            row->widget->setGeometry(0, static_cast<int>(index) * m_step, m_rowArea->width(), m_rowHeight);
        }
    }
    size_t used = 0;
    for (size_t i = first; i < end; ++i) {
        if (!wanted.contains(listed[i]))
            continue;
        // Spare rows are used up before a new one is made, so the pool grows no larger than the
        // greatest number of rows needed at once. The loop over the pool is finished by now, so
        // adding to it here is harmless.
        draw(used < spare.size() ? *spare[used++] : makeRow(), i);
    }
    for (; used < spare.size(); ++used) {
        Row& row = *spare[used];
        if (row.index == kUnplaced)
            continue;
        // Moves the keyboard focus to the panel before the row is hidden; otherwise Qt would pass
        // it on to some other widget.
        if (row.widget->isAncestorOf(QApplication::focusWidget()))
            setFocus();
        // From here on the row's handlers emit nothing, and the next placement treats it as spare.
        row.index = kUnplaced;
        row.column.clear();
        row.widget->setProperty("column", QVariant());
        row.widget->hide();
    }
}

// Fills a row from the state and puts it in its place. Needs a state and an index within its list.
// The parts that depend on the name alone are set when the row takes another column; the settings
// are refreshed on every call.
void ColumnPanel::draw(Row& row, size_t index)
{
    const ColumnState& state = *m_state;
    const std::string& name = state.listed()[index];
    if (row.index == kUnplaced || row.column != name) {
        // The row is passing to another column. Giving up the focus keeps further key strokes from
        // landing in the new column's filter.
        if (row.widget->isAncestorOf(QApplication::focusWidget()))
            setFocus();
        row.column = name;
        const QString column = QString::fromStdString(name);
        row.widget->setProperty("column", column);
        row.shown->setAccessibleName(Language::pick("Anzeigen: ", "Show: ") + column);
        row.name->setToolTip(column);
        row.name->setText(row.name->fontMetrics().elidedText(column, Qt::ElideRight, 120));
        row.op->setAccessibleName(QStringLiteral("Filter: ") + column);
    }
    row.index = index;

    // Setting the checkbox and the operator would otherwise fire their handlers, and the panel
    // would report its own drawing as a change by the user.
    const QSignalBlocker blockShown(row.shown);
    const QSignalBlocker blockOp(row.op);
    const QSignalBlocker blockValue(row.value);
    row.shown->setChecked(state.shown(name));
    // The button names what a click will do, not the present state.
    row.pin->setText(state.pinned(name) ? Language::pick("Lösen", "Unpin") : Language::pick("Fixieren", "Pin"));
    row.left->setEnabled(!state.first(name));
    row.right->setEnabled(!state.last(name));
    const core::FilterRule* rule = state.ruleOf(name);
    // An operator that is not in the list yields -1 from the search, which becomes 0, the entry
    // without a filter.
    row.op->setCurrentIndex(rule ? std::max(0, row.op->findData(QString::fromStdString(rule->op))) : 0);
    const QString value = rule ? QString::fromStdString(rule->value) : QString();
    // Set only when it differs: the row may be the one being typed in.
    if (row.value->text() != value)
        row.value->setText(value);
    // The operator's own handler, which normally does this, is blocked during drawing.
    row.value->setEnabled(takesValue(row.op->currentData().toString()));
    row.widget->setGeometry(0, static_cast<int>(index) * m_step, m_rowArea->width(), m_rowHeight);
    row.widget->show();
}

// The base class moves the content first, because the placement reads the area's new position.
// Sideways scrolling leaves the same rows in view.
void ColumnPanel::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    if (dy != 0)
        placeRows(nullptr);
}

// A taller view may uncover columns that have no row yet.
void ColumnPanel::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeRows(nullptr);
}

// Gives the rows in use the area's new width; unused ones get theirs when they are drawn. The
// event is passed on, not swallowed.
bool ColumnPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rowArea && event->type() == QEvent::Resize) {
        for (const auto& row : m_rows)
            if (row->index != kUnplaced)
                row->widget->resize(m_rowArea->width(), m_rowHeight);
        placeRows(nullptr);
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace voxtrel::workspace
