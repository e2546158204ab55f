// The comparison view's logic: ignore list, key proposal, value texts, the boxes of a
// result and taking a field change over into a record.

#include "interface/workspace/compare/model/diffmodel.h"

#include "interface/core/writer.h"
#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel;
using core::test::parsed;

namespace {

using Strings = std::vector<std::string>;

// Checks the pure functions behind the comparison view: splitting the ignore list, proposing a key
// field, writing values as short texts, turning a comparison into boxes and writing one field's
// change into a record. The box tests let core::keyedCompare pair the records of two parsed arrays
// by a key and pass the outcome to presentComparison, so pairing and presentation are covered
// together. The field change tests compare the record's compact JSON, which also fixes the order
// of its members.
TEST(DiffModel, IgnoreListIsSplitAtCommasAndTrimmed)
{
    // Empty parts between, before or after commas are dropped, so no empty field name gets into
    // the list. White space inside a name stays, as in "y z".
    const std::pair<QString, Strings> cases[] = {
        { QStringLiteral("timestamp, updatedAt, modifiedAt"), { "timestamp", "updatedAt", "modifiedAt" } },
        { QStringLiteral(" a ,, b ,"), { "a", "b" } },
        { QString(), {} },
        { QStringLiteral(" , "), {} },
        // The interface's own white space: no-break and ideographic spaces, byte order mark.
        { QStringLiteral("\u00A0x\u3000,\uFEFFy z"), { "x", "y z" } },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(workspace::diffIgnoreList(text), expected) << text.toStdString();
}

TEST(DiffModel, KeyProposalAndOptionsOfBothSides)
{
    // "id" is preferred to "uuid", and "uuid" to "name". Case does not matter in the search, but
    // the field is returned as it is spelled, so "ID" stays "ID". Without a suitable field the
    // proposal is empty.
    EXPECT_EQ(workspace::proposeDiffKey({ "a", "id", "uuid" }, ""), "id");
    EXPECT_EQ(workspace::proposeDiffKey({ "a", "name", "uuid" }, ""), "uuid");
    EXPECT_EQ(workspace::proposeDiffKey({ "ID", "hostname" }, ""), "ID");
    EXPECT_EQ(workspace::proposeDiffKey({ "a", "id" }, "a"), "a") << "the previous choice while offered";
    EXPECT_EQ(workspace::proposeDiffKey({ "a", "id" }, "gone"), "id");
    EXPECT_EQ(workspace::proposeDiffKey({ "a", "b" }, ""), "");

    // Only fields both sides offer, in the second side's order; arrays are no candidates.
    const core::Value left = parsed(R"([{"id": 1, "uuid": "u", "a": {"b": 1}, "tags": [1]}])");
    const core::Value right = parsed(R"([{"uuid": "u", "z": 1, "a": {"b": 2}, "tags": [1]}])");
    // id exists only on the left, z only on the right, and tags is an array. What remains includes
    // the nested field, written as a dotted path.
    EXPECT_EQ(workspace::diffKeyOptions(left, right), (Strings { "a.b", "uuid" }));
}

TEST(DiffModel, ValueTextsAreIndentedAndCut)
{
    EXPECT_EQ(workspace::diffValueText(parsed(R"({"a": [1, "x"]})")),
        QStringLiteral("{\n  \"a\": [\n    1,\n    \"x\"\n  ]\n}"));
    EXPECT_EQ(workspace::diffValueText(parsed("null")), QStringLiteral("null"));

    // 1200 code units stay whole (the quotes count); one more is cut and marked.
    const std::string exact = "\"" + std::string(1198, 'a') + "\"";
    EXPECT_EQ(workspace::diffValueText(parsed(exact)), QString::fromStdString(exact));
    const std::string longer = "\"" + std::string(1199, 'a') + "\"";
    // The text kept is the opening quote and 1199 letters. The closing quote was unit 1201, and
    // the ellipsis takes its place.
    EXPECT_EQ(workspace::diffValueText(parsed(longer)), QString::fromStdString(longer.substr(0, 1200)) + u'…');

    // Code units, not bytes or characters: each "😀" is two units.
    std::string emoji = "\"";
    for (int i = 0; i < 700; ++i)
        emoji += "😀";
    const QString cut = workspace::diffValueText(parsed(emoji + "\""));
    // 700 emoji and two quotes are 1402 units but only 702 characters, so a limit counted in
    // characters would not cut at all. What is left is 1200 units and the ellipsis.
    EXPECT_EQ(cut.size(), 1201);
    EXPECT_TRUE(cut.endsWith(u'…'));

    // A large value is written only as far as the cut.
    std::string big = "[";
    for (int i = 0; i < 200000; ++i)
        big += (i ? "," : "") + std::to_string(i);
    const QString bigText = workspace::diffValueText(parsed(big + "]"));
    EXPECT_EQ(bigText.size(), 1201);
    // The start shows that the indentation is in place before the cut, so line breaks and spaces
    // count towards the 1200 units.
    EXPECT_TRUE(bigText.startsWith(QStringLiteral("[\n  0,\n  1,")));
}

TEST(DiffModel, BoxesOfAResult)
{
    // By id: 1 exists only here and counts as removed, 2 differs, 3 and 4 are equal on both sides,
    // and 5 and 6 exist only on the right. One record on each side has no id and is counted as
    // without a key instead of being paired.
    const core::Value left = parsed(R"([{"id": 1, "v": 1}, {"id": 2, "v": 1, "a": {"b": 1}}, {"id": 3}, {"v": 0},
        {"id": 4}])");
    const core::Value right = parsed(R"([{"id": 2, "v": 2, "a": {}}, {"id": 3}, {"id": 5}, {"id": 6}, {"v": 9},
        {"id": 4}])");
    const core::Comparison comparison = core::keyedCompare(left, right, "id");
    workspace::DiffPresentation p = workspace::presentComparison(comparison);
    EXPECT_EQ(p.changed, 1u);
    EXPECT_EQ(p.added, 2u);
    EXPECT_EQ(p.removed, 1u);
    EXPECT_EQ(p.unchanged, 2u);
    EXPECT_EQ(p.withoutKey, 2u);
    EXPECT_EQ(p.hidden, 0u);
    // Only differences get a box: one removed, one changed and two added. Unchanged records and
    // those without a key appear in the counts alone.
    ASSERT_EQ(p.boxes.size(), 4u);
    EXPECT_EQ(p.boxes[0].status, workspace::DiffStatus::Removed);
    EXPECT_EQ(p.boxes[0].key, QStringLiteral("1"));
    const workspace::DiffBox& changed = p.boxes[1];
    EXPECT_EQ(changed.status, workspace::DiffStatus::Changed);
    // A box does not hold the record's position itself. Its record number is an index into the
    // comparison's records, so the comparison must be kept for as long as the boxes are used to
    // find records.
    EXPECT_EQ(comparison.records[changed.record].leftIndex, 1u);
    ASSERT_EQ(changed.lines.size(), 2u);
    EXPECT_EQ(changed.lines[0].path, QStringLiteral("v"));
    EXPECT_EQ(changed.lines[0].left, QStringLiteral("1"));
    EXPECT_EQ(changed.lines[0].right, QStringLiteral("2"));
    EXPECT_EQ(changed.lines[1].path, QStringLiteral("a.b"));
    // The right side has "a" but no "b" in it. A missing value is nullopt, which keeps it apart
    // from a JSON null, whose text is "null".
    EXPECT_EQ(changed.lines[1].right, std::nullopt);
    EXPECT_EQ(p.boxes[2].status, workspace::DiffStatus::Added);
    EXPECT_EQ(p.boxes[3].key, QStringLiteral("6"));

