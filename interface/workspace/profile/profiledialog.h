#pragma once

// "Datenprofil…": profiles the records of the document, of its single record array or of
// the selected node on the operation queue, shows the per-field statistics as a table and
// exports the report as JSON or CSV. It never changes the document.

#include "interface/core/profile/profile.h"
#include "interface/editor/document/model/sessionbinding.h"
#include "interface/editor/ui/overlaypanel.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class ProfileDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit ProfileDialog(window::AppView* view);

    // Opens over the document shown (only with a document and no operation running).
    void open();
    const std::optional<core::ProfileReport>& report() const { return m_report; }

Q_SIGNALS:
    void analysed();
    void exported(bool ok);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void settingsChanged();
    void analyse();
    void showReport();
    void exportReport();
    QString scope() const;

    window::AppView* m_view;
    core::Value m_source;
    editor::SessionBinding m_bound;
    QString m_fileName;
    std::optional<core::Value> m_selected;
    std::optional<std::string> m_recordField;
    uint64_t m_recordCount = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::optional<core::ProfileReport> m_report;

    QButtonGroup* m_scope;
    QButtonGroup* m_coverage;
    QCheckBox* m_nested;
    QLabel* m_hint;
    QLabel* m_status;
    QTableWidget* m_table;
    QLabel* m_note;
    QPushButton* m_analyse;
    QComboBox* m_format;
    QPushButton* m_export;
};

} // namespace voxtrel::workspace
