/*
 * Carries saved table views between their stored value, SavedView records and the columns at hand.
 * safeSavedViews accepts a stored value of any shape, skipping entries without a usable name and
 * dropping or defaulting other bad parts. savedViewsValue writes the records under the same member
 * names, so a name changed on one side must change on the other. applySavedView then fits one view
 * to the columns that exist.
 */
#include "interface/core/filter/savedviews.h"

#include "interface/core/filter/viewstate.h"

#include "interface/core/utf.h"

#include "common/utf8.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace voxtrel::core {

namespace {

    bool exactlyTrue(const Value* v) { return v && v->isBool() && v->toBool(); }
    // Not the opposite of exactlyTrue: a missing member, null or 1 fails both. Hence !exactlyFalse
    // gives a setting that is on by default, and exactlyTrue one that is off by default.
    bool exactlyFalse(const Value* v) { return v && v->isBool() && !v->toBool(); }

    std::optional<TreeSettings> treeSettings(const Value* stored)
    {
        // No object means no tree settings at all, unlike an empty object, which yields settings
        // with the defaults below.
        if (!stored || !stored->isObject())
            return std::nullopt;
        TreeSettings tree;
        tree.expanded = storedStrings(stored->find("expanded"), kMaxViewColumns);
        tree.collapsed = storedStrings(stored->find("collapsed"), kMaxViewColumns);
        tree.expandAllMode = exactlyTrue(stored->find("expandAllMode"));
        tree.expandDepth = storedPositiveInteger(stored->find("expandDepth"));
        tree.level = storedPositiveInteger(stored->find("level")).value_or(1);
        tree.lineNumbers = exactlyTrue(stored->find("lineNumbers"));
        tree.minimap = exactlyTrue(stored->find("minimap"));
        tree.indentGuides = !exactlyFalse(stored->find("indentGuides"));
        return tree;
    }

    // Keeps the order of `names`, including any repeats.
    std::vector<std::string> onlyAvailable(
        const std::vector<std::string>& names, const std::unordered_set<std::string>& available)
    {
        std::vector<std::string> out;
        for (const std::string& name : names)
            if (available.contains(name))
                out.push_back(name);
        return out;
    }

} // namespace

std::vector<SavedView> safeSavedViews(const Value* stored)
{
    std::vector<SavedView> views;
    if (!stored || !stored->isArray())
        return views;
    const auto entries = stored->elements();
    // The limit counts entries looked at, so a skipped entry still uses up a place.
    for (size_t i = 0; i < std::min(entries.size(), kMaxSavedViews); ++i) {
        const Value& entry = entries[i];
        // An entry that is not an object gets no name and is skipped, so the later entry.find
        // calls run on objects only.
        const Value* name = entry.isObject() ? entry.find("name") : nullptr;
        if (!name || !name->isString())
            continue;
        SavedView view;
        // Trimming and cutting come before the duplicate test: " A " and "A" are the same name,
        // and the first entry wins. Long names that differ only past the limit collide too.
        view.name = prefixUtf16(trimSpaces(name->str(), SpaceSet::WithByteOrderMark), kMaxViewNameUnits);
        if (view.name.empty()
            || std::any_of(views.begin(), views.end(), [&](const SavedView& v) { return v.name == view.name; }))
            continue;
        view.columns = storedStrings(entry.find("columns"), kMaxViewColumns);
        view.hidden = storedStrings(entry.find("hidden"), kMaxViewColumns);
        view.pinned = storedStrings(entry.find("pinned"), kMaxViewColumns);
        if (const Value* rules = entry.find("rules"); rules && rules->isArray()) {
            for (const Value& r : rules->elements()) {
                // Only kept rules count here, so malformed ones do not crowd out later good ones.
                if (view.rules.size() == kMaxViewRules)
                    break;
                const Value* column = r.isObject() ? r.find("column") : nullptr;
                const Value* op = r.isObject() ? r.find("op") : nullptr;
                const Value* value = r.isObject() ? r.find("value") : nullptr;
                // A numeric `value` drops the rule instead of being converted. The operator is not
                // checked; matchesFilter lets every row pass for one it does not know.
                if (column && column->isString() && op && op->isString() && value && value->isString())
                    view.rules.push_back(
                        { std::string(column->str()), std::string(op->str()), std::string(value->str()) });
            }
        }
        view.tree = treeSettings(entry.find("tree"));
        if (const Value* filter = entry.find("filter"); filter && filter->isString())
            view.filter = prefixUtf16(filter->str(), kMaxViewFilterUnits);
        if (const Value* query = entry.find("jsonPath"); query && query->isString())
            view.jsonPath = prefixUtf16(query->str(), kMaxViewJsonPathUnits);
        if (const Value* dialect = entry.find("jsonPathDialect"); dialect && dialect->isString())
            view.jsonPathDialect = jsonPathDialectFromName(dialect->str()).value_or(JsonPathDialect::Builtin);
        // A stored null is not a string and leaves the sort column unset, which is how
        // savedViewsValue writes a view without one.
        if (const Value* sort = entry.find("sortColumn"); sort && sort->isString())
            view.sortColumn = std::string(sort->str());
        view.sortAscending = !exactlyFalse(entry.find("sortAscending"));
        views.push_back(std::move(view));
    }
    return views;
}

