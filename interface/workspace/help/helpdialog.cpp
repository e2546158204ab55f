/*
 * Builds the help panel from one static table of German texts. The constructor walks the table
 * once, makeSection turns each section into a widget of labels, and the displayed titles are
 * collected in m_titles in the same order. Table texts pass through shown() on their way to a
 * label, so key symbols are converted in one place. Once built, the content is not rebuilt here:
 * showing the panel merely scrolls it to the top and gives it the keyboard focus.
 */
#include "interface/workspace/help/helpdialog.h"

#include "interface/editor/ui/language.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

#include <vector>

namespace voxtrel::workspace {

namespace {

    // One line of a section: the keys and what they do, or a feature's title and paragraph.
    struct Entry {
        // The keycap text in a shortcut section, the bold line above the paragraph in a feature
        // section. It points to a string literal, which lives as long as the program, so the table
        // can hold bare pointers. The bytes are decoded as UTF-8 by shown(), so the source has to
        // be compiled with UTF-8 as its execution character set, or umlauts and symbols come out
        // garbled.
        const char* title;
        // Long paragraphs are written as several adjacent literals that the compiler joins without
        // adding anything. The space at the end of a piece is therefore what separates two words:
        // "beschränkt " followed by "werden." reads correctly, while without that space the words
        // would run together. The comma after the title matters in the same way: if it is missing,
        // title and text merge into one title and this pointer is null, which shows as an empty
        // label.
        const char* text;
    };

    // One block of the help. Sections appear in the order in which they stand in the table, and
    // m_titles takes over that order, so moving a section moves its title in the list as well.
    struct Section {
        // Converted by shown() like any other text, so a title that names a shortcut, such as the
        // one for the statistics panel with ⌘I, can read differently from one platform to the
        // next. Code that looks a section up by its title should compare with the converted form,
        // not with this literal.
        const char* title;
        // Picks one of the two layouts in makeSection for the whole section; the two forms cannot
        // be mixed within one section. Shortcut texts must stay short, because their labels do not
        // wrap, while feature paragraphs do.
        bool shortcuts; // a key list instead of feature paragraphs
        // Shown in this order, one grid row or one title and paragraph per entry. An empty list is
        // harmless and leaves the heading standing alone.
        std::vector<Entry> entries;
    };

