/*
 * Shows a schema check's report as a header line, a problem text or a list of errors, and turns
 * clicks into signals for its owner; it starts no check itself. The owner pushes state in through
 * showReport(), setDialect(), setRunning() and setProgress(). A new report or a language change
 * rebuilds the list through fill(), which ends in updateSummary(); a mere change of the outdated
 * flag updates the summary alone. Running state is kept apart from the report, so the last result
 * stays readable while the next check runs.
 */
#include "interface/tools/schema/schemaerrorpanel.h"

#include "interface/editor/ui/language.h"
#include "interface/tools/schema/model/schemareport.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace voxtrel::tools {

using editor::Language;

namespace {

    // The row's path is stored as item data, so choosing a row and rowPath() do not depend on the
    // text shown in the column.
    constexpr int kPathRole = Qt::UserRole;
    // A check that ends after 40 ms shows neither progress nor cancel button; one that takes 2 s
    // shows them from about 300 ms on.
    constexpr int kShowRunningDelayMs = 300;

    QString fromUtf8(const std::string& text)
    {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

    // A property the style sheet colours by; set again only when it changes.
    void setKind(QWidget* widget, const char* name, const QString& value)
    {
        // A property never set reads as an empty string, so clearing it again costs nothing.
        // Otherwise the widget must be unpolished and polished, because Qt does not evaluate
        // property selectors anew when a dynamic property changes.
        if (widget->property(name).toString() == value)
            return;
        widget->setProperty(name, value);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }

} // namespace

SchemaErrorPanel::SchemaErrorPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("schemaErrorPanel"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Maximum keeps the panel from growing beyond its size hint. Hidden children take no room in
    // the layout, so without problem text and list it shrinks to the header.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 6);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("schemaPanelTitle"));
    header->addWidget(m_title);
    m_schemaName = new QLabel(this);
    m_schemaName->setObjectName(QStringLiteral("schemaFileName"));
    m_schemaName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(m_schemaName);
    m_dialect = new QComboBox(this);
    m_dialect->setObjectName(QStringLiteral("cmbSchemaDialect"));
    // Without focus, using the header's controls leaves the keyboard focus where it was.
    m_dialect->setFocusPolicy(Qt::NoFocus);
    for (core::SchemaDialect d : { core::SchemaDialect::Draft2020_12, core::SchemaDialect::Draft2019_09,
             core::SchemaDialect::Draft07, core::SchemaDialect::Draft06, core::SchemaDialect::Draft04 }) {
        const std::string_view name = core::dialectName(d);
        m_dialect->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), static_cast<int>(d));
    }
    header->addWidget(m_dialect);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("schemaSummary"));
    header->addWidget(m_summary, 1);
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("schemaProgress"));
    header->addWidget(m_progress);
    // Creates a button and appends it to the header, so the order of the calls below is the order
    // on screen. The object names are fixed and do not change with the language.
    auto button = [&](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFocusPolicy(Qt::NoFocus);
        header->addWidget(b);
        return b;
    };
    m_cancel = button("btnCancelSchemaCheck");
    m_recheck = button("btnRecheckSchema");
    m_choose = button("btnChooseSchema");
    m_catalog = button("btnSchemaCatalog");
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("btnSchemaPanelClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    header->addWidget(m_close);
    layout->addLayout(header);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("schemaProblem"));
    m_problem->setWordWrap(true);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problem->hide();
    layout->addWidget(m_problem);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("schemaErrorList"));
    m_list->setColumnCount(3);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(false);
    m_list->setFixedHeight(170);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 280);
    m_list->setColumnWidth(1, 140);
    m_list->hide();
    layout->addWidget(m_list);

    connect(m_list, &QTreeWidget::itemActivated, this,
        [this](QTreeWidgetItem* item) { Q_EMIT pathChosen(item->data(0, kPathRole).toString().toStdString()); });
    // Passes a single click on as an activation, so it takes the same way to pathChosen() as the
    // Enter key.
    connect(m_list, &QTreeWidget::itemClicked, m_list, &QTreeWidget::itemActivated);
    connect(m_recheck, &QPushButton::clicked, this, &SchemaErrorPanel::recheckRequested);
    connect(m_choose, &QPushButton::clicked, this, &SchemaErrorPanel::chooseRequested);
    connect(m_catalog, &QPushButton::clicked, this, &SchemaErrorPanel::catalogRequested);
    // activated() fires on a choice by the user but not on setCurrentIndex(). setDialect() can
    // therefore update the box without sending dialectChosen() back to the owner.
    connect(m_dialect, &QComboBox::activated, this, [this](int index) {
        Q_EMIT dialectChosen(static_cast<core::SchemaDialect>(m_dialect->itemData(index).toInt()));
    });
    connect(m_cancel, &QPushButton::clicked, this, &SchemaErrorPanel::cancelRequested);
    connect(m_close, &QToolButton::clicked, this, &SchemaErrorPanel::closeRequested);
    m_showRunning = new QTimer(this);
    m_showRunning->setSingleShot(true);
    m_showRunning->setInterval(kShowRunningDelayMs);
    // Reads m_running at the time of the timeout, so the two widgets appear only if a check is
    // still going on.
    connect(m_showRunning, &QTimer::timeout, this, [this] {
        m_cancel->setVisible(m_running);
        m_progress->setVisible(m_running);
    });
    m_cancel->hide();
    m_progress->hide();
    // Comes last because it writes to the widgets created above; with no report yet, its fill()
    // leaves the list and the problem text hidden.
    retranslate();
}

