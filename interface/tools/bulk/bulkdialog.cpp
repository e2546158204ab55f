/*
 * Lets the user pick a bulk operation, count the members it concerns and run it on the bound
 * document. open() binds the session, and preview() and apply() then work on that binding rather
 * than on the tab shown. Each of the two shares a Run object between three steps: begin takes the
 * document's root, the worker computes on it, and the ending callback reports the result.
 * m_running admits one run at a time. apply() also notes revision and generation at the start, and
 * replaces the document only if both still match at the end.
 */
#include "interface/tools/bulk/bulkdialog.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"
#include "interface/tools/bulk/model/bulkoperations.h"
#include "interface/window/appview.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace voxtrel::tools {

namespace {

    using editor::OperationQueue;

    // The operation labels hold umlauts, as in "Key löschen", so they have to be decoded as UTF-8,
    // not Latin-1.
    QString text(const char* utf8) { return QString::fromUtf8(utf8); }

    // One field section: its label above its input.
    QWidget* fieldSection(QWidget* parent, const char* name, const char* inputName, const char* placeholder,
        QLabel*& label, QLineEdit*& input)
    {
        // Label and input share one widget, so updateUI() hides or shows both with a single call.
        auto* section = new QWidget(parent);
        section->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(section);
        layout->setContentsMargins(0, 4, 0, 4);
        // `label` and `input` are references to the caller's pointers, so this call is what sets
        // members such as m_fromLabel and m_from.
        label = new QLabel(section);
        label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
        layout->addWidget(label);
        input = new QLineEdit(section);
        input->setObjectName(QString::fromLatin1(inputName));
        input->setPlaceholderText(text(placeholder));
        layout->addWidget(input);
        label->setBuddy(input);
        return section;
    }

} // namespace

BulkDialog::BulkDialog(window::AppView* view)
    : OverlayPanel(view, { "bulkOverlay", "bulkModal", "btnBulkClose" }, QSize(560, 460))
    , m_view(view)
{
    setTitle(QStringLiteral("⚡ Bulk-Operationen"));

    auto* opRow = new QHBoxLayout;
    auto* opLabel = new QLabel(QStringLiteral("Operation:"), box());
    opLabel->setObjectName(QStringLiteral("bulkOpLabel"));
    opRow->addWidget(opLabel);
    m_op = new QComboBox(box());
    m_op->setObjectName(QStringLiteral("bulkOp"));
    // Items are added in table order because updateUI() uses the selector's index to look up the
    // same table. The code travels as item data, which is what apply() reads.
    for (const BulkOperation& op : bulkOperations())
        m_op->addItem(text(op.label), QString::fromLatin1(op.code));
    opLabel->setBuddy(m_op);
    opRow->addWidget(m_op, 1);
    body()->addLayout(opRow);

    m_fieldFrom = fieldSection(box(), "bulkFieldFrom", "bulkKeyFrom", "z.B. old_name", m_fromLabel, m_from);
    m_fieldTo = fieldSection(box(), "bulkFieldTo", "bulkKeyTo", "z.B. new_name", m_toLabel, m_to);
    m_fieldValue = fieldSection(
        box(), "bulkFieldValue", "bulkNewValue", R"(z.B. "text", 42, true, null)", m_valueLabel, m_value);
    body()->addWidget(m_fieldFrom);
    body()->addWidget(m_fieldTo);
    body()->addWidget(m_fieldValue);
    // Escape in an input is the input's own; elsewhere in the dialog it closes the dialog.
    for (QLineEdit* input : { m_from, m_to, m_value })
        input->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    m_previewButton = new QPushButton(QStringLiteral("Vorschau"), box());
    m_previewButton->setObjectName(QStringLiteral("btnBulkPreview"));
    buttons->addWidget(m_previewButton);
    m_applyButton = new QPushButton(QStringLiteral("Anwenden"), box());
    m_applyButton->setObjectName(QStringLiteral("btnBulkApply"));
    buttons->addWidget(m_applyButton);
    buttons->addStretch(1);
    body()->addLayout(buttons);

    m_preview = new QLabel(box());
    m_preview->setObjectName(QStringLiteral("bulkPreview"));
    m_preview->setWordWrap(true);
    // The preview repeats the typed key, which must appear literally even if it looks like markup.
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->hide();
    body()->addWidget(m_preview);
    body()->addStretch(1);

    // Connected only after the items and fields exist: adding the first item already changes the
    // index, and updateUI() needs the labels. That is why it is called once by hand below.
    connect(m_op, &QComboBox::currentIndexChanged, this, [this] { updateUI(); });
    connect(m_previewButton, &QPushButton::clicked, this, [this] { preview(); });
    connect(m_applyButton, &QPushButton::clicked, this, [this] { apply(); });
    updateUI();
}

