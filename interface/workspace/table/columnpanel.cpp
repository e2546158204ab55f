#include "interface/workspace/table/columnpanel.h"

#include "interface/editor/ui/language.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace voxtrel::workspace {

namespace {

    using editor::Language;

    struct Operator {
        const char* op;
        const char* german;
        const char* english;
    };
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

    bool takesValue(const QString& op)
    {
        return !op.isEmpty() && op != QLatin1String("missing") && op != QLatin1String("null")
            && op != QLatin1String("empty");
    }

} // namespace

ColumnPanel::ColumnPanel(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("columnPanel"));
    setWidgetResizable(true);
    setMinimumWidth(560);
    hide();
}

void ColumnPanel::render(const core::TableColumns& columns, const std::vector<core::FilterRule>& rules)
{
    const int scroll = widget() ? verticalScrollBar()->value() : 0;
    m_content = new QWidget;
    auto* layout = new QVBoxLayout(m_content);
    auto* hint = new QLabel(
        Language::pick("Spalten anzeigen, fixieren und verschieben. Alle Filter gelten gemeinsam. = vergleicht "
                       "den Datentyp; Zahlenvergleiche gelten nur für Zahlen. Maximal 200 sichtbare Spalten.",
            "Show, pin and reorder columns. All filters apply together. = compares types; numeric "
            "comparisons apply to numbers only. Up to 200 visible columns."),
        m_content);
    hint->setObjectName(QStringLiteral("columnPanelHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* reset = new QPushButton(Language::pick("Zurücksetzen", "Reset"), m_content);
    reset->setObjectName(QStringLiteral("columnPanelReset"));
    connect(reset, &QPushButton::clicked, this, &ColumnPanel::resetRequested);
    layout->addWidget(reset, 0, Qt::AlignLeft);

    std::map<std::string, const core::FilterRule*> ruleOf;
    for (const core::FilterRule& r : rules)
        ruleOf[r.column] = &r;
    // Pinned columns first, then the others, each in the columns' order.
    std::vector<std::string> listed;
    for (const std::string& name : columns.all)
        if (columns.pinned.contains(name))
            listed.push_back(name);
    for (const std::string& name : columns.all)
        if (!columns.pinned.contains(name))
            listed.push_back(name);
    const std::string& firstName = columns.all.empty() ? std::string() : columns.all.front();
    const std::string& lastName = columns.all.empty() ? std::string() : columns.all.back();
    for (const std::string& name : listed) {
        const QString column = QString::fromStdString(name);
        auto* row = new QWidget(m_content);
        row->setObjectName(QStringLiteral("columnRow"));
        row->setProperty("column", column);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* shown = new QCheckBox(row);
        shown->setObjectName(QStringLiteral("columnVisible"));
        shown->setAccessibleName(Language::pick("Anzeigen: ", "Show: ") + column);
        shown->setChecked(!columns.hidden.contains(name));
        connect(shown, &QCheckBox::toggled, this, [this, column](bool on) { Q_EMIT visibilityChanged(column, on); });
        line->addWidget(shown);
        auto* label = new QLabel(row);
        label->setObjectName(QStringLiteral("columnName"));
        label->setToolTip(column);
        label->setText(label->fontMetrics().elidedText(column, Qt::ElideRight, 120));
        label->setMinimumWidth(120);
        line->addWidget(label, 1);
        const bool pinned = columns.pinned.contains(name);
        auto* pin = new QToolButton(row);
        pin->setObjectName(QStringLiteral("columnPin"));
        pin->setText(pinned ? Language::pick("Lösen", "Unpin") : Language::pick("Fixieren", "Pin"));
        connect(pin, &QToolButton::clicked, this, [this, column, pinned] { Q_EMIT pinChanged(column, !pinned); });
        line->addWidget(pin);
        auto* left = new QToolButton(row);
        left->setObjectName(QStringLiteral("columnLeft"));
        left->setText(QStringLiteral("↑"));
        left->setToolTip(Language::pick("Nach links", "Move left"));
        left->setEnabled(name != firstName);
        connect(left, &QToolButton::clicked, this, [this, column] { Q_EMIT moved(column, -1); });
        line->addWidget(left);
        auto* right = new QToolButton(row);
        right->setObjectName(QStringLiteral("columnRight"));
        right->setText(QStringLiteral("↓"));
        right->setToolTip(Language::pick("Nach rechts", "Move right"));
        right->setEnabled(name != lastName);
        connect(right, &QToolButton::clicked, this, [this, column] { Q_EMIT moved(column, 1); });
        line->addWidget(right);
        auto* op = new QComboBox(row);
        op->setObjectName(QStringLiteral("columnOperator"));
        op->setAccessibleName(QStringLiteral("Filter: ") + column);
        const auto rule = ruleOf.find(name);
        for (const Operator& o : kOperators)
            op->addItem(Language::pick(o.german, o.english), QString::fromLatin1(o.op));
        if (rule != ruleOf.end())
            op->setCurrentIndex(std::max(0, op->findData(QString::fromStdString(rule->second->op))));
        line->addWidget(op);
        auto* value = new QLineEdit(row);
        value->setObjectName(QStringLiteral("columnFilterValue"));
        value->setPlaceholderText(Language::pick("Filterwert", "Filter value"));
        if (rule != ruleOf.end())
            value->setText(QString::fromStdString(rule->second->value));
        value->setEnabled(takesValue(op->currentData().toString()));
        value->setMaximumWidth(110);
        line->addWidget(value);
        connect(op, &QComboBox::currentIndexChanged, this, [this, op, value, column] {
            const QString chosen = op->currentData().toString();
            value->setEnabled(takesValue(chosen));
            Q_EMIT ruleChanged(column, chosen, value->text(), false);
        });
        connect(value, &QLineEdit::textEdited, this, [this, op, column](const QString& text) {
            Q_EMIT ruleChanged(column, op->currentData().toString(), text, true);
        });
        layout->addWidget(row);
    }
    layout->addStretch(1);
    // Rendering may follow a click on one of the old rows' controls: the old rows go once
    // that click is over.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    setWidget(m_content);
    verticalScrollBar()->setValue(scroll);
}

} // namespace voxtrel::workspace
