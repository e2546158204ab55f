/*
 * Builds the two-row find and replace bar and turns clicks and key presses into signals. The flags
 * m_keys, m_values and m_regex hold the options; a click changes a flag, restyles the buttons
 * through updateOptionButtons() and asks for a new search. Results come back through setInfo(),
 * which sets the counter text and enables the buttons that need matches. Showing or hiding the
 * replace row runs setInfo() again, because the replace buttons depend on both the matches and
 * that row.
 */
#include "interface/editor/search/searchbar.h"

#include "interface/editor/ui/language.h"
#include "interface/editor/ui/texts.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace voxtrel::editor {

namespace {
    // The parent owns the button. NoFocus lets a click leave the keyboard focus in the text field,
    // so typing can go on. The id becomes the object name, by which style sheets can select the
    // button.
    QToolButton* button(QWidget* parent, const char* id, const QString& text, const QString& tip)
    {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(id));
        b->setText(text);
        b->setToolTip(platformShortcutLabel(tip));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    }
} // namespace

SearchBar::SearchBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 3, 6, 3);
    outer->setSpacing(2);
    auto* row = new QHBoxLayout;
    m_toggleReplace = button(this, "btnToggleReplace", QStringLiteral("▶"), t("toggleReplaceTooltip"));
    row->addWidget(m_toggleReplace);
    row->addWidget(new QLabel(QStringLiteral("🔍"), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchInput"));
    m_search->setPlaceholderText(platformShortcutLabel(t("searchPlaceholder")));
    // Enter and Escape in both fields are handled by eventFilter(), not through signals of the
    // line edits.
    m_search->installEventFilter(this);
    row->addWidget(m_search, 1);
    m_keysButton = button(this, "btnSearchKeys", QStringLiteral("K"), QStringLiteral("Nur Schlüssel"));
    m_valuesButton = button(this, "btnSearchValues", QStringLiteral("V"), QStringLiteral("Nur Werte"));
    m_regexButton = button(this, "btnSearchRegex", QStringLiteral(".*"), QStringLiteral("RegEx"));
    for (auto* b : { m_keysButton, m_valuesButton, m_regexButton })
        row->addWidget(b);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("searchInfo"));
    m_info->setMinimumWidth(90);
    row->addWidget(m_info);
    m_prev = button(this, "btnPrev", QStringLiteral("▲"), QStringLiteral("Vorheriger (⇧⌘G)"));
    m_next = button(this, "btnNext", QStringLiteral("▼"), QStringLiteral("Nächster (⌘G)"));
    m_list = button(this, "btnMatchList", QStringLiteral("☰"), QStringLiteral("Alle Treffer anzeigen (⌘L)"));
    for (auto* b : { m_prev, m_next, m_list })
        row->addWidget(b);
    outer->addLayout(row);

    m_replaceRow = new QWidget(this);
    auto* replaceLayout = new QHBoxLayout(m_replaceRow);
    replaceLayout->setContentsMargins(28, 0, 0, 0);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setObjectName(QStringLiteral("replaceInput"));
    m_replace->installEventFilter(this);
    replaceLayout->addWidget(m_replace, 1);
    // Created without texts; retranslate() fills them in at the end of the constructor.
    m_replaceOne = button(m_replaceRow, "btnReplace", QString(), QString());
    m_replaceAll = button(m_replaceRow, "btnReplaceAll", QString(), QString());
    replaceLayout->addWidget(m_replaceOne);
    replaceLayout->addWidget(m_replaceAll);
    // The explicit hide() keeps the row closed when the bar itself is shown, and it is the state
    // that isReplaceBarShown() reads.
    m_replaceRow->hide();
    outer->addWidget(m_replaceRow);

    connect(m_toggleReplace, &QToolButton::clicked, this, [this] { setReplaceBarShown(!isReplaceBarShown()); });
    // Keys and values exclude each other, but both may be off: with K on, clicking V leaves only V
    // on, and clicking V again turns both off.
    connect(m_keysButton, &QToolButton::clicked, this, [this] {
        m_keys = !m_keys;
        if (m_keys)
            m_values = false;
        updateOptionButtons();
        Q_EMIT searchRequested();
    });
    connect(m_valuesButton, &QToolButton::clicked, this, [this] {
        m_values = !m_values;
        if (m_values)
            m_keys = false;
        updateOptionButtons();
        Q_EMIT searchRequested();
    });
    connect(m_regexButton, &QToolButton::clicked, this, [this] {
        m_regex = !m_regex;
        updateOptionButtons();
        Q_EMIT searchRequested();
    });
    connect(m_prev, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(false); });
    connect(m_next, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(true); });
    connect(m_list, &QToolButton::clicked, this, &SearchBar::matchListRequested);
    connect(m_replaceOne, &QToolButton::clicked, this, [this] { Q_EMIT replaceRequested(false); });
    connect(m_replaceAll, &QToolButton::clicked, this, [this] { Q_EMIT replaceRequested(true); });
    // These calls dereference the widgets created above, so they must come after the last of them.
    // setInfo() starts the bar with the match buttons disabled.
    retranslate();
    updateOptionButtons();
    setInfo(QString(), false);
}

