#pragma once

#include <QColor>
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

    static const Palette& dark();
    static const Palette& light();
    static const Palette& forTheme(const QString& theme) { return theme == QLatin1String("light") ? light() : dark(); }
};

// The application-wide style sheet built from a palette.
QString styleSheetFor(const Palette& p);

} // namespace voxtrel::editor
