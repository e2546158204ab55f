#pragma once

#include <QColor>

namespace voxtrel::editor {

// The tree's type colours for one theme.
struct TreeColors {
    QColor key, string, number, boolean, null, bracket, count, selected, secondaryText, primaryText;
    // Schema check marks: the bar and background of a row with an error, and the bar of a
    // closed container holding errors.
    QColor error, errorBackground, errorHolder;

    static const TreeColors& dark();
    static const TreeColors& light();
    static QColor guide(int depth); // the eight indent-guide colours, cycling
};

} // namespace voxtrel::editor