void SchemaErrorPanel::retranslate()
{
    m_title->setText(QStringLiteral("JSON Schema"));
    m_cancel->setText(Language::pick("Abbrechen", "Cancel"));
    m_recheck->setText(Language::pick("⟳ Erneut prüfen", "⟳ Check again"));
    m_choose->setText(Language::pick("Schema wählen…", "Choose schema…"));
    m_catalog->setText(Language::pick("Katalog…", "Catalog…"));
    m_catalog->setToolTip(
        Language::pick("URI-Präfixe, die aus lokalen Ordnern gelesen werden", "URI prefixes read from local folders"));
    updateDialectTip();
    m_close->setToolTip(Language::pick("Schließen", "Close"));
    m_list->setHeaderLabels({ Language::pick("Pfad", "Path"), Language::pick("Schlüsselwort", "Keyword"),
        Language::pick("Meldung", "Message") });
    // Rows and problem text exist in both languages in the report, so they are filled in again
    // from it without another check.
    fill();
}

void SchemaErrorPanel::showReport(std::shared_ptr<const SchemaReport> report, bool outdated)
{
    // Compares pointers, not contents. The same report with a new outdated flag, as after an edit,
    // leaves the rows alone, and with them the selection and scroll position; a different report
    // object rebuilds them even if its errors are equal.
    const bool same = report == m_report;
    m_report = std::move(report);
    m_outdated = outdated;
    if (same)
        updateSummary();
    else
        fill();
}

void SchemaErrorPanel::setSchemaName(const QString& name) { m_schemaName->setText(name); }

void SchemaErrorPanel::setDialect(core::SchemaDialect dialect, bool declared)
{
    m_dialect->setCurrentIndex(m_dialect->findData(static_cast<int>(dialect)));
    // A dialect named by the schema itself cannot be overridden here; the box then only displays
    // it.
    m_dialect->setEnabled(!declared);
    m_dialectDeclared = declared;
    updateDialectTip();
}

void SchemaErrorPanel::updateDialectTip()
{
    m_dialect->setToolTip(m_dialectDeclared
            ? Language::pick("Dialekt aus „$schema“ des Schemas", "Dialect from the schema's \"$schema\"")
            : Language::pick("Dialekt des Schemas (es nennt keinen mit „$schema“), für diese Schema-Datei gemerkt",
                "Dialect of the schema (it names none with \"$schema\"), remembered for this schema file"));
}

