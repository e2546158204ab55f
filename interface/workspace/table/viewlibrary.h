#pragma once

// Saved views: named states of the table, the tree settings and a JSONPath query, kept in
// "voxtrel-saved-views" with the active one's name in "voxtrel-active-view". The list
// "savedViewSelect" applies a view; the dialog behind "btnManageViews" saves, applies and
// deletes them. The active view is applied to every newly loaded document and to every
// table built.

#include "interface/core/filter/savedviews.h"
#include "interface/editor/ui/overlaypanel.h"

#include <QObject>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class TableView;

class ViewsDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit ViewsDialog(QWidget* parent);
    QLineEdit* nameField() const { return m_name; }

protected:
    void aboutToShow() override;

private:
    QLineEdit* m_name;
};

class ViewLibrary : public QObject {
    Q_OBJECT
public:
    ViewLibrary(window::AppView* view, TableView* table, QComboBox* select);

    const std::vector<core::SavedView>& views() const { return m_views; }
    const std::optional<std::string>& active() const { return m_active; }
    // The view's query: kept and restored until the query bar exists.

    // The current view under `name` (replacing a view of that name in place), made active.
    void save(const QString& name);
    // Makes a view active and applies it (with the notification when `notify`).
    void apply(const std::string& name, bool notify);
    void remove(const std::string& name);
    void clearActive();
    void showDialog();
    bool isDialogShown() const;
    void renderTexts();

private:
    core::SavedView capture(const std::string& name) const;
    void applyToDocument(const core::SavedView& view);
    void applyToTable(const core::SavedView& view);
    void store();
    void renderSelect();
    void renderDialog();
    const core::SavedView* find(const std::string& name) const;

    window::AppView* m_view;
    TableView* m_table;
    QComboBox* m_select;
    ViewsDialog* m_dialog;
    std::vector<core::SavedView> m_views;
    std::optional<std::string> m_active;
};

} // namespace voxtrel::workspace
