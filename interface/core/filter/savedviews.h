#pragma once

// Saved views: a named state of the table (columns, hidden and pinned columns, rules, the
// full-text filter, sorting), the tree settings and a JSONPath query, kept in the
// preference store and applied to other documents. Reading them back sanitises and bounds
// whatever the store holds; applying one adapts it to the columns a table has.

#include "interface/core/filter/filters.h"
#include "interface/core/jsonpath/jsonpath.h"
#include "interface/core/value.h"

#include <optional>
#include <string>
#include <vector>

namespace voxtrel::core {

struct TreeSettings {
    std::vector<std::string> expanded;
    std::vector<std::string> collapsed;
    bool expandAllMode = false;
    std::optional<int64_t> expandDepth;
    int64_t level = 1;
    bool lineNumbers = false;
    bool minimap = false;
    bool indentGuides = true;

    bool operator==(const TreeSettings&) const = default;
};

// The table's part of a view: its columns and their order, hidden and pinned columns,
// rules, the full-text filter, the JSONPath query and the sorting.
struct TableState {
    std::vector<std::string> columns;
    std::vector<std::string> hidden;
    std::vector<std::string> pinned;
    std::vector<FilterRule> rules;
    std::string filter;
    std::string jsonPath;
    // The dialect the query is written in; views stored without one keep the built-in.
    JsonPathDialect jsonPathDialect = JsonPathDialect::Builtin;
    std::optional<std::string> sortColumn;
    bool sortAscending = true;

    bool operator==(const TableState&) const = default;
};

struct SavedView : TableState {
    std::string name;
    std::optional<TreeSettings> tree;

    bool operator==(const SavedView&) const = default;
};

// Bounds of what a stored view may hold.
inline constexpr size_t kMaxSavedViews = 50;
inline constexpr size_t kMaxViewNameUnits = 80;
inline constexpr size_t kMaxViewColumns = 500;
inline constexpr size_t kMaxViewRules = 200;
inline constexpr size_t kMaxViewFilterUnits = 1000;
inline constexpr size_t kMaxViewJsonPathUnits = 2000;

// The saved views of a stored value: of the first 50 entries (invalid ones count too),
// those with a name that is non-empty and new once trimmed and cut to 80 code units, each
// with its lists, rules and texts bounded and the defaults for what is missing.
std::vector<SavedView> safeSavedViews(const Value* stored);
// The stored form, fields in their fixed order.
Value savedViewsValue(const std::vector<SavedView>& views);

// A saved view adapted to a table's columns: `columns` is the full column order.
using AppliedView = TableState;
// The view's columns that are available, in its order, then every other available column;
// hidden, pinned, rules and the sort column reduced to the available columns.
AppliedView applySavedView(const SavedView& view, const std::vector<std::string>& available);

} // namespace voxtrel::core
