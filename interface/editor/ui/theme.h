#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace voxtrel::editor {

// The two colour palettes; dark is the default, light applies for the theme "light".
struct Palette {
    QColor primaryBackground;
    QColor secondaryBackground;
    QColor tertiaryBackground;
    QColor hoverBackground;
    QColor primaryText;
    QColor secondaryText;
    QColor accent;
    QColor accentHover;
    QColor border;
    // The face of a control that is not filled by its own rule: the search options while off.
    QColor control;

    static const Palette& dark();
    static const Palette& light();
    static const Palette& forTheme(const QString& theme) { return theme == QLatin1String("light") ? light() : dark(); }
};

// The application-wide style sheet built from a palette.
QString styleSheetFor(const Palette& p);

// The same colours as Qt palette roles, for what no style sheet rule paints: scroll bars,
// menus, tooltips and Qt's own dialogs (files, questions, colours).
QPalette qtPaletteFor(const Palette& p);

} // namespace voxtrel::editor
