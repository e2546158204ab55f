#include "interface/core/parser.h"
#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"
#include "interface/editor/tree/model/rowmodel.h"

#include <gtest/gtest.h>

#include <set>

using namespace voxtrel;
using editor::RowModel;

namespace {

core::Value parse(const char* text)
{
    auto r = core::parseJson(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.value();
}

// "  key|path" per row, indented by depth, with "+"/"-" for closed/open containers.
std::string dump(const RowModel& m)
{
    std::string out;
    for (const auto& row : m.rows(0, m.rowCount())) {
        out += std::string(row.depth * 2, ' ');
        out += row.hasChildren ? (row.expanded ? "- " : "+ ") : "  ";
        out += row.key + "|" + row.path + "\n";
    }
    return out;
}

// Every row fetched one window at a time matches the whole listing.
void expectWindowsAgree(const RowModel& m)
{
    auto all = m.rows(0, m.rowCount());
    ASSERT_EQ(static_cast<int64_t>(all.size()), m.rowCount());
    for (int64_t i = 0; i < m.rowCount(); ++i) {
        auto one = m.row(i);
        ASSERT_TRUE(one.has_value()) << i;
        EXPECT_EQ(one->path, all[i].path) << i;
        EXPECT_EQ(one->index, i);
        EXPECT_EQ(m.indexOfPath(all[i].path), i) << all[i].path;
    }
    EXPECT_FALSE(m.row(m.rowCount()).has_value());
}

const char* example = R"({"a": [1, 2], "b": {"c": {"d": null}}, "e": []})";

} // namespace

TEST(RowModel, ListedModeShowsTheRootOpen)
{
    RowModel m;
    m.setDocument(parse(example), "x.json");
    EXPECT_FALSE(m.expandAllMode());
    EXPECT_EQ(dump(m), "- x.json|root\n  + a|root.a\n  + b|root.b\n    e|root.e\n");
    EXPECT_EQ(m.maxDepth(), 2);
    m.toggle("root.b");
    m.buildVisibleRows();
    EXPECT_EQ(dump(m), "- x.json|root\n  + a|root.a\n  - b|root.b\n    + c|root.b.c\n    e|root.e\n");
    expectWindowsAgree(m);
    EXPECT_EQ(m.indexOfPath("root.a[0]"), -1); // not listed
    EXPECT_EQ(m.indexOfPath("root.zz"), -1);
    EXPECT_EQ(m.indexOfPath("root["), -1);
}

TEST(RowModel, ExpandAllWalksEveryRow)
{
    RowModel m;
    m.setDocument(parse(example), "");
    m.expandAll();
    m.buildVisibleRows();
    EXPECT_EQ(m.rowCount(), 8);
    EXPECT_EQ(dump(m),
        "- root|root\n  - a|root.a\n      [0]|root.a[0]\n      [1]|root.a[1]\n  - b|root.b\n"
        "    - c|root.b.c\n        d|root.b.c.d\n    e|root.e\n");
    expectWindowsAgree(m);

    // Collapsing by hand hides the subtree; nested collapses hide nothing more.
    m.toggle("root.b.c");
    m.toggle("root.b");
    EXPECT_EQ(m.rowCount(), 6);
    expectWindowsAgree(m);
    m.toggle("root.b");
    EXPECT_EQ(m.rowCount(), 7);
    EXPECT_EQ(dump(m),
        "- root|root\n  - a|root.a\n      [0]|root.a[0]\n      [1]|root.a[1]\n  - b|root.b\n"
        "    + c|root.b.c\n    e|root.e\n");
    expectWindowsAgree(m);
    // A path inside a collapsed container maps to that container's row.
    EXPECT_EQ(m.indexOfPath("root.b.c.d"), 5);
}

TEST(RowModel, LevelsUseTheDepthLists)
{
    RowModel m;
    m.setDocument(parse(example), "");
    EXPECT_TRUE(m.canLevelUp());
    EXPECT_FALSE(m.canLevelDown());
    m.expandLevel(); // level 2 = the sampled maximum: unlimited
    EXPECT_EQ(m.depthLimit(), RowModel::kUnlimited);
    EXPECT_EQ(m.rowCount(), 8);
    m.collapseLevel(); // level 1
    EXPECT_EQ(m.depthLimit(), 1);
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_EQ(dump(m), "- root|root\n  + a|root.a\n  + b|root.b\n    e|root.e\n");
    expectWindowsAgree(m);
    m.toggle("root.a"); // closed by the depth limit, opened alone by hand
    EXPECT_EQ(
        dump(m), "- root|root\n  - a|root.a\n      [0]|root.a[0]\n      [1]|root.a[1]\n  + b|root.b\n    e|root.e\n");
    expectWindowsAgree(m);
    m.toggle("root.a");
    EXPECT_EQ(m.rowCount(), 4);
    m.collapseAll();
    m.buildVisibleRows();
    EXPECT_FALSE(m.expandAllMode());
    EXPECT_EQ(m.rowCount(), 4);
}

TEST(RowModel, WideRootsSwitchToExpandAllAndJumpOverLeaves)
{
    std::string text = "[";
    for (int i = 0; i < 20000; ++i)
        text += (i ? "," : "") + std::to_string(i);
    text += ",{\"k\":[1,2]}]";
    RowModel m;
    m.setDocument(parse(text.c_str()), "big.json");
    EXPECT_TRUE(m.expandAllMode());
    EXPECT_EQ(m.depthLimit(), 1);
    EXPECT_EQ(m.rowCount(), 20002);
    auto window = m.rows(15000, 15003);
    ASSERT_EQ(window.size(), 3u);
    EXPECT_EQ(window[0].key, "[14999]");
    EXPECT_EQ(window[2].path, "root[15001]");
    EXPECT_EQ(m.indexOfPath("root[20000]"), 20001);
    EXPECT_EQ(m.indexOfPath("root[20000].k[1]"), 20001); // below the depth limit: its visible ancestor
    m.expandAll();
    EXPECT_EQ(m.rowCount(), 20005);
    EXPECT_EQ(m.row(20004)->path, "root[20000].k[1]");
    EXPECT_EQ(m.indexOfPath("root[20000].k[1]"), 20004);
}

TEST(RowModel, ObjectMembersInDisplayOrder)
{
    RowModel m;
    m.setDocument(parse(R"({"b": 1, "a": {"z": 1, "y": 2}, "10": 3, "2": 4})"), "");
    m.expandAll();
    EXPECT_EQ(dump(m),
        "- root|root\n    10|root[\"10\"]\n    2|root[\"2\"]\n  - a|root.a\n      y|root.a.y\n"
        "      z|root.a.z\n    b|root.b\n");
    expectWindowsAgree(m);
}

TEST(RowModel, DeepDocumentWithoutRecursion)
{
    const int depth = 100000;
    std::string text(depth, '[');
    text += std::string(depth, ']');
    RowModel m;
    m.setDocument(parse(text.c_str()), "deep.json");
    m.expandAll();
    EXPECT_EQ(m.rowCount(), depth);
    auto last = m.row(depth - 1);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->depth, depth - 1);
    EXPECT_EQ(editor::calculateMaxDepth(*m.document()), 50);
}

