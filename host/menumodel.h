#pragma once

// The native menu bar as data: which submenus, items, separators and standard items it
// holds in each language, and what each custom item's id does. The Qt shell turns this
// into a real menu bar; keeping it as data lets both languages be checked without one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::host {

enum class StandardItem { None, About, Hide, HideOthers, ShowAll, Quit, Fullscreen };

struct MenuEntry {
    enum class Kind { Submenu, Item, Separator, Standard };
    Kind kind = Kind::Item;
    std::string id; // custom items, and the Edit submenu; empty otherwise
    std::string label;
    std::string accelerator; // "CmdOrCtrl+O"; empty for none or the platform's standard
    StandardItem standard = StandardItem::None;
    std::vector<MenuEntry> children; // submenus only
};

struct AboutMetadata {
    std::string name;
    std::string version;
    std::string comments;
    std::string website;
    std::string websiteLabel;
    std::string copyright;
    std::vector<std::string> authors;
};

// English exactly for "en"; every other code (also "", "EN", "en-US") gives German.
bool isEnglishMenu(std::string_view lang);

// The six top-level submenus in order: App, File, Edit, View, Window, Help.
std::vector<MenuEntry> buildMenuModel(std::string_view lang);

AboutMetadata aboutMetadata(std::string_view lang);

// What choosing a custom item does: an interface action with its fixed argument, or
// (for `minimize`) the host's own minimising of the main window.
struct MenuAction {
    enum class Kind { Interface, EditCommand, Minimize };
    Kind kind = Kind::Interface;
    std::string action; // "openFile", "setTheme", ...; for EditCommand: "cut", "copy", "paste", "selectAll"
    std::string argument; // "dark", "en", "true", ...; empty when the action takes none
};

// The action of an item id (exact, case-sensitive); nothing for an unknown id.
std::optional<MenuAction> menuActionFor(std::string_view id);

} // namespace voxtrel::host