    // Beyond the limit the differences are only counted.
    p = workspace::presentComparison(comparison, 3);
    // Four differences with a limit of three leave one hidden. The totals still describe the whole
    // comparison, so both added records are counted although only one has a box.
    EXPECT_EQ(p.boxes.size(), 3u);
    EXPECT_EQ(p.hidden, 1u);
    EXPECT_EQ(p.added, 2u);

    // Multi-line values make a taller line.
    const core::Comparison nested
        = core::keyedCompare(parsed(R"([{"id": 1, "a": [1, 2]}])"), parsed(R"([{"id": 1, "a": 3}])"), "id");
    // [1, 2] is written over four lines, with each bracket and each element on its own, while 3
    // needs one. The larger number sets the height.
    EXPECT_EQ(workspace::presentComparison(nested).boxes.at(0).lines.at(0).lines, 4);
}

TEST(DiffModel, DuplicateKeysAreNamedAsTextAndGiveNoBoxes)
{
    // Twelve keys, k0 to k11, each occur twice.
    std::string left = "[";
    for (int i = 0; i < 12; ++i)
        left += std::string(i ? "," : "") + R"({"id": "k)" + std::to_string(i) + R"("}, {"id": "k)" + std::to_string(i)
            + R"("})";
    const workspace::DiffPresentation p
        = workspace::presentComparison(core::keyedCompare(parsed(left + "]"), parsed(R"([{"id": 1}])"), "id"));
    EXPECT_TRUE(p.boxes.empty());
    // At most ten of the twelve are named, in the order they occur: sorted as text, k10 would have
    // come before k2. The names are plain text without JSON quotes.
    ASSERT_EQ(p.duplicates.size(), 10);
    EXPECT_EQ(p.duplicates.front(), QStringLiteral("k0"));
    EXPECT_EQ(p.duplicates.back(), QStringLiteral("k9"));
}