// No limits are applied on writing; they take effect when safeSavedViews reads the value again.
Value savedViewsValue(const std::vector<SavedView>& views)
{
    Value list = Value::array();
    for (const SavedView& view : views) {
        Value v = Value::object();
        v.define("name", Value::string(view.name));
        v.define("columns", stringListValue(view.columns));
        v.define("hidden", stringListValue(view.hidden));
        v.define("pinned", stringListValue(view.pinned));
        Value rules = Value::array();
        for (const FilterRule& rule : view.rules) {
            Value r = Value::object();
            r.define("column", Value::string(rule.column));
            r.define("op", Value::string(rule.op));
            r.define("value", Value::string(rule.value));
            rules.push(std::move(r));
        }
        v.define("rules", std::move(rules));
        v.define("filter", Value::string(view.filter));
        v.define("jsonPath", Value::string(view.jsonPath));
        v.define("jsonPathDialect", Value::string(jsonPathDialectName(view.jsonPathDialect)));
        v.define("sortColumn", view.sortColumn ? Value::string(*view.sortColumn) : Value::null());
        v.define("sortAscending", Value::boolean(view.sortAscending));
        if (view.tree) {
            const TreeSettings& t = *view.tree;
            Value tree = Value::object();
            tree.define("expanded", stringListValue(t.expanded));
            tree.define("collapsed", stringListValue(t.collapsed));
            tree.define("expandAllMode", Value::boolean(t.expandAllMode));
            tree.define(
                "expandDepth", t.expandDepth ? Value::number(static_cast<double>(*t.expandDepth)) : Value::null());
            tree.define("level", Value::number(static_cast<double>(t.level)));
            tree.define("lineNumbers", Value::boolean(t.lineNumbers));
            tree.define("minimap", Value::boolean(t.minimap));
            tree.define("indentGuides", Value::boolean(t.indentGuides));
            v.define("tree", std::move(tree));
        } else {
            // Reads back as no tree settings, since treeSettings accepts only an object.
            v.define("tree", Value::null());
        }
        list.push(std::move(v));
    }
    return list;
}

// The result lists each available column once: first those the view places, in its order, then the
// rest in the order of `available`. With c, x, a saved and a, b, c available, x is dropped and the
// columns are c, a, b.
AppliedView applySavedView(const SavedView& view, const std::vector<std::string>& available)
{
    // The set answers lookups, while the vector keeps the first-seen order that an unordered set
    // would lose.
    std::vector<std::string> distinct;
    std::unordered_set<std::string> set;
    for (const std::string& column : available)
        if (set.insert(column).second)
            distinct.push_back(column);
    AppliedView out;
    // Shared by both loops below: it removes repeats from the saved list and tells the second loop
    // which columns are still due.
    std::unordered_set<std::string> placed;
    for (const std::string& column : view.columns)
        if (set.contains(column) && placed.insert(column).second)
            out.columns.push_back(column);
    for (const std::string& column : distinct)
        if (placed.insert(column).second)
            out.columns.push_back(column);
    out.hidden = onlyAvailable(view.hidden, set);
    out.pinned = onlyAvailable(view.pinned, set);
    // A rule on an absent column would see a nullptr cell in every row, and an operator such as
    // "eq" or "gt" would then hide them all.
    for (const FilterRule& rule : view.rules)
        if (set.contains(rule.column))
            out.rules.push_back(rule);
    out.filter = view.filter;
    out.jsonPath = view.jsonPath;
    out.jsonPathDialect = view.jsonPathDialect;
    // An absent sort column is left unset, but the direction is carried over regardless.
    if (view.sortColumn && set.contains(*view.sortColumn))
        out.sortColumn = view.sortColumn;
    out.sortAscending = view.sortAscending;
    return out;
}

} // namespace voxtrel::core
