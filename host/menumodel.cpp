/*
 * Builds the application's menu bar as plain data, in German or English, and translates the id of
 * a chosen entry into the action to perform. buildMenuModel assembles the tree from small helpers
 * that each fill one kind of MenuEntry, and menuActionFor looks ids up in a fixed table. The two
 * are tied together only by the id strings, so an id added or renamed in one must be changed in
 * the other. aboutMetadata supplies the texts about the application by the same language rule.
 * Nothing is kept between calls except the constant table.
 */
#include "host/menumodel.h"

#include "host/config.h"

#include <array>

namespace voxtrel::host {

namespace {

    // An entry that acts through its id, which needs a row in menuActionFor. Both labels are
    // passed, and the flag picks one; accel is left empty for entries without a shortcut.
    MenuEntry item(const char* id, const char* de, const char* en, bool english, const char* accel = "")
    {
        MenuEntry e;
        e.kind = MenuEntry::Kind::Item;
        e.id = id;
        e.label = english ? en : de;
        e.accelerator = accel;
        return e;
    }

    // Carries a StandardItem instead of an id, so menuActionFor has no part in handling it; only
    // the label is chosen here.
    MenuEntry standard(StandardItem which, const char* de, const char* en, bool english)
    {
        MenuEntry e;
        e.kind = MenuEntry::Kind::Standard;
        e.standard = which;
        e.label = english ? en : de;
        return e;
    }

    MenuEntry separator()
    {
        MenuEntry e;
        e.kind = MenuEntry::Kind::Separator;
        return e;
    }

