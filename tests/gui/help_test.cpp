// The help reference over a plain window: its sections, the platform's key labels and the
// ways to close it.

#include "interface/editor/ui/language.h"
#include "interface/workspace/help/helpdialog.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace voxtrel;

namespace {

// Checks the help panel's content, layout and closing behaviour on a bare window, without a
// workspace or a document. The helpers find widgets by object name and pair titles with texts by
// their position in the lists, so the order in which the dialog creates its widgets matters.
// Expected strings are written with the Mac key symbols and passed through
// platformShortcutLabel(), which lets one table serve all platforms; a few literal checks outside
// macOS test that conversion itself. Tests that compare positions or visibility call showPanel()
// first.
class HelpDialogTest : public ::testing::Test {
protected:
    HelpDialogTest()
    {
        m_window.resize(1000, 800);
        m_window.show();
        m_help = new workspace::HelpDialog(&m_window);
    }

    // Indexes count from 0 in creation order, and section 0 is the shortcut table. An index past
    // the end gives null, which labels() would dereference, so callers stay within 0 to 21.
    QWidget* section(int index) const
    {
        const auto sections = m_help->findChildren<QWidget*>(QStringLiteral("helpSection"));
        return index < sections.size() ? sections[index] : nullptr;
    }

    QList<QLabel*> labels(QWidget* parent, const char* name) const
    {
        return parent->findChildren<QLabel*>(QString::fromLatin1(name));
    }

    // The paragraph that follows the feature title in its section, or empty.
    QString paragraph(int sectionIndex, const QString& feature) const
    {
        // Title i belongs to text i. The first matching title wins, and an unknown feature gives
        // an empty string, which makes a comparison with expected text fail.
        const auto titles = labels(section(sectionIndex), "helpFeatureTitle");
        const auto texts = labels(section(sectionIndex), "helpFeatureText");
        for (qsizetype i = 0; i < titles.size() && i < texts.size(); ++i) {
            if (titles[i]->text() == feature)
                return texts[i]->text();
        }
        return {};
    }

    QWidget m_window;
    workspace::HelpDialog* m_help;
};

// Initialised before main() creates the QApplication, so the platform query must not depend on the
// application object.
const bool mac = editor::isMacPlatform();

} // namespace

TEST_F(HelpDialogTest, ListsTheSectionsInOrderWithPlatformKeyLabels)
{
    // The position in this list is the section index the other tests use: 5 is file loading, 18 is
    // load errors and 20 is the REST client.
    const char* const expected[] = { "⌨️ Tastaturkürzel", "🔍 Suche", "📝 Bearbeiten", "📤 Export", "🎨 Ansicht",
        "📂 Datei laden", "📊 Statistik-Panel (⌘I)", "🔖 Lesezeichen (⌘B)", "▦ Tabellenansicht (⌘T)",
        "▣ Gespeicherte Ansichten und Abfragen", "{} Raw JSON Ansicht (⌘R)", "🔍² Duplikaterkennung",
        "$. JSONPath Abfragen (⌘J)", "⇔ Intelligenter Dateivergleich (⌘D)", "📐 Schema-Validierung",
        "⚡ Bulk-Operationen", "Transformationsassistent", "Datenprofil und Qualitätsprüfung",
        "Ladefehler und eingeschränkte Funktionen", "⇆ Flatten / Unflatten", "🌐 REST-Client (URL laden)",
        "📋 JSON Patch Export (RFC 6902)" };
    QStringList titles;
    for (const char* title : expected)
        titles << editor::platformShortcutLabel(QString::fromUtf8(title));
    EXPECT_EQ(m_help->sectionTitles(), titles);

    // The shown headings and the property the sections carry agree with that list.
    const auto sections = m_help->findChildren<QWidget*>(QStringLiteral("helpSection"));
    // Must be fatal, because the loop below indexes titles with the section's position.
    ASSERT_EQ(sections.size(), titles.size());
    for (qsizetype i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i]->property("sectionTitle").toString(), titles[i]);
        EXPECT_EQ(labels(sections[i], "helpSectionTitle").value(0)->text(), titles[i]);
    }
    if (!mac) {
        // A literal check on purpose: the list above went through the same conversion as the
        // dialog, so a wrong conversion could match on both sides.
        EXPECT_EQ(titles[6], QStringLiteral("📊 Statistik-Panel (Ctrl+I)"));
    }
    EXPECT_EQ(m_help->findChild<QToolButton*>(QStringLiteral("btnHelpClose"))->parentWidget()->objectName(),
        QStringLiteral("helpPanel"));
}

