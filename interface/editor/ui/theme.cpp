/*
 * Supplies the editor's colours: two fixed palettes and two translations of a palette into what Qt
 * draws from. styleSheetFor() writes the colours into one style sheet whose rules find widgets by
 * objectName, class and dynamic property. qtPaletteFor() fills the QPalette roles that widgets
 * draw with where no rule sets a colour. Both results depend on nothing but the Palette passed in,
 * so a change of theme means calling both again with the other palette and applying both. The
 * `control` colour goes into the style sheet alone.
 */
#include "interface/editor/ui/theme.h"

namespace voxtrel::editor {

// Returns a reference to one object that is built on the first call and lives until the program
// ends, so callers may keep the reference.
const Palette& Palette::dark()
{
    // The ten colours are positional and all of one type, so two swapped values still compile and
    // merely paint the wrong parts. Six hex digits are enough: this QColor constructor ignores
    // alpha and makes the colour opaque.
    static const Palette p { QColor(0x1e1e1e), QColor(0x252526), QColor(0x2d2d2d), QColor(0x3d3d3d), QColor(0xd4d4d4),
        QColor(0x888888), QColor(0x0e639c), QColor(0x1177bb), QColor(0x3d3d3d), QColor(0x3c3c3c) };
    return p;
}

const Palette& Palette::light()
{
    // Same order as in dark(); a new field needs its value at the same position in both. As in
    // dark(), the border repeats the hover background, here #d4d4d4.
    static const Palette p { QColor(0xffffff), QColor(0xf3f3f3), QColor(0xe8e8e8), QColor(0xd4d4d4), QColor(0x1e1e1e),
        QColor(0x666666), QColor(0x0066cc), QColor(0x0055aa), QColor(0xd4d4d4), QColor(0xe0e0e0) };
    return p;
}

// Fills the numbered markers of one template with the palette's colours. Colours written out in
// the template, such as #d16969 for errors or #44aa44 for active search options, are the same in
// both themes, so they have to be readable on dark and light backgrounds alike.
QString styleSheetFor(const Palette& p)
{
    // name() yields "#rrggbb" without alpha; the dark accent becomes "#0e639c".
    auto c = [](const QColor& color) { return color.name(); };
    // Built by hand because name() would drop the transparency. The dark accent gives "rgba(14,
    // 99, 156, 0.08)", a tint that lets the background show through while a file is dragged over
    // the drop zone.
    QString accentFaint
        = QStringLiteral("rgba(%1, %2, %3, 0.08)").arg(p.accent.red()).arg(p.accent.green()).arg(p.accent.blue());
    // Markers are filled in ascending order of the numbers present: the first arg() call takes %1
    // to %9, the second %10 and %11. Every number must therefore stay in use. %8, %10 and %11
    // occur once each; deleting the rule with %8 would move the border colour to %10 and shift the
    // rest. Ids must match the objectName set in the widgets' code, as "notification" does, or the
    // rule silently stops applying. An id outweighs a bare class even if it comes earlier: buttons
    // in #schemaErrorPanel keep their 2px 10px padding despite the general QPushButton rule near
    // the end.
    return QStringLiteral(R"(
#app { background: %1; color: %5; }
#app QLabel { color: %5; }
QDialog { background: %2; color: %5; }
#statusBar { background: %2; border-top: 1px solid %9; }
#statusBar QLabel { color: %6; padding: 0 8px; }
#dropZone { background: %1; border: 2px dashed transparent; border-radius: 8px; }
#dropZone[dragActive="true"] { border-color: %7; background: %10; }
#dropZone QLabel#dropZoneIcon { color: %7; }
#dropZone QLabel#dropZoneTitle { color: %5; }
#dropZone QLabel#dropZoneText { color: %6; }
#dropZoneHint QLabel[keycap="true"] { background: %3; border: 1px solid %9; border-radius: 4px; padding: 1px 6px; color: %5; }
#toolbar { background: %2; border-bottom: 1px solid %9; }
#toolbar QToolButton { color: %5; padding: 2px 2px; border: none; border-radius: 3px; }
#toolbar QToolButton:hover { background: %4; }
#toolbar QToolButton:disabled { color: %6; }
#toolbar QToolButton[off="true"] { color: %6; }
#toolbar QLabel#statusText { color: %6; padding-left: 8px; }
#toolbarSeparator { color: %9; }
#workspaceBar { background: %2; border-bottom: 1px solid %9; }
#workspaceBar QTabBar::tab { max-width: 250px; color: %6; background: %2; border: 1px solid %9; border-bottom: none; padding: 3px 8px; margin-right: 2px; border-top-left-radius: 4px; border-top-right-radius: 4px; }
#workspaceBar QTabBar::tab:selected { color: %5; background: %1; border-color: %7; }
#workspaceBar QTabBar::tab:hover:!selected { background: %4; }
#workspaceBar QComboBox { background: %3; color: %5; border: 1px solid %9; border-radius: 3px; padding: 2px 6px; }
#workspaceBar QToolButton { background: %3; color: %5; border: 1px solid %9; border-radius: 3px; padding: 2px 8px; }
#workspaceBar QToolButton:hover { background: %4; }
#workspaceBar QToolButton:disabled { color: %6; }
#workspaceBar QTabBar QToolButton { padding: 0; border-radius: 0; }
#loadingView { background: %1; }
#loadingView QLabel#loadingPath, #loadingView QLabel#loadingDetail { color: %6; }
#loadingView QProgressBar { background: %3; border: 1px solid %9; border-radius: 3px; max-height: 6px; }
#loadingView QProgressBar::chunk { background: %7; }
#searchBar { background: %2; border-bottom: 1px solid %9; }
#searchBar QToolButton { color: %5; border: none; padding: 1px 4px; }
#searchBar QToolButton:disabled { color: %6; }
#searchBar QLabel { color: %6; }
#searchBar QToolButton#btnSearchKeys, #searchBar QToolButton#btnSearchValues, #searchBar QToolButton#btnSearchRegex { background: %11; color: %5; border: none; border-radius: 3px; }
#searchBar QToolButton#btnSearchKeys[active="true"], #searchBar QToolButton#btnSearchValues[active="true"], #searchBar QToolButton#btnSearchRegex[active="true"] { background: #44aa44; color: #1e1e1e; }
QLineEdit { background: %3; color: %5; border: 1px solid %9; border-radius: 3px; padding: 2px 4px; selection-background-color: %7; }
QLineEdit:focus { border-color: %7; }
#gotoContainer, #gotoLineContainer, #bookmarksPanel, #matchListPanel, #helpPanel, #statsPanel, #tableView, #viewsPanel, #profilePanel, #maskPanel, #diffModal { background: %2; border: 1px solid %9; border-radius: 6px; }
#helpPanel QLabel#helpSectionTitle { color: %5; }
#helpPanel QLabel[keycap="true"] { background: %3; border: 1px solid %9; border-radius: 4px; padding: 1px 6px; color: %5; }
#helpPanel QLabel#helpFeatureText, #helpPanel QLabel#helpFooter { color: %6; }
#helpPanel QToolButton#btnHelpClose, #statsPanel QToolButton#btnStatsClose, #tableView QToolButton#btnTableClose, #viewsPanel QToolButton#btnViewsClose, #profilePanel QToolButton#btnProfileClose, #maskPanel QToolButton#btnMaskClose { color: %5; border: none; }
#tableView QLabel#tableInfo, #columnPanel QLabel#columnPanelHint { color: %6; }
#profilePanel QTableWidget { background: %3; color: %5; gridline-color: %9; }
#diffModal QToolButton#btnDiffClose { color: %5; border: none; }
#diffModal QComboBox { background: %3; color: %5; border: 1px solid %9; border-radius: 3px; padding: 2px 6px; }
#diffModal QLabel#diffMessage, #diffModal QLabel#diffSummary { color: %6; }
#restModal { background: %2; border: 1px solid %9; border-radius: 6px; }
#restModal QToolButton#btnRestClose { color: %5; border: none; }
#restModal QComboBox { background: %3; color: %5; border: 1px solid %9; border-radius: 3px; padding: 2px 6px; }
#restModal QPlainTextEdit { background: %3; color: %5; border: 1px solid %9; }
#restModal QLabel[role="caption"] { color: %6; }
#restModal QToolButton[active="true"] { background: %7; color: white; border-radius: 3px; }
#restModal QLabel#restStatus[kind="error"] { color: #d16969; }
#bulkModal { background: %2; border: 1px solid %9; border-radius: 6px; }
#bulkModal QToolButton#btnBulkClose { color: %5; border: none; }
#bulkModal QComboBox { background: %3; color: %5; border: 1px solid %9; border-radius: 3px; padding: 2px 6px; }
#bulkModal QComboBox QAbstractItemView { background: %3; color: %5; selection-background-color: %7; border: 1px solid %9; }
#bulkModal QLabel#bulkPreview { color: %6; }
#diffResults { background: %1; border: 1px solid %9; border-radius: 4px; }
#diffList { background: %1; color: %5; border: none; }
#maskPanel QListWidget, #maskPanel QPlainTextEdit { background: %3; color: %5; border: 1px solid %9; }
#maskPanel QListWidget::indicator { width: 12px; height: 12px; border: 1px solid %6; border-radius: 2px; background: %1; }
#maskPanel QListWidget::indicator:checked { background: %7; border-color: %7; }
#profilePanel QHeaderView { background: %2; }
#profilePanel QHeaderView::section { background: %2; color: %5; border: 1px solid %9; padding: 3px; }
#profilePanel QLabel#profileNote, #profilePanel QLabel#profileScopeHint { color: %6; }
#pipelineModal, #transformModal { background: %2; border: 1px solid %9; border-radius: 6px; }
#schemaModal, #rawViewModal, #dupesModal { background: %2; border: 1px solid %9; border-radius: 6px; }
#schemaModal QToolButton#btnSchemaClose, #rawViewModal QToolButton#btnRawClose, #dupesModal QToolButton#btnDupesClose { color: %5; border: none; }
#schemaContent, #rawContent, #dupesContent { background: %1; color: %5; border: 1px solid %9; }
#jsonpathBar { background: %2; border-bottom: 1px solid %9; }
#schemaErrorPanel { background: %2; border-top: 1px solid %9; }
#schemaErrorPanel QLabel#schemaPanelTitle { font-weight: bold; }
#schemaErrorPanel QLabel#schemaFileName, #schemaErrorPanel QLabel#schemaProgress { color: %6; }
#schemaErrorPanel QLabel#schemaSummary[kind="valid"] { color: #4ec9b0; font-weight: bold; }
#schemaErrorPanel QLabel#schemaSummary[kind="invalid"], #schemaErrorPanel QLabel#schemaSummary[kind="problem"], #schemaErrorPanel QLabel#schemaProblem { color: #f14c4c; font-weight: bold; }
#schemaErrorPanel QLabel#schemaSummary[kind="outdated"] { color: #dcdcaa; }
#schemaErrorPanel QPushButton { padding: 2px 10px; }
#schemaErrorPanel QPushButton[attention="true"] { background: %7; color: white; border: none; }
#schemaErrorPanel QToolButton#btnSchemaPanelClose { color: %5; border: none; }
#schemaErrorList { background: %1; color: %5; border: 1px solid %9; selection-background-color: %7; }
#schemaErrorList QHeaderView::section { background: %2; color: %6; border: none; border-right: 1px solid %9; padding: 2px 6px; }
#jsonpathBar QLabel { color: %6; }
#pipelineModal QToolButton#btnPipelineClose, #transformModal QToolButton#btnTransformClose { color: %5; border: none; }
#pipelineModal QComboBox, #transformModal QComboBox, #profilePanel QComboBox, #maskPanel QComboBox { background: %3; color: %5; border: 1px solid %9; border-radius: 3px; padding: 2px 6px; }
#pipelineModal QComboBox QAbstractItemView, #transformModal QComboBox QAbstractItemView, #profilePanel QComboBox QAbstractItemView, #maskPanel QComboBox QAbstractItemView, #workspaceBar QComboBox QAbstractItemView { background: %3; color: %5; selection-background-color: %7; border: 1px solid %9; }
#pipelineModal QComboBox:disabled, #transformModal QComboBox:disabled { color: %6; }
#pipelineModal QPlainTextEdit, #transformModal QPlainTextEdit { background: %3; color: %5; border: 1px solid %9; }
QScrollArea#pipelineSteps, #pipelineStepList { background: %2; border: none; }
QFrame#pipelineStep { background: %3; border: 1px solid %9; border-radius: 4px; }
#pipelineModal QLabel[role="caption"], #pipelineModal QLabel#pipelineIntro, #transformModal QLabel#transformHint, #transformModal QLabel#transformSummary { color: %6; }
#columnPanel, #columnPanel > QWidget > QWidget { background: %3; }
#statsPanel QFrame#statCard { background: %3; border: 1px solid %9; border-radius: 6px; }
#statsPanel QLabel#statCardLabel, #statsPanel QLabel#statKeyCount { color: %6; }
#statsContent, #statsContent > QWidget > QWidget { background: transparent; }
#navigationHint { color: %6; }
#progressLine { background: %2; color: %6; padding: 2px 12px; }
#breadcrumb { background: %2; border-bottom: 1px solid %9; }
#breadcrumb QToolButton { color: %5; border: none; padding: 1px 3px; }
#breadcrumb QLabel { color: %6; }
#notification { background: %3; color: %5; border: 1px solid %9; border-radius: 6px; }
#notification[kind="error"] { border-color: #d16969; }
#notification[kind="warning"] { border-color: #dcdcaa; }
QPushButton { background: %3; color: %5; border: 1px solid %9; border-radius: 4px; padding: 4px 12px; }
QPushButton:hover { background: %4; }
QPushButton:disabled { color: %6; }
QPushButton#btnDropZoneOpen { background: %7; color: white; border: none; padding: 8px 20px; font-weight: bold; }
QPushButton#btnDropZoneOpen:hover { background: %8; }
)")
        .arg(c(p.primaryBackground), c(p.secondaryBackground), c(p.tertiaryBackground), c(p.hoverBackground),
            c(p.primaryText), c(p.secondaryText), c(p.accent), c(p.accentHover), c(p.border))
        .arg(accentFaint, c(p.control));
}

// Maps the palette to Qt's colour roles for the three groups a widget can be drawn in. Active and
// Inactive get equal colours, so a window that loses the focus keeps its look, selection included;
// only Disabled differs.
QPalette qtPaletteFor(const Palette& p)
{
    // Fixed instead of taken from the palette: it is drawn on the accent, a strong blue in both
    // themes, where the light theme's near-black text would be hard to read.
    const QColor white(0xffffff);
    QPalette q;
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool off = group == QPalette::Disabled;
        // Disabled text takes the muted colour, #888888 in the dark theme instead of #d4d4d4. Both
        // choices are fields of `p`, so the reference copies nothing.
        const QColor& text = off ? p.secondaryText : p.primaryText;
        q.setColor(group, QPalette::Window, p.secondaryBackground);
        q.setColor(group, QPalette::WindowText, text);
        // Lists and text fields stand out from the window by this pair: #1e1e1e on #252526 in
        // dark, #ffffff on #f3f3f3 in light.
        q.setColor(group, QPalette::Base, p.primaryBackground);
        // Equal to the Window colour, so every second row of an alternating list blends with the
        // window around it.
        q.setColor(group, QPalette::AlternateBase, p.secondaryBackground);
        q.setColor(group, QPalette::Text, text);
        // In a disabled field, hint and typed text share one colour, since `text` is secondaryText
        // there too.
        q.setColor(group, QPalette::PlaceholderText, p.secondaryText);
        q.setColor(group, QPalette::Button, p.tertiaryBackground);
        q.setColor(group, QPalette::ButtonText, text);
        q.setColor(group, QPalette::BrightText, white);
        // Qt draws tool tips with the Inactive group, so these two roles must not be limited to
        // Active.
        q.setColor(group, QPalette::ToolTipBase, p.tertiaryBackground);
        q.setColor(group, QPalette::ToolTipText, p.primaryText);
        // A disabled selection stays visible, but in the hover grey with muted text, so that it
        // does not look like a live one.
        q.setColor(group, QPalette::Highlight, off ? p.hoverBackground : p.accent);
        q.setColor(group, QPalette::HighlightedText, off ? p.secondaryText : white);
        q.setColor(group, QPalette::Link, p.accent);
        // The hover shade sets visited links apart: lighter than the accent in dark, darker in
        // light.
        q.setColor(group, QPalette::LinkVisited, p.accentHover);
        // The shades the style draws bevels, frames and scroll-bar grooves with.
        q.setColor(group, QPalette::Light, p.hoverBackground);
        // Same as Button, so this bevel step disappears into the button's face.
        q.setColor(group, QPalette::Midlight, p.tertiaryBackground);
        // In both palettes the border equals hoverBackground, so Mid and Light coincide and frames
        // look flat.
        q.setColor(group, QPalette::Mid, p.border);
        // darker(130) divides the brightness by 1.3: the dark border goes from 61 to about 47, the
        // light one from 212 to about 163. Of the shades derived from the palette, this is the one
        // that still marks an edge.
        q.setColor(group, QPalette::Dark, p.border.darker(130));
        q.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return q;
}

} // namespace voxtrel::editor
