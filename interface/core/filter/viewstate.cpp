#include "interface/core/filter/viewstate.h"

#include <cmath>

namespace voxtrel::core {

namespace {

    std::vector<std::string> stringEntries(const Value* list, std::vector<std::string> fallback)
    {
        if (!list || !list->isArray())
            return fallback;
        std::vector<std::string> out;
        for (const Value& entry : list->elements()) {
            if (out.size() == kMaxViewPaths)
                break;
            if (entry.isString())
                out.emplace_back(entry.str());
        }
        return out;
    }

    Value stringList(const std::vector<std::string>& items)
    {
        Value list = Value::array();
        for (const std::string& item : items)
            list.push(Value::string(item));
        return list;
    }

} // namespace

ViewState safeView(const Value* stored)
{
    ViewState view;
    const bool record = stored && stored->isObject();
    auto field = [&](std::string_view name) { return record ? stored->find(name) : nullptr; };
    if (const Value* scroll = field("scrollTop"); scroll && scroll->isNumber() && std::isfinite(scroll->toNumber()))
        view.scrollTop = std::max(0.0, scroll->toNumber());
    view.expanded = stringEntries(field("expanded"), { "root" });
    if (const Value* all = field("expandAllMode"); all && all->isBool())
        view.expandAllMode = all->toBool();
    if (const Value* depth = field("depth"); depth && depth->isNumber()) {
        const double d = depth->toNumber();
        if (std::isfinite(d) && d == std::floor(d) && d > 0 && d <= 9007199254740991.0)
            view.depth = static_cast<int64_t>(d);
    }
    view.collapsed = stringEntries(field("collapsed"), {});
    if (const Value* selected = field("selectedPath"); selected && selected->isString())
        view.selectedPath = std::string(selected->str());
    return view;
}

Value viewStateValue(const ViewState& view)
{
    Value out = Value::object();
    out.define("scrollTop", Value::number(view.scrollTop));
    out.define("expanded", stringList(view.expanded));
    out.define("expandAllMode", Value::boolean(view.expandAllMode));
    out.define("depth", view.depth ? Value::number(static_cast<double>(*view.depth)) : Value::null());
    out.define("collapsed", stringList(view.collapsed));
    out.define("selectedPath", view.selectedPath ? Value::string(*view.selectedPath) : Value::null());
    return out;
}

} // namespace voxtrel::core
