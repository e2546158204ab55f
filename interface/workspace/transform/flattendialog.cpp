/*
 * Flattens or unflattens a document or one selected node, and shows a sample, replaces the data or
 * opens the result in a new tab. open() fixes the source document and path; preview(), apply() and
 * openInNewTab() each hand build() a callback, which receives the result once the queued work has
 * ended well. m_generation and m_cancel tie that work to the dialog: cancelWork() changes both, so
 * late results are dropped. The combo boxes hold the options and are disabled during a build,
 * which lets the callbacks read them again. Hiding the dialog releases the source.
 */
#include "interface/workspace/transform/flattendialog.h"

#include "interface/core/flatten/flatten.h"
#include "interface/core/keycache.h"
#include "interface/core/subtreesizes.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"
#include "interface/window/appview.h"
#include "interface/workspace/transform/model/pipelineplan.h"
#include "interface/workspace/transform/model/transformreplay.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>

namespace voxtrel::workspace {

namespace {

    using editor::Language;

    // Creates a combo box from pairs of shown text and value. The code compares and passes on the
    // value, so the text can change freely; the first pair is the one selected at the start.
    QComboBox* list(
        QWidget* parent, const char* name, std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QString::fromLatin1(name));
        for (const auto& [text, value] : entries)
            combo->addItem(QString::fromUtf8(text), QString::fromLatin1(value));
        return combo;
    }

} // namespace

