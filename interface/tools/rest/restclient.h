#pragma once

#include "interface/editor/ui/overlaypanel.h"

namespace voxtrel::editor {
class AppView;
} // namespace voxtrel::editor

namespace voxtrel::tools {

class RestClient : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit RestClient(editor::AppView* view);

    void open();

private:
    editor::AppView* m_view;
};

} // namespace voxtrel::tools
