#pragma once

// The inspection tools of the window, created over its interface and wired to their
// toolbar buttons, shortcuts and menu entries.

#include <QObject>

namespace voxtrel::editor {
class AppView;
} // namespace voxtrel::editor

namespace voxtrel::tools {

class BulkDialog;
class PatchExport;
class RestClient;

class Tools : public QObject {
    Q_OBJECT
public:
    explicit Tools(editor::AppView* view);

    PatchExport* patchExport() const { return m_patch; }
    RestClient* restClient() const { return m_rest; }
    BulkDialog* bulkDialog() const { return m_bulk; }

private:
    editor::AppView* m_view;
    PatchExport* m_patch;
    RestClient* m_rest;
    BulkDialog* m_bulk;
};

} // namespace voxtrel::tools