FlattenDialog::FlattenDialog(window::AppView* view)
    : OverlayPanel(view, { "transformOverlay", "transformModal", "btnTransformClose" }, QSize(820, 700))
    , m_view(view)
{
    auto* hint = new QLabel(QStringLiteral("Verschachtelte Daten in flache Pfade umwandeln oder flache Pfade "
                                           "wiederherstellen. Schlüssel mit Trennzeichen werden automatisch maskiert."),
        box());
    hint->setObjectName(QStringLiteral("transformHint"));
    hint->setWordWrap(true);
    body()->addWidget(hint);

    auto* form = new QFormLayout;
    m_operation = list(box(), "transformOperation", { { "Flatten", "flatten" }, { "Unflatten", "unflatten" } });
    form->addRow(QStringLiteral("Operation"), m_operation);
    // The order matters: open() enables or disables the node entry by its index 1 and falls back
    // to index 0.
    m_scope
        = list(box(), "transformScope", { { "Gesamtes Dokument", "document" }, { "Ausgewählter Knoten", "selected" } });
    form->addRow(QStringLiteral("Bereich"), m_scope);
    m_separator = list(
        box(), "transformSeparator", { { "Punkt (.)", "." }, { "Unterstrich (_)", "_" }, { "Schrägstrich (/)", "/" } });
    form->addRow(QStringLiteral("Trennzeichen"), m_separator);
    // The values go into FlattenOptions::arrays as they are, just as those of the separator list
    // go into its separator.
    m_arrays = list(
        box(), "transformArrays", { { "Unverändert lassen", "preserve" }, { "Indizes als [0], [1], …", "indices" } });
    form->addRow(QStringLiteral("Arrays"), m_arrays);
    body()->addLayout(form);

    m_summary = new QLabel(box());
    m_summary->setObjectName(QStringLiteral("transformSummary"));
    m_summary->setWordWrap(true);
    body()->addWidget(m_summary);
    m_preview = new QPlainTextEdit(box());
    m_preview->setObjectName(QStringLiteral("transformPreview"));
    m_preview->setReadOnly(true);
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body()->addWidget(m_preview, 1);

    auto* buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("Abbrechen"), box());
    m_cancelButton->setObjectName(QStringLiteral("btnTransformCancel"));
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    m_previewButton = new QPushButton(QStringLiteral("Vorschau"), box());
    m_previewButton->setObjectName(QStringLiteral("btnTransformPreview"));
    buttons->addWidget(m_previewButton);
    m_apply = new QPushButton(QStringLiteral("Anwenden"), box());
    m_apply->setObjectName(QStringLiteral("btnTransformApply"));
    buttons->addWidget(m_apply);
    m_newTab = new QPushButton(QStringLiteral("In neuem Tab öffnen"), box());
    m_newTab->setObjectName(QStringLiteral("btnTransformNewTab"));
    m_newTab->setDefault(true);
    m_newTab->setProperty("primary", true);
    buttons->addWidget(m_newTab);
    body()->addLayout(buttons);

    for (QComboBox* combo : { m_operation, m_scope, m_separator, m_arrays })
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            // open() may change the scope before the dialog is shown; that needs no reset here,
            // because open() does one itself at the end.
            if (isVisible())
                resetPreview();
        });
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_previewButton, &QPushButton::clicked, this, [this] { preview(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    connect(m_newTab, &QPushButton::clicked, this, [this] { openInNewTab(); });
    // The queue reports on whatever it is running, so texts are taken over while this dialog waits
    // for a build. An empty text leaves the last one standing.
    connect(view->queue(), &editor::OperationQueue::progress, this, [this](const QString& text, int) {
        if (m_busy && !text.isEmpty())
            m_summary->setText(text);
    });
}

// Reads the combo box each time it is called, so the answer follows the user's choice except
// during a build, when the box is disabled.
bool FlattenDialog::isFlatten() const { return m_operation->currentData().toString() == QLatin1String("flatten"); }

// The root does not count as a selection, as it is the same as the whole document. alive() has to
// be checked before the session is used, and the path must still lead to a value.
bool FlattenDialog::selectionAvailable() const
{
    return !m_selectedPath.empty() && m_selectedPath != "root" && m_source.alive()
        && m_source.session->document().getValueAtPath(m_selectedPath).has_value();
}

// Does nothing without a document or while the editor is busy.
void FlattenDialog::open()
{
    if (!m_view->session()->hasDocument() || m_view->editor()->isBusy())
        return;
    setTitle(QStringLiteral("⇆ Flatten / Unflatten"));
    // The dialog works on this document from now on, whichever tab is shown later.
    m_source = TransformSource::of(m_view->session());
    m_selectedPath = m_view->editor()->selectedPath();
    // Needs both the source and the path set above.
    const bool selection = selectionAvailable();
    // A combo box uses a QStandardItemModel by default, which allows a single entry to be
    // disabled.
    if (auto* model = qobject_cast<QStandardItemModel*>(m_scope->model()))
        model->item(1)->setEnabled(selection);
    // The scope may still be set to the node from an earlier use of the dialog.
    if (!selection)
        m_scope->setCurrentIndex(0);
    showPanel();
    resetPreview();
}

// Ends the current build in two ways: the new generation makes its delayed start and its ending
// return early, and the flag tells the transformation itself to stop. A build started at
// generation 4 finds 5 and gives up.
void FlattenDialog::cancelWork()
{
    ++m_generation;
    if (m_cancel)
        *m_cancel = true;
    // Just this reference is dropped; the running work shares ownership of the flag and can go on
    // reading it.
    m_cancel.reset();
    if (m_busy)
        setBusy(false);
}

// Returns the dialog to its state before any preview. Applying and opening a tab are enabled here
// too, as neither depends on a preview having been made.
void FlattenDialog::resetPreview()
{
    cancelWork();
    m_apply->setEnabled(true);
    m_newTab->setEnabled(true);
    // The array option is offered for flattening only.
    m_arrays->setEnabled(isFlatten());
    m_summary->setText(Language::pick("Noch keine Vorschau erstellt.", "No preview generated yet."));
    m_preview->setPlainText(
        Language::pick("Die Vorschau zeigt maximal 12.000 Zeichen.", "The preview shows up to 12,000 characters."));
}

// Locks the options and actions for the length of a build. The cancel button is not among them, so
// the user can still close the dialog and thereby stop the work.
void FlattenDialog::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_previewButton, m_apply, m_newTab, m_operation, m_scope, m_separator, m_arrays })
        w->setEnabled(!busy);
    // The loop has just enabled the array list regardless of the operation.
    if (!busy)
        m_arrays->setEnabled(isFlatten());
    if (busy)
        m_summary->setText(Language::pick(
            "Transformation läuft… Abbrechen ist jederzeit möglich.", "Transforming… You can cancel at any time."));
}

