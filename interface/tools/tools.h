#pragma once

// The inspection tools of the window, created over its interface and wired to their
// toolbar buttons, shortcuts and menu entries.

#include <QObject>

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class BulkDialog;
class DupesDialog;
class RawView;
class SchemaCheck;
class SchemaDialog;
class JsonPathBar;
class PatchExport;
class RestClient;

class Tools : public QObject {
    Q_OBJECT
public:
    explicit Tools(window::AppView* view);

    PatchExport* patchExport() const { return m_patch; }
    JsonPathBar* jsonPathBar() const { return m_jsonPath; }
    SchemaDialog* schemaDialog() const { return m_schema; }
    SchemaCheck* schemaCheck() const { return m_check; }
    RawView* rawView() const { return m_raw; }
    DupesDialog* dupesDialog() const { return m_dupes; }
    RestClient* restClient() const { return m_rest; }
    BulkDialog* bulkDialog() const { return m_bulk; }

private:
    window::AppView* m_view;
    PatchExport* m_patch;
    RestClient* m_rest;
    BulkDialog* m_bulk;
    JsonPathBar* m_jsonPath;
    SchemaCheck* m_check;
    SchemaDialog* m_schema;
    RawView* m_raw;
    DupesDialog* m_dupes;
};

} // namespace voxtrel::tools