TEST_F(HelpDialogTest, ShortcutTablePairsEachKeyWithItsText)
{
    // The line check at the end compares geometry, which is only meaningful once the panel has
    // been shown and laid out.
    m_help->showPanel();
    const auto keys = labels(section(0), "helpKey");
    const auto texts = labels(section(0), "helpKeyText");
    // Fatal, because the rows below reach up to index 26 and the last loop uses one index for both
    // lists.
    ASSERT_EQ(keys.size(), 27);
    ASSERT_EQ(texts.size(), 27);
    EXPECT_TRUE(labels(section(1), "helpKey").isEmpty());

    struct Row {
        int index;
        const char* key;
        const char* text;
    };
    // Samples from the start, middle and end of the table; a missing or swapped entry in between
    // shifts the later ones and is noticed.
    const Row rows[] = {
        { 0, "⌘O", "Datei öffnen" },
        { 4, "⇧⌘H", "Alle ersetzen" },
        { 15, "−", "Eine Ebene zuklappen" },
        { 25, "F1", "Diese Hilfe anzeigen" },
        { 26, "Esc", "Dialog schließen" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(keys[row.index]->text(), editor::platformShortcutLabel(QString::fromUtf8(row.key))) << row.key;
        EXPECT_EQ(texts[row.index]->text(), QString::fromUtf8(row.text)) << row.key;
    }
    if (!mac) {
        EXPECT_EQ(keys[0]->text(), QStringLiteral("Ctrl+O"));
        // The modifiers change order as well: "⇧⌘H" becomes "Ctrl+Shift+H", so replacing symbol by
        // symbol from left to right would not be enough.
        EXPECT_EQ(keys[4]->text(), QStringLiteral("Ctrl+Shift+H"));
    }
    // Each key stands on the line of its own text.
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_NEAR(keys[i]->geometry().center().y(), texts[i]->geometry().center().y(), 1) << i;
}

TEST_F(HelpDialogTest, FeatureParagraphsAreShownBelowTheirTitles)
{
    struct Case {
        int section;
        const char* feature;
        const char* text;
    };
    // The second case mixes "⌘H", "⇧Enter" and "⇧⌘H" within running text, so the conversion has to
    // work inside sentences and not only on whole key labels.
    const Case cases[] = {
        { 5, "Große Dateien", "Optimiert für große JSON-Dateien (>100 MB) durch virtuelle Scrolling-Technologie." },
        { 1, "Suchen und Ersetzen",
            "Mit ⌘H oder dem ▶-Button öffnet sich die Ersetzen-Leiste. Ersetzt werden nur String-Werte. Mit Enter wird "
            "der aktuelle Treffer ersetzt, mit ⇧Enter oder ⇧⌘H alle Treffer." },
        { 18, "Dateizugriff unter macOS",
            "Falls der Zugriff verweigert wird, die Datei über Öffnen erneut auswählen. Berechtigungen unter "
            "Systemeinstellungen → Datenschutz & Sicherheit → Dateien und Ordner → Voxtrel prüfen. Die "
            "Zugriffsabfrage wird von macOS gesteuert; eine fehlende Abfrage allein bedeutet noch keinen Fehler." },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paragraph(c.section, QString::fromUtf8(c.feature)),
            editor::platformShortcutLabel(QString::fromUtf8(c.text)))
            << c.feature;
    }
    if (!mac) {
        EXPECT_TRUE(paragraph(1, QStringLiteral("Suchen und Ersetzen"))
                        .endsWith(QStringLiteral("mit Shift+Enter oder Ctrl+Shift+H alle Treffer.")));
    }

    // Every feature of the sections after the shortcuts has a bold title and a wrapped,
    // non-empty paragraph.
    for (int i = 1; i < 22; ++i) {
        const auto titles = labels(section(i), "helpFeatureTitle");
        const auto texts = labels(section(i), "helpFeatureText");
        // Without this check a section that has no features would pass, since the inner loop would
        // have nothing to look at.
        ASSERT_FALSE(titles.isEmpty()) << i;
        // Equal counts are also what makes the pairing by index in paragraph() valid.
        ASSERT_EQ(titles.size(), texts.size()) << i;
        for (qsizetype k = 0; k < titles.size(); ++k) {
            EXPECT_TRUE(titles[k]->font().bold()) << titles[k]->text().toStdString();
            EXPECT_TRUE(texts[k]->wordWrap()) << titles[k]->text().toStdString();
            EXPECT_FALSE(texts[k]->text().trimmed().isEmpty()) << titles[k]->text().toStdString();
        }
    }
    // Counts the example addresses by their scheme, so their exact text can change as long as
    // three remain.
    EXPECT_EQ(paragraph(20, QStringLiteral("Beispiel-APIs")).count(QStringLiteral("https://")), 3);
}

