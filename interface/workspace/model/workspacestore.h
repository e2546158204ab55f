#pragma once

// What the workspace keeps across restarts, in the preference store: the open tabs with
// their view states ("voxtrel-workspace") and the recently opened files ("voxtrel-recent"),
// each as JSON text. Reading tolerates anything a store may hold and bounds its size.

#include "interface/core/filter/viewstate.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::workspace {

inline constexpr const char* kWorkspaceKey = "voxtrel-workspace";
inline constexpr const char* kRecentKey = "voxtrel-recent";
// At most this many stored tabs are restored.
inline constexpr size_t kMaxRestoredTabs = 30;
// The recent-files list keeps this many paths.
inline constexpr size_t kMaxRecentFiles = 12;

struct StoredTab {
    std::string path;
    core::ViewState view;

    bool operator==(const StoredTab&) const = default;
};

struct StoredWorkspace {
    std::vector<StoredTab> tabs;
    std::optional<std::string> active; // the active tab's path
    // False when the stored text has no list of tabs: nothing is restored then.
    bool hasTabs = false;
};

// {"tabs": [{"path", "view"}...], "active": path or null}
std::string workspaceText(const std::vector<StoredTab>& tabs, const std::optional<std::string>& active);
// The stored workspace: the first 30 entries of `tabs` (entries whose path is not a string
// or repeats an earlier one are skipped but counted), each view sanitised.
StoredWorkspace readWorkspace(std::string_view text);

// The list of paths, most recent first.
std::string recentText(const std::vector<std::string>& paths);
// A stored list that is not a list reads as empty; entries that are not strings are dropped.
std::vector<std::string> readRecent(std::string_view text);
// Moves `path` to the front (removing an equal entry) and keeps the first 12.
void rememberRecent(std::vector<std::string>& paths, const std::string& path);

// The label of a tab: "● " when modified, then its name, else the file name of its path,
// else "JSON".
std::string tabLabel(bool modified, const std::string& name, const std::string& path);

} // namespace voxtrel::workspace