    // Takes its children by value and moves them in, so nested menus can be written in place as
    // braced lists.
    MenuEntry submenu(
        const char* de, const char* en, bool english, std::vector<MenuEntry> children, const char* id = "")
    {
        MenuEntry e;
        e.kind = MenuEntry::Kind::Submenu;
        e.id = id;
        e.label = english ? en : de;
        e.children = std::move(children);
        return e;
    }

} // namespace

// Matches exactly "en". Any other value, such as "en-US" or "EN", selects German.
bool isEnglishMenu(std::string_view lang) { return lang == "en"; }

// Returns a new tree on each call, with the labels fixed for the given language. After a language
// change the model has to be built again.
std::vector<MenuEntry> buildMenuModel(std::string_view lang)
{
    const bool en = isEnglishMenu(lang);
    std::vector<MenuEntry> bar;
    bar.push_back(submenu("Voxtrel", "Voxtrel", en,
        {
            standard(StandardItem::About, "Über Voxtrel", "About Voxtrel", en),
            separator(),
            standard(StandardItem::Hide, "Voxtrel ausblenden", "Hide Voxtrel", en),
            standard(StandardItem::HideOthers, "Andere ausblenden", "Hide Others", en),
            standard(StandardItem::ShowAll, "Alle einblenden", "Show All", en),
            separator(),
            standard(StandardItem::Quit, "Voxtrel beenden", "Quit Voxtrel", en),
        }));
    bar.push_back(submenu("Datei", "File", en,
        {
            item("open", "Öffnen...", "Open...", en, "CmdOrCtrl+O"),
            item("save", "Speichern", "Save", en, "CmdOrCtrl+S"),
            separator(),
            item("validate_schema", "Gegen JSON Schema prüfen…", "Validate Against JSON Schema…", en),
            separator(),
            item("close_tab", "Tab schließen", "Close Tab", en, "CmdOrCtrl+W"),
        }));
    // These are id-based items rather than standard ones, so they reach menuActionFor: undo and
    // redo become calls to nativeUndo, the others edit commands. This is also the one submenu
    // given an id of its own; it has no row in the action table.
    bar.push_back(submenu("Bearbeiten", "Edit", en,
        {
            item("undo", "Rückgängig", "Undo", en, "CmdOrCtrl+Z"),
            item("redo", "Wiederholen", "Redo", en, "CmdOrCtrl+Shift+Z"),
            separator(),
            item("cut", "Ausschneiden", "Cut", en, "CmdOrCtrl+X"),
            item("copy", "Kopieren", "Copy", en, "CmdOrCtrl+C"),
            item("paste", "Einsetzen", "Paste", en, "CmdOrCtrl+V"),
            separator(),
            item("select_all", "Alles auswählen", "Select All", en, "CmdOrCtrl+A"),
        },
        "edit_menu_custom"));
    // The two language names read the same in both versions of the menu, so users can find their
    // own language whichever one is active.
    bar.push_back(submenu("Darstellung", "View", en,
        {
            item("expand_all", "Alle aufklappen", "Expand All", en, "CmdOrCtrl+E"),
            item("collapse_all", "Alle zuklappen", "Collapse All", en),
            separator(),
            item("goto_line", "Gehe zu Zeile...", "Go to Line...", en, "CmdOrCtrl+Shift+L"),
            separator(),
            submenu("Design", "Theme", en,
                {
                    item("theme_dark", "Dunkel", "Dark", en),
                    item("theme_light", "Hell", "Light", en),
                }),
            submenu("Sprache", "Language", en,
                {
                    item("lang_de", "Deutsch", "Deutsch", en),
                    item("lang_en", "English", "English", en),
                }),
            separator(),
            standard(StandardItem::Fullscreen, "Vollbild", "Fullscreen", en),
        }));
    // Minimize is an ordinary item too, but its table row has an action kind of its own and no
    // name or argument.
    bar.push_back(submenu("Fenster", "Window", en, { item("minimize", "Minimieren", "Minimize", en, "CmdOrCtrl+M") }));
    bar.push_back(submenu("Hilfe", "Help", en,
        {
            item("show_help", "Voxtrel Hilfe", "Voxtrel Help", en, "F1"),
            item("check_updates", "Nach Updates suchen…", "Check for Updates…", en),
        }));
    return bar;
}

// Only the comments text depends on the language; the other fields are the same for both.
AboutMetadata aboutMetadata(std::string_view lang)
{
    const bool en = isEnglishMenu(lang);
    AboutMetadata m;
    m.name = std::string(config::kMainWindow.title);
    m.version = std::string(config::kVersion);
    m.comments = en
        ? "A powerful viewer and editor for JSON documents, fast even on huge files."
        : "Ein leistungsstarker Betrachter und Editor für JSON-Dokumente, schnell auch bei riesigen Dateien.";
    m.website = "https://voxtrel.app";
    m.websiteLabel = "voxtrel.app";
    m.copyright = "© 2026 " + std::string(config::kAuthor);
    m.authors = { std::string(config::kAuthor) };
    return m;
}

// Gives nullopt for an id without a row, which includes the id of the edit submenu, so callers
// must handle the empty case.
std::optional<MenuAction> menuActionFor(std::string_view id)
{
    using K = MenuAction::Kind;
    struct Row {
        std::string_view id;
        MenuAction action;
    };
    // Built once, on the first call. The array size has to follow the number of rows: one row too
    // many does not compile, while one too few would silently leave a default-made row at the end.
    // Entries may share a target and differ in the argument, as undo and redo do with "false" and
    // "true".
    static const std::array<Row, 20> table { {
        { "open", { K::Interface, "openFile", "" } },
        { "save", { K::Interface, "saveFile", "" } },
        { "close_tab", { K::Interface, "closeDocument", "" } },
        { "validate_schema", { K::Interface, "validateSchema", "" } },
        { "undo", { K::Interface, "nativeUndo", "false" } },
        { "redo", { K::Interface, "nativeUndo", "true" } },
        { "cut", { K::EditCommand, "cut", "" } },
        { "copy", { K::EditCommand, "copy", "" } },
        { "paste", { K::EditCommand, "paste", "" } },
        { "select_all", { K::EditCommand, "selectAll", "" } },
        { "expand_all", { K::Interface, "expandAll", "" } },
        { "collapse_all", { K::Interface, "collapseAll", "" } },
        { "goto_line", { K::Interface, "showGotoLineDialog", "" } },
        { "theme_dark", { K::Interface, "setTheme", "dark" } },
        { "theme_light", { K::Interface, "setTheme", "light" } },
        { "lang_de", { K::Interface, "setLanguage", "de" } },
        { "lang_en", { K::Interface, "setLanguage", "en" } },
        { "show_help", { K::Interface, "showHelp", "" } },
        { "check_updates", { K::Interface, "checkForUpdates", "true" } },
        { "minimize", { K::Minimize, "", "" } },
    } };
    // The ids are distinct, so the order of rows does not affect the result. The action is
    // returned as a copy, and the table stays untouched.
    for (const auto& row : table) {
        if (row.id == id)
            return row.action;
    }
    return std::nullopt;
}

} // namespace voxtrel::host