TEST(RowModel, PrimitiveAndEmptyRoots)
{
    RowModel m;
    m.setDocument(parse("42"), "n.json");
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.row(0)->key, "n.json");
    EXPECT_EQ(m.maxDepth(), 0);
    m.setDocument(parse("[]"), "");
    m.expandAll();
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_FALSE(m.row(0)->hasChildren);
    m.setDocument(std::nullopt, "");
    EXPECT_EQ(m.rowCount(), 0);
}

// Windows that start deep inside big containers jump by prefix sums; they must agree with a
// walk from the first row, with hand-collapsed containers and depth limits in play.
TEST(RowModel, JumpsInsideBigContainersAgreeWithTheFullWalk)
{
    std::string text = "{\"list\": [";
    for (int i = 0; i < 600; ++i)
        text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"tags\":[1,2,3],\"geo\":{\"a\":1}}";
    text += "], \"map\": {";
    for (int i = 0; i < 400; ++i)
        text += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":[" + std::to_string(i) + ",{\"x\":1}]";
    text += "}}";
    RowModel m;
    m.setDocument(parse(text.c_str()), "");
    m.expandAll();
    expectWindowsAgree(m);
    for (const char* path : { "root.list[3].tags", "root.list[599]", "root.list[300].geo", "root.map.k17",
             "root.map.k399[1]", "root.list[300]" })
        m.toggle(path);
    expectWindowsAgree(m);
    m.collapseLevel();
    m.collapseLevel();
    expectWindowsAgree(m);
    EXPECT_EQ(m.indexOfPath("root.map.k5[1].x"), m.indexOfPath("root.map.k5[1]"));
}

TEST(RowModel, ExampleCountsAndTheAutomaticSwitchBoundary)
{
    RowModel m;
    m.setDocument(parse(example), "");
    m.expandAll();
    EXPECT_EQ(m.indexOfPath("root.b.c.d"), 6);
    for (int n : { 10000, 10001 }) {
        std::string text = "[";
        for (int i = 0; i < n; ++i)
            text += i ? ",[]" : "[]";
        text += "]";
        m.setDocument(parse(text.c_str()), "");
        EXPECT_EQ(m.expandAllMode(), n > 10000) << n;
        EXPECT_EQ(m.rowCount(), n + 1);
    }
}

