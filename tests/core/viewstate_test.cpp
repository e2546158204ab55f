// Reading back a stored view state: anything yields a well-formed state of bounded size.

#include "interface/core/filter/viewstate.h"
#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

ViewState fromText(const std::string& text)
{
    auto value = parseJson(text);
    // A text that fails to parse is passed on as null, so the caller gets the default state
    // besides the failed check.
    EXPECT_TRUE(value) << text;
    return safeView(value ? &value.value() : nullptr);
}

} // namespace

TEST(ViewState, SafeViewOfAnythingIsWellFormed)
{
    const ViewState empty;
    EXPECT_EQ(safeView(nullptr), empty);
    EXPECT_EQ(empty.expanded, std::vector<std::string> { "root" });
    EXPECT_EQ(fromText("[1, 2]"), empty);
    EXPECT_EQ(fromText("null"), empty);

    struct Case {
        const char* stored;
        ViewState expected;
    };
    // Starts from the default state and applies one change, so each expected value also says that
    // all other fields kept their defaults.
    auto with = [](auto change) {
        ViewState v;
        change(v);
        return v;
    };
    // A field of the wrong type or out of range falls back alone to its default: depth needs a
    // whole number, and 0 and 2.5 are refused. Lists drop entries that are not strings and keep
    // the rest. An empty expanded list stays empty and does not fall back to root.
    const Case cases[] = {
        { R"({"scrollTop": -20})", empty },
        { R"({"scrollTop": 340.5})", with([](ViewState& v) { v.scrollTop = 340.5; }) },
        { R"({"scrollTop": "12"})", empty },
        { R"({"expanded": "root"})", empty },
        { R"({"expanded": ["root", 3, "root.a", null]})", with([](ViewState& v) {
             v.expanded = { "root", "root.a" };
         }) },
        { R"({"expanded": []})", with([](ViewState& v) { v.expanded.clear(); }) },
        { R"({"expandAllMode": 1})", empty },
        { R"({"expandAllMode": true})", with([](ViewState& v) { v.expandAllMode = true; }) },
        { R"({"depth": 0})", empty },
        { R"({"depth": 2.5})", empty },
        { R"({"depth": "3"})", empty },
        { R"({"depth": 3})", with([](ViewState& v) { v.depth = 3; }) },
        { R"({"collapsed": ["root.b", false]})", with([](ViewState& v) { v.collapsed = { "root.b" }; }) },
        { R"({"opened": [7, "root[13]"]})", with([](ViewState& v) { v.opened = { "root[13]" }; }) },
        { R"({"selectedPath": 7})", empty },
        { R"({"selectedPath": "root.a[2]"})", with([](ViewState& v) { v.selectedPath = "root.a[2]"; }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromText(c.stored), c.expected) << c.stored;
}

TEST(ViewState, ListsAreBoundedAndTheStoredFormRoundTrips)
{
    std::string many = R"({"expanded": [)";
    for (int i = 0; i < 600; ++i)
        many += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
    many += "]}";
    const ViewState bounded = fromText(many);
    // 600 paths go in, p0 to p599. The first 500 are kept, so the last one is p499, and
    // kMaxViewPaths must be 500 for both checks to hold.
    ASSERT_EQ(bounded.expanded.size(), kMaxViewPaths);
    EXPECT_EQ(bounded.expanded.back(), "p499");

    ViewState view;
    view.scrollTop = 120;
    view.expanded = { "root", "root.items" };
    view.expandAllMode = true;
    view.depth = 4;
    view.collapsed = { "root.meta" };
    view.selectedPath = "root.items[3]";
    const Value stored = viewStateValue(view);
    // opened is empty here and has no member in the stored text; reading it back gives an empty
    // list again.
    EXPECT_EQ(toJson(stored),
        R"({"scrollTop":120,"expanded":["root","root.items"],"expandAllMode":true,"depth":4,)"
        R"("collapsed":["root.meta"],"selectedPath":"root.items[3]"})");
    EXPECT_EQ(safeView(&stored), view);

    // Containers opened below the depth limit are kept beside the collapsed ones.
    view.opened = { "root.items[13]", "root.items[13].tags" };
    const Value withOpened = viewStateValue(view);
    // Searches for the member alone, so its place among the others is left open.
    EXPECT_NE(toJson(withOpened).find(R"("opened":["root.items[13]","root.items[13].tags"])"), std::string::npos);
    EXPECT_EQ(safeView(&withOpened), view);
}
