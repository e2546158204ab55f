/*
 * Lets the user pick member names of a document, previews the document with their values replaced,
 * and exports that text as a copy. Opening binds the dialog to the current session and gathers the
 * names on the operation queue; a preview is computed there too and kept whole, and the export
 * writes exactly that kept text. A generation counter ties the queued work to the state it was
 * started from: a change of choice or replacement, a new preview or closing raises it, and late
 * results are then dropped.
 */
#include "interface/workspace/profile/maskdialog.h"

#include "interface/editor/io/exportflow.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"
#include "interface/window/appview.h"

#include "interface/core/filter/filters.h"
#include "interface/core/profile/profile.h"
#include "interface/core/textservices.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/language.h"

#include <QBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace voxtrel::workspace {

namespace {

    using editor::Language;

    // The longest preview shown, in UTF-16 units. Only the display is cut; the kept text stays
    // complete.
    constexpr size_t kPreviewUnits = 16000;

} // namespace

// Builds the widgets without their texts. Those are set on each opening, so they follow the
// language chosen at that time; the labels that have no member are found again by object name.
MaskDialog::MaskDialog(window::AppView* view)
    : OverlayPanel(view, { "maskOverlay", "maskPanel", "btnMaskClose" }, QSize(760, 720))
    , m_view(view)
{
    auto* intro = new QLabel(box());
    intro->setObjectName(QStringLiteral("maskIntro"));
    intro->setWordWrap(true);
    body()->addWidget(intro);
    m_search = new QLineEdit(box());
    m_search->setObjectName(QStringLiteral("maskSearch"));
    body()->addWidget(m_search);
    m_list = new QListWidget(box());
    m_list->setObjectName(QStringLiteral("maskFieldList"));
    body()->addWidget(m_list, 1);
    auto* replacementRow = new QHBoxLayout;
    auto* replacementLabel = new QLabel(box());
    replacementLabel->setObjectName(QStringLiteral("maskReplacementLabel"));
    replacementRow->addWidget(replacementLabel);
    m_replacement = new QLineEdit(box());
    m_replacement->setObjectName(QStringLiteral("maskReplacement"));
    replacementRow->addWidget(m_replacement, 1);
    body()->addLayout(replacementRow);
    m_count = new QLabel(box());
    m_count->setObjectName(QStringLiteral("maskCount"));
    body()->addWidget(m_count);
    m_preview = new QPlainTextEdit(box());
    m_preview->setObjectName(QStringLiteral("maskPreview"));
    m_preview->setReadOnly(true);
    body()->addWidget(m_preview, 1);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(box());
    cancel->setObjectName(QStringLiteral("btnMaskCancel"));
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_previewButton = new QPushButton(box());
    m_previewButton->setObjectName(QStringLiteral("btnMaskPreview"));
    buttons->addWidget(m_previewButton);
    m_export = new QPushButton(box());
    m_export->setObjectName(QStringLiteral("btnMaskExport"));
    m_export->setDefault(true);
    buttons->addWidget(m_export);
    body()->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_search, &QLineEdit::textChanged, this, [this] { filterList(); });
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The raw name comes from the item's data, since the visible label is its JSON form with
        // quotes and escapes.
        const std::string name = item->data(Qt::UserRole).toString().toStdString();
        if (item->checkState() == Qt::Checked)
            m_chosen.insert(name);
        else
            m_chosen.erase(name);
        choiceChanged();
    });
    // textEdited fires for typing only, so the setText in open() does not count as a change of
    // choice.
    connect(m_replacement, &QLineEdit::textEdited, this, [this] { choiceChanged(); });
    connect(m_previewButton, &QPushButton::clicked, this, [this] { preview(); });
    connect(m_export, &QPushButton::clicked, this, [this] { exportCopy(); });
}