// Runs the transformation on the queue, on the whole source when full is set and on a sample
// otherwise, and passes the result to done. buildFinished follows a success or a failure; a build
// that was cancelled or overtaken ends without it.
void FlattenDialog::build(bool full, std::function<void(Built)> done)
{
    // Has to come before the generation is read, since it raises it; the other way round this
    // build would count as outdated from the start.
    cancelWork();
    const uint64_t generation = m_generation;
    // The reset comes first: it ends the busy state and writes its own summary text, and the
    // notice then tells the reason.
    auto fail = [this](const QString& message) {
        resetPreview();
        m_view->notices().notify(message, QStringLiteral("error"), 5000);
        Q_EMIT buildFinished();
    };
    if (!m_source.alive()) {
        fail(editor::t("documentGone"));
        return;
    }
    const bool selected = m_scope->currentData().toString() == QLatin1String("selected");
    // Done before the root is read below; unchanged() is asked of this same record once the work
    // has ended.
    m_source.refresh();
    std::optional<core::Value> source;
    if (selected) {
        // The node may have disappeared since the dialog was opened, so the path is checked again
        // for each build.
        if (selectionAvailable())
            source = m_source.session->document().getValueAtPath(m_selectedPath);
        if (!source) {
            fail(Language::pick("Bitte zuerst einen Knoten auswählen.", "Select a node first."));
            return;
        }
    } else {
        source = m_source.root;
    }
    core::FlattenOptions options;
    options.separator = m_separator->currentData().toString().toStdString();
    options.arrays = m_arrays->currentData().toString().toStdString();
    const bool flatten = isFlatten();
    // One flag per build, shared by the dialog, the work and its ending. It is atomic because it
    // can be set while the work is reading it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    setBusy(true);
    // The busy state is painted before the work starts.
    QTimer::singleShot(30, this, [=, this, source = *source, done = std::move(done)]() mutable {
        // The user may have closed the dialog or changed something during the short wait. Closing
        // also empties m_source, so it must not be used past this point by an outdated build.
        if (generation != m_generation)
            return;
        // Carries the result from the work to the ending. It has three states: empty when the work
        // did not get as far as writing it, an error, or a finished Built.
        auto outcome = std::make_shared<std::optional<core::Result<Built>>>();
        m_view->queue()->run(
            this, m_source.session, QStringLiteral("transform"),
            [=](editor::OperationQueue::Context& context) mutable {
                // Measures the work itself, without the delay before it or the time spent waiting
                // in the queue.
                QElapsedTimer clock;
                clock.start();
                const core::Value input
                    = full ? source : core::transformPreview(source, core::kDialogSampleLimits).sample;
                // A placeholder, as a Result has to hold something; both branches below overwrite
                // it.
                core::Result<core::Value> result = core::Error {};
                if (flatten) {
                    // Holds the context by reference, so it must not be called after this work
                    // function has returned. The options are the closure's own copy, which is why
                    // the lambda is mutable.
                    options.progress = [&context](uint64_t visited) {
                        context.progress(Language::pick("%1 Schritte verarbeitet – Abbrechen möglich",
                            "%1 steps processed – cancellation available")
                                             .arg(editor::groupedNumber(visited)));
                    };
                    options.indexKeys = [](const core::Value& flat, const std::shared_ptr<const core::KeyList>& names) {
                        core::seedKeys(flat, names);
                    };
                    // The plain pointer stays valid throughout, since this closure owns a share of
                    // the flag.
                    result = core::flattenData(input, options, cancel.get());
                } else {
                    result = core::unflattenData(input, options, cancel.get());
                }
                if (!result) {
                    *outcome = result.error();
                    return;
                }
                Built built { std::move(result).value(), {}, 0 };
                if (full) {
                    context.progress(Language::pick("Anzeige wird vorbereitet…", "Preparing display…"));
                    // Done as part of the queued work instead of in the ending, and so included in
                    // the measured time.
                    core::computeSubtreeSizes(built.result);
                } else {
                    // The input was a sample already, but its result is cut once more for the
                    // text, with limits that depend on the direction.
                    built.previewText = core::transformPreview(
                        built.result, flatten ? core::kDialogSampleLimits : core::kPreviewLimits)
                                            .text;
                }
                built.elapsedMs = clock.elapsed();
                *outcome = std::move(built);
            },
            [=, this](const editor::OperationQueue::Ending& ending) {
                // Work that was cancelled or overtaken by a newer build leaves no trace.
                if (generation != m_generation || *cancel)
                    return;
                setBusy(false);
                // Cancelled through the queue and not by this dialog: the controls are usable
                // again, but there is no error notice.
                if (ending.cancelled)
                    return;
                // Covers a failure reported by the queue, an outcome that was not written and an
                // error from the transformation, in this order, so the outcome is not read before
                // it is known to exist.
                if (ending.failed() || !*outcome || !**outcome) {
                    // The queue's message is preferred, then the transformation's own, then a
                    // fixed text.
                    QString message = ending.error;
                    if (message.isEmpty() && *outcome)
                        message = QString::fromStdString((**outcome).error().message);
                    fail(message.isEmpty() ? QStringLiteral("Transformation fehlgeschlagen") : message);
                    return;
                }
                // A full result is applied only to the document it was built from, unchanged.
                if (full && !m_source.unchanged()) {
                    // unchanged() is also false for a document that has been closed, so the two
                    // cases are told apart for the message.
                    fail(m_source.alive()
                            ? Language::pick("Das aktive Dokument hat sich geändert.", "The active document changed.")
                            : editor::t("documentGone"));
                    return;
                }
                // buildFinished comes after the callback, so listeners find the result already in
                // place.
                done(std::move((**outcome).value()));
                Q_EMIT buildFinished();
            });
    });
}

