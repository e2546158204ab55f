/*
 * Lets the user edit a list of pipeline steps, keep such lists as named profiles, and run them on
 * the document that was shown when the dialog opened. m_steps is the truth: rows are built from
 * it, write their edits back by index, and are rebuilt when its order or shape changes. A run
 * validates the steps, locks the controls, works on the operation queue and returns through
 * finishRun, which previews, applies or opens a tab. Closing sets the shared cancel flag and lets
 * go of the document, so later callbacks must check that flag before they use m_source.
 */
#include "interface/workspace/transform/pipelinedialog.h"

#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"
#include "interface/window/appview.h"

#include "interface/workspace/transform/model/transformreplay.h"

#include "interface/core/flatten/flatten.h"
#include "interface/core/subtreesizes.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/preferences.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace voxtrel::workspace {

namespace {

    using editor::Language;

    // `op` is the identifier stored in a step; the two texts are only shown.
    struct Operation {
        const char* op;
        const char* german;
        const char* english;
    };
    // Each `op` must match the names that isRequired, stepForOperation and stepRow compare with,
    // since a row's form is chosen by them.
    constexpr Operation kOperations[] = {
        { "rename", "Feld umbenennen", "Rename field" },
        { "delete", "Feld löschen", "Delete field" },
        { "convert", "Typ konvertieren", "Convert type" },
        { "trim", "Text trimmen", "Trim text" },
        { "replace", "Text ersetzen", "Replace text" },
        { "merge", "Felder zusammenführen", "Merge fields" },
        { "split", "Feld aufteilen", "Split field" },
        { "flatten", "Flatten", "Flatten" },
        { "unflatten", "Unflatten", "Unflatten" },
    };

    QString fromStd(const std::string& s) { return QString::fromStdString(s); }

    // Object names of the row's text inputs. stepRow assigns them and saveProfile finds the input
    // to highlight by them, so both must go through this function.
    const char* fieldName(StepField field)
    {
        switch (field) {
        case StepField::Field:
            return "stepField";
        case StepField::Target:
            return "stepTarget";
        case StepField::Value:
            return "stepValue";
        case StepField::Separator:
            break;
        }
        return "stepSeparator";
    }

    // A control under its small label, for a step row.
    void addLabelled(QHBoxLayout* row, const QString& label, QWidget* control)
    {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* caption = new QLabel(label);
        caption->setProperty("role", QStringLiteral("caption"));
        column->addWidget(caption);
        column->addWidget(control);
        // Text inputs share the spare width of the row, while lists keep the width they need.
        row->addLayout(column, control->inherits("QLineEdit") ? 1 : 0);
    }

    // Puts a list's entries (text, value) in place and chooses `value`.
    void fillList(
        QComboBox* list, std::initializer_list<std::pair<QString, const char*>> entries, const std::string& value)
    {
        for (const auto& [text, v] : entries)
            list->addItem(text, QString::fromLatin1(v));
        // A value that is not among the entries selects the first one. With the entries ".", "_"
        // and "/", a value of "-" gives -1 and so chooses ".".
        const int at = list->findData(fromStd(value));
        list->setCurrentIndex(at < 0 ? 0 : at);
    }

    const QString kErrorStyle = QStringLiteral("color: #e5534b;");
    const QString kInvalidStyle = QStringLiteral("border: 1px solid #e5534b;");

} // namespace