// Does nothing without a document or while the editor is busy. Otherwise it discards the previous
// choice and result, shows the panel at once and fills the list when the names arrive.
void MaskDialog::open()
{
    if (!m_view->session()->hasDocument() || m_view->editor()->isBusy())
        return;
    // The export is of this document, whichever tab is shown later.
    m_source = editor::SessionBinding(m_view->session());
    m_fileName = m_view->session()->file().name;
    m_chosen.clear();
    m_masked.reset();
    setTitle(Language::pick("Maskierter Export", "Masked export"));
    findChild<QLabel*>(QStringLiteral("maskIntro"))
        ->setText(Language::pick(
            "Ausgewählte Feldnamen werden auf allen Ebenen durch den Ersatztext ersetzt, auch innerhalb von "
            "Arrays. Der Export enthält das gesamte Dokument.",
            "Selected field names are replaced at every level, including inside arrays. The export contains the "
            "entire document."));
    m_search->clear();
    m_search->setPlaceholderText(Language::pick("Feldnamen suchen", "Find field names"));
    findChild<QLabel*>(QStringLiteral("maskReplacementLabel"))->setText(Language::pick("Ersatztext", "Replacement"));
    m_replacement->setText(QStringLiteral("[MASKIERT]"));
    findChild<QPushButton*>(QStringLiteral("btnMaskCancel"))->setText(Language::pick("Abbrechen", "Cancel"));
    m_previewButton->setText(Language::pick("Vorschau erstellen", "Generate preview"));
    m_export->setText(Language::pick("Kopie exportieren", "Export copy"));
    m_list->clear();
    choiceChanged();
    // Read after choiceChanged(), which raises the counter; taken earlier, it would never match
    // and the names would be dropped.
    const uint64_t generation = m_generation;
    showPanel();
    // Every member name of the document, gathered on the queue.
    const core::Value root = *m_source.session()->root();
    // Shared by both callbacks: the work fills it and the ending reads it, so it has to outlive
    // this call.
    auto names = std::make_shared<std::vector<std::string>>();
    m_view->queue()->run(
        this, m_source.session(), QStringLiteral("mask-names"),
        [root, names](editor::OperationQueue::Context&) { *names = core::fieldNames(root); },
        [this, generation, names](const editor::OperationQueue::Ending& ending) {
            if (generation != m_generation)
                return;
            if (ending.cancelled) {
                m_count->setText(editor::t("documentGone"));
                return;
            }
            // Setting data and check states emits itemChanged, which would run choiceChanged() for
            // every name added.
            const QSignalBlocker block(m_list);
            for (const std::string& name : *names) {
                // The label is the name as a JSON string, so an empty name shows as "" and a line
                // break as \n.
                auto* item
                    = new QListWidgetItem(QString::fromStdString(core::toJson(core::Value::string(name))), m_list);
                item->setData(Qt::UserRole, QString::fromStdString(name));
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
            // A search typed while the names were being gathered is applied to the new items here.
            filterList();
            Q_EMIT namesReady();
        });
}

void MaskDialog::filterList()
{
    const core::TextServices& text = core::textServices();
    const std::string needle = text.toLower(m_search->text().toStdString());
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const std::string name = item->data(Qt::UserRole).toString().toStdString();
        // An empty search shows everything. Hiding leaves the check state alone, so a chosen name
        // stays chosen while filtered out.
        item->setHidden(!needle.empty() && text.toLower(name).find(needle) == std::string::npos);
    }
}

// Any change of choice or replacement makes the kept text outdated, so it is dropped and export
// stays disabled until a new preview succeeds. Raising the generation also discards a preview
// still running.
void MaskDialog::choiceChanged()
{
    m_masked.reset();
    ++m_generation;
    m_export->setEnabled(false);
    m_preview->clear();
    m_count->setText(Language::pick("%1 Feldnamen ausgewählt", "%1 field names selected").arg(m_chosen.size()));
}

