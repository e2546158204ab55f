// The workspace's stored state: open tabs with their views, the recent files, tab labels.

#include "interface/workspace/model/workspacestore.h"

#include <gtest/gtest.h>

using namespace voxtrel;
using namespace voxtrel::workspace;

TEST(WorkspaceStore, TabsRoundTripAndReadBackBounded)
{
    // One tab gets a changed view and the other the default, so the comparison of the tabs below
    // covers both.
    core::ViewState view;
    view.scrollTop = 48;
    view.selectedPath = "root.b";
    const std::vector<StoredTab> tabs = { { "/d/a.json", view }, { "/d/b.json", core::ViewState {} } };
    const std::string text = workspaceText(tabs, std::string("/d/b.json"));
    // Pins the start of the stored text: no spaces, "tabs" first, and the path before the view.
    EXPECT_EQ(text.substr(0, 40), R"({"tabs":[{"path":"/d/a.json","view":{"sc)");
    const StoredWorkspace back = readWorkspace(text);
    EXPECT_TRUE(back.hasTabs);
    EXPECT_EQ(back.tabs, tabs);
    EXPECT_EQ(back.active, "/d/b.json");
    EXPECT_EQ(readWorkspace(workspaceText(tabs, std::nullopt)).active, std::nullopt);

    // Forty stored tabs: the first thirty entries count, duplicates and entries without a
    // string path among them are skipped.
    std::string many = R"({"tabs":[{"path":"/d/0.json"},{"path":"/d/0.json"},{"path":7},)";
    // Adds entries 3 to 39 after the three written by hand. Their view is a string instead of an
    // object, which must read as the default view without losing the tab.
    for (int i = 3; i < 40; ++i)
        many += "{\"path\":\"/d/" + std::to_string(i) + ".json\",\"view\":\"junk\"}" + (i < 39 ? "," : "");
    many += R"(],"active":"/d/5.json"})";
    // The limit applies to entries read, not to tabs kept: of entries 0 to 29, the duplicate at 1
    // and the number at 2 drop out, leaving 28 and ending at 29.json.
    const StoredWorkspace bounded = readWorkspace(many);
    ASSERT_EQ(bounded.tabs.size(), 28u);
    EXPECT_EQ(bounded.tabs.front().path, "/d/0.json");
    EXPECT_EQ(bounded.tabs.back().path, "/d/29.json");
    EXPECT_EQ(bounded.tabs.back().view, core::ViewState {});

    // Well-formed JSON of the wrong shape is treated like broken text; an active path without a
    // "tabs" array does not count as stored tabs either.
    for (const char* broken : { "", "{", "null", "[]", R"({"tabs":{}})", R"({"active":"/d/a.json"})" }) {
        const StoredWorkspace none = readWorkspace(broken);
        EXPECT_FALSE(none.hasTabs) << broken;
        EXPECT_TRUE(none.tabs.empty()) << broken;
    }
}

TEST(WorkspaceStore, RecentFilesMostRecentFirstAtMostTwelve)
{
    std::vector<std::string> recent;
    // Each call puts its path at the front, so after fourteen the two oldest, 0.json and 1.json,
    // have dropped off the end.
    for (int i = 0; i < 14; ++i)
        rememberRecent(recent, "/d/" + std::to_string(i) + ".json");
    ASSERT_EQ(recent.size(), kMaxRecentFiles);
    EXPECT_EQ(recent.front(), "/d/13.json");
    EXPECT_EQ(recent.back(), "/d/2.json");
    // A path already in the list moves to the front instead of being added again, so nothing else
    // is pushed out.
    rememberRecent(recent, "/d/5.json");
    EXPECT_EQ(recent.size(), kMaxRecentFiles);
    EXPECT_EQ(recent[0], "/d/5.json");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "/d/5.json"), 1);

    EXPECT_EQ(readRecent(recentText(recent)), recent);
    // Entries that are not strings are skipped and the rest keep their order, while a text that is
    // not an array gives an empty list.
    EXPECT_EQ(readRecent(R"(["/a.json", 3, null, "/b.json"])"), (std::vector<std::string> { "/a.json", "/b.json" }));
    EXPECT_TRUE(readRecent(R"({"a": 1})").empty());
    EXPECT_TRUE(readRecent("not json").empty());
}

// The name wins over the path, the path's last part stands in for an empty name, and "JSON" is
// used when both are empty. The flag only puts the dot in front.
TEST(WorkspaceStore, TabLabels)
{
    EXPECT_EQ(tabLabel(false, "data.json", "/d/data.json"), "data.json");
    EXPECT_EQ(tabLabel(true, "data.json", "/d/data.json"), "● data.json");
    EXPECT_EQ(tabLabel(false, "", "/d/other.json"), "other.json");
    EXPECT_EQ(tabLabel(true, "", ""), "● JSON");
    EXPECT_EQ(tabLabel(false, "Ergebnis (Pipeline)", ""), "Ergebnis (Pipeline)");
}
