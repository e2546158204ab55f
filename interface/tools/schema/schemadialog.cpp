/*
 * Runs schema inference over the shown document in the background and draws the result as coloured
 * HTML, then offers it for saving or for checking. open() hands the document's root to the queue;
 * the work fills a shared holder, and the ending moves its lines and node into the dialog and
 * enables the buttons. Saving and checking both start from that node and do nothing while it is
 * null. Each opening has its own cancel flag, set by hiding or reopening, so a late result is
 * dropped instead of drawn over newer content.
 */
#include "interface/tools/schema/schemadialog.h"

#include "interface/core/schema/schema.h"
#include "interface/core/schema/toschema.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/exportflow.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/theme.h"
#include "interface/tools/schema/schemacheck.h"
#include "interface/window/appview.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QHideEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>

#include <vector>

namespace voxtrel::tools {

namespace {

    // Type words as badges: the text colour on a translucent background of the same hue.
    QString badge(const QString& word)
    {
        static const std::pair<const char*, const char*> colours[]
            = { { "string", "#ce9178" }, { "number", "#b5cea8" }, { "boolean", "#569cd6" }, { "null", "#569cd6" },
                  { "object", "#4ec9b0" }, { "array", "#c586c0" }, { "mixed", "#dcdcaa" } };
        for (const auto& [type, colour] : colours)
            if (word == QLatin1String(type)) {
                const QColor c(QString::fromLatin1(colour));
                // "string" gets the text colour #ce9178 on #2dce9178: alpha 45 is 2d in hex, and
                // HexArgb writes the alpha first. "mixed" takes a gold of its own at alpha 60
                // instead of its text colour.
                const QColor back = word == QLatin1String("mixed") ? QColor(255, 215, 0, 60)
                                                                   : QColor(c.red(), c.green(), c.blue(), 45);
                return QStringLiteral("<span style=\"color:%1;background-color:%2\">%3</span>")
                    .arg(c.name(), back.name(QColor::HexArgb), word.toHtmlEscaped());
            }
        // A word outside the table stays uncoloured but is still escaped, because the caller puts
        // the result into the HTML as it is.
        return word.toHtmlEscaped();
    }

    // Only the colours of names and optional marks depend on `light`; badges and the red of
    // required marks are the same in both themes. The pre element keeps the spaces and line breaks
    // of the pieces.
    QString html(const std::vector<core::SchemaLine>& lines, bool light)
    {
        const QString nameColour = light ? QStringLiteral("#0066cc") : QStringLiteral("#9cdcfe");
        const QString optionalColour
            = (light ? editor::Palette::light() : editor::Palette::dark()).secondaryText.name();
        QString out = QStringLiteral("<pre style=\"font-family:monospace;line-height:150%\">");
        for (const core::SchemaLine& line : lines) {
            for (const core::SchemaPiece& piece : line) {
                const QString text = QString::fromStdString(piece.text);
                switch (piece.role) {
                case core::SchemaPiece::Role::Type:
                    out += badge(text);
                    break;
                case core::SchemaPiece::Role::Name:
                    // Both values go in with one arg() call, so a property name such as "%2" is
                    // not taken for a placeholder. Escaping keeps a name like "<b>" visible as
                    // text.
                    out += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(nameColour, text.toHtmlEscaped());
                    break;
                case core::SchemaPiece::Role::Required:
                    out += QStringLiteral("<span style=\"color:#f44336\">%1</span>").arg(text.toHtmlEscaped());
                    break;
                case core::SchemaPiece::Role::Optional:
                    out += QStringLiteral("<span style=\"color:%1\">%2</span>")
                               .arg(optionalColour, text.toHtmlEscaped());
                    break;
                case core::SchemaPiece::Role::Plain:
                    out += text.toHtmlEscaped();
                    break;
                }
            }
            out += QLatin1Char('\n');
        }
        return out + QStringLiteral("</pre>");
    }

} // namespace

SchemaDialog::SchemaDialog(window::AppView* view, SchemaCheck* check)
    : OverlayPanel(view, { "schemaOverlay", "schemaModal", "btnSchemaClose" }, QSize(600, 700))
    , m_view(view)
    , m_check(check)
{
    setTitle(QStringLiteral("📐 Schema-Validierung"));
    m_content = new QTextBrowser(box());
    m_content->setObjectName(QStringLiteral("schemaContent"));
    m_content->setLineWrapMode(QTextEdit::NoWrap);
    body()->addWidget(m_content, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_dialect = new QComboBox(box());
    m_dialect->setObjectName(QStringLiteral("cmbSchemaSaveDialect"));
    // The first item added to an empty combo box becomes the current one, so the order here
    // decides the default. The enum value travels as item data, from which saveAsJsonSchema()
    // reads it back.
    for (core::SchemaDialect d : { core::SchemaDialect::Draft2020_12, core::SchemaDialect::Draft07 }) {
        const std::string_view name = core::dialectName(d);
        m_dialect->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), static_cast<int>(d));
    }
    buttons->addWidget(m_dialect);
    m_save = new QPushButton(box());
    m_save->setObjectName(QStringLiteral("btnSaveAsJsonSchema"));
    buttons->addWidget(m_save);
    m_use = new QPushButton(box());
    m_use->setObjectName(QStringLiteral("btnUseAsSchema"));
    buttons->addWidget(m_use);
    body()->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &SchemaDialog::saveAsJsonSchema);
    connect(m_use, &QPushButton::clicked, this, &SchemaDialog::useAsSchema);
    // The colours are baked into the HTML, so a theme change has to build it again from m_lines.
    // Without a result the browser holds the waiting text or an error, which must stay.
    connect(view, &window::AppView::themeChanged, this, [this](const QString& theme) {
        if (m_inferred)
            m_content->setHtml(html(m_lines, theme == QLatin1String("light")));
    });
}

