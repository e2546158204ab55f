/*
 * Builds the panel that profiles a document's records and exports the resulting report. Opening
 * binds the panel to the session shown at that moment and detects a record array, and the chosen
 * scope and coverage then decide what is analysed. An analysis goes from a short timer to the
 * operation queue and comes back through an ending callback, which stores the report, fills the
 * table and enables the export. Each run has its own shared cancel flag, which closing the panel
 * sets. A report lasts until the settings change, a new analysis starts, or the panel closes or is
 * reopened.
 */
#include "interface/workspace/profile/profiledialog.h"

#include "interface/editor/io/exportflow.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"
#include "interface/window/appview.h"

#include "interface/core/filter/filters.h"
#include "interface/core/keycache.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>

namespace voxtrel::workspace {

namespace {

    using editor::Language;

    QString grouped(uint64_t n) { return editor::groupedNumber(n); }

    // Goes through core::Value so that minimum, maximum and mean are written the way the core
    // writes a number value.
    QString numberText(double d) { return QString::fromStdString(core::valueText(core::Value::number(d))); }

    // These values double as the button ids in the two groups, so checkedId() can be compared with
    // them directly. Each group has its own numbering, which is why Records and All may both be 0.
    enum Scope { Records, Document, Selected };
    enum Coverage { All, Sample };

