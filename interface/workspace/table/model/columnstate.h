#pragma once

// The column settings of one table and what a user does to them in the column panel: show
// and hide, pin and unpin, move one place left or right, set or clear a column's filter
// rule, reset. Each step says what it changed, so the panel redraws the rows of those
// columns only and the table view knows whether its rows need preparing again.

#include "interface/core/filter/filters.h"
#include "interface/core/table/tablemodel.h"

#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::workspace {

// What one step changed.
struct ColumnChange {
    // The columns whose settings changed; a move names both columns that swapped places.
    std::vector<std::string> columns;
    // Every setting was replaced (a new table, a saved view, a reset): every row is redrawn.
    bool everything = false;
    // The panel's order (pinned columns first) changed.
    bool reordered = false;
    // Showing the column was refused: as many columns as a table shows are visible already.
    // Nothing changed; the column's row is redrawn as it was.
    bool refused = false;

    // True when the settings changed.
    bool changed() const { return everything || (!refused && !columns.empty()); }
    bool touches(std::string_view column) const;
};

class ColumnState {
public:
    ColumnState() = default;

    const core::TableColumns& columns() const { return m_columns; }
    const std::vector<core::FilterRule>& rules() const { return m_rules; }
    // The panel's order: pinned columns first, then the others, each in the columns' order.
    const std::vector<std::string>& listed() const { return m_listed; }
    bool shown(const std::string& column) const { return !m_columns.hidden.contains(column); }
    bool pinned(const std::string& column) const { return m_columns.pinned.contains(column); }
    // The first and the last column in the user's order (they cannot move further).
    bool first(std::string_view column) const { return !m_columns.all.empty() && m_columns.all.front() == column; }
    bool last(std::string_view column) const { return !m_columns.all.empty() && m_columns.all.back() == column; }
    // The column's rule, or nullptr.
    const core::FilterRule* ruleOf(std::string_view column) const;

    // Steps on a column of the table; a column the table lacks changes nothing. Showing a
    // hidden column is refused while core::kMaxTableColumns columns are visible.
    ColumnChange setShown(const std::string& column, bool shown);
    ColumnChange setPinned(const std::string& column, bool pinned);
    // One place in the user's order: -1 left, +1 right; nothing past either end.
    ColumnChange move(const std::string& column, int step);
    // The column's rule; an empty operator removes it. A changed rule goes last.
    ColumnChange setRule(const std::string& column, const std::string& op, const std::string& value);

    // The table's columns in UTF-16 order, the first 200 visible, nothing pinned, no rules.
    ColumnChange reset(std::vector<std::string> tableColumns);
    // Takes settings as they are (a new table's initial ones, an applied saved view).
    ColumnChange assign(core::TableColumns columns, std::vector<core::FilterRule> rules = {});

private:
    bool has(std::string_view column) const;
    void relist();

    core::TableColumns m_columns;
    std::vector<core::FilterRule> m_rules;
    std::vector<std::string> m_listed;
};

} // namespace voxtrel::workspace
