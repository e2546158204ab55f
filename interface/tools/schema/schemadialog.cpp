#include "interface/tools/schema/schemadialog.h"

#include "interface/core/schema/schema.h"
#include "interface/editor/document/appview.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/operationqueue.h"

#include <QBoxLayout>
#include <QHideEvent>
#include <QPointer>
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
                const QColor back = word == QLatin1String("mixed") ? QColor(255, 215, 0, 60)
                                                                   : QColor(c.red(), c.green(), c.blue(), 45);
                return QStringLiteral("<span style=\"color:%1;background-color:%2\">%3</span>")
                    .arg(c.name(), back.name(QColor::HexArgb), word.toHtmlEscaped());
            }
        return word.toHtmlEscaped();
    }

    QString html(const std::vector<core::SchemaLine>& lines, bool light)
    {
        const QString nameColour = light ? QStringLiteral("#0066cc") : QStringLiteral("#9cdcfe");
        QString out = QStringLiteral("<pre style=\"font-family:monospace;line-height:150%\">");
        for (const core::SchemaLine& line : lines) {
            for (const core::SchemaPiece& piece : line) {
                const QString text = QString::fromStdString(piece.text);
                switch (piece.role) {
                case core::SchemaPiece::Role::Type:
                    out += badge(text);
                    break;
                case core::SchemaPiece::Role::Name:
                    out += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(nameColour, text.toHtmlEscaped());
                    break;
                case core::SchemaPiece::Role::Required:
                    out += QStringLiteral("<span style=\"color:#f44336\">%1</span>").arg(text.toHtmlEscaped());
                    break;
                case core::SchemaPiece::Role::Optional:
                    out += QStringLiteral("<span style=\"color:#888888\">%1</span>").arg(text.toHtmlEscaped());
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

SchemaDialog::SchemaDialog(editor::AppView* view)
    : OverlayPanel(view, { "schemaOverlay", "schemaModal", "btnSchemaClose" }, QSize(600, 700))
    , m_view(view)
{
    setTitle(QStringLiteral("📐 Schema-Validierung"));
    m_content = new QTextBrowser(box());
    m_content->setObjectName(QStringLiteral("schemaContent"));
    m_content->setLineWrapMode(QTextEdit::NoWrap);
    body()->addWidget(m_content, 1);
}

void SchemaDialog::open()
{
    editor::Editor* editor = m_view->editor();
    if (!editor->allowDocumentFeature() || !editor->hasDocument())
        return;
    if (m_cancel)
        *m_cancel = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_content->setPlainText(QStringLiteral("Schema wird ermittelt…"));
    showPanel();
    auto lines = std::make_shared<std::vector<core::SchemaLine>>();
    editor::OperationQueue::Operation op;
    op.name = QStringLiteral("schema");
    op.reads = { &editor->session() };
    op.work = [root = *editor->jsonData(), lines](
                  editor::OperationQueue::Context&) { *lines = core::renderSchemaTree(core::inferSchema(root)); };
    op.finish = [self = QPointer<SchemaDialog>(this), cancel, lines](const editor::OperationQueue::Ending& ending) {
        if (!self || *cancel || ending.cancelled)
            return;
        if (ending.failed()) {
            self->m_content->setPlainText(ending.error);
            return;
        }
        self->m_content->setHtml(html(*lines, self->m_view->currentTheme() == QLatin1String("light")));
        Q_EMIT self->shown();
    };
    editor->queue().enqueue(std::move(op));
}

QString SchemaDialog::text() const { return m_content->toPlainText(); }

void SchemaDialog::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous() && m_cancel)
        *m_cancel = true;
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::tools
