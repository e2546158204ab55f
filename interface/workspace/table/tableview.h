#pragma once

// The table view of an array of records over the window: a virtual table with a full-text
// filter, typed per-column filters, sorting, hidden, reordered and pinned columns, and an
// Excel export of what is shown. Building, filtering and sorting run on the operation
// queue; a build that has been superseded (a newer build, another tab, another document)
// is dropped. The table's state belongs to the tab: each document session keeps its own.
// The export goes to the user's downloads folder; while it runs, its button cancels it.

#include "interface/core/filter/savedviews.h"
#include "interface/core/table/tablemodel.h"
#include "interface/editor/ui/overlaypanel.h"
#include "interface/workspace/table/model/columnstate.h"

#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

class QLabel;
class QLineEdit;
class QScrollBar;
class QToolButton;

namespace voxtrel::editor {
class DocumentSession;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class ColumnPanel;
class TableGrid;

class TableView : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit TableView(window::AppView* view);

    // Opens the view on the selected array (or the one at `path`), the root or the first
    // array of records below it; reuses the table when it was built from this very array.
    void open(const QString& path = QString());

    // The current tab's table.
    bool hasTable() const;
    core::TableState tableState() const;
    std::vector<std::string> allColumns() const;
    // Takes columns, hidden and pinned columns, rules, filter text and sort of a view
    // (already adapted to this table) and re-prepares the rows.
    void applyTableState(const core::AppliedView& view);
    // The shown rows' positions in the table (after filter and sort).
    std::vector<uint32_t> shownRows() const;

Q_SIGNALS:
    // A table has been built (the workspace applies the active saved view to it).
    void tableBuilt();
    // An export ended: its file (empty when it failed, was cancelled or no target was chosen).
    void exported(const QString& path);
    // Rows were prepared (after a build, a filter, a rule or a sort).
    void rowsPrepared();

private:
    struct State {
        std::shared_ptr<const core::TableBuild> table;
        core::Value source; // the array the table was built from; null once the document changed
        QString title;
        // Shared with the column panel while it shows them.
        std::shared_ptr<ColumnState> columns = std::make_shared<ColumnState>();
        QString filter;
        std::optional<std::string> sortColumn;
        bool ascending = true;
        std::shared_ptr<const std::vector<uint32_t>> order;
        int64_t firstRow = 0;
        int hOffset = 0;
    };

    State& state();
    const State* currentState() const;
    void build(const core::Value& array, const QString& path, uint64_t records);
    // Re-prepares the rows; `resetFirst` returns to the first row.
    void prepare(bool resetFirst);
    void redraw();
    void updateInfo();
    void syncScrollBars();
    // Shows a change of the columns in the panel; one that changed them prepares the rows.
    void columnsChanged(const ColumnChange& change);
    void sortBy(const QString& column);
    void exportExcel();
    // Where an export named `name` goes: into the downloads folder, made first when it is the
    // desktop's own and missing; else where the save dialog says (nullopt: not chosen).
    std::optional<QString> exportTarget(const QString& name);
    void showExportRunning(bool running, int percent = -1);
    void sessionShown();

    window::AppView* m_view;
    std::map<const editor::DocumentSession*, State> m_states;
    uint64_t m_generation = 0;
    uint64_t m_prepareGeneration = 0;
    uint64_t m_exportOperation = 0; // the running export's, or 0

    QLineEdit* m_filter;
    QToolButton* m_columnsButton;
    QToolButton* m_exportButton;
    ColumnPanel* m_panel;
    TableGrid* m_grid;
    QScrollBar* m_vertical;
    QScrollBar* m_horizontal;
    QLabel* m_info;
    QTimer m_filterTimer;
};

} // namespace voxtrel::workspace