// Shows the result of a sample; the document is not touched.
void FlattenDialog::preview()
{
    if (m_busy)
        return;
    build(false, [this](Built built) {
        m_preview->setPlainText(QString::fromStdString(built.previewText));
        m_summary->setText(Language::pick(
            "Stichprobe: maximal 300 Werte, gekürzte Texte und Tiefe. Keine vollständige Prüfung. Die Aktionen "
            "verarbeiten das gesamte gewählte Ziel.",
            "Sample: up to 300 values, shortened text and depth. Not a full validation. Actions process the entire "
            "selected scope."));
        m_apply->setEnabled(true);
        m_newTab->setEnabled(true);
    });
}

// Builds the full result and puts it into the source document, even if another tab is shown by
// then.
void FlattenDialog::apply()
{
    if (m_busy)
        return;
    const bool selected = m_scope->currentData().toString() == QLatin1String("selected");
    build(true, [this, selected](Built built) {
        // The combo boxes were unlocked in this same call, with no chance for input in between, so
        // they still hold what the build used.
        const bool flatten = isFlatten();
        editor::DocumentSession* session = m_source.session;
        core::FlattenOptions options;
        options.separator = m_separator->currentData().toString().toStdString();
        options.arrays = m_arrays->currentData().toString().toStdString();
        if (!selected) {
            // The whole document is replaced by the finished result. The old root is captured by
            // value and recorded as the previous state, together with the operation's name and
            // parameters.
            session->replacePrepared(
                built.result,
                [previous = m_source.root](editor::EditDocument& doc) { doc.recordPrevious("root", previous); },
                flatten, kFlattenOperation, flattenParams(flatten, options, "root"));
        } else {
            // The closure owns copies of the path, result and parameters, so it does not depend on
            // the dialog's state.
            session->change([path = m_selectedPath, result = built.result, flatten,
                                params = flattenParams(flatten, options, m_selectedPath)](editor::EditDocument& doc) {
                // Looked up in the document being edited; if the path leads nowhere, false is
                // returned and nothing is installed.
                const auto previous = doc.getValueAtPath(path);
                if (!previous)
                    return false;
                return doc.recordOperation(kFlattenOperation, params,
                    [&](editor::EditDocument& d) { return installFlattenResult(d, path, *previous, result, flatten); });
            });
        }
        // Hiding empties m_source, so this has to come after its last use.
        hide();
        m_view->notices().notify(flatten
                ? Language::pick("Flatten: Transformation angewendet.", "Flatten: transformation applied.")
                : Language::pick("Unflatten: Transformation angewendet.", "Unflatten: transformation applied."));
    });
}

void FlattenDialog::openInNewTab()
{
    if (m_busy)
        return;
    const bool whole = m_scope->currentData().toString() == QLatin1String("document");
    build(true, [this, whole](Built built) {
        editor::LoadResult tab;
        tab.data = std::move(built.result);
        // The size of the file describes the whole document; for a single node it is given as 0.
        tab.fileSize = whole ? m_source.fileSize : 0;
        tab.name = QString::fromStdString(
            resultTabName(m_source.fileName.toStdString(), isFlatten() ? "flatten" : "unflatten"));
        // The size and name were taken from m_source above, before hiding clears it.
        hide();
        m_view->openResult(std::move(tab), built.elapsedMs);
        m_view->notices().notify(
            Language::pick("Transformation in neuem Tab geöffnet.", "Transformation opened in a new tab."));
    });
}

void FlattenDialog::hideEvent(QHideEvent* event)
{
    // Closing cancels the running work and forgets the result. (A hidden window, minimised
    // say, hides the dialog too without closing it.)
    if (!event->spontaneous()) {
        // Cancelling comes before the source is emptied, so a build still waiting to start is
        // already outdated when the source is gone.
        cancelWork();
        m_source = {};
    }
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::workspace
