#pragma once

// The inspection tools of the window, created over its interface and wired to their
// toolbar buttons, shortcuts and menu entries.

#include <QObject>

namespace voxtrel::editor {
class AppView;
} // namespace voxtrel::editor

namespace voxtrel::tools {

class PatchExport;

class Tools : public QObject {
    Q_OBJECT
public:
    explicit Tools(editor::AppView* view);

    PatchExport* patchExport() const { return m_patch; }

private:
    editor::AppView* m_view;
    PatchExport* m_patch;
};

} // namespace voxtrel::tools