void SchemaDialog::open()
{
    editor::DocumentSession* session = m_view->session();
    if (!m_view->editor()->allowDocumentFeature() || !session->hasDocument())
        return;
    // Tells the ending of an earlier opening to drop its result. This must come before m_cancel is
    // replaced, since that flag is reachable only through the old pointer.
    if (m_cancel)
        *m_cancel = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_content->setPlainText(QStringLiteral("Schema wird ermittelt…"));
    // Texts are set on each opening rather than in the constructor, so a language change shows the
    // next time the dialog opens.
    m_save->setText(editor::Language::pick("Als JSON Schema speichern…", "Save as JSON Schema…"));
    m_use->setText(editor::Language::pick("Zum Prüfen verwenden", "Use for checking"));
    m_dialect->setToolTip(editor::Language::pick("Dialekt der gespeicherten Datei", "Dialect of the saved file"));
    // Forgets the previous structure before the panel shows, so that neither a button nor a theme
    // change can bring back the old schema while the new one is worked out.
    m_inferred.reset();
    m_lines.clear();
    m_save->setEnabled(false);
    m_use->setEnabled(false);
    showPanel();
    struct Inference {
        std::shared_ptr<core::SchemaNode> node = std::make_shared<core::SchemaNode>();
        std::vector<core::SchemaLine> lines;
    };
    // Shared by the work, which fills it, and the ending, which reads it afterwards. The work
    // touches no member of the dialog.
    auto inference = std::make_shared<Inference>();
    m_view->queue()->run(
        this, session, QStringLiteral("schema"),
        [root = *session->root(), inference](editor::OperationQueue::Context&) {
            *inference->node = core::inferSchema(root);
            inference->lines = core::renderSchemaTree(*inference->node);
        },
        [this, cancel, inference](const editor::OperationQueue::Ending& ending) {
            // Looks at the flag captured by this run, not at m_cancel, which may already belong to
            // a later opening.
            if (*cancel || ending.cancelled)
                return;
            // After a failure m_inferred stays null and the buttons stay disabled, so the error
            // text is all the dialog offers until it is opened again.
            if (ending.failed()) {
                m_content->setPlainText(ending.error);
                return;
            }
            m_lines = std::move(inference->lines);
            m_content->setHtml(html(m_lines, m_view->currentTheme() == QLatin1String("light")));
            m_inferred = inference->node;
            m_save->setEnabled(true);
            // The dialog also works without a checker; then the structure can be saved but not
            // used for checking.
            m_use->setEnabled(m_check != nullptr);
            Q_EMIT shown();
        });
}

QString SchemaDialog::text() const { return m_content->toPlainText(); }

void SchemaDialog::saveAsJsonSchema()
{
    editor::DocumentSession* session = m_view->session();
    if (!m_inferred || !session->hasDocument())
        return;
    // "orders.json" suggests "orders.schema.json", and "a.b.json" suggests "a.b.schema.json",
    // since completeBaseName() cuts only the last suffix. A document without a file name gives
    // "document.schema.json".
    const QString base = session->file().name.isEmpty() ? QStringLiteral("document")
                                                        : QFileInfo(session->file().name).completeBaseName();
    const auto dialect = static_cast<core::SchemaDialect>(m_dialect->currentData().toInt());
    // The export holds its own reference to the structure and its own copy of the dialect, so
    // reopening the dialog or changing the box meanwhile does not alter what is written. The
    // dialog itself may be gone by the time the outcome arrives, hence the QPointer.
    m_view->exportFlow()->exportText(
        session,
        [inferred = m_inferred, dialect] { return core::toJson(core::schemaFromInference(*inferred, dialect), "  "); },
        base + QStringLiteral(".schema.json"), QStringLiteral("JSON Schema (*.json)"),
        [self = QPointer<SchemaDialog>(this)](bool chosen, const editor::SaveOutcome& outcome) {
            // Backing out of the file choice gives neither a notice nor a saved() signal; a failed
            // write gives both.
            if (!self || !chosen)
                return;
            if (outcome.ok)
                self->m_view->notices().notify(editor::Language::pick("JSON Schema gespeichert", "JSON Schema saved"));
            else
                self->m_view->notices().notify(editor::Language::pick("JSON Schema konnte nicht gespeichert werden: %1",
                                                   "Could not save the JSON Schema: %1")
                                                   .arg(outcome.error),
                    QStringLiteral("error"));
            Q_EMIT self->saved(outcome.ok);
        });
}

void SchemaDialog::useAsSchema()
{
    if (!m_inferred || !m_check)
        return;
    // Hiding sets the cancel flag but leaves m_inferred alone, so the structure is still there for
    // the next line.
    hide();
    m_check->useInferredSchema(m_inferred);
}

void SchemaDialog::hideEvent(QHideEvent* event)
{
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and lets the inference go on. Setting the flag after the result has arrived has no effect,
    // as its ending has already run.
    if (!event->spontaneous() && m_cancel)
        *m_cancel = true;
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::tools
