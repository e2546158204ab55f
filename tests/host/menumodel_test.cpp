/*
 * Compares the complete menu bar in both languages with a text picture of it, and checks that menu
 * ids and actions fit together. dump() turns the tree into indented lines for the two language
 * tests; collectItems() flattens the same tree into a map from id to accelerator, which the last
 * test uses to look up an action for each item.
 */
#include "host/menumodel.h"

#include <gtest/gtest.h>

#include <map>

using namespace voxtrel::host;

namespace {

// "label [id] accel" lines of the whole bar, indented by depth, for readable diffs.
std::string dump(const std::vector<MenuEntry>& entries, int depth = 0)
{
    std::string out;
    for (const auto& e : entries) {
        // Two spaces for each level: "Datei" at depth 0 has none, "Dunkel" inside "Design" at
        // depth 2 has four.
        out += std::string(depth * 2, ' ');
        // A separator is drawn as a bare rule; skipping the rest keeps a label or id it might
        // carry out of the picture.
        if (e.kind == MenuEntry::Kind::Separator) {
            out += "---\n";
            continue;
        }
        out += e.label;
        if (!e.id.empty())
            out += " [" + e.id + "]";
        if (!e.accelerator.empty())
            out += " " + e.accelerator;
        if (e.kind == MenuEntry::Kind::Standard)
            out += " (standard)";
        out += "\n";
        // The children follow their parent's line directly, which gives the order in which the
        // menu is read. For an entry without children this adds nothing.
        out += dump(e.children, depth + 1);
    }
    return out;
}

// Walks all levels but records entries of kind Item only, so submenus, standard entries and
// separators are left out. The map is shared by the recursive calls, and two items with the same
// id would fall together into one entry.
void collectItems(const std::vector<MenuEntry>& entries, std::map<std::string, std::string>& accelerators)
{
    for (const auto& e : entries) {
        if (e.kind == MenuEntry::Kind::Item)
            accelerators[e.id] = e.accelerator;
        collectItems(e.children, accelerators);
    }
}

} // namespace

TEST(MenuModel, GermanBar)
{
    // The comparison is exact to the byte: some labels end in three dots and others in the single
    // character "…". The closing parenthesis stands on a line of its own because dump() ends its
    // last line with a newline.
    EXPECT_EQ(dump(buildMenuModel("de")), R"(Voxtrel
  Über Voxtrel (standard)
  ---
  Voxtrel ausblenden (standard)
  Andere ausblenden (standard)
  Alle einblenden (standard)
  ---
  Voxtrel beenden (standard)
Datei
  Öffnen... [open] CmdOrCtrl+O
  Speichern [save] CmdOrCtrl+S
  ---
  Gegen JSON Schema prüfen… [validate_schema]
  ---
  Tab schließen [close_tab] CmdOrCtrl+W
Bearbeiten [edit_menu_custom]
  Rückgängig [undo] CmdOrCtrl+Z
  Wiederholen [redo] CmdOrCtrl+Shift+Z
  ---
  Ausschneiden [cut] CmdOrCtrl+X
  Kopieren [copy] CmdOrCtrl+C
  Einsetzen [paste] CmdOrCtrl+V
  ---
  Alles auswählen [select_all] CmdOrCtrl+A
Darstellung
  Alle aufklappen [expand_all] CmdOrCtrl+E
  Alle zuklappen [collapse_all]
  ---
  Gehe zu Zeile... [goto_line] CmdOrCtrl+Shift+L
  ---
  Design
    Dunkel [theme_dark]
    Hell [theme_light]
  Sprache
    Deutsch [lang_de]
    English [lang_en]
  ---
  Vollbild (standard)
Fenster
  Minimieren [minimize] CmdOrCtrl+M
Hilfe
  Voxtrel Hilfe [show_help] F1
  Nach Updates suchen… [check_updates]
)");
}

