// Saved views read back from the store, and applied to a table's columns.

#include "interface/core/filter/savedviews.h"
#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// Checks how saved views are restored from stored JSON, written back, and fitted to the columns of
// a table. fromText() parses the text and hands the value to safeSavedViews(); text that does not
// parse fails the test and is passed on as a null pointer, which gives an empty list. A restored
// list then goes through savedViewsValue() and back to check the round trip, while
// applySavedView() is tried on a view filled in by hand.
std::vector<SavedView> fromText(const std::string& text)
{
    auto v = parseJson(text);
    EXPECT_TRUE(v) << text;
    return safeSavedViews(v ? &v.value() : nullptr);
}

using Names = std::vector<std::string>;

} // namespace

TEST(SavedViews, ReadBackSanitisedAndBounded)
{
    EXPECT_TRUE(safeSavedViews(nullptr).empty());
    // A lone object is not a list, so it yields nothing although it would make a valid entry.
    EXPECT_TRUE(fromText(R"({"name": "a"})").empty());

    // Of 60 valid entries 50 are kept; names differing only by a trailing blank are one name.
    std::string many = "[";
    for (int i = 0; i < 60; ++i)
        many += (i ? "," : "") + std::string(R"({"name": "v)") + std::to_string(i) + "\"}";
    many += "]";
    EXPECT_EQ(fromText(many).size(), 50u);
    const auto twins
        = fromText(R"([{"name": "Sicht"}, {"name": "Sicht "}, {"name": "  "}, {"name": 3}, {"name": "B"}])");
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].name, "Sicht");
    EXPECT_EQ(twins[1].name, "B");

    // A part of the wrong type falls back by itself and does not cost the whole view: the 1 among
    // the columns is skipped, "hidden" as text becomes an empty list, and the rule without a value
    // is dropped.
    const auto one = fromText(R"([{"name": "  full  ", "columns": ["a", 1, "b"], "hidden": "x",
        "rules": [{"column": "a", "op": "gt", "value": "1", "extra": 0}, {"column": "a", "op": "eq"}],
        "filter": 5, "jsonPath": "$.items[*]", "sortColumn": "b", "sortAscending": 0,
        "tree": {"expanded": ["root"], "expandAllMode": true, "expandDepth": 2.5, "level": 0, "indentGuides": false}}])");
    ASSERT_EQ(one.size(), 1u);
    const SavedView& v = one[0];
    EXPECT_EQ(v.name, "full");
    EXPECT_EQ(v.columns, (Names { "a", "b" }));
    EXPECT_TRUE(v.hidden.empty());
    EXPECT_EQ(v.rules, (std::vector<FilterRule> { { "a", "gt", "1" } }));
    EXPECT_EQ(v.filter, "");
    EXPECT_EQ(v.jsonPath, "$.items[*]");
    EXPECT_EQ(v.jsonPathDialect, JsonPathDialect::Builtin) << "a view stored without a dialect keeps the built-in";
    EXPECT_EQ(v.sortColumn, "b");
    EXPECT_TRUE(v.sortAscending); // only false itself turns it off
    ASSERT_TRUE(v.tree);
    EXPECT_TRUE(v.tree->expandAllMode);
    // 2.5 is no whole number, so the depth stays unset; the level 0 comes back as 1.
    EXPECT_EQ(v.tree->expandDepth, std::nullopt);
    EXPECT_EQ(v.tree->level, 1);
    EXPECT_FALSE(v.tree->indentGuides);

    // A name is cut at 80 code units, an emoji counting two.
    const std::string emoji = "😀";
    std::string longName;
    // 41 emoji are 82 code units, so the cut at 80 keeps 40 of them. The check below counts bytes,
    // hence the factor emoji.size().
    for (int i = 0; i < 41; ++i)
        longName += emoji;
    const auto cut = fromText("[{\"name\": \"" + longName + "\"}]");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].name.size(), 40 * emoji.size());

    // The stored form reads back the same, the dialect with it; an unknown one is the built-in.
    const Value stored = savedViewsValue(one);
    EXPECT_EQ(safeSavedViews(&stored), one);
    auto standard = one;
    standard[0].jsonPathDialect = JsonPathDialect::Standard;
    const Value storedStandard = savedViewsValue(standard);
    EXPECT_EQ(toJson(*storedStandard.at(0).find("jsonPathDialect")), "\"standard\"");
    EXPECT_EQ(safeSavedViews(&storedStandard), standard);
    EXPECT_EQ(fromText(R"([{"name": "x", "jsonPathDialect": "rfc"}])")[0].jsonPathDialect, JsonPathDialect::Builtin);
}

TEST(SavedViews, AppliedToTheColumnsATableHas)
{
    SavedView view;
    view.columns = { "b", "a", "gone" };
    view.hidden = { "gone", "a" };
    view.pinned = { "b" };
    view.rules = { { "a", "eq", "1" }, { "gone", "eq", "2" } };
    view.sortColumn = "gone";
    view.sortAscending = false;
    // b and a come first, in the view's order; c, which the view does not mention, is appended;
    // "gone" falls out of the columns, the hidden list and the rules; the repeated "a" is taken
    // once.
    const AppliedView applied = applySavedView(view, { "a", "b", "c", "a" });
    EXPECT_EQ(applied.columns, (Names { "b", "a", "c" }));
    EXPECT_EQ(applied.hidden, (Names { "a" }));
    EXPECT_EQ(applied.pinned, (Names { "b" }));
    EXPECT_EQ(applied.rules, (std::vector<FilterRule> { { "a", "eq", "1" } }));
    EXPECT_EQ(applied.sortColumn, std::nullopt); // no longer there: unsorted
    EXPECT_FALSE(applied.sortAscending);
}