void SchemaErrorPanel::setRunning(bool running)
{
    // A repeated call changes nothing; a second true neither restarts the delay nor replaces
    // progress text already set.
    if (running == m_running)
        return;
    m_running = running;
    if (running) {
        // Replaces the last progress text of the previous check before the label can appear again.
        m_progress->setText(Language::pick("Prüfe…", "Checking…"));
        // The checks after edits mostly end within a few milliseconds: their progress and
        // cancel button would only flicker.
        m_showRunning->start();
        return;
    }
    // A short check ends while the timer is still pending. Stopping it here drops that timeout,
    // and hiding covers the case where the widgets are already visible.
    m_showRunning->stop();
    m_cancel->hide();
    m_progress->hide();
}

void SchemaErrorPanel::setProgress(const QString& text)
{
    // Progress that arrives after the end is ignored. During the delay the text is stored in the
    // hidden label, so it is current once the label appears.
    if (m_running)
        m_progress->setText(text);
}

QString SchemaErrorPanel::summary() const { return m_summary->text(); }

std::string SchemaErrorPanel::rowPath(int i) const
{
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    // topLevelItem() gives null for an index out of range, which becomes an empty string here.
    return item ? item->data(0, kPathRole).toString().toStdString() : std::string();
}

void SchemaErrorPanel::fill()
{
    // Deletes the old items, so no pointer to a row may be kept across a call.
    m_list->clear();
    const bool problem = m_report && m_report->status == SchemaReport::Status::Problem;
    m_problem->setVisible(problem);
    if (problem)
        m_problem->setText(fromUtf8(Language::isEnglish() ? m_report->problemEn : m_report->problemDe));
    // Problem text and rows exclude each other: a report with the status Problem shows no list,
    // even if it holds rows. Without rows the list is hidden and gives its 170 pixels back.
    const bool rows = m_report && !problem && !m_report->rows.empty();
    m_list->setVisible(rows);
    if (rows) {
        const bool english = Language::isEnglish();
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(m_report->rows.size()));
        for (const SchemaErrorRow& row : m_report->rows) {
            const QString path = fromUtf8(row.path);
            auto* item = new QTreeWidgetItem(
                { path, fromUtf8(row.keyword), fromUtf8(english ? row.messageEn : row.messageDe) });
            item->setData(0, kPathRole, path);
            // The message column can be cut off at the panel's edge; the tooltip holds the full
            // text.
            item->setToolTip(2, item->text(2));
            items.append(item);
        }
        // Inserts the rows in one call, so the view handles one insertion instead of one for each
        // row.
        m_list->addTopLevelItems(items);
    }
    updateSummary();
}

void SchemaErrorPanel::updateSummary()
{
    // Without a report the summary loses its text and its colour together, so an old "valid" does
    // not linger on an empty label.
    if (!m_report) {
        m_summary->clear();
        setKind(m_summary, "kind", QString());
        return;
    }
    QString text = summaryText(*m_report, Language::isEnglish());
    QString kind;
    switch (m_report->status) {
    case SchemaReport::Status::Valid:
        kind = QStringLiteral("valid");
        break;
    case SchemaReport::Status::Invalid:
    // A cancelled check shares the kind of an invalid one, so stopping early does not look like a
    // pass; summaryText() supplies the wording.
    case SchemaReport::Status::Cancelled:
        kind = QStringLiteral("invalid");
        break;
    case SchemaReport::Status::Problem:
        // The message itself stands below the header, where it may wrap.
        text = Language::pick("Schema nicht verwendbar", "Schema cannot be used");
        kind = QStringLiteral("problem");
        break;
    }
    // Must follow the switch, as it overrides the kind: a valid report of an edited document keeps
    // its text, gets the note appended and is coloured "outdated" instead of "valid".
    if (m_outdated) {
        text += Language::pick(" · veraltet: das Dokument wurde geändert", " · outdated: the document has changed");
        kind = QStringLiteral("outdated");
    }
    m_summary->setText(text);
    setKind(m_summary, "kind", kind);
    // Marks the recheck button while the result is outdated and takes the mark away once a current
    // report is shown.
    setKind(m_recheck, "attention", m_outdated ? QStringLiteral("true") : QString());
}

} // namespace voxtrel::tools
