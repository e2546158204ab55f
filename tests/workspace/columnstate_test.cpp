// The table's column settings without a window: what each step of the column panel does to
// them and what it reports as changed.

#include "interface/workspace/table/model/columnstate.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace voxtrel;
using workspace::ColumnChange;
using workspace::ColumnState;

namespace {

using Strings = std::vector<std::string>;

// Drives the table's column settings through the steps a user can take: showing, pinning, moving,
// filtering, resetting and loading a saved view. Each step returns a ColumnChange saying whether
// anything changed, which columns it concerns and whether the listed order is different, and the
// tests compare that with the state read back. Columns have an order of their own, and the listed
// order is derived from it by putting the pinned ones first. Tests start from names in that order,
// built by this helper without any filter rules.
ColumnState columns(const Strings& names)
{
    ColumnState state;
    state.assign(core::TableColumns::initial(names));
    return state;
}

// Counting from 1000 keeps the names equally long, so sorting them as text gives their numeric
// order for up to 9000 columns.
Strings numbered(int n)
{
    Strings names;
    for (int i = 0; i < n; ++i)
        names.push_back("c" + std::to_string(1000 + i));
    return names;
}

} // namespace

TEST(ColumnState, ShowingIsRefusedAtTheLimitAndHidingMakesRoom)
{
    // The names run from c1000 to c1249. Those past the limit start out hidden, c1240 among them.
    ColumnState state = columns(numbered(250));
    EXPECT_EQ(state.columns().visibleCount(), core::kMaxTableColumns);
    EXPECT_FALSE(state.shown("c1240"));

    // A refusal differs from a step without effect: changed() is false in both, but refused is set
    // and the column is still named, so the caller has to look at refused as well.
    ColumnChange refused = state.setShown("c1240", true);
    EXPECT_TRUE(refused.refused);
    EXPECT_FALSE(refused.changed());
    EXPECT_EQ(refused.columns, Strings { "c1240" }) << "the row is redrawn as it was";
    EXPECT_FALSE(state.shown("c1240"));

    ColumnChange hidden = state.setShown("c1000", false);
    EXPECT_TRUE(hidden.changed());
    EXPECT_FALSE(hidden.reordered);
    EXPECT_EQ(hidden.columns, Strings { "c1000" });
    // Hiding c1000 brought the count one below the limit, so the same step that was refused before
    // now succeeds and fills it again.
    EXPECT_TRUE(state.setShown("c1240", true).changed());
    EXPECT_TRUE(state.shown("c1240"));
    EXPECT_EQ(state.columns().visibleCount(), core::kMaxTableColumns);
    // A column shown later keeps its place in the order. It is last here because the nine after
    // it, c1241 to c1249, are still hidden.
    EXPECT_EQ(state.columns().visible().back(), "c1240");

    // Steps that change nothing report nothing: the table is not prepared again.
    EXPECT_FALSE(state.setShown("c1240", true).changed());
    EXPECT_FALSE(state.setShown("c1000", false).changed());
    EXPECT_FALSE(state.setShown("nope", false).changed());
    // An unknown name must leave no trace in the settings either.
    EXPECT_FALSE(state.columns().hidden.contains("nope"));
}

TEST(ColumnState, PinnedColumnsAreListedAndDrawnFirst)
{
    ColumnState state = columns({ "a", "b", "c", "d" });
    EXPECT_EQ(state.listed(), (Strings { "a", "b", "c", "d" }));
    // Pinning moves the column to the front of the list, so the change counts as a reordering
    // although the columns' own order stays the same.
    ColumnChange change = state.setPinned("c", true);
    EXPECT_TRUE(change.changed());
    EXPECT_TRUE(change.reordered);
    EXPECT_EQ(change.columns, Strings { "c" });
    state.setPinned("b", true);
    EXPECT_EQ(state.listed(), (Strings { "b", "c", "a", "d" })) << "pinned ones in the columns' order";
    state.setShown("c", false);
    // Pinning does not make a hidden column visible: c keeps its pin and its place in the list but
    // is not drawn.
    EXPECT_EQ(state.columns().visible(), (Strings { "b", "a", "d" }));
    EXPECT_EQ(state.listed(), (Strings { "b", "c", "a", "d" })) << "a hidden column stays listed";

    EXPECT_FALSE(state.setPinned("b", true).changed());
    EXPECT_FALSE(state.setPinned("nope", true).changed());
    EXPECT_TRUE(state.setPinned("b", false).changed());
    // Without its pin, b returns to its own place between a and c. As c is still pinned and leads
    // the list, b now follows a.
    EXPECT_EQ(state.listed(), (Strings { "c", "a", "b", "d" }));
}