    // An object with more members than this is refused as a target; exactly 100000 still passes.
    constexpr uint64_t kWideObject = 100000;
    // Record detection looks through the names of the root object up to this size. With more
    // members no record field is sought and the document is profiled as a whole.
    constexpr uint32_t kDetectMembers = 100;
    // A double because it is handed over as the optional<double> record limit of the options.
    constexpr double kSampleRecords = 10000;

} // namespace

// Creates the widgets and connections but leaves most texts empty; open() fills them in on each
// opening. The object names matter, since open() finds the labels without a member pointer by
// them.
ProfileDialog::ProfileDialog(window::AppView* view)
    : OverlayPanel(view, { "profileOverlay", "profilePanel", "btnProfileClose" }, QSize(1100, 760))
    , m_view(view)
{
    auto* intro = new QLabel(box());
    intro->setObjectName(QStringLiteral("profileIntro"));
    intro->setWordWrap(true);
    body()->addWidget(intro);

    auto* settings = new QHBoxLayout;
    auto* scopeBox = new QVBoxLayout;
    auto* scopeTitle = new QLabel(box());
    scopeTitle->setObjectName(QStringLiteral("profileScopeTitle"));
    scopeBox->addWidget(scopeTitle);
    m_scope = new QButtonGroup(this);
    // The enum value becomes the id of its button, which is what scope(), settingsChanged() and
    // analyse() read back.
    for (const auto& [id, name] : { std::pair { Records, "profileScopeRecords" },
             std::pair { Document, "profileScopeDocument" }, std::pair { Selected, "profileScopeSelected" } }) {
        auto* b = new QRadioButton(box());
        b->setObjectName(QString::fromLatin1(name));
        m_scope->addButton(b, id);
        scopeBox->addWidget(b);
    }
    scopeBox->addStretch(1);
    settings->addLayout(scopeBox);
    auto* coverageBox = new QVBoxLayout;
    auto* coverageTitle = new QLabel(box());
    coverageTitle->setObjectName(QStringLiteral("profileCoverageTitle"));
    coverageBox->addWidget(coverageTitle);
    m_coverage = new QButtonGroup(this);
    for (const auto& [id, name] :
        { std::pair { All, "profileCoverageAll" }, std::pair { Sample, "profileCoverageSample" } }) {
        auto* b = new QRadioButton(box());
        b->setObjectName(QString::fromLatin1(name));
        m_coverage->addButton(b, id);
        coverageBox->addWidget(b);
    }
    m_nested = new QCheckBox(box());
    m_nested->setObjectName(QStringLiteral("profileNested"));
    coverageBox->addWidget(m_nested);
    coverageBox->addStretch(1);
    settings->addLayout(coverageBox);
    settings->addStretch(1);
    body()->addLayout(settings);

    m_hint = new QLabel(box());
    m_hint->setObjectName(QStringLiteral("profileScopeHint"));
    m_hint->setWordWrap(true);
    body()->addWidget(m_hint);
    m_status = new QLabel(box());
    m_status->setObjectName(QStringLiteral("profileStatus"));
    body()->addWidget(m_status);
    m_table = new QTableWidget(box());
    m_table->setObjectName(QStringLiteral("profileTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The stretch factor gives spare height to the table rather than to the labels around it.
    body()->addWidget(m_table, 1);
    m_note = new QLabel(box());
    m_note->setObjectName(QStringLiteral("profileNote"));
    m_note->setWordWrap(true);
    body()->addWidget(m_note);

    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(box());
    close->setObjectName(QStringLiteral("btnProfileCancel"));
    buttons->addWidget(close);
    buttons->addStretch(1);
    m_analyse = new QPushButton(box());
    m_analyse->setObjectName(QStringLiteral("btnProfileAnalyze"));
    buttons->addWidget(m_analyse);
    m_format = new QComboBox(box());
    m_format->setObjectName(QStringLiteral("profileFormat"));
    // The item data serves twice in exportReport(): as the extension of the proposed file name and
    // as the choice between CSV and JSON.
    m_format->addItem(QStringLiteral("JSON"), QStringLiteral("json"));
    m_format->addItem(QStringLiteral("CSV (Excel)"), QStringLiteral("csv"));
    buttons->addWidget(m_format);
    m_export = new QPushButton(box());
    m_export->setObjectName(QStringLiteral("btnProfileExport"));
    buttons->addWidget(m_export);
    body()->addLayout(buttons);

    // Hiding is all that is needed to cancel, because hideEvent() sets the flag of a running
    // analysis.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_analyse, &QPushButton::clicked, this, [this] { analyse(); });
    connect(m_export, &QPushButton::clicked, this, [this] { exportReport(); });
    // idClicked fires for a user's click but not for setChecked(), so open() can preselect buttons
    // without triggering this.
    connect(m_scope, &QButtonGroup::idClicked, this, [this] { settingsChanged(); });
    connect(m_coverage, &QButtonGroup::idClicked, this, [this] { settingsChanged(); });
    // Unlike idClicked, toggled also fires when code changes the box, hence the signal blocker in
    // open().
    connect(m_nested, &QCheckBox::toggled, this, [this] { settingsChanged(); });
}

// Takes a fresh snapshot of the document, the selection and the record field, then resets the
// controls to their defaults. Without a document, or while the editor is busy, it returns without
// showing the panel.
void ProfileDialog::open()
{
    if (!m_view->session()->hasDocument() || m_view->editor()->isBusy())
        return;
    // The profile is of this document, whichever tab is shown later.
    m_bound = editor::SessionBinding(m_view->session());
    // Kept as a member so that the record count, the detected field and every later analysis refer
    // to the same root. The hasDocument() check above comes before this dereference.
    m_source = *m_view->session()->root();
    m_fileName = m_view->session()->file().name;
    const std::string selected = m_view->editor()->selectedPath();
    // Cleared first so that a selection from an earlier opening can't linger. With an empty path
    // it stays unset, which disables the button for the selected node below.
    m_selected.reset();
    if (!selected.empty())
        m_selected = m_view->session()->document().getValueAtPath(selected);
    // The record field: the one member holding an array, of an object small enough to list.
    m_recordField.reset();
    m_recordCount = 0;
    if (m_source.isObject() && m_source.size() <= kDetectMembers) {
        std::vector<std::string> arrays;
        const auto names = core::sortedKeys(m_source);
        for (const core::Value& name : *names)
            if (const core::Value* v = m_source.find(name.str()); v && v->isArray())
                arrays.emplace_back(name.str());
        // Exactly one array makes the choice unambiguous. A root like {"meta": {…}, "items": [2500
        // entries]} gives the field "items" and the count 2500; with a second array beside it
        // neither is picked, and the whole document becomes the default scope.
        if (arrays.size() == 1) {
            m_recordField = arrays.front();
            m_recordCount = m_source.find(arrays.front())->size();
        }
    }
    // Drops just the dialog's hold on the former flag. Callbacks of an earlier run keep their own
    // reference and still see it as set.
    m_cancel.reset();
    m_report.reset();

    setTitle(Language::pick("Datenprofil und Qualitätsprüfung", "Data profile and quality"));
    // The result of findChild is used unchecked, so this name has to match the one given in the
    // constructor; a mismatch would dereference null.
    findChild<QLabel*>(QStringLiteral("profileIntro"))
        ->setText(Language::pick(
            "Analysiert alle Datensätze oder eine schnelle Stichprobe und bis zu 200 direkte Felder. "
            "Objektfelder können bis Tiefe 20 mitgeprüft werden. Arrays bleiben ein Feld; deren Einträge "
            "bitte separat als Datensätze auswählen.",
            "Analyzes all records or a quick sample and up to 200 direct fields. Object fields can be included up to "
            "depth 20. Arrays remain a single field; select their entries separately as records."));
    findChild<QLabel*>(QStringLiteral("profileScopeTitle"))->setText(Language::pick("Bereich", "Scope"));
    findChild<QLabel*>(QStringLiteral("profileCoverageTitle"))->setText(Language::pick("Umfang", "Coverage"));
    auto* records = m_scope->button(Records);
    // Hiding this button keeps the user from choosing a scope that has no record field, which
    // analyse() relies on when it dereferences that field.
    records->setVisible(m_recordField.has_value());
    if (m_recordField)
        records->setText(Language::pick("Datensätze: %1 (%2)", "Records: %1 (%2)")
                             .arg(QString::fromStdString(*m_recordField), grouped(m_recordCount)));
    m_scope->button(Document)->setText(m_recordField
            ? Language::pick("Dokumenthülle (1 Objekt)", "Document wrapper (1 object)")
            : Language::pick("Gesamtes Dokument", "Entire document"));
    m_scope->button(Selected)->setText(Language::pick("Ausgewählter Knoten", "Selected node"));
    m_scope->button(Selected)->setEnabled(m_selected.has_value());
    // The record array is preferred when there is one, since profiling the wrapper would describe
    // a single outer object instead of its entries.
    m_scope->button(m_recordField ? Records : Document)->setChecked(true);
    m_coverage->button(All)->setText(Language::pick("Alle Datensätze", "All records"));
    m_coverage->button(Sample)->setText(Language::pick("Stichprobe: erste 10.000", "Sample: first 10,000"));
    m_coverage->button(All)->setChecked(true);
    {
        // Without the blocker, checking a box that was left unchecked would run settingsChanged()
        // in the middle of this setup. It is called once below, when everything is in place.
        const QSignalBlocker block(m_nested);
        m_nested->setText(Language::pick("Verschachtelte Objektfelder einbeziehen", "Include nested object fields"));
        m_nested->setChecked(true);
    }
    findChild<QPushButton*>(QStringLiteral("btnProfileCancel"))
        ->setText(Language::pick("Schließen / Abbrechen", "Close / Cancel"));
    m_analyse->setText(Language::pick("Analysieren", "Analyze"));
    m_export->setText(Language::pick("Bericht exportieren", "Export report"));
    m_note->clear();
    // Has to follow the button and record field setup, because the hint is built from both.
    settingsChanged();
    showPanel();
}

// Discards the report and empties the table, since the figures belong to the settings they were
// made with. The export stays disabled until another analysis succeeds. The hint then warns when
// just the wrapper around a record array would be checked, or states how many records the field
// holds.
void ProfileDialog::settingsChanged()
{
    m_report.reset();
    m_export->setEnabled(false);
    // Clearing removes the cells and the headers; the row and column counts remain and are reset
    // separately.
    m_table->clear();
    m_table->setRowCount(0);
    m_table->setColumnCount(0);
    m_note->clear();
    m_status->clear();
    const QString field = m_recordField ? QString::fromStdString(*m_recordField) : QString();
    if (m_scope->checkedId() == Document && m_recordField)
        m_hint->setText(
            Language::pick("Hier wird nur das äußere Objekt geprüft. Für die einzelnen Einträge bitte „Datensätze: "
                           "%1“ wählen.",
                "This only checks the outer object. Choose “Records: %1” to analyze its entries.")
                .arg(field));
    else if (m_scope->checkedId() == Records)
        m_hint->setText(
            Language::pick("%1 Datensätze unter %2", "%1 records under %2").arg(grouped(m_recordCount), field));
    else
        m_hint->clear();
}

// The name of the scope as stored in the report and written to the JSON export. An id other than
// the first two counts as the document.
QString ProfileDialog::scope() const
{
    switch (m_scope->checkedId()) {
    case Records:
        return QStringLiteral("records");
    case Selected:
        return QStringLiteral("selected");
    default:
        return QStringLiteral("document");
    }
}

// Locks the settings, then does the work in two stages: a timer gives the status text time to
// appear, and its handler picks the target and queues the profiling. The lock keeps the settings
// unchanged until the ending callback reads them again for the report. The timer is tied to the
// dialog and does not fire once that is destroyed.
void ProfileDialog::analyse()
{
    for (QAbstractButton* b : m_scope->buttons() + m_coverage->buttons())
        b->setEnabled(false);
    m_nested->setEnabled(false);
    m_analyse->setEnabled(false);
    m_export->setEnabled(false);
    m_report.reset();
    m_table->setRowCount(0);
    m_status->setText(Language::pick("Analyse läuft…", "Analyzing…"));
    // A new flag for each run, shared by the dialog and the closures. Reusing one would let a
    // later run clear the cancellation of an earlier one that has not ended yet.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    // Painted before the work starts.
    QTimer::singleShot(16, this, [this, cancel] {
        // The panel may have been closed during the delay, in which case nothing is queued.
        if (*cancel)
            return;
        const int scopeId = m_scope->checkedId();
        // The record lookup is dereferenced directly: the Records scope can be chosen only if
        // open() found the field in this same m_source.
        core::Value target = scopeId == Selected ? m_selected.value_or(core::Value())
            : scopeId == Records                 ? *m_source.find(*m_recordField)
                                                 : m_source;
        // Used by the early exit as well as by the ending callback. The button for the selected
        // node is set after the loop, which would otherwise enable it even when no node was
        // selected.
        auto restore = [this] {
            for (QAbstractButton* b : m_scope->buttons() + m_coverage->buttons())
                b->setEnabled(true);
            m_scope->button(Selected)->setEnabled(m_selected.has_value());
            m_nested->setEnabled(true);
            m_analyse->setEnabled(true);
        };
        // Checked before anything is queued. Arrays are not limited here, however many entries
        // they have.
        if (target.isObject() && target.size() > kWideObject) {
            m_status->setText(
                Language::pick("Dieses Objekt ist zu breit. Bitte einen kleineren Knoten oder ein Array mit "
                               "Datensätzen auswählen.",
                    "This object is too wide. Select a smaller node or an array of records."));
            restore();
            return;
        }
        core::ProfileOptions options;
        options.nested = m_nested->isChecked();
        // No value means no record limit; the sample sets it to 10000.
        options.maxRecords = m_coverage->checkedId() == Sample ? std::optional<double>(kSampleRecords) : std::nullopt;
        // Carries the result from the work closure to the ending callback. The inner optional
        // stays empty if the work never got as far as assigning it.
        auto result = std::make_shared<std::optional<core::Result<core::ProfileReport>>>();
        m_view->queue()->run(
            this, m_bound.session(), QStringLiteral("profile"),
            [target, options, cancel, result](editor::OperationQueue::Context& context) mutable {
                // The options take a raw pointer; the closure's own copy of the shared pointer
                // keeps the flag alive while the profiling reads it.
                options.cancel = cancel.get();
                options.progress = [&context](uint64_t done, uint64_t total) {
                    // 2500 of 10000 gives 2500 * 100 / 10000 = 25 percent. A total of 0 would
                    // divide by zero, so -1 is passed instead.
                    context.progress(QStringLiteral("%1 / %2").arg(grouped(done), grouped(total)),
                        total ? static_cast<int>(done * 100 / total) : -1);
                };
                *result = core::profileData(target, options);
            },
            [this, cancel, result, restore](const editor::OperationQueue::Ending& ending) {
                // Tests the flag of this run, not m_cancel, which may belong to a later run by
                // now. A cancelled run thus can't put its report into a reopened panel.
                if (*cancel)
                    return;
                restore();
                if (ending.failed()) {
                    m_status->setText(ending.error);
                    return;
                }
                // Two separate cases: no result at all, which leaves the status empty, and a
                // result holding an error, whose message is shown.
                if (!*result || !**result) {
                    m_status->setText(*result ? QString::fromStdString((**result).error().message) : QString());
                    return;
                }
                // The profiling knows just the data, so file name, scope, record field and time
                // are added here. The controls were locked during the run, so they still show what
                // was analysed.
                core::ProfileReport report = std::move((**result).value());
                report.file = m_fileName.toStdString();
                report.scope = scope().toStdString();
                // Empty for the other scopes; the JSON export turns that into null.
                report.recordField = m_scope->checkedId() == Records ? *m_recordField : std::string();
                report.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
                m_report = std::move(report);
                showReport();
                Q_EMIT analysed();
            });
    });
}

// Renders m_report, which has to be set, into the status line and the table with one row per
// field. The export is enabled as the last step.
void ProfileDialog::showReport()
{
    const core::ProfileReport& r = *m_report;
    QString status = Language::pick("%1 / %2 Datensätze analysiert", "%1 / %2 records analyzed")
                         .arg(grouped(r.analyzedRecords), grouped(r.totalRecords));
    if (r.sampled)
        status += Language::pick(" — Stichprobe, keine Gesamtprüfung", " — sample, not a full audit");
    if (r.fieldsLimited)
        status += Language::pick(" — Feldauswahl auf 200 begrenzt", " — fields limited to 200");
    if (r.depthLimited)
        status += Language::pick(" — Tiefe auf 20 begrenzt", " — depth limited to 20");
    m_status->setText(status);

    const QStringList headers = { Language::pick("Feld", "Field"), Language::pick("Typen / Anzahl", "Types / Count"),
        Language::pick("Fehlend", "Missing"), QStringLiteral("null"), Language::pick("Leerstring", "Empty string"),
        Language::pick("Eindeutig / Wiederholungen¹", "Distinct / Repetitions¹"), QStringLiteral("Min / Max / Ø"),
        Language::pick("Häufigste Werte¹", "Most frequent values¹") };
    m_table->setColumnCount(static_cast<int>(headers.size()));
    m_table->setHorizontalHeaderLabels(headers);
    // Rows and columns must exist before setItem() is called, because the table does not grow by
    // itself.
    m_table->setRowCount(static_cast<int>(r.fields.size()));
    for (size_t i = 0; i < r.fields.size(); ++i) {
        const core::FieldProfile& f = r.fields[i];
        QStringList types;
        // Starts false for a field without types. The types object and array together leave it
        // true and the distinct column shows a dash; object and string make it false, because
        // there are scalars to count.
        bool onlyContainers = !f.types.empty();
        for (const auto& [type, count] : f.types) {
            types << QStringLiteral("%1: %2").arg(QString::fromStdString(type), grouped(count));
            onlyContainers = onlyContainers && (type == "object" || type == "array");
        }
        QString typeText = types.join(QStringLiteral(", "));
        if (f.mixedTypes)
            typeText += Language::pick(" ⚠ gemischt", " ⚠ mixed");
        QString distinct = QStringLiteral("—");
        // Scalar values 7, 7 and 9 give two distinct values and one repetition, shown as "2 / 1".
        // If the limit was hit or no count is present, the cell says so instead of showing a
        // misleading number.
        if (!onlyContainers)
            distinct = f.valuesLimited || !f.distinctScalars
                ? Language::pick("nicht ermittelt (Limit)", "not determined (limit)")
                : QStringLiteral("%1 / %2").arg(grouped(*f.distinctScalars), grouped(f.duplicateScalars.value_or(0)));
        // All three figures are needed; a field without numbers gets a dash.
        const QString numbers = f.numberCount && f.min && f.max && f.mean
            ? QStringLiteral("%1 / %2 / %3").arg(numberText(*f.min), numberText(*f.max), numberText(*f.mean))
            : QStringLiteral("—");
        QStringList top;
        for (const core::ProfileValue& v : f.topValues)
            top << QStringLiteral("%1 (%2×)").arg(QString::fromStdString(core::toJson(v.value)), grouped(v.count));
        // The order has to match the headers above, as cells are placed by position. An entry
        // added to one list needs its counterpart in the other.
        const QStringList cells
            = { f.recordValue ? Language::pick("[Datensatzwert]", "[Record value]") : QString::fromStdString(f.field),
                  typeText, grouped(f.missing), grouped(f.nulls), grouped(f.emptyStrings), distinct, numbers,
                  top.isEmpty() ? QStringLiteral("—") : top.join(QStringLiteral("; ")) };
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (f.mixedTypes)
                item->setBackground(QColor(255, 170, 0, 60));
            // The table takes ownership of the item, so it is not deleted here.
            m_table->setItem(static_cast<int>(i), c, item);
        }
    }
    m_table->resizeColumnsToContents();
    m_note->setText(Language::pick(
        "¹ Nur skalare Werte, einschließlich null. Wiederholungen zählen jedes zusätzliche Vorkommen. Ab "
        "mehr als 1.000 verschiedenen Werten oder Texten über 500 Zeichen werden diese Kennzahlen "
        "ausgelassen. Alle Angaben beziehen sich auf die analysierten Datensätze.",
        "¹ Scalar values only, including null. Repetitions count each additional occurrence. These metrics are omitted "
        "above 1,000 distinct values or for text longer than 500 characters. All metrics refer to analyzed records."));
    m_export->setEnabled(true);
}

// Hands the export flow a closure that makes the text and one that handles the outcome. The button
// is disabled meanwhile, so a second export can't be started from here.
void ProfileDialog::exportReport()
{
    if (!m_report)
        return;
    m_export->setEnabled(false);
    const QString format = m_format->currentData().toString();
    QString base = m_fileName;
    // "data.json" with CSV chosen becomes "data-profile.csv". Upper case endings are removed too,
    // while other extensions stay: "notes.txt" becomes "notes.txt-profile.json" for JSON.
    base.remove(
        QRegularExpression(QStringLiteral("\\.(json|jsonl|ndjson)$"), QRegularExpression::CaseInsensitiveOption));
    const QString proposed = base + QStringLiteral("-profile.") + format;
    const QString filter
        = format == QLatin1String("csv") ? QStringLiteral("CSV (*.csv)") : QStringLiteral("JSON (*.json)");
    // A separate copy for the closure, because m_report can be reset by closing the panel or
    // changing a setting before the text is made.
    auto report = std::make_shared<core::ProfileReport>(*m_report);
    // Captured by value, so the CSV uses the language that was current when the export was
    // started.
    const std::string language = Language::current().toStdString();
    const bool csv = format == QLatin1String("csv");
    m_view->exportFlow()->exportText(
        m_bound.session(),
        [report, language, csv] {
            if (csv)
                return core::profileCsv(*report, language);
            // The report preceded by where it comes from.
            core::Value out = core::Value::object();
            // Defined before the members of the report body so that the origin comes first in the
            // object.
            out.define("file", core::Value::string(report->file));
            out.define("scope", core::Value::string(report->scope));
            out.define(
                "recordField", report->recordField.empty() ? core::Value() : core::Value::string(report->recordField));
            out.define("createdAt", core::Value::string(report->createdAt));
            const core::Value body = core::profileReportValue(*report);
            for (const core::Member& m : body.members())
                out.define(m.key.str(), m.value);
            return core::toJson(out, "  ");
        },
        proposed, filter,
        [self = QPointer<ProfileDialog>(this)](bool chosen, const editor::SaveOutcome& outcome) {
            // The outcome may arrive after the dialog has been destroyed; the QPointer is null
            // then.
            if (!self)
                return;
            // When no target was chosen there is no error to show, and exported() is not emitted
            // below either.
            if (chosen && !outcome.ok)
                self->m_status->setText(outcome.error);
            // Not simply switched on again: the report may have been discarded while the export
            // was under way.
            self->m_export->setEnabled(self->m_report.has_value());
            if (chosen)
                Q_EMIT self->exported(outcome.ok);
        });
}

void ProfileDialog::hideEvent(QHideEvent* event)
{
    // Closing stops a running analysis at its next record; no report remains. (A hidden
    // window, minimised say, hides the dialog too without closing it.)
    if (event->spontaneous()) {
        OverlayPanel::hideEvent(event);
        return;
    }
    // Null if no analysis was started since the panel was opened. Setting the flag after a run has
    // ended has no effect on its finished callbacks.
    if (m_cancel)
        *m_cancel = true;
    m_report.reset();
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::workspace
