/*
 * Turns the open tabs and the recent-files list into JSON text and back, and works out tab labels.
 * Writing builds a value tree and serialises it; reading parses the text first and then checks
 * each part's type before using it, so unreadable text ends as an empty result and not as an
 * error. The functions share no state: the caller holds the lists and passes them in.
 */
#include "interface/workspace/model/workspacestore.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include <algorithm>

namespace voxtrel::workspace {

namespace {

    // The stored value, or nothing when the text does not parse.
    std::optional<core::Value> parsed(std::string_view text)
    {
        auto result = core::parseJson(text);
        if (!result)
            return std::nullopt;
        return std::move(result.value());
    }

} // namespace

std::string workspaceText(const std::vector<StoredTab>& tabs, const std::optional<std::string>& active)
{
    core::Value list = core::Value::array();
    for (const StoredTab& tab : tabs) {
        core::Value entry = core::Value::object();
        entry.define("path", core::Value::string(tab.path));
        entry.define("view", core::viewStateValue(tab.view));
        list.push(std::move(entry));
    }
    core::Value root = core::Value::object();
    root.define("tabs", std::move(list));
    // Without an active tab a null is written, which reads back as no active path because only
    // strings are accepted.
    root.define("active", active ? core::Value::string(*active) : core::Value::null());
    return core::toJson(root);
}

StoredWorkspace readWorkspace(std::string_view text)
{
    StoredWorkspace out;
    const auto stored = parsed(text);
    const core::Value* tabs = stored && stored->isObject() ? stored->find("tabs") : nullptr;
    if (!tabs || !tabs->isArray())
        return out;
    // Set before any entry is checked, so an empty list still counts as a stored workspace.
    out.hasTabs = true;
    const auto entries = tabs->elements();
    // The bound is on the position, not on the tabs kept: of 35 entries with 3 unusable among the
    // first 30, 27 are restored.
    for (size_t i = 0; i < std::min(entries.size(), kMaxRestoredTabs); ++i) {
        const core::Value& entry = entries[i];
        const core::Value* path = entry.isObject() ? entry.find("path") : nullptr;
        if (!path || !path->isString())
            continue;
        const std::string p(path->str());
        if (std::any_of(out.tabs.begin(), out.tabs.end(), [&](const StoredTab& t) { return t.path == p; }))
            continue;
        out.tabs.push_back({ p, core::safeView(entry.find("view")) });
    }
    // The path is taken as stored and not matched against the restored tabs.
    if (const core::Value* active = stored->find("active"); active && active->isString())
        out.active = std::string(active->str());
    return out;
}

std::string recentText(const std::vector<std::string>& paths) { return core::toJson(core::stringListValue(paths)); }

std::vector<std::string> readRecent(std::string_view text)
{
    const auto stored = parsed(text);
    // No limit applies on reading; the list is cut to 12 by the next rememberRecent.
    return core::storedStrings(stored ? &*stored : nullptr, SIZE_MAX);
}

void rememberRecent(std::vector<std::string>& paths, const std::string& path)
{
    // Erasing first keeps paths unique: reopening one of 12 leaves 12, while a new one makes 13
    // and drops the last.
    std::erase(paths, path);
    paths.insert(paths.begin(), path);
    if (paths.size() > kMaxRecentFiles)
        paths.resize(kMaxRecentFiles);
}

std::string tabLabel(bool modified, const std::string& name, const std::string& path)
{
    std::string label = name;
    if (label.empty() && !path.empty()) {
        const size_t slash = path.find_last_of("/\\");
        // Both separators count on every platform; a path ending in one gives an empty label and
        // falls through to "JSON".
        label = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    if (label.empty())
        label = "JSON";
    return modified ? "● " + label : label;
}

} // namespace voxtrel::workspace