void BulkDialog::open()
{
    if (!m_view->session()->hasDocument() || !m_view->editor()->allowDocumentFeature())
        return;
    // The operation works on this document, whichever tab is shown later.
    m_bound = editor::SessionBinding(m_view->session());
    // An old count may belong to another document or key, so it is not shown again.
    m_preview->hide();
    updateUI();
    showPanel();
}

void BulkDialog::updateUI()
{
    // A selector without a selection has index -1, which is raised to 0 and so shows the first
    // operation.
    const BulkOperation& op = bulkOperations()[std::max(0, m_op->currentIndex())];
    m_fromLabel->setText(text(op.fromLabel));
    // A null label hides the whole section: deleteKey leaves just the key field, renameKey shows
    // two fields, replaceValue all three. A hidden input keeps its text, and apply() still passes
    // it on.
    m_fieldTo->setVisible(op.toLabel != nullptr);
    m_toLabel->setText(op.toLabel ? text(op.toLabel) : QString());
    m_fieldValue->setVisible(op.valueLabel != nullptr);
    m_valueLabel->setText(op.valueLabel ? text(op.valueLabel) : QString());
}

void BulkDialog::setRunning(bool running)
{
    // The buttons stop clicks, while the flag stops direct calls of the public preview() and
    // apply().
    m_running = running;
    m_previewButton->setEnabled(!running);
    m_applyButton->setEnabled(!running);
}

void BulkDialog::preview()
{
    editor::DocumentSession* source = m_bound.session();
    // The early returns here and below come before anything is queued and emit no
    // previewFinished().
    if (m_running || !m_view->editor()->allowDocumentFeature())
        return;
    if (!source) {
        m_view->notices().notify(editor::t("documentGone"), QStringLiteral("error"), 5000);
        return;
    }
    // Blanks around the name are dropped, so " id " counts members named "id".
    const QString key = m_from->text().trimmed();
    if (key.isEmpty()) {
        m_view->notices().notify(QStringLiteral("Bitte Key-Name eingeben"));
        return;
    }
    // The count walks the whole document, so it runs on the worker while the document is
    // held unchanged.
    struct Run {
        core::Value root;
        // Stays empty when the count was cancelled.
        std::optional<uint64_t> count;
    };
    // Shared by the three callbacks, which outlive this call.
    auto run = std::make_shared<Run>();
    // Becomes null if the session is destroyed before the run gets to it.
    QPointer<editor::DocumentSession> session(source);
    OperationQueue::RunOptions options;
    // The root is taken here and not at the click, so a run that had to wait counts the document
    // as it is by then.
    options.begin = [session, run] {
        if (session && session->hasDocument())
            run->root = *session->root();
        return true;
    };
    setRunning(true);
    m_view->queue()->run(
        this, session, QStringLiteral("bulkPreview"),
        [run, name = key.toStdString()](OperationQueue::Context& context) {
            context.progress(QStringLiteral("Vorkommen werden gezählt…"));
            run->count = countMembersNamed(run->root, name, context.cancelFlag());
            run->root = core::Value(); // released on the worker
        },
        [this, run, key](const OperationQueue::Ending& ending) {
            // Released before the signal, so that a slot of previewFinished() can start the next
            // run.
            setRunning(false);
            if (ending.failed())
                m_view->notices().notify(ending.error, QStringLiteral("error"), 5000);
            else if (run->count) {
                // Both texts go into one arg() call, which replaces the markers in a single pass;
                // a key that itself contains "%1" stays as typed. Three members named id give:
                // Gefunden: 3 Vorkommen von "id" werden betroffen.
                m_preview->setText(QStringLiteral("Gefunden: %1 Vorkommen von \"%2\" werden betroffen.")
                                       .arg(QString::number(*run->count), key));
                m_preview->show();
            }
            Q_EMIT previewFinished();
        },
        std::move(options));
}

