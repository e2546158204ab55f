/*
 * Shows a value as coloured, read-only text in an overlay. `open()` picks the value, has a worker
 * write and cut the text, and shows the panel only once that text is installed; setting it makes
 * the highlighter colour it line by line. The cancel flag joins opening and hiding: a later
 * `open()` or a hide sets it, and the ending of the earlier run then does nothing.
 */
#include "interface/tools/raw/rawview.h"

#include "interface/core/inspect/jsonhighlight.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/theme.h"
#include "interface/window/appview.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSyntaxHighlighter>

namespace voxtrel::tools {

// Colours each block (line) by the JSON tokens in it: in the indented form no token spans
// lines, and a string left open by the cut stays uncoloured.
class RawView::Highlighter : public QSyntaxHighlighter {
public:
    Highlighter(QTextDocument* document, window::AppView* view)
        : QSyntaxHighlighter(document)
        , m_view(view)
    {
    }

protected:
    void highlightBlock(const QString& text) override
    {
        using Kind = core::JsonToken::Kind;
        const bool light = m_view->currentTheme() == QLatin1String("light");
        // A view of the line's own UTF-16 units, without a copy. Token starts and lengths
        // therefore count the same units `setFormat` expects: in `"a": 1` the colon is at 3.
        const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
        for (const core::JsonToken& t : core::highlightJson(units)) {
            QTextCharFormat f;
            switch (t.kind) {
            case Kind::Key:
                f.setForeground(QColor(light ? "#0066cc" : "#9cdcfe"));
                break;
            case Kind::String:
                f.setForeground(QColor(light ? "#a31515" : "#ce9178"));
                break;
            case Kind::Number:
                f.setForeground(QColor(light ? "#098658" : "#b5cea8"));
                break;
            case Kind::Boolean:
                f.setForeground(QColor(light ? "#0000ff" : "#569cd6"));
                break;
            case Kind::Null:
                f.setForeground(QColor(light ? "#0000ff" : "#569cd6"));
                f.setFontItalic(true);
                break;
            case Kind::Bracket:
                f.setForeground(QColor(light ? "#795e26" : "#ffd700"));
                break;
            case Kind::Colon:
                f.setForeground(editor::Palette::forTheme(m_view->currentTheme()).secondaryText);
                break;
            }
            setFormat(static_cast<int>(t.start), static_cast<int>(t.length), f);
        }
    }

private:
    window::AppView* m_view;
};

RawView::RawView(window::AppView* view)
    : OverlayPanel(view, { "rawViewOverlay", "rawViewModal", "btnRawClose" }, QSize(4000, 4000))
    , m_view(view)
{
    setBoxFraction(0.9);
    setTitle(QStringLiteral("Raw JSON (Syntax-Highlighted)"));
    m_content = new QPlainTextEdit(box());
    m_content->setObjectName(QStringLiteral("rawContent"));
    m_content->setReadOnly(true);
    m_content->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    m_content->setFont(font);
    body()->addWidget(m_content, 1);
    // Owned by the document it is given, so nothing here deletes it.
    m_highlighter = new Highlighter(m_content->document(), view);
    // Colours are chosen while a block is highlighted, so text already shown would keep the old
    // theme's until it is done again.
    connect(view, &window::AppView::themeChanged, this, [this] { m_highlighter->rehighlight(); });
}

void RawView::open()
{
    editor::DocumentSession* session = m_view->session();
    if (!m_view->editor()->allowDocumentFeature() || !session->hasDocument())
        return;
    const std::string selected = m_view->editor()->selectedPath();
    std::optional<core::Value> target;
    if (!selected.empty())
        target = session->document().getValueAtPath(selected);
    // Reached with no selection, and also when the selected path gives no value.
    if (!target)
        target = *session->root();
    // An earlier run still going must not fill the panel after this one.
    if (m_cancel)
        *m_cancel = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_content->clear();
    auto text = std::make_shared<QString>();
    m_view->queue()->run(
        this, session, QStringLiteral("raw"),
        [value = *target, text](editor::OperationQueue::Context&) {
            std::string json = core::toJson(value, "  ");
            // Measured in UTF-16 units, not bytes: 500,000 units pass whole, while 500,001 are cut
            // to the first 500,000 and get the notice appended.
            if (core::utf16Length(json) > size_t(kTextLimit))
                json = core::prefixUtf16(json, kTextLimit) + "\n\n... (abgeschnitten bei 500 KB)";
            *text = QString::fromStdString(json);
        },
        [this, cancel, text](const editor::OperationQueue::Ending& ending) {
            // Uses the captured flag, since `m_cancel` may point to a newer run's.
            if (*cancel || ending.cancelled)
                return;
            if (ending.failed()) {
                m_view->notices().notify(ending.error, QStringLiteral("error"));
                return;
            }
            // Filled before it is shown, so the panel doesn't appear empty first.
            m_content->setPlainText(*text);
            showPanel();
            Q_EMIT shown();
        });
}

void RawView::hideEvent(QHideEvent* event)
{
    // Minimising the window hides the panel spontaneously and keeps the text. Closing the panel
    // drops the text, which can be half a million characters, and stops a pending run from
    // bringing it back.
    if (!event->spontaneous()) {
        if (m_cancel)
            *m_cancel = true;
        m_content->clear();
    }
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::tools