// A root array's row prefix summed while loading is taken over as it is: every window,
// toggle and depth level agrees with the model that sums it itself; a prefix that does
// not fit the root is ignored.
TEST(RowModel, ARootPrefixFromTheLoadAgreesWithTheOwnOne)
{
    std::string text = "[";
    for (int i = 0; i < 300; ++i)
        text += (i ? "," : "") + std::string(i % 3 ? "{\"id\":[1,{\"x\":2}]}" : "7");
    text += "]";
    const core::Value root = parse(text.c_str());
    auto prefixOf = [&](size_t extra) {
        auto prefix = std::make_shared<std::vector<uint64_t>>(1, 0);
        for (const core::Value& e : root.elements())
            prefix->push_back(prefix->back() + core::nodeSize(e) + extra);
        return prefix;
    };
    for (auto given : { prefixOf(0), std::make_shared<std::vector<uint64_t>>(5, 1) }) {
        RowModel own, taken;
        own.setDocument(root, "");
        taken.setDocument(root, "", given);
        for (RowModel* m : { &own, &taken }) {
            m->expandAll();
            m->toggle("root[4]");
        }
        expectWindowsAgree(taken);
        EXPECT_EQ(dump(taken), dump(own));
        for (RowModel* m : { &own, &taken })
            m->collapseLevel();
        EXPECT_EQ(dump(taken), dump(own));
    }
    // An edit inside an element shifts the kept prefix by its change of size.
    RowModel taken;
    taken.setDocument(root, "", prefixOf(0));
    taken.expandAll();
    ASSERT_GT(taken.rowCount(), 0);
    core::Value(root.at(1)).define("id", parse("[1,[2,[3,{\"deep\":[4]}]]]"));
    const std::vector<std::string> slots { "root[1].id" };
    taken.refreshSizes(&slots);
    RowModel fresh;
    fresh.setDocument(core::deepCopy(root), "");
    fresh.expandAll();
    expectWindowsAgree(taken);
    EXPECT_EQ(dump(taken), dump(fresh));
}

namespace {

// The listed-mode twin of an expand-all state: every container above the depth limit that
// is not collapsed by hand, plus those opened by hand below it. Listed mode shows only what
// lies under open ancestors, so it is the reference for what expand-all mode must show.
std::vector<std::string> openContainers(
    const core::Value& root, int64_t limit, const std::set<std::string>& collapsed, const std::set<std::string>& opened)
{
    std::vector<std::string> open;
    struct Item {
        core::Value v;
        std::string path;
        int64_t depth;
    };
    std::vector<Item> stack { { root, "root", 0 } };
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (!item.v.isContainer())
            continue;
        if (item.depth < limit ? !collapsed.contains(item.path) : opened.contains(item.path))
            open.push_back(item.path);
        for (uint32_t i = 0; i < item.v.size(); ++i) {
            std::string path = item.v.isArray() ? core::appendPath(item.path, uint64_t(i))
                                                : core::appendPath(item.path, item.v.keyAt(i).str());
            stack.push_back({ item.v.at(i), std::move(path), item.depth + 1 });
        }
    }
    return open;
}

std::string recordsText()
{
    std::string text = "{\"list\": [";
    for (int i = 0; i < 600; ++i)
        text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"tags\":[1,2,{\"z\":["
            + std::to_string(i) + "]}],\"geo\":{\"a\":{\"b\":1}}}";
    text += "], \"map\": {";
    for (int i = 0; i < 400; ++i)
        text += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":[" + std::to_string(i)
            + ",{\"x\":{\"y\":1}}]";
    text += "}}";
    return text;
}

} // namespace