void MaskDialog::preview()
{
    if (m_chosen.empty()) {
        m_count->setText(Language::pick("Bitte mindestens ein Feld auswählen.", "Select at least one field."));
        return;
    }
    if (!m_source.alive()) {
        m_count->setText(editor::t("documentGone"));
        return;
    }
    // The raised number marks this run as the current one. Root, names and replacement are copied
    // out here, so the queued work reads neither the widgets nor m_chosen.
    const uint64_t generation = ++m_generation;
    const core::Value root = *m_source.session()->root();
    const std::vector<std::string> names(m_chosen.begin(), m_chosen.end());
    const std::string replacement = m_replacement->text().toStdString();
    auto result = std::make_shared<core::MaskedText>();
    m_previewButton->setEnabled(false);
    m_previewOperation = m_view->queue()->run(
        this, m_source.session(), QStringLiteral("mask-preview"),
        [root, names, replacement, result](editor::OperationQueue::Context& context) {
            *result = core::serializeMasked(root, names, replacement, 2, context.cancelFlag());
        },
        [this, generation, result](const editor::OperationQueue::Ending& ending) {
            // Comes before the checks below, since a dropped or failed run must also give the
            // button back.
            m_previewButton->setEnabled(true);
            // An outdated result leaves without touching the labels, which already describe the
            // newer choice.
            if (generation != m_generation || ending.cancelled || result->cancelled)
                return;
            if (ending.failed()) {
                m_count->setText(ending.error);
                return;
            }
            const std::string& text = result->text;
            QString shown;
            // With 20000 units, the first 16000 are shown, followed by the note that the export
            // has all data.
            if (core::utf16Length(text) > kPreviewUnits)
                shown = QString::fromStdString(core::prefixUtf16(text, kPreviewUnits)) + QStringLiteral("\n… ")
                    + Language::pick(
                        "Vorschau gekürzt; Export enthält alle Daten.", "Preview truncated; export contains all data.");
            else
                shown = QString::fromStdString(text);
            m_preview->setPlainText(shown);
            m_count->setText(Language::pick("%1 Felder ersetzt", "%1 fields replaced").arg(result->count));
            // The full text moves into a shared constant string, only after the display copy is
            // made because `text` refers to the same string.
            m_masked = std::make_shared<const std::string>(std::move(result->text));
            // When no field was replaced the preview is still shown, but there is nothing masked
            // to export.
            m_export->setEnabled(result->count > 0);
            Q_EMIT previewReady();
        });
}

void MaskDialog::hideEvent(QHideEvent* event)
{
    // Closing stops a running preview at its next check; nothing of it remains.
    if (!event->spontaneous()) {
        // Spontaneous hides come from the window system, such as minimising, and keep the state.
        // On a real close the raised generation makes pending endings return early, even if their
        // work has already finished.
        ++m_generation;
        // The exchange clears the stored id, so the same operation is not cancelled again on the
        // next close.
        if (m_previewOperation)
            m_view->queue()->cancel(std::exchange(m_previewOperation, 0));
        m_masked.reset();
        m_source.reset();
    }
    OverlayPanel::hideEvent(event);
}

void MaskDialog::exportCopy()
{
    if (!m_masked)
        return;
    // The kept text reflects the document at preview time. After an edit it is dropped and a new
    // preview is required; a closed document gets its own message.
    if (!m_source.unchanged()) {
        m_masked.reset();
        m_export->setEnabled(false);
        m_count->setText(m_source.alive() ? Language::pick("Das Dokument hat sich geändert; bitte neu erstellen.",
                             "The document changed; please generate it again.")
                                          : editor::t("documentGone"));
        return;
    }
    // The file's name without its final extension, whatever it is.
    const qsizetype dot = m_fileName.lastIndexOf(QLatin1Char('.'));
    // "data.json" becomes "data-masked.json" and "a.tar.gz" becomes "a.tar-masked.json". A name
    // whose only dot comes first, like ".env", is kept whole.
    const QString base = dot > 0 ? m_fileName.left(dot) : m_fileName;
    // A second owner of the text: hiding the dialog resets m_masked, but the export can still read
    // it.
    auto text = m_masked;
    m_view->exportFlow()->exportText(
        m_source.session(), [text] { return *text; }, base + QStringLiteral("-masked.json"),
        QStringLiteral("JSON (*.json)"),
        [self = QPointer<MaskDialog>(this)](bool chosen, const editor::SaveOutcome& outcome) {
            // The dialog may be gone by the time the export ends, hence the QPointer. If no target
            // was chosen, it stays open with its preview intact.
            if (!self || !chosen)
                return;
            // On failure the dialog also stays open and keeps the text, so the export can be tried
            // again without a new preview.
            if (!outcome.ok) {
                self->m_count->setText(outcome.error);
                Q_EMIT self->exported(false);
                return;
            }
            self->hide();
            self->m_view->notices().notify(Language::pick("Maskierte Kopie exportiert.", "Masked copy exported."));
            Q_EMIT self->exported(true);
        });
}

} // namespace voxtrel::workspace