// The widgets keep the strings they were given, so these texts follow a language change only when
// this runs again.
void SearchBar::retranslate()
{
    m_search->setPlaceholderText(platformShortcutLabel(t("searchPlaceholder")));
    m_replace->setPlaceholderText(t("replacePlaceholder"));
    m_replaceOne->setText(t("replace"));
    m_replaceOne->setToolTip(platformShortcutLabel(t("replaceTooltip")));
    m_replaceAll->setText(t("replaceAll"));
    m_replaceAll->setToolTip(platformShortcutLabel(t("replaceAllTooltip")));
    m_toggleReplace->setToolTip(platformShortcutLabel(t("toggleReplaceTooltip")));
}

// Emits no searchRequested(), unlike a click on an option; a caller that wants new results has to
// search itself.
void SearchBar::resetOptions()
{
    m_keys = m_values = m_regex = false;
    updateOptionButtons();
}

void SearchBar::updateOptionButtons()
{
    for (auto [b, on] : { std::pair { m_keysButton, m_keys }, std::pair { m_valuesButton, m_values },
             std::pair { m_regexButton, m_regex } }) {
        // On: green; off: the theme's face of an unpressed control (rules of the theme's style sheet).
        b->setProperty("active", on);
        // Style sheet rules that select on a dynamic property are not evaluated again when it
        // changes; unpolish and polish make the style do so.
        b->style()->unpolish(b);
        b->style()->polish(b);
        b->update();
    }
}

void SearchBar::setInfo(const QString& text, bool haveMatches)
{
    // Kept so that setReplaceBarShown() can repeat this call with the same state.
    m_haveMatches = haveMatches;
    m_info->setText(text);
    for (auto* b : { m_prev, m_next, m_list })
        b->setEnabled(haveMatches);
    m_replaceOne->setEnabled(haveMatches && isReplaceBarShown());
    m_replaceAll->setEnabled(haveMatches && isReplaceBarShown());
}

// isHidden() reports the row's own flag. isVisible() would also be false while the bar or its
// window is not shown, whatever the row's state.
bool SearchBar::isReplaceBarShown() const { return !m_replaceRow->isHidden(); }

void SearchBar::setReplaceBarShown(bool shown)
{
    m_replaceRow->setVisible(shown);
    m_toggleReplace->setText(shown ? QStringLiteral("▼") : QStringLiteral("▶"));
    m_toggleReplace->setProperty("active", shown);
    if (shown)
        m_replace->setFocus();
    // Text and match state stay the same; this recomputes the replace buttons, whose enabled state
    // includes whether the row is shown.
    setInfo(m_info->text(), m_haveMatches);
}

// Returning true consumes the key press before the line edit gets it; other keys and events pass
// through. In the search field Enter searches and Shift+Enter steps back; in the replace field
// Enter replaces one match and Shift+Enter all.
bool SearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    if (watched == m_search) {
        if (enter) {
            shift ? Q_EMIT stepRequested(false) : Q_EMIT searchRequested();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            m_search->clearFocus();
            Q_EMIT escapePressed();
            return true;
        }
    } else if (watched == m_replace) {
        if (enter) {
            Q_EMIT replaceRequested(shift);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Escape here closes only the replace row; escapePressed() is sent from the search
            // field alone.
            setReplaceBarShown(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace voxtrel::editor
