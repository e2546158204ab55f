/*
 * Builds the editor's control row from one constant table and reports presses by id. The
 * constructor turns each entry into a separator line or a button, keeping the buttons in a hash
 * for lookup and their ids in a list for the order. Both enabling methods walk that list and let
 * the table's start state decide which buttons follow the document. A press carries nothing but
 * the id through triggered(), so acting on it is left to whoever is connected.
 */
#include "interface/editor/ui/toolbar.h"

#include "interface/editor/ui/language.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QToolButton>

namespace voxtrel::editor {

namespace {

    // The constructor decodes the id as Latin-1 and both texts as UTF-8, so an id must stay free
    // of characters beyond Latin-1.
    struct Control {
        // Serves as object name, hash key and argument of triggered(); code that compares ids,
        // such as enableButtons() with btnUndo, must follow a rename.
        const char* id;
        const char* shows;
        const char* tooltip;
        // Doubles as the mark of a control that needs a document: false puts it under
        // enableButtons() and disableDocumentButtons().
        bool enabledAtStart;
    };

    // In groups, left to right; an empty id separates the groups.
    constexpr Control controls[] = {
        { "btnOpen", "📂 Öffnen", "Datei öffnen (⌘O)", true },
        { "btnSave", "💾 Speichern", "Speichern (⌘S)", false },
        { "btnUndo", "↶", "Rückgängig (⌘Z)", false },
        { "btnRedo", "↷", "Wiederholen (⌘⇧Z)", false },
        { "", "", "", false },
        { "btnExpand", "⊞ Aufklappen", "Alle aufklappen (⌘E)", false },
        { "btnLevelUp", "Ebene+", "Eine Ebene mehr aufklappen (+)", false },
        { "btnLevelDown", "Ebene−", "Eine Ebene zuklappen (-)", false },
        { "btnCollapse", "⊟ Zuklappen", "Alle zuklappen", false },
        { "", "", "", false },
        { "btnGuides", "┊", "Einrückungslinien ein/aus", false },
        { "btnLineNum", "#", "Zeilennummern ein/aus", false },
        { "btnMinimap", "▐", "Minimap ein/aus", false },
        { "btnGotoLine", "↓ Zeile", "Gehe zu Zeile (⇧⌘L)", false },
        { "", "", "", false },
        { "btnExportFiltered", "📤", "Suchergebnisse exportieren", false },
        { "btnExportCSV", "Exportieren ▼", "Exportieren", false },
        { "", "", "", false },
        { "btnStats", "📊", "Statistik (⌘I)", false },
        { "btnBookmarks", "🔖", "Lesezeichen (⌘B)", false },
        { "btnTableView", "▦", "Tabellenansicht (⌘T)", false },
        { "btnRawView", "{}", "Raw JSON (⌘R)", false },
        { "btnDuplicates", "🔍²", "Duplikate finden", false },
        { "btnJsonPath", "$.", "JSONPath Abfrage (⌘J)", false },
        { "btnDiff", "⇔", "Intelligenter Dateivergleich (⌘D)", false },
        { "btnSchema", "📐", "Schema-Validierung", false },
        { "btnValidateSchema", "✓", "Gegen JSON Schema prüfen", false },
        { "btnBulk", "⚡", "Bulk-Operationen", false },
        { "btnTransform", "⇆", "Flatten / Unflatten", false },
        { "btnRestClient", "🌐", "URL laden", true },
        { "", "", "", false },
        { "btnHelp", "❓", "Hilfe (F1)", true },
        { "btnCheckUpdates", "⟳ Update", "Nach Updates suchen", true },
    };

} // namespace

Toolbar::Toolbar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("toolbar"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet rule
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    // The window may be narrower than every control together (its minimum is 600 px);
    // controls past the right edge are then cut off rather than widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(1);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    for (const auto& c : controls) {
        // Separators enter neither m_buttons nor m_order, so loops over m_order meet buttons only.
        if (!*c.id) {
            auto* line = new QFrame(this);
            line->setObjectName(QStringLiteral("toolbarSeparator"));
            line->setFrameShape(QFrame::VLine);
            layout->addSpacing(4);
            layout->addWidget(line);
            layout->addSpacing(4);
            continue;
        }
        const QString id = QString::fromLatin1(c.id);
        auto* button = new QToolButton(this);
        button->setObjectName(id);
        button->setText(QString::fromUtf8(c.shows));
        button->setToolTip(platformShortcutLabel(QString::fromUtf8(c.tooltip)));
        button->setEnabled(c.enabledAtStart);
        button->setAutoRaise(true);
        // Emoji glyphs come from a fallback font that the size hint does not measure.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 8);
        // A click leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        // The id is captured by value because the connection outlives this pass of the loop.
        connect(button, &QToolButton::clicked, this, [this, id] { Q_EMIT triggered(id); });
        layout->addWidget(button);
        m_buttons.insert(id, button);
        m_order << id;
    }
    // Takes up the spare width, which pushes the status text to the right end.
    layout->addStretch(1);
    m_status = new QLabel(QStringLiteral("Bereit"), this);
    m_status->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(m_status);
}

bool Toolbar::startsDisabled(const QString& id)
{
    for (const auto& c : controls) {
        if (*c.id && id == QLatin1String(c.id))
            return !c.enabledAtStart;
    }
    // An id that is not in the table counts as not starting disabled.
    return false;
}

void Toolbar::enableButtons()
{
    for (const QString& id : std::as_const(m_order)) {
        // Undo and redo are disabled here rather than skipped, so a load also resets what an
        // earlier document had enabled. btnSave becomes enabled; btnOpen starts enabled and is not
        // touched.
        if (startsDisabled(id))
            m_buttons[id]->setEnabled(id != QLatin1String("btnUndo") && id != QLatin1String("btnRedo"));
    }
    // Starts enabled, so the loop above passes it by and it needs its own line.
    m_buttons[QStringLiteral("btnRestClient")]->setEnabled(true);
}

void Toolbar::disableDocumentButtons()
{
    // Buttons that start enabled, such as btnOpen and btnHelp, keep their current state.
    for (const QString& id : std::as_const(m_order)) {
        if (startsDisabled(id))
            m_buttons[id]->setEnabled(false);
    }
}

void Toolbar::setStatusText(const QString& text) { m_status->setText(text); }

QString Toolbar::statusText() const { return m_status->text(); }

} // namespace voxtrel::editor
