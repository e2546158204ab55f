#pragma once

#include "interface/editor/ui/overlaypanel.h"

class QListWidget;

namespace voxtrel::editor {

class Editor;

// "Suchergebnisse (<n> Treffer)": every match with its path and a preview of its value
// over a dimmed overlay. Choosing one makes it the current match and reveals it.
class MatchListPanel : public OverlayPanel {
    Q_OBJECT
public:
    MatchListPanel(Editor* editor, QWidget* parent);

    void showPanel();
    QListWidget* list() const { return m_list; }

protected:
    void aboutToShow() override;

private:
    Editor* m_editor;
    QListWidget* m_list;
};

} // namespace voxtrel::editor