TEST(DiffModel, FieldChangeCreatesWhatThePathNeeds)
{
    struct Case {
        const char* record;
        Strings segments;
        const char* right; // nullptr: the right side lacks the member
        const char* expected;
        bool ok;
    };
    // A null or a string in the way is replaced by an object, while existing members next to the
    // target are kept. A segment such as "0" selects an element when the value there is an array.
    // The cases that return false leave the record as it was.
    const Case cases[] = {
        { R"({"id": 1})", { "address", "city" }, R"("Berlin")", R"({"id":1,"address":{"city":"Berlin"}})", true },
        { R"({"address": null})", { "address", "city" }, "1", R"({"address":{"city":1}})", true },
        { R"({"address": "x"})", { "address", "geo", "lat" }, "1", R"({"address":{"geo":{"lat":1}}})", true },
        { R"({"a": {"b": 1, "c": 2}})", { "a", "b" }, "[3]", R"({"a":{"b":[3],"c":2}})", true },
        { R"({"a": {"b": 1, "c": 2}})", { "a", "b" }, nullptr, R"({"a":{"c":2}})", true },
        { R"({"a": [{"b": 1}]})", { "a", "0", "b" }, "2", R"({"a":[{"b":2}]})", true },
        // Nothing to write: no path, no such element, removing from an array.
        { R"({"a": 1})", {}, "2", R"({"a":1})", false },
        { R"({"a": []})", { "a", "x", "b" }, "2", R"({"a":[]})", false },
        { R"({"a": [1]})", { "a", "0" }, nullptr, R"({"a":[1]})", false },
    };
    for (const Case& c : cases) {
        core::Value record = parsed(c.record);
        // A missing right side becomes nullopt, which asks for the member to be removed; a JSON
        // null would be written as a value.
        const std::optional<core::Value> right = c.right ? std::optional(parsed(c.right)) : std::nullopt;
        EXPECT_EQ(workspace::applyFieldChange(record, c.segments, right), c.ok) << c.record;
        EXPECT_EQ(core::toJson(record), c.expected) << c.record;
    }

    // The record gets a copy: changing the source later does not reach it.
    core::Value record = parsed("{}");
    core::Value source = parsed(R"({"x": 1})");
    ASSERT_TRUE(workspace::applyFieldChange(record, { "a" }, source));
    source.define("x", core::Value::number(2));
    EXPECT_EQ(core::toJson(record), R"({"a":{"x":1}})");
}

TEST(DiffModel, RecordArrayPathQuotesPositions)
{
    EXPECT_EQ(workspace::recordArrayPath({}), "root");
    // The path is made from bare segments, with no document to tell an index from a member name,
    // so "0" is quoted as a member. The name with a space needs quotes in any case.
    EXPECT_EQ(workspace::recordArrayPath({ "data", "0", "my items" }), R"(root.data["0"]["my items"])");
}

} // namespace