TEST_F(HelpDialogTest, NoShownTextKeepsTheMacKeySymbolsOutsideMacOs)
{
    if (mac)
        GTEST_SKIP() << "macOS shows the symbols themselves";
    // Searching without a name reaches headings, keys, paragraphs and the footer alike. The two
    // code points are ⌘ and ⇧.
    for (QLabel* label : m_help->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QChar(0x2318))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QChar(0x21E7))) << label->text().toStdString();
    }
}

TEST_F(HelpDialogTest, EndsWithAFooterNamingTheProduct)
{
    m_help->showPanel();
    auto* footer = m_help->findChild<QLabel*>(QStringLiteral("helpFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains(QStringLiteral("Voxtrel")));
    // Section 21 is the last one. Geometry is relative to the parent widget, so the comparison
    // holds only while the footer and the sections share one parent.
    EXPECT_GT(footer->geometry().top(), section(21)->geometry().bottom());
}

TEST_F(HelpDialogTest, EscapeCloseButtonAndOverlayHideItAndItReopensAtTheTop)
{
    auto* scroll = m_help->findChild<QScrollArea*>();
    // Pairs a name for failure messages with the action that closes the panel. The overlay click
    // goes to the dialog widget itself, near its corner and away from the panel.
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "Escape",
            [&] {
                // The key goes where the focus is, as a real key press would.
                QWidget* focus = m_window.focusWidget();
                // showPanel() has to move the focus into the help for this to hold. The assertion
                // leaves only the lambda; the visibility check in the loop then fails as well.
                ASSERT_TRUE(focus && m_help->isAncestorOf(focus));
                QTest::keyClick(focus, Qt::Key_Escape);
            } },
        { "close button",
            [&] {
                QTest::mouseClick(m_help->findChild<QToolButton*>(QStringLiteral("btnHelpClose")), Qt::LeftButton);
            } },
        { "overlay", [&] { QTest::mouseClick(m_help, Qt::LeftButton, {}, QPoint(5, 5)); } },
    };
    for (const auto& [name, close] : ways) {
        m_help->showPanel();
        ASSERT_TRUE(m_help->isVisible()) << name;
        // Scrolled to the end before closing, so that the next showPanel() has a position to
        // reset.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        close();
        EXPECT_FALSE(m_help->isVisible()) << name;
    }
    m_help->showPanel();
    // Proves that there is something to scroll; otherwise the value 0 checked next would say
    // nothing about a reset.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}