    // The whole reference, written with the macOS key symbols; they are converted for the
    // platform when the labels are made.
    const std::vector<Section>& sections()
    {
        // A function-local static is built on the first call, with initialization that C++ makes
        // thread-safe, and later calls reuse it. The paragraphs repeat limits and rules that live
        // elsewhere as code, and nothing ties the two together. The comparison section, for
        // example, names 2000 records, which is kDiffMaxBoxes, and the key names id, ID, uuid,
        // hostname and name, which proposeDiffKey tries in that order. Whoever changes such a
        // value has to change the text here too.
        static const std::vector<Section> table {
            { "⌨️ Tastaturkürzel", true,
                {
                    { "⌘O", "Datei öffnen" },
                    { "⌘S", "Datei speichern" },
                    { "⌘F", "Suche öffnen" },
                    { "⌘H", "Suchen und Ersetzen" },
                    { "⇧⌘H", "Alle ersetzen" },
                    { "⌘G", "Nächster Treffer" },
                    { "⇧⌘G", "Vorheriger Treffer" },
                    { "⌘L", "Alle Treffer anzeigen" },
                    { "⇧⌘L", "Gehe zu Zeile" },
                    { "⌘P", "Pfad-Navigation" },
                    { "⌘E", "Alle aufklappen" },
                    { "⌘W", "Tab schließen" },
                    { "⌘Z", "Rückgängig" },
                    { "⇧⌘Z", "Wiederholen" },
                    { "+", "Eine Ebene aufklappen" },
                    { "−", "Eine Ebene zuklappen" },
                    { "↑↓", "Navigation in Baumansicht" },
                    { "←→", "Auf-/Zuklappen" },
                    { "Enter", "Wert bearbeiten" },
                    { "⌘I", "Statistik-Panel" },
                    { "⌘B", "Lesezeichen setzen / anzeigen" },
                    { "⌘T", "Tabellenansicht" },
                    { "⌘R", "Raw JSON Ansicht" },
                    { "⌘J", "JSONPath Abfrage" },
                    { "⌘D", "Intelligenter Dateivergleich" },
                    { "F1", "Diese Hilfe anzeigen" },
                    { "Esc", "Dialog schließen" },
                } },
            { "🔍 Suche", false,
                {
                    { "Volltextsuche", "Durchsucht alle Schlüssel und Werte im JSON-Dokument." },
                    { "Filter K/V",
                        "Mit den Buttons K (Keys) und V (Values) kann die Suche auf Schlüssel oder Werte beschränkt "
                        "werden." },
                    { "RegEx", "Mit dem .* Button kann die reguläre Ausdrücke-Suche aktiviert werden." },
                    { "Suchen und Ersetzen",
                        "Mit ⌘H oder dem ▶-Button öffnet sich die Ersetzen-Leiste. Ersetzt werden nur String-Werte. "
                        "Mit "
                        "Enter wird der aktuelle Treffer ersetzt, mit ⇧Enter oder ⇧⌘H alle Treffer." },
                } },
            { "📝 Bearbeiten", false,
                {
                    { "Werte ändern",
                        "Doppelklick auf einen Wert oder Enter bei Auswahl zum Bearbeiten. Escape zum Abbrechen." },
                    { "Kontextmenü",
                        "Rechtsklick auf einen Knoten für erweiterte Optionen: Kopieren, Einfügen, Hinzufügen, "
                        "Löschen." },
                } },
            { "📤 Export", false,
                {
                    { "JSON speichern", "Speichert die aktuelle (evtl. bearbeitete) JSON-Datei." },
                    { "CSV Export", "Exportiert das komplette JSON oder den ausgewählten Knoten als CSV-Datei." },
                    { "Suchergebnisse", "Exportiert alle Suchergebnisse mit Pfad, Schlüssel, Wert und Zeilennummer." },
                } },
            { "🎨 Ansicht", false,
                {
                    { "Einrückungslinien", "Visuelle Linien zur besseren Orientierung in verschachtelten Strukturen." },
                    { "Zeilennummern", "Zeigt Zeilennummern für jeden Eintrag an." },
                    { "Minimap", "Zeigt eine Übersicht des gesamten Dokuments am rechten Rand." },
                } },
            { "📂 Datei laden", false,
                {
                    { "Drag & Drop", "JSON-Dateien können direkt in das Fenster gezogen werden." },
                    { "Große Dateien",
                        "Optimiert für große JSON-Dateien (>100 MB) durch virtuelle Scrolling-Technologie." },
                } },
            { "📊 Statistik-Panel (⌘I)", false,
                {
                    { "Übersicht",
                        "Zeigt die Gesamtzahl der Knoten, die maximale Verschachtelungstiefe, die Dateigröße und die "
                        "Anzahl eindeutiger Schlüssel. Ein Balkendiagramm vergleicht die Anzahl von Objekten, Arrays, "
                        "Strings, Zahlen, Booleans und Null-Werten." },
                    { "Top-10-Schlüssel",
                        "Die Liste „Häufigste Keys“ zeigt die 15 häufigsten Schlüssel mit ihrer Anzahl, den häufigsten "
                        "zuerst. Sie erscheint nur, wenn das Dokument Objekte mit Schlüsseln enthält." },
                    { "Öffnen",
                        "Klick auf den 📊 Button in der Toolbar oder Tastaturkürzel ⌘I. Die Statistik wird bei jedem "
                        "Öffnen neu berechnet." },
                } },
            { "🔖 Lesezeichen (⌘B)", false,
                {
                    { "Lesezeichen setzen",
                        "Einen Knoten auswählen und ⌘B drücken oder per Rechtsklick „Lesezeichen setzen“ wählen. Ein "
                        "bereits gesetztes Lesezeichen bleibt unverändert." },
                    { "Lesezeichen-Liste",
                        "Der 🔖 Button oder ⌘B ohne Auswahl zeigt alle Lesezeichen mit Pfad und Vorschau des Werts. "
                        "Ein Klick auf den Pfad springt zum Knoten und hebt ihn kurz hervor, ✕ entfernt das "
                        "Lesezeichen. Existiert ein Pfad nach Änderungen nicht mehr, erscheint ein Hinweis." },
                    { "Persistenz",
                        "Lesezeichen werden pro Datei lokal gespeichert und beim nächsten Öffnen derselben Datei "
                        "wiederhergestellt. Dokumente ohne Datei teilen sich eine gemeinsame Liste." },
                } },
            { "▦ Tabellenansicht (⌘T)", false,
                {
                    { "Array-als-Tabelle",
                        "Zeigt ein Array von Objekten als Tabelle: eine Zeile pro Datensatz, eine Spalte pro Feld. "
                        "Verschachtelte Objekte werden zu Spalten wie address.city; von Arrays erscheinen die ersten "
                        "drei Elemente und bei längeren Arrays die Länge. Ohne passende Auswahl wird das Wurzel-Array "
                        "oder das erste Array von Objekten bis fünf Ebenen tief verwendet." },
                    { "Sortierung",
                        "Ein Klick auf eine Spaltenüberschrift sortiert aufsteigend, ein weiterer Klick kehrt die "
                        "Richtung um. Zahlen werden numerisch verglichen; fehlende und null-Werte stehen in beiden "
                        "Richtungen am Ende." },
                    { "Filterung",
                        "Das Filterfeld durchsucht alle sichtbaren Spalten. Unter „Spalten & Filter“ gibt es pro "
                        "Spalte "
                        "einen Filter (enthält, =, ≠, >, ≥, <, ≤, fehlt, null, leer); alle Filter gelten gemeinsam, "
                        "Zahlenvergleiche nur für Zahlen." },
                    { "Gespeicherte Ansichten",
                        "Spalten, Filter und Sortierung lassen sich als benannte Ansicht speichern und auf weitere "
                        "Dokumente anwenden. Näheres im Abschnitt „Gespeicherte Ansichten und Abfragen“." },
                    { "Kontextmenü-Zugang",
                        "Rechtsklick auf ein Array, dessen erstes Element ein Objekt oder Array ist, und "
                        "„▦ Tabellenansicht“ wählen. Das Array wird ausgewählt und direkt als Tabelle geöffnet." },
                    { "Große Tabellen",
                        "Es werden nur die sichtbaren Zeilen gezeichnet, daher bleiben auch Millionen Datensätze "
                        "bedienbar. Höchstens 200 Spalten sind gleichzeitig sichtbar; weitere lassen sich einblenden, "
                        "wenn eine andere ausgeblendet wird. „📥 Excel“ exportiert die gefilterten und sortierten "
                        "Zeilen." },
                } },
            { "▣ Gespeicherte Ansichten und Abfragen", false,
                {
                    { "Ansicht speichern",
                        "Über „Ansichten…“ einen Namen mit höchstens 80 Zeichen eingeben und „Aktuelle Ansicht "
                        "speichern“ wählen. Eine Ansicht mit gleichem Namen wird ersetzt, die gespeicherte wird zur "
                        "aktiven Ansicht." },
                    { "Gespeicherter Umfang",
                        "Gespeichert werden Spaltenreihenfolge, ausgeblendete und fixierte Spalten, Filter, Sortierung "
                        "und die JSONPath-Abfrage. Dazu kommen die aufgeklappten Baumebenen sowie Zeilennummern, "
                        "Minimap und Einrückungslinien." },
                    { "Auf weitere Dateien anwenden",
                        "Die aktive Ansicht wird automatisch auf jedes neu geladene Dokument angewendet. Spalten, die "
                        "dort fehlen, werden übergangen; neue Spalten erscheinen am Ende und bleiben sichtbar." },
                    { "Verwalten und deaktivieren",
                        "Im Dialog lässt sich jede Ansicht anwenden oder löschen. „Aktive Ansicht lösen“ beendet die "
                        "automatische Anwendung; weitere Dokumente öffnen dann ohne gespeicherte Ansicht." },
                    { "Lokale Speicherung",
                        "Ansichten werden nur lokal in den Programmeinstellungen abgelegt, nicht in der JSON-Datei. "
                        "Es werden höchstens 50 Ansichten behalten." },
                } },
            { "{} Raw JSON Ansicht (⌘R)", false,
                {
                    { "Syntax-Highlighting",
                        "Zeigt den ausgewählten Knoten oder ohne Auswahl das gesamte Dokument als JSON-Text, mit zwei "
                        "Leerzeichen eingerückt. Schlüssel, Strings, Zahlen, Booleans, null und Klammern sind farblich "
                        "unterschieden." },
                    { "Großer Viewport",
                        "Die Ansicht nutzt 90 % des Fensters, zeigt den Text in Festbreitenschrift ohne Umbruch und "
                        "scrollt in beide Richtungen. Texte über 500.000 Zeichen werden abgeschnitten und mit "
                        "„... (abgeschnitten bei 500 KB)“ markiert." },
                    { "Öffnen",
                        "Klick auf den {} Button in der Toolbar oder ⌘R. Die Ansicht zeigt den Stand beim Öffnen und "
                        "folgt späteren Änderungen nicht." },
                } },
            { "🔍² Duplikaterkennung", false,
                {
                    { "Funktionsweise",
                        "Sucht Objekte mit identischem Inhalt unter den Elementen aller Arrays im Dokument. Zwei "
                        "Objekte "
                        "gelten als gleich, wenn ihr kompakter JSON-Text übereinstimmt; die Reihenfolge der Schlüssel "
                        "zählt also mit. Objekte als Werte von Schlüsseln, Arrays und einfache Werte werden nicht "
                        "verglichen." },
                    { "Ergebnisanzeige",
                        "Jede Gruppe zeigt die Anzahl, eine Vorschau des Objekts und die Pfade aller Vorkommen, die "
                        "größten Gruppen zuerst. Ein Klick auf einen Pfad schließt das Fenster und springt zum Knoten "
                        "im "
                        "Baum." },
                    { "Performance-Limits",
                        "Durchsucht werden höchstens 100.000 Arrays und Objekte. Objekte mit 10.000 oder mehr Zeichen "
                        "kompaktem Text werden nicht verglichen, und es werden höchstens 50 Gruppen angezeigt." },
                } },
            { "$. JSONPath Abfragen (⌘J)", false,
                {
                    { "JSONPath-Syntax",
                        "⌘J oder der $. Button öffnet die Abfrageleiste; Enter oder „Ausführen“ startet die Abfrage. "
                        "Die Treffer werden zu Suchtreffern und lassen sich mit ⌘G und ⇧⌘G durchlaufen. Der Schalter "
                        "vor dem $ wählt den Dialekt: „Standard (RFC 9535)“ mit Filtern, Slices, Namen in "
                        "Anführungszeichen und Funktionen, oder „Eingebaut“, eine kompakte Teilmenge, in der "
                        "Filter, Slices und Namen in Anführungszeichen nicht ausgewertet werden. Passt eine Abfrage "
                        "nur in den anderen Dialekt, bietet die Leiste den Wechsel an." },
                    { "Standard (RFC 9535)",
                        "$..book[-1] (letztes Element), $[0:10:2] (Slice mit Schritt), $['a b'] (Name in "
                        "Anführungszeichen), $[?@.age > 30].email (Filter mit ==, !=, <, <=, >, >=, &&, || und !), "
                        "$[?@.isbn] (vorhanden), sowie die Funktionen length(), count(), match(), search() und "
                        "value(). Zahlen werden exakt verglichen." },
                    { "Unterstützte Operatoren",
                        "$ (Wurzel des Dokuments), .key (Zugriff auf ein Feld), .. (rekursive Suche), .* (alle Kinder "
                        "eines Objekts), [0] (Array-Index, ab 0 gezählt) und [*] (alle Array-Elemente)." },
                    { "Beispiele",
                        "$.store.books[0].title – Titel des ersten Buchs; $..name – alle Felder „name“ auf jeder "
                        "Ebene; $.users[*].email – die E-Mail jedes Benutzers; $..* – alle Knoten unterhalb der "
                        "Wurzel." },
                    { "Ergebnis-Export",
                        "Mit dem Button „Export“ werden die Werte aller Treffer als JSON-Datei gespeichert "
                        "(jsonpath-result.json). Ein einzelner Treffer wird direkt gespeichert, mehrere als Array. "
                        "„Pfade exportieren“ speichert die normalisierten Pfade der Treffer (jsonpath-paths.json)." },
                } },
            { "⇔ Intelligenter Dateivergleich (⌘D)", false,
                {
                    { "Vergleich starten",
                        "⌘D oder der ⇔ Button öffnet den Vergleich, „Zweite Datei laden...“ wählt die "
                        "Vergleichsdatei. In beiden Dateien wird das erste Array mit Objekten gesucht; die Reihenfolge "
                        "der Datensätze spielt keine Rolle." },
                    { "Datensätze zuordnen",
                        "Unter „Zuordnen über“ wird das Schlüsselfeld gewählt; id, ID, uuid, hostname oder name werden "
                        "automatisch vorgeschlagen. Geänderte, hinzugefügte und entfernte Datensätze erscheinen mit "
                        "ihren Feldänderungen, höchstens 2000 davon." },
                    { "Felder ignorieren",
                        "Kommagetrennte Feldnamen wie timestamp, updatedAt oder modifiedAt werden beim Vergleich "
                        "übergangen. Ein einfacher Name gilt auf allen Ebenen, ein Pfad wie meta.updated nur an dieser "
                        "Stelle." },
                    { "Änderungen übernehmen",
                        "Mit „Übernehmen“, „Datensatz übernehmen“ oder „Datensatz entfernen“ werden einzelne "
                        "Feldänderungen oder ganze Datensätze aus der zweiten Datei in das aktive Dokument übertragen. "
                        "Jede Übernahme ist ein eigener Rückgängig-Schritt." },
                    { "Eindeutige Schlüssel",
                        "Das Schlüsselfeld muss auf beiden Seiten eindeutig sein, sonst werden die doppelten Werte "
                        "gemeldet und nichts verglichen. Die Zahl 1 und der Text \"1\" sind verschiedene Schlüssel; "
                        "Datensätze ohne Schlüssel werden nur gezählt." },
                } },
            { "📐 Schema-Validierung", false,
                {
                    { "Schema-Erkennung",
                        "Leitet die Struktur des gesamten Dokuments als Typ-Baum ab: für jedes Objekt die Felder mit "
                        "ihren Typen, für jedes Array den zusammengeführten Typ seiner Elemente. Das Schema wird bei "
                        "jedem Öffnen neu berechnet. „Als JSON Schema speichern…“ schreibt es als JSON Schema "
                        "(2020-12 oder draft-07, daneben gewählt) in eine Datei, „Zum Prüfen verwenden“ prüft das "
                        "Dokument sofort dagegen." },
                    { "Pflicht- und Optionale Felder",
                        "Felder, die in jedem untersuchten Array-Element vorkommen, sind mit * markiert, die übrigen "
                        "mit ? als optional. Von jedem Array werden nur die ersten 100 Elemente untersucht." },
                    { "Typ-Baum",
                        "Typen erscheinen als farbige Markierungen; Objekte zeigen ihre Schlüsselanzahl, Arrays ihre "
                        "Länge. Pro Objekt werden höchstens 100 Felder gelistet, Werte tiefer als 20 Ebenen erscheinen "
                        "als „...“." },
                    { "Gemischte Typen",
                        "Hat ein Feld in verschiedenen Elementen unterschiedliche Typen, werden alle durch | getrennt "
                        "angezeigt, zum Beispiel object | null. Ein leeres Array erhält den Elementtyp any." },
                    { "Gegen JSON Schema prüfen",
                        "„Gegen JSON Schema prüfen…“ im Menü Datei oder der ✓ Button prüft das Dokument gegen ein "
                        "JSON Schema: das zuletzt für die Datei gewählte, sonst die lokale Datei, die "
                        "\"$schema\" im Dokument nennt, sonst eine ausgewählte Datei. Die Fehler erscheinen unter dem "
                        "Baum mit Pfad, Schlüsselwort und Meldung; ein Klick springt zum Knoten, betroffene Zeilen "
                        "sind "
                        "rot markiert. Dokumente unter 10 MB werden nach jeder Änderung erneut geprüft, größere auf "
                        "„Erneut prüfen“. Der Dialekt (2020-12, 2019-09, draft-07, draft-06, draft-04) kommt aus "
                        "\"$schema\" des Schemas; nennt es keinen, gilt der im Panel gewählte (für die Schema-Datei "
                        "gemerkt, sonst draft-07). „Katalog…“ liest URI-Präfixe aus lokalen Ordnern; aus dem Netz "
                        "wird nichts geladen." },
                } },
            { "⚡ Bulk-Operationen", false,
                {
                    { "Key umbenennen",
                        "Benennt einen Schlüssel in allen Objekten um, auf jeder Ebene und auch in Arrays; er wandert "
                        "dabei ans Ende seines Objekts. Hat ein Objekt den neuen Namen bereits neben dem alten, wird "
                        "nichts geändert." },
                    { "Key löschen",
                        "Entfernt den Schlüssel aus allen Objekten, in denen er vorkommt. Namen werden exakt "
                        "verglichen, "
                        "mit Groß- und Kleinschreibung." },
                    { "Wert ersetzen",
                        "Ersetzt den Wert eines Schlüssels überall dort, wo er genau dem Suchwert entspricht. Such- "
                        "und "
                        "neuer Wert werden als JSON eingegeben, Texte also in Anführungszeichen; 1 und \"1\" sind "
                        "verschieden." },
                    { "Key hinzufügen",
                        "Fügt den Schlüssel mit dem angegebenen JSON-Wert jedem Objekt hinzu, das ihn noch nicht hat. "
                        "Ein leeres Wertfeld ergibt null; vorhandene Werte bleiben unverändert." },
                    { "Vorschau",
                        "Zählt, wie oft der Schlüssel in allen Objekten vorkommt, ohne etwas zu ändern. Gezählt werden "
                        "alle Vorkommen des Namens, nicht nur die Stellen, die sich tatsächlich ändern würden." },
                    { "Rückgängig",
                        "Jede angewendete Operation ist ein einziger Rückgängig-Schritt (⌘Z), egal wie viele Stellen "
                        "sie geändert hat. Ungültige Eingaben werden vor der ersten Änderung abgewiesen." },
                } },
            { "Transformationsassistent", false,
                {
                    { "Ablauf zusammenstellen",
                        "„Transformationen…“ öffnet den Assistenten, in dem bis zu 50 Schritte angelegt, verschoben "
                        "und "
                        "entfernt werden. Die Schritte laufen in der gezeigten Reihenfolge über das gesamte Dokument; "
                        "Feldnamen gelten auf allen Objektebenen, auch innerhalb von Arrays." },
                    { "Felder und Text bearbeiten",
                        "Felder umbenennen oder löschen, Text trimmen und Text wörtlich ersetzen, ohne reguläre "
                        "Ausdrücke. Fehlende Quellfelder werden übersprungen; existiert ein Zielfeld bereits, bricht "
                        "der gesamte Ablauf ab." },
                    { "Datentypen konvertieren",
                        "Wandelt Werte in String, Number, Boolean oder Null um. Werte, die sich nicht eindeutig "
                        "umwandeln lassen, etwa \"abc\" als Zahl oder \"TRUE\" als Boolean, sowie Objekte und Arrays "
                        "brechen den Ablauf ab; nach Null lässt sich jeder Wert umwandeln." },
                    { "Zusammenführen und Aufteilen",
                        "Führt mehrere einfache Felder mit einem Trennzeichen zu einem neuen Feld zusammen oder teilt "
                        "einen Text an einem Trennzeichen auf mehrere Zielfelder auf. Die Quellfelder bleiben "
                        "erhalten; "
                        "beim Aufteilen muss die Zahl der Teile zur Zahl der Zielfelder passen." },
                    { "Flatten und Unflatten im Ablauf",
                        "Flatten und Unflatten lassen sich als Schritte mit dem Trennzeichen ., _ oder / einsetzen. "
                        "Spätere Schritte arbeiten dann mit den flachen Feldnamen, zum Beispiel address.city." },
                    { "Profile wiederverwenden",
                        "Ein Ablauf lässt sich unter einem Namen mit höchstens 80 Zeichen als Profil speichern, später "
                        "laden oder löschen. Es werden höchstens 50 Profile gespeichert." },
                    { "Vorschau, Anwenden und Undo",
                        "Die Stichprobenvorschau zeigt das Ergebnis für höchstens 300 Knoten und dient nur der "
                        "Orientierung. „Anwenden“ verarbeitet alle Daten erneut und ersetzt das Dokument in einem "
                        "Rückgängig-Schritt; „In neuem Tab öffnen“ lässt das Original unverändert." },
                    { "Große Dateien und Abbruch",
                        "Die Verarbeitung läuft in kleinen Abschnitten, damit das Fenster bedienbar bleibt und der "
                        "Fortschritt sichtbar ist. „Schließen / Abbrechen“ oder Escape bricht jederzeit ab, ohne das "
                        "Dokument zu verändern. Verschachtelungen über 200 Ebenen werden abgelehnt." },
                } },
            { "Datenprofil und Qualitätsprüfung", false,
                {
                    { "Den richtigen Bereich wählen",
                        "„Datenprofil…“ analysiert die Datensätze eines Arrays, das gesamte Dokument oder den "
                        "ausgewählten Knoten. Hat das Dokument genau ein Array-Feld, werden dessen Einträge als "
                        "Datensätze vorgeschlagen; „Dokumenthülle“ prüft dagegen nur das äußere Objekt." },
                    { "Analyseumfang",
                        "Analysiert werden alle Datensätze oder als schnelle Stichprobe die ersten 10.000. Es zählen "
                        "bis zu 200 Felder; verschachtelte Objektfelder können bis Tiefe 20 einbezogen werden, Arrays "
                        "bleiben ein einzelnes Feld." },
                    { "Ergebnisse verstehen",
                        "Die Tabelle zeigt je Feld die Typen mit Anzahl, fehlende Werte, null, leere Strings, "
                        "eindeutige "
                        "Werte und Wiederholungen, Minimum, Maximum und Durchschnitt sowie die häufigsten Werte. "
                        "Felder "
                        "mit gemischten Typen werden hervorgehoben." },
                    { "Grenzen der Häufigkeitsanalyse",
                        "Eindeutige Werte, Wiederholungen und häufigste Werte werden nur für einfache Werte "
                        "einschließlich null ermittelt. Ab mehr als 1.000 verschiedenen Werten oder bei Texten über "
                        "500 Zeichen entfallen diese Kennzahlen für das Feld." },
                    { "Bericht als JSON oder CSV",
                        "„Bericht exportieren“ speichert das Ergebnis als JSON oder als CSV für Excel mit Semikolon "
                        "als "
                        "Trennzeichen. Das Format lässt sich ohne neue Analyse wechseln; das Dokument bleibt "
                        "unverändert." },
                } },
            { "Ladefehler und eingeschränkte Funktionen", false,
                {
                    { "Fehlermeldung lesen und kopieren",
                        "Kann eine Datei nicht gelesen oder geparst werden, öffnet sich ein Dialog mit Pfad und "
                        "Fehlermeldung. „Details kopieren“ legt den Text in die Zwischenablage, „Datei erneut "
                        "auswählen…“ öffnet den Dateidialog. Ein bereits geöffnetes Dokument bleibt unverändert." },
                    { "Dateizugriff unter macOS",
                        "Falls der Zugriff verweigert wird, die Datei über Öffnen erneut auswählen. Berechtigungen "
                        "unter Systemeinstellungen → Datenschutz & Sicherheit → Dateien und Ordner → Voxtrel prüfen. "
                        "Die Zugriffsabfrage wird von macOS gesteuert; eine fehlende Abfrage allein bedeutet noch "
                        "keinen Fehler." },
                    { "Ausgegraute Funktionen",
                        "Ist die Wurzel ein Objekt mit über 100.000 Feldern, sind Raw-Ansicht, Tabellenansicht, "
                        "CSV-Export, Statistik, Duplikaterkennung, JSONPath, Dateivergleich, Schema und "
                        "Bulk-Operationen deaktiviert, weil sie das gesamte Objekt verarbeiten und die App blockieren "
                        "könnten. Der Tooltip nennt den Grund; Arrays beliebiger Länge sind nicht betroffen." },
                } },
            { "⇆ Flatten / Unflatten", false,
                {
                    { "Flatten",
                        "Wandelt verschachtelte Objekte in flache Objekte um, deren Schlüssel Pfade sind, zum Beispiel "
                        "user.address.city. Schlüssel, die das Trennzeichen, Klammern oder Backslashes enthalten, "
                        "werden automatisch maskiert." },
                    { "Unflatten",
                        "Stellt aus flachen Pfaden wieder verschachtelte Objekte und Arrays her; [0], [1] werden zu "
                        "Array-Elementen. Doppelte oder widersprüchliche Pfade ergeben eine Fehlermeldung, das "
                        "Dokument "
                        "bleibt dann unverändert." },
                    { "Bereich und Arrays",
                        "Umgewandelt wird das gesamte Dokument oder der ausgewählte Knoten; ein Array gilt als Liste "
                        "von "
                        "Datensätzen. Trennzeichen sind Punkt, Unterstrich oder Schrägstrich, und Arrays bleiben "
                        "unverändert oder werden als Indizes [0], [1], … aufgelöst." },
                    { "Vorschau und Ergebnis",
                        "Die Vorschau zeigt eine Stichprobe von höchstens 300 Werten und 12.000 Zeichen. „Anwenden“ "
                        "ersetzt das Ziel in einem Rückgängig-Schritt, „In neuem Tab öffnen“ lässt das Original "
                        "unverändert; die Umwandlung lässt sich jederzeit abbrechen." },
                } },
            { "🌐 REST-Client (URL laden)", false,
                {
                    { "JSON von URL laden",
                        "Methode (GET, POST, PUT, DELETE, PATCH) wählen, URL eingeben und mit Enter oder „Senden“ "
                        "abschicken; die Antwort öffnet sich als neues, ungespeichertes Dokument in einem eigenen Tab. "
                        "Basic Auth, Bearer Token, API Key, eigene Header und ein JSON-Body sind möglich. Zugangsdaten "
                        "werden nur über HTTPS oder an den eigenen Rechner gesendet." },
                    { "Unterstützte Formate",
                        "Die Antwort muss JSON sein; mehrere aufeinanderfolgende JSON-Werte werden als Array geladen. "
                        "Antworten über 100 MB werden abgelehnt, und nach 30 Sekunden ohne vollständige Antwort bricht "
                        "die Anfrage ab." },
                    { "Beispiel-APIs",
                        "https://jsonplaceholder.typicode.com/posts (Beispiel-Beiträge), "
                        "https://api.github.com/repos/qt/qtbase (Repository-Informationen) und "
                        "https://dummyjson.com/products (Produktkatalog)." },
                    { "Immer verfügbar",
                        "Der 🌐 Button ist jederzeit aktiv, auch ohne geöffnetes Dokument. Die Eingaben bleiben bis zum "
                        "Beenden des Programms erhalten, werden aber nicht gespeichert." },
                } },
            { "📋 JSON Patch Export (RFC 6902)", false,
                {
                    { "Änderungsverfolgung",
                        "Bearbeitungen am Dokument werden als JSON-Patch-Operationen nach RFC 6902 aufgezeichnet. Jede "
                        "Operation nennt ihr Ziel als JSON Pointer, zum Beispiel /users/0/name." },
                    { "Export",
                        "Exportiert alle aufgezeichneten Änderungen als Datei „patch.json“, ein JSON-Array mit zwei "
                        "Leerzeichen Einrückung. Ohne Änderungen erscheint der Hinweis „Keine Änderungen zum "
                        "Exportieren“." },
                    { "Operationen",
                        "add fügt einen Wert hinzu, remove entfernt ihn, replace ersetzt einen bestehenden Wert und "
                        "move "
                        "verschiebt ihn an einen neuen Pfad, etwa beim Umbenennen eines Schlüssels. add und replace "
                        "tragen den neuen Wert in value, move den alten Pfad in from." },
                } },
        };
        // Returned by reference, so the table is not copied. It is const and lives until the
        // program ends, so the section and entry references used while the labels are built stay
        // valid.
        return table;
    }