TEST(RowModel, ContainersOpenedBelowTheDepthLimitShowAsInListedMode)
{
    const core::Value doc = parse(recordsText().c_str());
    struct Case {
        const char* name;
        int64_t limit;
        std::set<std::string> collapsed;
        std::set<std::string> opened;
    } cases[] = {
        { "one list opened at the limit", 1, {}, { "root.list" } },
        { "records and their members", 2, {},
            { "root.list[13]", "root.list[13].tags", "root.list[599].geo", "root.map.k17[1]", "root.list[0]" } },
        { "opened under a closed ancestor stays hidden", 2, {}, { "root.list[13].tags", "root.list[14]" } },
        { "opened under a collapsed ancestor stays hidden", 2, { "root.list" }, { "root.list[13]", "root.map.k3" } },
        { "deep chain", 3, { "root.list[301]" },
            { "root.list[300].tags[2]", "root.list[300].tags[2].z", "root.list[300].geo.a", "root.map.k399[1].x" } },
        { "many beside each other", 2, { "root.map" },
            { "root.list[1]", "root.list[2]", "root.list[3]", "root.list[257]", "root.list[258]", "root.list[259]",
                "root.list[598]" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowModel m;
        m.setDocument(doc, "");
        m.applyView(
            {}, true, c.limit, { c.collapsed.begin(), c.collapsed.end() }, { c.opened.begin(), c.opened.end() });
        RowModel reference;
        reference.setDocument(doc, "");
        reference.applyView(openContainers(doc, c.limit, c.collapsed, c.opened), false, RowModel::kUnlimited, {});
        reference.buildVisibleRows();
        ASSERT_EQ(m.rowCount(), reference.rowCount());
        EXPECT_EQ(dump(m), dump(reference));
        expectWindowsAgree(m);
        for (const std::string& path : c.opened) {
            const int64_t own = m.ownRowIndex(path);
            EXPECT_EQ(own, reference.indexOfPath(path)) << path;
        }
    }
}

TEST(RowModel, ARecordInAWideArrayOpensByHandAndRevealsStepThroughMatches)
{
    std::string text = "[";
    for (int i = 0; i < 12000; ++i)
        text += (i ? "," : "") + std::string("{\"age\":") + std::to_string(i) + ",\"tags\":[\"t" + std::to_string(i)
            + "\"]}";
    text += "]";
    RowModel m;
    m.setDocument(parse(text.c_str()), "records.json");
    ASSERT_TRUE(m.expandAllMode());
    ASSERT_EQ(m.depthLimit(), 1);
    ASSERT_EQ(m.rowCount(), 12001);

    // By hand: the record opens one level, its members stay closed until opened themselves.
    m.toggle("root[13]");
    EXPECT_EQ(m.rowCount(), 12003);
    EXPECT_EQ(m.row(15)->path, "root[13].age");
    EXPECT_EQ(m.row(16)->path, "root[13].tags");
    EXPECT_FALSE(m.row(16)->expanded);
    EXPECT_TRUE(m.row(14)->expanded);
    EXPECT_EQ(m.ownRowIndex("root[13].tags[0]"), -1);
    m.toggle("root[13].tags");
    EXPECT_EQ(m.ownRowIndex("root[13].tags[0]"), 17);
    EXPECT_EQ(m.indexOfPath("root[14]"), 18);

    // Stepping opens what each match needs and closes it at the next step, except what the
    // user opened by hand and what the next match needs too.
    m.revealStep("root[11000].tags[0]");
    EXPECT_EQ(m.ownRowIndex("root[11000].tags[0]"), 11001 + 3 + 3); // after [13]'s three rows
    m.revealStep("root[11000].age");
    EXPECT_GE(m.ownRowIndex("root[11000].age"), 0);
    EXPECT_EQ(m.ownRowIndex("root[11000].tags[0]"), -1); // tags closed again, the record kept
    m.revealStep("root[13].tags[0]");
    EXPECT_EQ(m.ownRowIndex("root[11000].age"), -1);
    m.revealStep("root[150].age");
    EXPECT_GE(m.ownRowIndex("root[13].tags[0]"), 0); // opened by hand: stays
    for (int i = 0; i < 500; ++i)
        m.revealStep("root[" + std::to_string(2000 + i) + "].tags[0]");
    EXPECT_EQ(m.openedBelowLimit().size(), 2u + 2u); // the hand-opened pair and the last match's pair
    EXPECT_EQ(m.rowCount(), 12001 + 2 + 1 + 2 + 1);

    // A reveal that is not a step (go to path, bookmark) keeps what it opened.
    m.reveal("root[40].tags[0]");
    m.revealStep("root[41].age");
    EXPECT_GE(m.ownRowIndex("root[40].tags[0]"), 0);
    EXPECT_EQ(m.ownRowIndex("root[2499].tags[0]"), -1);

    // "Alle aufklappen" keeps the set; the level buttons and "Alle zuklappen" clear it.
    const auto before = m.openedBelowLimit();
    m.expandAll();
    EXPECT_EQ(m.openedBelowLimit(), before);
    m.collapseLevel();
    EXPECT_TRUE(m.openedBelowLimit().empty());
    EXPECT_EQ(m.rowCount(), 12001);
    m.toggle("root[5]");
    m.expandLevel();
    EXPECT_TRUE(m.openedBelowLimit().empty());
    m.collapseAll();
    EXPECT_TRUE(m.openedBelowLimit().empty());
}
