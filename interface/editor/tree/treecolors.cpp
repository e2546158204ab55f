/*
 * Holds the dark and light colour sets and the indent-guide palette. Each set is built on its
 * first call and then shared by reference.
 */
#include "interface/editor/tree/treecolors.h"

namespace voxtrel::editor {

const TreeColors& TreeColors::dark()
{
    // The values fill the struct by position, so their order must follow the field declarations. A
    // fourth number is the alpha.
    static const TreeColors c { QColor(0x9cdcfe), QColor(0xce9178), QColor(0xb5cea8), QColor(0x569cd6),
        QColor(0x569cd6), QColor(0xffd700), QColor(0x6a9955), QColor(0x094771), QColor(0x888888), QColor(0xd4d4d4),
        QColor(0xf14c4c), QColor(241, 76, 76, 40), QColor(241, 76, 76, 110) };
    return c;
}

const TreeColors& TreeColors::light()
{
    static const TreeColors c { QColor(0x0066cc), QColor(0xa31515), QColor(0x098658), QColor(0x0000ff),
        QColor(0x0000ff), QColor(0x795e26), QColor(0x008000), QColor(0xadd6ff), QColor(0x666666), QColor(0x1e1e1e),
        QColor(0xe51400), QColor(229, 20, 0, 28), QColor(229, 20, 0, 100) };
    return c;
}

QColor TreeColors::guide(int depth)
{
    // Depth 8 gets the first colour again. The depth must not be negative, or the index would fall
    // before the array.
    static const QRgb colors[8] = { 0x4ec9b0, 0xc586c0, 0x569cd6, 0xdcdcaa, 0xce9178, 0x9cdcfe, 0xb5cea8, 0xd16969 };
    return QColor(colors[depth % 8]);
}

} // namespace voxtrel::editor