    // Every shown text, also headings and paragraphs, names keys as the platform does.
    QString shown(const char* text) { return editor::platformShortcutLabel(QString::fromUtf8(text)); }

    // Shared by headings, keys, paragraphs and the footer, so that they all get the plain-text
    // format. The text arrives already converted: callers pass table texts through shown() first,
    // while the footer, which contains no key symbol, is handed over as it is.
    QLabel* makeLabel(const QString& text, const char* name, QWidget* parent)
    {
        // The parent owns the label from here on, so nothing has to delete it. The callers pass
        // the widget whose layout will hold the label, which means adding it to that layout does
        // not change its parent.
        auto* label = new QLabel(text, parent);
        // The object name is a handle for style sheet rules and for lookups with findChild. Many
        // labels carry the same name, for instance "helpKey" on each shortcut, so findChild
        // returns just one of them and findChildren is needed to get them all. Latin-1 is enough
        // because the names passed in are plain ASCII.
        label->setObjectName(QString::fromLatin1(name));
        // Texts such as "<" in the filter list or "{}" must never be read as markup.
        label->setTextFormat(Qt::PlainText);
        // The caller still has to put the label into a layout. Without one it would sit at the top
        // left corner of its parent, on top of whatever is there.
        return label;
    }

    // Changes weight and size relative to the font the label already has, instead of naming a
    // family or an absolute size. The help thus follows the application font. A `pointDelta` of 0
    // leaves the size as it is and changes the weight alone.
    void setFontStyle(QLabel* label, bool bold, qreal pointDelta = 0)
    {
        // A copy, since a widget's font can only be replaced as a whole. Starting from the label's
        // own font keeps the family and the other attributes.
        QFont f = label->font();
        f.setBold(bold);
        // pointSizeF() returns -1 for a font whose size was given in pixels. Adding to that would
        // be wrong: -1 plus 3 would make a heading of 2 points. Such a font therefore keeps its
        // size and just becomes bold. A normal 13-point font becomes 16 points with a delta of 3.
        if (pointDelta != 0 && f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() + pointDelta);
        // Needed because `f` is a separate copy; until this call the label is unchanged. A style
        // sheet rule that sets the same font property takes precedence over the value set here.
        label->setFont(f);
    }

