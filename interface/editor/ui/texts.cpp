/*
 * Holds the editor's keyed texts in German and English and looks them up. t() asks Language for
 * the current language on each call and passes it to textFor(), which scans one constant table and
 * builds a new QString. Texts already handed out therefore keep their old language after a switch
 * and have to be fetched again.
 */
#include "interface/editor/ui/texts.h"

#include "interface/editor/ui/language.h"

#include <array>

namespace voxtrel::editor {

namespace {

    // One key with both of its texts, so a row must name both. An omitted text would be a null
    // pointer and show as an empty string, not as the other language.
    struct Row {
        std::string_view key;
        const char* german;
        const char* english;
    };

    // The size has to change together with the rows: one row too many does not compile, while a
    // size set too high leaves trailing rows with an empty key and null texts. The literals must
    // reach the program as UTF-8, because textFor() decodes them that way.
    constexpr std::array<Row, 41> table { {
        { "documentGone", "Das Dokument dieses Dialogs wurde geschlossen oder ersetzt; es wurde nichts übernommen.",
            "This dialog's document was closed or replaced; nothing was applied." },
        { "open", "Öffnen", "Open" },
        { "save", "Speichern", "Save" },
        { "line", "Zeile", "Line" },
        { "openTooltip", "Datei öffnen (⌘O)", "Open file (⌘O)" },
        { "saveTooltip", "Speichern (⌘S)", "Save (⌘S)" },
        { "expandAllTooltip", "Alle Ebenen aufklappen (⌘E)", "Expand all levels (⌘E)" },
        { "collapseAllTooltip", "Alle Ebenen zuklappen", "Collapse all levels" },
        { "lineNumTooltip", "Zeilennummern ein/aus", "Toggle line numbers" },
        { "gotoLineTooltip", "Gehe zu Zeile (⇧⌘L)", "Go to line (⇧⌘L)" },
        { "exportTooltip", "Suchergebnisse exportieren", "Export search results" },
        { "indentGuidesTooltip", "Einrückungslinien ein/aus", "Toggle indent guides" },
        { "minimapTooltip", "Minimap ein/aus", "Toggle minimap" },
        { "undoTooltip", "Rückgängig (⌘Z)", "Undo (⌘Z)" },
        { "redoTooltip", "Wiederholen (⇧⌘Z)", "Redo (⇧⌘Z)" },
        { "searchPlaceholder", "Suchen... (⌘F)", "Search... (⌘F)" },
        { "searchResults", "Suchergebnisse", "Search Results" },
        { "noMatches", "Keine Treffer", "No matches" },
        { "replacePlaceholder", "Ersetzen durch...", "Replace with..." },
        { "replace", "Ersetzen", "Replace" },
        { "replaceAll", "Alle ersetzen", "Replace All" },
        { "replaceTooltip", "Aktuellen Treffer ersetzen", "Replace current match" },
        { "replaceAllTooltip", "Alle Treffer ersetzen (⇧⌘H)", "Replace all matches (⇧⌘H)" },
        { "toggleReplaceTooltip", "Suchen und Ersetzen (⌘H)", "Find and Replace (⌘H)" },
        { "replaced", "ersetzt", "replaced" },
        { "replacedCount", "Treffer ersetzt", "matches replaced" },
        { "onlyStringsReplaced", "Nur String-Werte werden ersetzt", "Only string values are replaced" },
        { "gotoLinePlaceholder", "Zeilennummer eingeben", "Enter line number" },
        { "dropText", "JSON-Datei hierher ziehen oder", "Drop JSON file here or" },
        { "openFile", "Datei öffnen", "Open File" },
        { "noFileLoaded", "Keine Datei geladen", "No file loaded" },
        { "ctxEditValue", "Wert bearbeiten", "Edit value" },
        { "ctxRenameKey", "Schlüssel umbenennen", "Rename key" },
        { "ctxChangeType", "Typ ändern zu…", "Change type to…" },
        { "ctxAddElement", "Element hinzufügen", "Add element" },
        { "ctxAddProperty", "Eigenschaft hinzufügen", "Add property" },
        { "ctxDelete", "Löschen", "Delete" },
        { "ctxCopyValue", "Wert kopieren", "Copy value" },
        { "ctxCopyPath", "Pfad kopieren", "Copy path" },
        { "ctxDuplicate", "Duplizieren", "Duplicate" },
        { "pathCopied", "Pfad kopiert", "Path copied" },
    } };

} // namespace

QString textFor(std::string_view key, const QString& lang)
{
    // The first matching row wins, so a second row with the same key would never be reached.
    for (const auto& row : table) {
        // Only the exact string "en" selects English; "EN" or "en_US" gives German.
        if (row.key == key)
            return QString::fromUtf8(lang == QLatin1String("en") ? row.english : row.german);
    }
    // The length is passed along because a string_view need not end in a null character. An
    // unknown key "foo" appears as "foo", which makes a mistyped key visible in the window.
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString t(std::string_view key) { return textFor(key, Language::current()); }

} // namespace voxtrel::editor