// Creates the controls without their texts; renderTexts fills those in on each open, so they
// follow the current language.
PipelineDialog::PipelineDialog(window::AppView* view, editor::Preferences* preferences)
    : OverlayPanel(view, { "pipelineOverlay", "pipelineModal", "btnPipelineClose" }, QSize(1000, 780))
    , m_view(view)
    , m_preferences(preferences)
{
    m_intro = new QLabel(box());
    m_intro->setObjectName(QStringLiteral("pipelineIntro"));
    m_intro->setWordWrap(true);
    body()->addWidget(m_intro);

    auto* profileRow = new QHBoxLayout;
    m_profileList = new QComboBox(box());
    m_profileList->setObjectName(QStringLiteral("pipelineProfiles"));
    m_profileList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_profileList->setMinimumContentsLength(16);
    profileRow->addWidget(m_profileList);
    m_profileName = new QLineEdit(box());
    m_profileName->setObjectName(QStringLiteral("pipelineProfileName"));
    // Qt counts this limit in UTF-16 units, the same measure savePipelineProfile applies to the
    // trimmed name.
    m_profileName->setMaxLength(static_cast<int>(kMaxProfileNameUnits));
    profileRow->addWidget(m_profileName, 1);
    m_saveProfile = new QPushButton(box());
    m_saveProfile->setObjectName(QStringLiteral("btnPipelineSaveProfile"));
    profileRow->addWidget(m_saveProfile);
    m_deleteProfile = new QPushButton(box());
    m_deleteProfile->setObjectName(QStringLiteral("btnPipelineDeleteProfile"));
    profileRow->addWidget(m_deleteProfile);
    body()->addLayout(profileRow);

    m_status = new QLabel(box());
    m_status->setObjectName(QStringLiteral("pipelineStatus"));
    m_status->setWordWrap(true);
    body()->addWidget(m_status);

    auto* scroll = new QScrollArea(box());
    scroll->setObjectName(QStringLiteral("pipelineSteps"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_stepArea = new QWidget(scroll);
    m_stepArea->setObjectName(QStringLiteral("pipelineStepList"));
    m_stepArea->setAttribute(Qt::WA_StyledBackground);
    m_stepLayout = new QVBoxLayout(m_stepArea);
    m_stepLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item for good and pushes the rows to the top. renderSteps relies
    // on it when it clears and refills the layout.
    m_stepLayout->addStretch(1);
    scroll->setWidget(m_stepArea);
    body()->addWidget(scroll, 3);

    m_addStep = new QPushButton(box());
    m_addStep->setObjectName(QStringLiteral("btnPipelineAddStep"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_addStep);
    addRow->addStretch(1);
    body()->addLayout(addRow);

    m_preview = new QPlainTextEdit(box());
    m_preview->setObjectName(QStringLiteral("pipelinePreview"));
    m_preview->setReadOnly(true);
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body()->addWidget(m_preview, 2);

    auto* buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(box());
    m_cancelButton->setObjectName(QStringLiteral("btnPipelineCancel"));
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    m_previewButton = new QPushButton(box());
    m_previewButton->setObjectName(QStringLiteral("btnPipelinePreview"));
    buttons->addWidget(m_previewButton);
    m_apply = new QPushButton(box());
    m_apply->setObjectName(QStringLiteral("btnPipelineApply"));
    buttons->addWidget(m_apply);
    m_newTab = new QPushButton(box());
    m_newTab->setObjectName(QStringLiteral("btnPipelineNewTab"));
    m_newTab->setDefault(true);
    m_newTab->setProperty("primary", true);
    buttons->addWidget(m_newTab);
    body()->addLayout(buttons);

    // Cancelling is nothing but hiding: hideEvent stops the run, so this button and every other
    // way of closing share one path.
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_previewButton, &QPushButton::clicked, this, [this] { run(Mode::Preview); });
    connect(m_apply, &QPushButton::clicked, this, [this] { run(Mode::Apply); });
    connect(m_newTab, &QPushButton::clicked, this, [this] { run(Mode::NewTab); });
    connect(m_addStep, &QPushButton::clicked, this, [this] {
        // At the limit a click does nothing, and the steps and the preview stay as they are.
        if (m_steps.size() >= core::kMaxPipelineSteps)
            return;
        m_steps.push_back(newPipelineStep());
        // The rows can be rebuilt at once here, because this button is not part of a row and
        // survives the rebuild.
        renderSteps();
        edited();
    });
    // activated comes from a choice by the user only. Selecting an entry in code, as
    // renderProfiles does, therefore loads no profile and leaves the steps alone.
    connect(m_profileList, &QComboBox::activated, this, [this](int index) { chooseProfile(index); });
    connect(m_saveProfile, &QPushButton::clicked, this, [this] { saveProfile(); });
    connect(m_deleteProfile, &QPushButton::clicked, this, [this] { deleteProfile(); });
}

// Starts each time with one fresh trim step and the profiles as stored. It also refuses while
// m_running is set: a closed dialog may still wait for its cancelled run to end, and reopening
// then would mix the old run with a new document.
void PipelineDialog::open()
{
    if (!m_view->session()->hasDocument() || m_view->editor()->isBusy() || m_running)
        return;
    // The dialog works on this document from now on, whichever tab is shown later.
    m_source = TransformSource::of(m_view->session());
    m_profiles
        = readPipelineProfiles(m_preferences->read(QString::fromLatin1(kPipelineProfilesKey), QString()).toStdString());
    m_steps = { newPipelineStep() };
    m_profileName->clear();
    m_preview->clear();
    renderTexts();
    renderProfiles(0);
    renderSteps();
    setStatus(QString());
    showPanel();
}

void PipelineDialog::renderTexts()
{
    setTitle(Language::pick("Transformationsassistent", "Transformation assistant"));
    m_intro->setText(Language::pick(
        "Schritte werden in der gezeigten Reihenfolge auf das gesamte Dokument angewendet. Feldnamen gelten auf allen "
        "Objektebenen, auch innerhalb von Arrays. Fehlende Quellfelder werden übersprungen; Zielkonflikte und "
        "ungültige Werte brechen den gesamten Ablauf ab.",
        "Steps run in the shown order on the entire document. Field names match at all object levels, including "
        "arrays. Missing source fields are skipped; target conflicts and invalid values abort the whole pipeline."));
    m_profileName->setPlaceholderText(Language::pick("Profilname", "Profile name"));
    m_saveProfile->setText(Language::pick("Profil speichern", "Save profile"));
    m_deleteProfile->setText(Language::pick("Profil löschen", "Delete profile"));
    m_addStep->setText(Language::pick("+ Schritt hinzufügen", "+ Add step"));
    m_cancelButton->setText(Language::pick("Schließen / Abbrechen", "Close / Cancel"));
    m_previewButton->setText(Language::pick("Stichprobenvorschau", "Sample preview"));
    m_apply->setText(Language::pick("Anwenden", "Apply"));
    m_newTab->setText(Language::pick("In neuem Tab öffnen", "Open in new tab"));
}

// `chosen` is an index in the list box, where entry 0 is the prompt and profile i stands at i + 1.
void PipelineDialog::renderProfiles(int chosen)
{
    m_profileList->clear();
    m_profileList->addItem(Language::pick("Profil laden…", "Load profile…"));
    for (const core::PipelineProfile& p : m_profiles)
        m_profileList->addItem(fromStd(p.name));
    m_profileList->setCurrentIndex(chosen);
}

// Throws all rows away and builds them anew, since an index captured by a row's handlers is valid
// only for the order it was built in. It must not run inside a handler of a row's own control,
// which it would delete.
void PipelineDialog::renderSteps()
{
    // One item is left over: the stretch at the end. takeAt hands over the layout item but does
    // not delete the widget, so both are deleted here.
    while (m_stepLayout->count() > 1) {
        QLayoutItem* item = m_stepLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Inserting at i keeps the stretch behind the rows and makes layout position equal step index,
    // which saveProfile uses to find a row.
    for (size_t i = 0; i < m_steps.size(); ++i)
        m_stepLayout->insertWidget(static_cast<int>(i), stepRow(i));
}

// Builds the controls for one step, with a form that depends on its operation. The reference
// `step` serves only while the row is built; the handlers capture the index and look the step up
// again, because m_steps can be replaced or reallocated in between.
QWidget* PipelineDialog::stepRow(size_t index)
{
    core::PipelineStep& step = m_steps[index];
    auto* row = new QFrame(m_stepArea);
    row->setObjectName(QStringLiteral("pipelineStep"));
    row->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    auto* number = new QLabel(QStringLiteral("%1.").arg(index + 1), row);
    number->setObjectName(QStringLiteral("stepNumber"));
    layout->addWidget(number, 0, Qt::AlignBottom);

    auto* op = new QComboBox(row);
    op->setObjectName(QStringLiteral("stepOp"));
    for (const Operation& o : kOperations)
        op->addItem(Language::pick(o.german, o.english), QString::fromLatin1(o.op));
    op->setCurrentIndex(op->findData(fromStd(step.op)));
    addLabelled(layout, Language::pick("Operation", "Operation"), op);
    connect(op, &QComboBox::activated, this, [this, index, op] {
        // Replaces the whole step, so the entries of the former operation do not linger in fields
        // the new form no longer shows.
        m_steps[index] = stepForOperation(op->currentData().toString().toStdString());
        // The row changes shape after this handler has returned.
        QTimer::singleShot(0, this, [this] { renderSteps(); });
        edited();
    });

    // Adds a labelled text input bound to one member of the step. A star marks the label when
    // isRequired asks for the field, so the mark and the check on saving agree.
    auto text = [&](StepField field, const char* german, const char* english) {
        auto* edit = new QLineEdit(row);
        edit->setObjectName(QString::fromLatin1(fieldName(field)));
        edit->setMaxLength(kMaxStepTextUnits);
        std::string* target = field == StepField::Field ? &step.field
            : field == StepField::Target                ? &step.target
            : field == StepField::Value                 ? &step.value
                                                        : &step.separator;
        edit->setText(fromStd(*target));
        if (field == StepField::Field)
            edit->setPlaceholderText(Language::pick("z.B. name", "e.g. name"));
        QString label = Language::pick(german, english);
        if (isRequired(step.op, field))
            label += QStringLiteral(" *");
        addLabelled(layout, label, edit);
        // textEdited fires for typing and not for setText, so building a row neither clears the
        // preview nor the status.
        connect(edit, &QLineEdit::textEdited, this, [this, index, field, edit](const QString& value) {
            core::PipelineStep& s = m_steps[index];
            (field == StepField::Field           ? s.field
                    : field == StepField::Target ? s.target
                    : field == StepField::Value  ? s.value
                                                 : s.separator)
                = value.toStdString();
            // Removes the red border saveProfile may have put on this input, as soon as its text
            // changes.
            edit->setStyleSheet(QString());
            edited();
        });
    };
    // Adds a labelled list bound to one member. The value shown is written back into the step at
    // once, so a step holding something the list does not offer takes the first entry, and what
    // runs is what the user sees.
    auto list = [&](const char* name, const QString& label, std::string* value,
                    std::initializer_list<std::pair<QString, const char*>> entries) {
        auto* combo = new QComboBox(row);
        combo->setObjectName(QString::fromLatin1(name));
        fillList(combo, entries, *value);
        *value = combo->currentData().toString().toStdString();
        addLabelled(layout, label, combo);
        connect(combo, &QComboBox::activated, this, [this, index, combo, name] {
            const std::string v = combo->currentData().toString().toStdString();
            core::PipelineStep& s = m_steps[index];
            // The control's name decides which member is written: "stepSeparatorList",
            // "stepArrays", and the type for the remaining name, "stepType". A further list needs
            // its own case here.
            const std::string_view n(name);
            (n == "stepSeparatorList" ? s.separator : n == "stepArrays" ? s.arrays : s.type) = v;
            edited();
        });
    };

    const std::string& o = step.op;
    // These two operations have no text inputs, which fits isRequired asking for none. The
    // separator list has a name of its own, distinct from the text input "stepSeparator".
    if (o == "flatten" || o == "unflatten") {
        list("stepSeparatorList", Language::pick("Trennzeichen", "Separator"), &step.separator,
            { { QStringLiteral("(.)"), "." }, { QStringLiteral("(_)"), "_" }, { QStringLiteral("(/)"), "/" } });
        if (o == "flatten")
            list("stepArrays", QStringLiteral("Arrays"), &step.arrays,
                { { Language::pick("Erhalten", "Preserve"), "preserve" },
                    { Language::pick("Indizes", "Indices"), "indices" } });
    } else if (o == "merge") {
        text(StepField::Field, "Quellfelder (kommagetrennt)", "Source fields (comma separated)");
        text(StepField::Target, "Zielfeld", "Target field");
        text(StepField::Separator, "Trennzeichen", "Separator");
    } else {
        text(StepField::Field, "Feldname", "Field name");
        if (o == "rename")
            text(StepField::Target, "Zielfeld", "Target field");
        if (o == "convert")
            list("stepType", Language::pick("Zieltyp", "Target type"), &step.type,
                { { QStringLiteral("String"), "string" }, { QStringLiteral("Number"), "number" },
                    { QStringLiteral("Boolean"), "boolean" }, { QStringLiteral("Null"), "null" } });
        // Replacement first, find text last: firstMissingField checks replace in this same order,
        // so the first field reported is also the first empty one in the row.
        if (o == "replace") {
            text(StepField::Target, "Ersetzen durch", "Replace with");
            text(StepField::Value, "Suchtext (wörtlich)", "Find text (literal)");
        }
        if (o == "split") {
            text(StepField::Target, "Zielfelder (kommagetrennt)", "Target fields (comma separated)");
            text(StepField::Separator, "Trennzeichen", "Separator");
        }
    }
    if (o != "merge" && o != "split" && o != "flatten" && o != "unflatten")
        layout->addStretch(0);

    // Adds a narrow button that changes m_steps through `action`. The rebuild waits for the event
    // loop, because renderSteps deletes the very button whose click is being handled.
    auto button = [&](const char* name, const QString& label, bool enabled, auto&& action) {
        auto* b = new QPushButton(label, row);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedWidth(30);
        b->setEnabled(enabled);
        layout->addWidget(b, 0, Qt::AlignBottom);
        connect(b, &QPushButton::clicked, this, [this, action] {
            action();
            QTimer::singleShot(0, this, [this] { renderSteps(); });
            edited();
        });
    };
    // Disabled in the first row, which keeps index - 1 in range; the button below is disabled in
    // the last row for the same reason.
    button(
        "btnStepUp", QStringLiteral("↑"), index > 0, [this, index] { std::swap(m_steps[index - 1], m_steps[index]); });
    button("btnStepDown", QStringLiteral("↓"), index + 1 < m_steps.size(),
        [this, index] { std::swap(m_steps[index], m_steps[index + 1]); });
    button("btnStepRemove", QStringLiteral("×"), true,
        [this, index] { m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(index)); });
    return row;
}

// Called after each change of the steps: a preview or message made for the former steps no longer
// describes them.
void PipelineDialog::edited()
{
    m_preview->clear();
    setStatus(QString());
}

// Without `error` the style is reset too, so a plain message after a failure does not stay red.
void PipelineDialog::setStatus(const QString& text, bool error)
{
    m_status->setText(text);
    m_status->setStyleSheet(error ? kErrorStyle : QString());
}

// Entry 0 is the prompt and loads nothing; entry 2, for example, loads m_profiles[1].
void PipelineDialog::chooseProfile(int index)
{
    if (index <= 0 || index > static_cast<int>(m_profiles.size()))
        return;
    const core::PipelineProfile& profile = m_profiles[static_cast<size_t>(index - 1)];
    // A copy: later edits in the rows reach the stored profile only through saveProfile.
    m_steps = profile.steps;
    m_profileName->setText(fromStd(profile.name));
    renderSteps();
    edited();
}

// Checks from the specific to the general: the name, then required fields that can be highlighted,
// then the full validation, which has only a message. Only when all pass does the list change.
void PipelineDialog::saveProfile()
{
    if (m_running)
        return;
    if (m_profileName->text().trimmed().isEmpty()) {
        setStatus(Language::pick("Bitte oben einen Profilnamen eingeben.", "Enter a profile name above."), true);
        m_profileName->setFocus();
        return;
    }
    if (const auto missing = firstMissingField(m_steps)) {
        // Row i sits at layout position i, and the step index is below the number of rows, so this
        // is never the stretch item.
        QWidget* row = m_stepLayout->itemAt(static_cast<int>(missing->step))->widget();
        if (auto* edit = row->findChild<QLineEdit*>(QString::fromLatin1(fieldName(missing->field)))) {
            edit->setStyleSheet(kInvalidStyle);
            edit->setFocus();
        }
        setStatus(Language::pick("Schritt %1: Bitte das markierte Pflichtfeld ausfüllen.",
                      "Step %1: Complete the highlighted required field.")
                      .arg(missing->step + 1),
            true);
        return;
    }
    // Passes a copy of the profiles, so m_profiles is unchanged on any of the failures below.
    auto outcome = savePipelineProfile(m_profiles, m_profileName->text().toStdString(), m_steps);
    if (const auto* failure = std::get_if<ProfileSaveError>(&outcome)) {
        switch (failure->kind) {
        case ProfileSaveError::NameLength:
            setStatus(Language::pick("Bitte einen Profilnamen mit 1 bis 80 Zeichen eingeben.",
                          "Enter a profile name with 1 to 80 characters."),
                true);
            break;
        case ProfileSaveError::TooMany:
            setStatus(Language::pick("Maximal 50 Profile.", "Maximum of 50 profiles."), true);
            break;
        case ProfileSaveError::Steps:
            setStatus(fromStd(failure->message), true);
            break;
        }
        return;
    }
    auto& saved = std::get<SavedProfiles>(outcome);
    m_profiles = std::move(saved.profiles);
    // Read from the saved profile rather than the input, so the message shows the trimmed name.
    const QString name = fromStd(m_profiles[saved.index].name);
    // One more than the profile's index, for the prompt at entry 0. The list is updated before the
    // write, so the profile can be chosen here even when the settings cannot be written.
    renderProfiles(static_cast<int>(saved.index) + 1);
    if (!m_preferences->write(QString::fromLatin1(kPipelineProfilesKey), fromStd(pipelineProfilesText(m_profiles)))) {
        setStatus(Language::pick("Profil konnte nicht gespeichert werden: Die Einstellungen sind nicht beschreibbar.",
                      "Could not save the profile: the settings cannot be written."),
            true);
        return;
    }
    setStatus(Language::pick("Profil gespeichert: %1", "Profile saved: %1").arg(name));
}

// Removes the profile selected in the list, not the one whose name is typed. The steps in the rows
// stay.
void PipelineDialog::deleteProfile()
{
    const int index = m_profileList->currentIndex();
    if (m_running || index <= 0 || index > static_cast<int>(m_profiles.size()))
        return;
    // The list box is one ahead of the vector: entry 3 removes the profile at index 2.
    m_profiles.erase(m_profiles.begin() + index - 1);
    m_preferences->write(QString::fromLatin1(kPipelineProfilesKey), fromStd(pipelineProfilesText(m_profiles)));
    renderProfiles(0);
}

// Calls come in pairs: the first disables the inputs and records their state, the second restores
// it. No rows may be rebuilt in between, as m_remembered points at their widgets.
void PipelineDialog::setBusy(bool busy)
{
    m_running = busy;
    if (busy) {
        // The fields are disabled while it runs: the focus stays with the dialog instead of
        // moving on to a field outside it, and goes back to the tree when it closes.
        if (const QWidget* focus = QApplication::focusWidget(); focus && box()->isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
        m_remembered.clear();
        for (QWidget* w : box()->findChildren<QWidget*>()) {
            // The two ways to close stay enabled, since closing is how a run is cancelled.
            // Everything that is not a button, list or text input is left alone.
            if (w == m_cancelButton || w->objectName() == QLatin1String("btnPipelineClose")
                || !(w->inherits("QAbstractButton") || w->inherits("QComboBox") || w->inherits("QLineEdit")))
                continue;
            // The former state is kept because some controls were disabled already. The up button
            // of the first row, for example, must still be disabled after the run.
            m_remembered.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
        return;
    }
    for (const auto& [w, enabled] : m_remembered)
        w->setEnabled(enabled);
    m_remembered.clear();
}

// Runs the steps in three stages: validation here, the work on the operation queue, and the ending
// handler that unlocks the dialog. runFinished is emitted once the run has ended, cancelled runs
// included, but not when validation turns the steps down.
void PipelineDialog::run(Mode mode)
{
    if (m_running)
        return;
    const core::Value stored = core::stepsValue(m_steps);
    // Kept for finishRun, which records these steps with the applied result, so the journal holds
    // exactly what was run.
    m_runSteps = stored;
    auto valid = core::validateSteps(&stored);
    if (!valid) {
        setStatus(fromStd(valid.error().message), true);
        return;
    }
    setBusy(true);
    setStatus(Language::pick("Arbeitskopie wird vorbereitet…", "Preparing working copy…"));
    // One flag per run, shared by the dialog, the work and the ending handler. A new run gets a
    // new flag, so cancelling it cannot touch an earlier one.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    // The status is painted before the work starts.
    QTimer::singleShot(16, this, [this, mode, cancel, steps = std::move(valid.value())] {
        // The dialog may have been closed during the short delay. hideEvent has then emptied
        // m_source, so this must return before its session is used.
        if (*cancel) {
            setBusy(false);
            Q_EMIT runFinished();
            return;
        }
        struct Outcome {
            std::optional<core::Result<core::Value>> result;
            std::string previewText;
        };
        // Carries the result from the work to the ending handler; both hold it, so it lives until
        // the later of them is done.
        auto outcome = std::make_shared<Outcome>();
        // The work can outlast the dialog, so it reaches the dialog through a pointer that turns
        // null when the dialog is destroyed.
        const QPointer<PipelineDialog> self(this);
        // The work uses captured copies of the steps and the root and never reads the dialog's
        // members, which closing may reset meanwhile.
        m_view->queue()->run(
            this, m_source.session, QStringLiteral("pipeline"),
            [self, mode, cancel, steps, outcome, source = m_source.root](editor::OperationQueue::Context&) {
                // Posts the text to the dialog's event loop instead of setting it directly. A text
                // that arrives after the run has ended is dropped by the m_running check, so it
                // cannot overwrite the final message.
                auto status = [self](QString text) {
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, text] {
                            if (self && self->m_running)
                                self->setStatus(text);
                        },
                        Qt::QueuedConnection);
                };
                core::PipelineOptions options;
                // A bare pointer into the shared flag; the copy of `cancel` captured by the work
                // keeps it valid for the whole pipeline.
                options.cancel = cancel.get();
                options.step = [&status](size_t i, size_t n) {
                    status(Language::pick("Schritt %1 / %2", "Step %1 / %2").arg(i).arg(n));
                };
                // The preview runs the steps on a small sample, then samples the result again for
                // its text. It skips the key and size preparation below, because its result is
                // never installed in a document.
                if (mode == Mode::Preview) {
                    const core::Value sample = core::transformPreview(source, core::kDialogSampleLimits).sample;
                    outcome->result = core::runPipeline(sample, steps, options);
                    if (*outcome->result)
                        outcome->previewText
                            = core::transformPreview(outcome->result->value(), core::kDialogSampleLimits).text;
                    return;
                }
                options.indexKeys = [](const core::Value& object, const std::shared_ptr<const core::KeyList>& names) {
                    core::seedKeys(object, names);
                };
                outcome->result = core::runPipeline(source, steps, options);
                if (!*outcome->result)
                    return;
                status(Language::pick("Anzeige wird vorbereitet…", "Preparing display…"));
                // Done here as part of the queued work, so the sizes are ready before the result
                // is handed to a document or tab.
                core::computeSubtreeSizes(outcome->result->value());
                // The size computation is not given the cancel flag, so a cancellation during it
                // is noticed only here.
                if (*cancel)
                    outcome->result = core::Error { "Transformation abgebrochen" };
            },
            [this, mode, cancel, outcome](const editor::OperationQueue::Ending& ending) {
                // Unlocking comes first, before the cancelled case returns, so that the dialog can
                // be opened and used again after every ending.
                setBusy(false);
                if (*cancel || ending.cancelled) {
                    Q_EMIT runFinished();
                    return;
                }
                // An error of the queue itself takes the place of the result. finishRun then has a
                // single kind of failure to show, and the optional is set even if the work never
                // got to fill it.
                if (ending.failed())
                    outcome->result = core::Error { ending.error.toStdString() };
                finishRun(mode, std::move(*outcome->result), outcome->previewText);
                Q_EMIT runFinished();
            });
    });
}

// Gets the outcome of a run that was not cancelled. Failures, a preview and a changed document
// leave the dialog open with a status; applying or opening a tab closes it.
void PipelineDialog::finishRun(Mode mode, core::Result<core::Value> result, const std::string& previewText)
{
    if (!result) {
        setStatus(fromStd(result.error().message), true);
        return;
    }
    if (mode == Mode::Preview) {
        m_preview->setPlainText(fromStd(previewText));
        setStatus(Language::pick(
            "Stichprobe: maximal 300 Knoten; gekürzte Werte. Nur eine Orientierung, keine vollständige Prüfung. "
            "Anwenden verarbeitet alle Daten erneut.",
            "Sample: up to 300 nodes; shortened values. Guidance only, not full validation. Apply processes all "
            "data again."));
        return;
    }
    // Both ways of using a full result require the document to be as it was when the dialog
    // opened, since the result was computed from that root. A preview has returned before this, as
    // it only shows text.
    if (!m_source.unchanged()) {
        setStatus(m_source.alive()
                ? Language::pick("Das aktive Dokument hat sich geändert.", "The active document changed.")
                : editor::t("documentGone"),
            true);
        return;
    }
    if (mode == Mode::Apply) {
        // The old root becomes the undo entry, the same entry installPipelineResult pushes on a
        // replay. The operation name and the steps of this run let the journal repeat it through
        // replayPipeline.
        m_source.session->replacePrepared(
            std::move(result).value(),
            [previous = m_source.root](editor::EditDocument& doc) { doc.pushReferenceUndo(previous); }, true,
            kPipelineOperation, pipelineParams(m_runSteps));
    } else {
        editor::LoadResult tab;
        tab.data = std::move(result).value();
        // A result from "orders.json" is named "orders-transformed.json".
        tab.name = fromStd(resultTabName(m_source.fileName.toStdString(), "transformed"));
        m_view->openResult(std::move(tab), 0);
    }
    // hide leads to hideEvent, which raises the cancel flag as for any closing. The run's work is
    // over by then, so the flag no longer stops anything.
    m_source = {};
    hide();
}

void PipelineDialog::hideEvent(QHideEvent* event)
{
    // Closing stops a running pipeline at its next check; nothing is applied. (A hidden
    // window, minimised say, hides the dialog too without closing it.)
    if (!event->spontaneous()) {
        // Null until the first run has started.
        if (m_cancel)
            *m_cancel = true;
        // Lets go of the document the dialog was opened for; open sets it anew.
        m_source = {};
    }
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::workspace
