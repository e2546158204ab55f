#pragma once

#include "interface/editor/ui/overlaypanel.h"

#include <functional>

class QVBoxLayout;

namespace voxtrel::editor {

class Editor;

// "🔖 Lesezeichen": the active document's bookmarks over a dimmed overlay. Choosing a path
// closes the panel and navigates there; "✕" removes a bookmark. The overlay, the close
// button and Escape hide it.
class BookmarksPanel : public OverlayPanel {
    Q_OBJECT
public:
    BookmarksPanel(Editor* editor, QWidget* parent);

    void renderList();

protected:
    void aboutToShow() override { renderList(); }

private:
    Editor* m_editor;
    QVBoxLayout* m_list;
};

} // namespace voxtrel::editor
