#pragma once

// The comparison view: the active document against a second JSON file, record by record.

#include "interface/editor/ui/overlaypanel.h"

namespace voxtrel::editor {
class Editor;
} // namespace voxtrel::editor

namespace voxtrel::workspace {

class DiffView : public editor::OverlayPanel {
    Q_OBJECT
public:
    DiffView(QWidget* parent, editor::Editor* editor);

    void open();

private:
    editor::Editor* m_editor;
};

} // namespace voxtrel::workspace