TEST(MenuModel, EnglishBar)
{
    // Ids, accelerators and order are those of the German bar; only labels differ. The two
    // language names stay untranslated.
    EXPECT_EQ(dump(buildMenuModel("en")), R"(Voxtrel
  About Voxtrel (standard)
  ---
  Hide Voxtrel (standard)
  Hide Others (standard)
  Show All (standard)
  ---
  Quit Voxtrel (standard)
File
  Open... [open] CmdOrCtrl+O
  Save [save] CmdOrCtrl+S
  ---
  Validate Against JSON Schema… [validate_schema]
  ---
  Close Tab [close_tab] CmdOrCtrl+W
Edit [edit_menu_custom]
  Undo [undo] CmdOrCtrl+Z
  Redo [redo] CmdOrCtrl+Shift+Z
  ---
  Cut [cut] CmdOrCtrl+X
  Copy [copy] CmdOrCtrl+C
  Paste [paste] CmdOrCtrl+V
  ---
  Select All [select_all] CmdOrCtrl+A
View
  Expand All [expand_all] CmdOrCtrl+E
  Collapse All [collapse_all]
  ---
  Go to Line... [goto_line] CmdOrCtrl+Shift+L
  ---
  Theme
    Dark [theme_dark]
    Light [theme_light]
  Language
    Deutsch [lang_de]
    English [lang_en]
  ---
  Fullscreen (standard)
Window
  Minimize [minimize] CmdOrCtrl+M
Help
  Voxtrel Help [show_help] F1
  Check for Updates… [check_updates]
)");
}

TEST(MenuModel, OnlyExactlyEnSelectsEnglish)
{
    for (const char* code : { "de", "", "EN", "fr", "en-US", " en" })
        EXPECT_EQ(dump(buildMenuModel(code)), dump(buildMenuModel("de"))) << code;
    // Without this the loop above would also pass for a builder that ignores its language code.
    EXPECT_NE(dump(buildMenuModel("en")), dump(buildMenuModel("de")));
    EXPECT_NE(aboutMetadata("en").comments, aboutMetadata("de").comments);
    EXPECT_EQ(aboutMetadata("en").version, "1.5.3");
    EXPECT_EQ(aboutMetadata("de").name, "Voxtrel/Editor");
}

TEST(MenuModel, EveryItemHasAnActionAndOnlyItemsDo)
{
    std::map<std::string, std::string> accelerators;
    collectItems(buildMenuModel("de"), accelerators);
    // The count also catches a duplicate id, which would leave 19 entries. It has to come before
    // the lookups with operator[] below, since those insert an id that is not there.
    EXPECT_EQ(accelerators.size(), 20u);
    for (const auto& [id, accel] : accelerators)
        EXPECT_TRUE(menuActionFor(id).has_value()) << id;
    for (const char* none : { "validate_schema", "collapse_all", "theme_dark", "theme_light", "lang_de", "lang_en", "check_updates" })
        EXPECT_EQ(accelerators[none], "") << none;

    EXPECT_FALSE(menuActionFor("Open").has_value());
    // The Edit submenu has an id but is no item, so it has no action.
    EXPECT_FALSE(menuActionFor("edit_menu_custom").has_value());
    EXPECT_FALSE(menuActionFor("").has_value());

    // Several items can share an action name and differ in the argument, which is text even for a
    // flag such as "true".
    auto theme = menuActionFor("theme_light");
    EXPECT_EQ(theme->action, "setTheme");
    EXPECT_EQ(theme->argument, "light");
    EXPECT_EQ(menuActionFor("redo")->argument, "true");
    EXPECT_EQ(menuActionFor("check_updates")->argument, "true");
    EXPECT_EQ(menuActionFor("minimize")->kind, MenuAction::Kind::Minimize);
    EXPECT_EQ(menuActionFor("select_all")->kind, MenuAction::Kind::EditCommand);
    EXPECT_EQ(menuActionFor("select_all")->action, "selectAll");
}
