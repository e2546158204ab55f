#include "interface/workspace/compare/diffview.h"

#include "interface/editor/document/editor.h"

namespace voxtrel::workspace {

DiffView::DiffView(QWidget* parent, editor::Editor* editor)
    : OverlayPanel(parent, { "diffOverlay", "diffModal", "btnDiffClose" }, QSize(1100, 760))
    , m_editor(editor)
{
}

void DiffView::open() { }

} // namespace voxtrel::workspace