    // Builds the widget of one section: a heading and below it either a two-column key grid or
    // pairs of title and paragraph. The widget belongs to `parent`, but the caller has to add it
    // to a layout. The displayed title is left on the widget as a property, which is how the
    // constructor gets it without converting it a second time.
    QWidget* makeSection(const Section& section, QWidget* parent)
    {
        // One container per section, so that a section can be found, measured or scrolled to as a
        // unit instead of as a run of loose labels.
        auto* widget = new QWidget(parent);
        widget->setObjectName(QStringLiteral("helpSection"));
        // Converted once and used for both the property and the heading, so the entry in m_titles
        // and the visible text cannot differ.
        const QString title = shown(section.title);
        // A dynamic property, so the compiler does not check its name. The constructor reads it
        // back under the same string; with a different spelling there it would get an invalid
        // QVariant, and an empty title would end up in the list without any error.
        widget->setProperty("sectionTitle", title);
        // Passing the widget installs the layout on it. The key grid below is then nested into
        // this layout, as a widget can have just one top-level layout.
        auto* layout = new QVBoxLayout(widget);
        // Margins come in the order left, top, right, bottom. Only the bottom one is set, and it
        // adds to the spacing of 10 in the content layout, so two sections are 18 pixels apart,
        // clearly more than the 6 pixels between lines within a section.
        layout->setContentsMargins(0, 0, 0, 8);
        layout->setSpacing(6);

        auto* heading = makeLabel(title, "helpSectionTitle", widget);
        // Three points larger than the surrounding text. Feature titles are bold too but keep the
        // normal size, so the size is what sets a section heading apart from them.
        setFontStyle(heading, true, 3);
        layout->addWidget(heading);

        if (section.shortcuts) {
            // Created without a parent, because it becomes part of the section's layout further
            // down. The labels placed in it already belong to the section widget, so they do not
            // depend on the grid for their ownership.
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(12);
            grid->setVerticalSpacing(4);
            // The description column takes all the spare width, so the key column stays as narrow
            // as its widest key and the descriptions start on one common left edge.
            grid->setColumnStretch(1, 1);
            // A grid needs explicit positions, so the row is counted along with the entries. Key
            // and description of an entry use the same number; it goes up once both are placed.
            int row = 0;
            for (const Entry& entry : section.entries) {
                auto* key = makeLabel(shown(entry.title), "helpKey", widget);
                // Lets a style sheet select these labels with an attribute selector such as
                // [keycap="true"]. It is set before the label is first shown. Qt does not
                // re-evaluate style rules by itself when a dynamic property changes later, so
                // setting it afterwards would need an explicit repolish.
                key->setProperty("keycap", true);
                // Centres the symbols inside their own label; where the label sits in the grid
                // cell is decided separately by the flags given to addWidget.
                key->setAlignment(Qt::AlignCenter);
                // Word wrap stays off here, unlike for the feature paragraphs. As the scroll area
                // has no horizontal bar either, a description wider than the panel would be cut
                // off, so shortcut descriptions have to fit on one line.
                auto* text = makeLabel(shown(entry.text), "helpKeyText", widget);
                // With an alignment the label keeps its preferred size. Without one it would fill
                // the cell, and a single "+" would be drawn as wide as the widest key combination
                // in the column.
                grid->addWidget(key, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
                // No alignment here, so the description fills the stretched column.
                grid->addWidget(text, row, 1);
                ++row;
            }
            // Hands the grid over to the section's layout, which owns it from now on and positions
            // its labels.
            layout->addLayout(grid);
            // A shortcut section ends here; the loop below would otherwise list the same entries a
            // second time as paragraphs.
            return widget;
        }

        // Title and paragraph go into the section's layout as two separate rows. The spacing
        // between a title and its text is the same as between a text and the next title, so it is
        // the bold type that shows which belong together.
        for (const Entry& entry : section.entries) {
            auto* name = makeLabel(shown(entry.title), "helpFeatureTitle", widget);
            // No size change, so the title stays below the section heading in rank.
            setFontStyle(name, true);
            auto* text = makeLabel(shown(entry.text), "helpFeatureText", widget);
            // Paragraphs are much longer than the panel is wide. With wrapping on, the label's
            // height follows from its width, so the text grows downwards, the one direction in
            // which the panel can be scrolled.
            text->setWordWrap(true);
            // Addresses and examples can be copied from the text.
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The order of these two calls is the order on screen: title first, then its
            // paragraph.
            layout->addWidget(name);
            layout->addWidget(text);
        }
        // The widget is not in any layout of its parent yet; the constructor adds it to the
        // content layout, which puts it below the sections already there.
        return widget;
    }

} // namespace

// Builds all the sections at once, when the dialog is created. Opening it later creates no labels,
// but the texts are also fixed from then on: a change to the table contents or to the key names
// would need a new dialog.
HelpDialog::HelpDialog(QWidget* parent)
    : OverlayPanel(parent, { "helpOverlay", "helpPanel", "btnHelpClose" }, QSize(760, 640))
{
    // Written out directly instead of going through shown(), since the title contains no key
    // symbol to convert.
    setTitle(QStringLiteral("Voxtrel/Editor Hilfe"));

    // Gets its parent right away, so it is owned even before it is placed in the body's layout at
    // the end. The pointer is kept in a member because aboutToShow() and showEvent() use the
    // scroll area again after construction.
    m_scroll = new QScrollArea(box());
    m_scroll->setObjectName(QStringLiteral("helpScroll"));
    // A scroll area draws a frame by default, which would show as an extra border around the text
    // within the panel.
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content widget follow the width of the viewport. Without it the content would keep
    // its own size, and the wrapped paragraphs would not adapt to the panel.
    m_scroll->setWidgetResizable(true);
    // Works together with the word wrap of the paragraphs: they fit whatever width there is, so
    // scrolling is needed downwards only. Anything added later that cannot wrap or shrink would be
    // cut off at the right edge with no bar to reach it.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Has no parent for the moment; the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("helpContent"));
    auto* layout = new QVBoxLayout(content);
    // The wider right margin keeps the text clear of the vertical scroll bar.
    layout->setContentsMargins(4, 4, 12, 4);
    layout->setSpacing(10);
    // The order of the table is used for both the widgets and m_titles, so the title at position i
    // belongs to the section widget at position i.
    for (const Section& section : sections()) {
        QWidget* widget = makeSection(section, content);
        // Takes the title as it is displayed, after the key symbols were converted, rather than
        // the literal from the table.
        m_titles << widget->property("sectionTitle").toString();
        layout->addWidget(widget);
    }
    // Comes after the loop and therefore below the last section. It is not a section itself: it
    // has no "sectionTitle" and does not appear in m_titles.
    auto* footer = makeLabel(
        QStringLiteral("Voxtrel/Editor – JSON-Viewer und -Editor für große Dateien"), "helpFooter", content);
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);
    // Takes up the spare height when the content is shorter than the viewport. Without it the
    // layout would spread that height over the sections and pull their labels apart. With longer
    // content it has no effect.
    layout->addStretch(1);