TEST(ColumnState, MovesSwapNeighboursInTheUsersOrder)
{
    // The columns' own order and the listed order are given separately, since a move can change
    // the first and leave the second as it was.
    struct Case {
        const char* column;
        int step;
        Strings all; // after the move; empty: unchanged
        Strings listed;
        bool reordered;
    };
    // "b" is pinned: columns a b c d, listed b a c d.
    const Case cases[] = {
        { "c", 1, { "a", "b", "d", "c" }, { "b", "a", "d", "c" }, true },
        { "d", -1, { "a", "b", "d", "c" }, { "b", "a", "d", "c" }, true },
        { "a", -1, {}, {}, false },
        { "d", 1, {}, {}, false },
        { "a", 2, {}, {}, false },
        { "nope", 1, {}, {}, false },
        // Past the pinned column: the panel lists the pinned one first anyway.
        { "a", 1, { "b", "a", "c", "d" }, { "b", "a", "c", "d" }, false },
        { "b", 1, { "a", "c", "b", "d" }, { "b", "a", "c", "d" }, false },
    };
    const Strings before = { "a", "b", "c", "d" };
    for (const Case& c : cases) {
        ColumnState state = columns(before);
        state.setPinned("b", true);
        // reordered speaks of the listed order. Moving "a" by 1 turns a b c d into b a c d, which
        // is what the panel already showed with b pinned, so it is false there.
        const ColumnChange change = state.move(c.column, c.step);
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.step));
        if (c.all.empty()) {
            EXPECT_FALSE(change.changed());
            EXPECT_EQ(state.columns().all, before);
            continue;
        }
        EXPECT_EQ(state.columns().all, c.all);
        EXPECT_EQ(state.listed(), c.listed);
        EXPECT_EQ(change.reordered, c.reordered);
        // Both columns that swapped places are named: their buttons depend on being first
        // or last.
        Strings swapped;
        // For "c" moved by 1, positions 2 and 3 differ and the names collected are c and d. They
        // come out sorted because the starting order is alphabetical, which is why the reported
        // names are sorted before comparing.
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != c.all[i])
                swapped.push_back(before[i]);
        Strings named = change.columns;
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, swapped);
    }
    ColumnState state = columns({ "a", "b", "c" });
    // The order is now b a c, so being first has passed from a to b.
    state.move("b", -1);
    EXPECT_TRUE(state.first("b"));
    EXPECT_FALSE(state.first("a"));
    EXPECT_TRUE(state.last("c"));
}

TEST(ColumnState, RulesAreSetReplacedAndCleared)
{
    ColumnState state = columns({ "a", "b", "n" });
    EXPECT_TRUE(state.setRule("n", "gt", "10").changed());
    EXPECT_TRUE(state.setRule("a", "contains", "x").changed());
    // Setting a rule for a column that has one replaces it, as a column holds at most one. The new
    // rule goes to the end, behind the one for a.
    ColumnChange replaced = state.setRule("n", "gt", "100");
    EXPECT_EQ(replaced.columns, Strings { "n" });
    EXPECT_FALSE(replaced.reordered);
    const std::vector<core::FilterRule> expected = { { "a", "contains", "x" }, { "n", "gt", "100" } };
    EXPECT_EQ(state.rules(), expected) << "a changed rule goes last";
    // ruleOf returns null for a column without a rule, so the test must stop here before the
    // pointer is used.
    ASSERT_NE(state.ruleOf("n"), nullptr);
    EXPECT_EQ(state.ruleOf("n")->value, "100");
    EXPECT_EQ(state.ruleOf("b"), nullptr);

    EXPECT_FALSE(state.setRule("n", "gt", "100").changed());
    // An empty operator means "remove the rule". With none present, nothing has changed.
    EXPECT_FALSE(state.setRule("b", "", "").changed()) << "no rule to clear";
    EXPECT_FALSE(state.setRule("nope", "eq", "1").changed());
    // A value stays with an operator that takes none, as the panel sends it.
    EXPECT_TRUE(state.setRule("b", "missing", "left over").changed());
    EXPECT_EQ(state.ruleOf("b")->value, "left over");
    // The empty operator decides alone; the value sent with it is ignored. The rules for a and b
    // remain.
    EXPECT_TRUE(state.setRule("n", "", "100").changed());
    EXPECT_EQ(state.ruleOf("n"), nullptr);
    EXPECT_EQ(state.rules().size(), 2u);
}

TEST(ColumnState, ResetAndAssignReplaceEverything)
{
    ColumnState state = columns({ "b", "a" });
    // Pin, hidden column and rule are all set first, so that the reset has something to clear in
    // each of them.
    state.setPinned("b", true);
    state.setShown("a", false);
    state.setRule("a", "eq", "1");

    // UTF-16 order: a character beyond U+FFFF (a surrogate pair) sorts before U+FF21.
    ColumnChange reset = state.reset({ "\xEF\xBC\xA1", "b", "B", "\xF0\x9F\x98\x80", "a" });
    EXPECT_TRUE(reset.everything);
    EXPECT_TRUE(reset.changed());
    // When everything is replaced, any name counts as touched, even one that is no column.
    EXPECT_TRUE(reset.touches("anything"));
    // Code unit order also puts the capital B before the small letters.
    EXPECT_EQ(state.columns().all, (Strings { "B", "a", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1" }));
    EXPECT_TRUE(state.columns().pinned.empty());
    EXPECT_TRUE(state.columns().hidden.empty());
    EXPECT_TRUE(state.rules().empty());
    EXPECT_EQ(state.listed(), state.columns().all);

    // The 201 names are handed over backwards, so c1000 can only come first if reset sorts them.
    // c1200 is then number 201, one past the limit.
    Strings many = numbered(201);
    std::reverse(many.begin(), many.end());
    state.reset(many);
    EXPECT_EQ(state.columns().all.front(), "c1000");
    EXPECT_FALSE(state.shown("c1200")) << "only the first 200 are visible";

    // A saved view's settings as they are.
    core::TableColumns view;
    // Here y stands before x and must stay there: assign takes the order as given, unlike reset,
    // which sorts.
    view.all = { "y", "x" };
    view.pinned = { "x" };
    view.hidden = { "y" };
    ColumnChange assigned = state.assign(view, { { "y", "empty", "" } });
    EXPECT_TRUE(assigned.everything);
    // x leads the list only through its pin. The hidden y is still listed, and its rule is kept
    // although it is not drawn.
    EXPECT_EQ(state.listed(), (Strings { "x", "y" }));
    EXPECT_EQ(state.columns().visible(), Strings { "x" });
    ASSERT_NE(state.ruleOf("y"), nullptr);
}
