/*
 * Turns the tree view's state into a stored value and back. Reading falls back field by field, so
 * a malformed entry costs that field alone. safeView and viewStateValue use the same field names,
 * which therefore have to change together.
 */
#include "interface/core/filter/viewstate.h"

#include <cmath>

namespace voxtrel::core {

// The limit counts the strings kept, not the entries looked at: with a limit of 2, [1, "a", null,
// "b", "c"] gives "a" and "b".
std::vector<std::string> storedStrings(const Value* list, size_t limit)
{
    std::vector<std::string> out;
    if (!list || !list->isArray())
        return out;
    for (const Value& entry : list->elements()) {
        if (out.size() == limit)
            break;
        if (entry.isString())
            out.emplace_back(entry.str());
    }
    return out;
}

Value stringListValue(const std::vector<std::string>& items)
{
    Value list = Value::array();
    for (const std::string& item : items)
        list.push(Value::string(item));
    return list;
}

std::optional<int64_t> storedPositiveInteger(const Value* v)
{
    if (!v || !v->isNumber())
        return std::nullopt;
    const double d = v->toNumber();
    // 2.5 fails the floor test and 0 the sign test. The upper bound keeps the cast in range and
    // the double exact.
    if (!std::isfinite(d) || d != std::floor(d) || d <= 0 || d > 9007199254740991.0)
        return std::nullopt;
    return static_cast<int64_t>(d);
}

ViewState safeView(const Value* stored)
{
    ViewState view;
    const bool record = stored && stored->isObject();
    auto field = [&](std::string_view name) { return record ? stored->find(name) : nullptr; };
    if (const Value* scroll = field("scrollTop"); scroll && scroll->isNumber() && std::isfinite(scroll->toNumber()))
        view.scrollTop = std::max(0.0, scroll->toNumber());
    // The list check comes first because storedStrings returns an empty list for anything else,
    // which would wipe out the default "root". A stored empty list does replace it.
    if (const Value* expanded = field("expanded"); expanded && expanded->isArray())
        view.expanded = storedStrings(expanded, kMaxViewPaths);
    if (const Value* all = field("expandAllMode"); all && all->isBool())
        view.expandAllMode = all->toBool();
    view.depth = storedPositiveInteger(field("depth"));
    view.collapsed = storedStrings(field("collapsed"), kMaxViewPaths);
    view.opened = storedStrings(field("opened"), kMaxViewPaths);
    if (const Value* selected = field("selectedPath"); selected && selected->isString())
        view.selectedPath = std::string(selected->str());
    return view;
}

Value viewStateValue(const ViewState& view)
{
    Value out = Value::object();
    out.define("scrollTop", Value::number(view.scrollTop));
    out.define("expanded", stringListValue(view.expanded));
    out.define("expandAllMode", Value::boolean(view.expandAllMode));
    out.define("depth", view.depth ? Value::number(static_cast<double>(*view.depth)) : Value::null());
    out.define("collapsed", stringListValue(view.collapsed));
    // safeView reads a missing "opened" as empty, so leaving it out loses nothing.
    if (!view.opened.empty())
        out.define("opened", stringListValue(view.opened));
    out.define("selectedPath", view.selectedPath ? Value::string(*view.selectedPath) : Value::null());
    return out;
}

} // namespace voxtrel::core