void BulkDialog::apply()
{
    editor::DocumentSession* source = m_bound.session();
    if (m_running || !m_view->editor()->allowDocumentFeature())
        return;
    if (!source) {
        m_view->notices().notify(editor::t("documentGone"), QStringLiteral("error"), 5000);
        return;
    }
    // The inputs are copied into strings here because the worker must not touch widgets.
    const std::string code = m_op->currentData().toString().toStdString();
    const std::string from = m_from->text().trimmed().toStdString();
    const std::string to = m_to->text().trimmed().toStdString();
    const std::string valueText = m_value->text().trimmed().toStdString();
    // A request that fails by itself is refused before anything is queued or copied.
    if (auto error = bulkRequestError(code, from, to, valueText)) {
        m_view->notices().notify(QString::fromStdString(*error), QStringLiteral("error"));
        Q_EMIT applyFinished(false);
        return;
    }

    // The worker edits a copy; the previous document stays untouched and becomes the undo
    // entry, so one undo puts back exactly the document as it was.
    struct Run {
        // Set when begin found a document; otherwise the worker skips the edit and the apply ends
        // as unchanged.
        bool valid = false;
        core::Value previous;
        uint64_t revision = 0;
        uint64_t generation = 0;
        // Three states: empty when no edit ran, an error when the edit was refused or failed,
        // otherwise the copy with its number of changes.
        std::optional<core::Result<BulkCopyOutcome>> outcome;
        core::Value params; // what the journal records
    };
    auto run = std::make_shared<Run>();
    run->params = bulkParams(code, from, to, valueText);
    QPointer<editor::DocumentSession> session(source);
    OperationQueue::RunOptions options;
    // Root, revision and generation are taken together, so the two numbers describe exactly the
    // root the worker copies.
    options.begin = [session, run] {
        if (session && session->hasDocument()) {
            run->valid = true;
            run->previous = *session->root();
            run->revision = session->revision();
            run->generation = session->generation();
        }
        return true;
    };
    setRunning(true);
    m_view->queue()->run(
        this, session, QStringLiteral("bulkApply"),
        [run, code, from, to, valueText](OperationQueue::Context& context) {
            context.progress(QStringLiteral("Bulk-Operation wird ausgeführt…"));
            if (run->valid)
                run->outcome = bulkEditCopy(run->previous, code, from, to, valueText, context.cancelFlag());
        },
        [this, session, run](const OperationQueue::Ending& ending) {
            setRunning(false);
            // Each way out of this callback goes through done(), so a queued apply reports its end
            // once.
            auto done = [&](bool changed) { Q_EMIT applyFinished(changed); };
            if (ending.failed()) {
                m_view->notices().notify(ending.error, QStringLiteral("error"), 5000);
                return done(false);
            }
            // A cancelled run is dropped even if its outcome was already complete.
            if (ending.cancelled || !run->outcome)
                return done(false);
            if (!*run->outcome) {
                // Nothing was changed: every failure comes before the first change.
                m_view->notices().notify(
                    QString::fromStdString(run->outcome->error().message), QStringLiteral("error"));
                return done(false);
            }
            BulkCopyOutcome& outcome = run->outcome->value();
            bool changed = false;
            if (outcome.changes > 0) {
                // The result was computed from the old root, so swapping it in would lose any edit
                // made since. With revision 7 at the start and 8 now, the copy is discarded.
                if (!session || session->generation() != run->generation || session->revision() != run->revision) {
                    m_view->notices().notify(
                        QStringLiteral("Das Dokument wurde während der Bulk-Operation geändert. Keine Änderungen "
                                       "vorgenommen."),
                        QStringLiteral("error"), 5000);
                    return done(false);
                }
                // The change may run after this callback has returned, so the flag is shared and
                // the lambda holds its own copies of the values.
                auto swapped = std::make_shared<bool>(false);
                const bool ranNow = session->change([previous = run->previous, result = outcome.result, swapped,
                                                        params = run->params](editor::EditDocument& doc) {
                    // Checked again at the moment of the change, since a delayed one may meet
                    // another root than the comparison above did.
                    if (!doc.root() || !doc.root()->sameAs(previous))
                        return false;
                    // The journal gets the operation's name and parameters, from which
                    // registerBulkReplay() can repeat the edit. Inside, the old root is recorded
                    // before the new one replaces it.
                    return *swapped = doc.recordOperation(kBulkOperation, params, [&](editor::EditDocument& d) {
                        d.recordPrevious("root", previous);
                        d.setValueAtPath("root", result);
                        return true;
                    });
                });
                // Also true when the change did not run at once, as its result is still open then.
                changed = *swapped || !ranNow;
            }
            m_view->notices().notify(QStringLiteral("%1 Änderungen angewendet").arg(outcome.changes));
            // The failure paths return earlier and leave the dialog open with its inputs, ready
            // for another try.
            hide();
            done(changed);
        },
        std::move(options));
}

bool BulkDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the key, so it does not travel on from the input to the dialog. The
    // cast is valid because the event type is tested first.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return OverlayPanel::eventFilter(watched, event);
}

} // namespace voxtrel::tools