    // Called after the layout is in place, since Qt does not show a scroll area's widget properly
    // when its layout is added later. The call also turns on autoFillBackground for the widget,
    // which is why the lines that turn it off have to come after it; placed earlier they would be
    // undone here.
    m_scroll->setWidget(content);
    // The scroll area fills its page with the widget palette, which ignores the theme's
    // style sheet; the box's own background shows through instead.
    content->setAutoFillBackground(false);
    // The viewport is a widget of its own between the scroll area and the content, with its own
    // fill setting. Clearing the flag on the content alone would still leave the viewport's
    // background painted behind the text.
    m_scroll->viewport()->setAutoFillBackground(false);
    // The stretch of 1 gives the scroll area the free space of the body, so the help text uses the
    // panel's height.
    body()->addWidget(m_scroll, 1);
}

// Puts the first section back in view, so the help does not reopen where the reader last left it.
// This is kept apart from showEvent(), because Qt also sends a show event when a minimized window
// is restored, and a reset there would lose the reader's place.
void HelpDialog::aboutToShow() { m_scroll->verticalScrollBar()->setValue(0); }

// Makes the help usable from the keyboard as soon as it appears: with the focus on the scroll
// area, the arrow and page keys move the text without a click first.
void HelpDialog::showEvent(QShowEvent* event)
{
    // The base class handles the event first, so the focus set afterwards is the one that stays,
    // even if the base class moves it during its own handling.
    OverlayPanel::showEvent(event);
    // Done on show rather than in the constructor because focus given to a hidden widget does not
    // take effect at once. The reason passed says that neither the mouse nor the Tab key caused
    // the change.
    m_scroll->setFocus(Qt::OtherFocusReason);
}

} // namespace voxtrel::workspace
