// The keyed comparison of two lists of records and its key proposals.

#include "interface/core/compare/compare.h"
#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// "key:status" per record, and each change as "path:type".
std::string summary(const Comparison& c)
{
    // Keys are written as JSON, so the number 1 and the string "1" stay apart in the expected
    // texts.
    std::string out;
    for (const RecordResult& r : c.records) {
        out += toJson(r.key) + ":" + r.status;
        for (const RecordChange& ch : r.changes)
            out += " [" + ch.path + ":" + ch.type + "]";
        out += "; ";
    }
    return out;
}

// Only the records reach this text. Duplicate keys and records without a key are not in it, so
// tests about those call keyedCompare themselves.
std::string compare(const std::string& left, const std::string& right, const char* key = "id",
    const std::vector<std::string>& ignored = {})
{
    return summary(keyedCompare(test::parsed(left), test::parsed(right), key, ignored));
}

} // namespace

// Results follow the order of the left list, and records found only on the right come after them.
// A key matches by type as well as value, so 1 and "1" give one removed and one added record.
TEST(KeyedCompare, MatchesRecordsByKey)
{
    EXPECT_EQ(compare(R"([{"id": 1, "n": "a"}, {"id": 2, "n": "b"}])", R"([{"id": 2, "n": "b"}, {"id": 3, "n": "c"}])"),
        "1:removed; 2:unchanged; 3:added; ");
    EXPECT_EQ(compare(R"([{"id": 1, "n": "a"}])", R"([{"id": "1", "n": "a"}])"), "1:removed; \"1\":added; ");
    EXPECT_EQ(compare(R"([{"id": 1.0}])", R"([{"id": 1}])"), "1:unchanged; "); // numerically equal keys are one
    EXPECT_EQ(
        compare(R"([{"o": {"id": 5}, "v": 1}])", R"([{"o": {"id": 5}, "v": 2}])", "o.id"), "5:changed [v:changed]; ");

    // One repeated key on either side stops the whole comparison: no records are returned, only
    // the repeated keys, each named once.
    const Comparison dup
        = keyedCompare(test::parsed(R"([{"id": 7}, {"id": 7}])"), test::parsed(R"([{"id": 7}])"), "id");
    EXPECT_TRUE(dup.records.empty());
    ASSERT_EQ(dup.duplicates.size(), 1u);
    EXPECT_EQ(toJson(dup.duplicates[0]), "7");
    const Comparison both = keyedCompare(
        test::parsed(R"([{"id": 7}, {"id": 7}])"), test::parsed(R"([{"id": "a"}, {"id": "a"}, {"id": 7}])"), "id");
    ASSERT_EQ(both.duplicates.size(), 2u);
    EXPECT_EQ(toJson(both.duplicates[0]) + toJson(both.duplicates[1]), "7\"a\"") << "left side first";

    // A record whose key is absent or null cannot be paired. It is reported by its index in its
    // own list, here 1 and 2 on the right, and the other records are still compared.
    const Comparison missing
        = keyedCompare(test::parsed(R"([{"id": 1}])"), test::parsed(R"([{"id": 1}, {"x": 2}, {"id": null}])"), "id");
    EXPECT_EQ(missing.missingRight, (std::vector<uint32_t> { 1, 2 }));
    EXPECT_EQ(summary(missing), "1:unchanged; ");
}

// Arrays compare by position, so swapped tags are a change, while objects compare by name, so
// {"a","b"} equals {"b","a"} even inside a list.
TEST(KeyedCompare, FieldChangesAndIgnoredFields)
{
    EXPECT_EQ(compare(R"([{"id": 1, "tags": ["x", "y"]}])", R"([{"id": 1, "tags": ["x", "y"]}])"), "1:unchanged; ");
    EXPECT_EQ(compare(R"([{"id": 1, "tags": ["x", "y"]}])", R"([{"id": 1, "tags": ["y", "x"]}])"),
        "1:changed [tags:changed]; ");
    EXPECT_EQ(
        compare(R"([{"id": 1, "l": [{"a": 1, "b": 2}]}])", R"([{"id": 1, "l": [{"b": 2, "a": 1}]}])"), "1:unchanged; ");
    const std::string l = R"([{"id": 1, "meta": {"updated": 5, "by": "a"}}])";
    const std::string r = R"([{"id": 1, "meta": {"updated": 6, "by": "a"}}])";
    EXPECT_EQ(compare(l, r), "1:changed [meta.updated:changed]; ");
    // An ignored field may be given as a bare member name, as a full path or as the member that
    // contains it. Blanks around it do not count.
    for (const char* ignored : { "updated", "meta.updated", " meta " })
        EXPECT_EQ(compare(l, r, "id", { ignored }), "1:unchanged; ") << ignored;

    // A member missing on one side is reported once and whole, as "extra" and not as "extra.a".
    // The side that lacks it holds no value, so right must be tested before it is read.
    const Comparison extra
        = keyedCompare(test::parsed(R"([{"id": 1, "extra": {"a": 1}}])"), test::parsed(R"([{"id": 1}])"), "id");
    ASSERT_EQ(extra.records.size(), 1u);
    ASSERT_EQ(extra.records[0].changes.size(), 1u);
    const RecordChange& change = extra.records[0].changes[0];
    EXPECT_EQ(change.path, "extra");
    EXPECT_EQ(change.type, "removed");
    EXPECT_EQ(toJson(*change.left), R"({"a":1})");
    EXPECT_FALSE(change.right);
    EXPECT_EQ(
        compare(R"([{"id": 1, "n": 1}])", R"([{"id": 1, "n": "1", "m": 2}])"), "1:changed [n:changed] [m:added]; ");
}

// Only paths to scalars are proposed. a.b.c.x has four names and is kept, a.b.c.d.e has five and
// is left out, as are the list l and the element 5, which is no record.
TEST(KeyedCompare, CandidateKeyFields)
{
    EXPECT_EQ(comparisonFields(test::parsed(R"([{"id": 1, "a": {"b": {"c": {"d": {"e": 1}, "x": 2}}}, "l": [1]}, 5])")),
        (std::vector<std::string> { "a.b.c.x", "id" }));
    // The proposals are capped: 250 fields in one record give 200.
    std::string wide = "[{";
    for (int i = 0; i < 250; ++i)
        wide += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\": 1";
    wide += "}]";
    EXPECT_EQ(comparisonFields(test::parsed(wide)).size(), 200u);
}

TEST(KeyedCompare, StopsWhenCancelled)
{
    std::string rows = "[";
    for (int i = 0; i < 10000; ++i)
        rows += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + "}";
    rows += "]";
    const Value left = test::parsed(rows);
    std::atomic<bool> cancel { false };
    // Starts at 0, so the check below fails unless the callback ran at least once with some
    // records done.
    uint64_t reported = 0;
    const Comparison whole
        = keyedCompare(left, left, "id", {}, &cancel, [&](uint64_t done, uint64_t) { reported = done; });
    EXPECT_EQ(whole.records.size(), 10000u);
    EXPECT_GT(reported, 0u);
    // Long lists are compared in two halves: the results stay in record order, member
    // order does not count, and changes in either half are found.
    std::string changedRows = "[";
    // The right side counts down from 9999 and puts v before id, so neither records nor members
    // stand where they do on the left. Only ids 10 and 9000 get v 1, one in each half of the list.
    for (int i = 9999; i >= 0; --i)
        changedRows += (i == 9999 ? "" : ",") + std::string("{\"v\":") + (i == 10 || i == 9000 ? "1" : "0")
            + ",\"id\":" + std::to_string(i) + "}";
    // The closing bracket is added in the call below, for both texts.
    rows = "[";
    for (int i = 0; i < 10000; ++i)
        rows += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"v\":0}";
    const Comparison changed = keyedCompare(test::parsed(rows + "]"), test::parsed(changedRows + "]"), "id");
    std::string statuses;
    for (const RecordResult& r : changed.records)
        if (r.status != "unchanged")
            statuses += toJson(r.key) + ":" + r.status + " ";
    EXPECT_EQ(statuses, "10:changed 9000:changed ");
    // Key 9999 is the last record on the left but the first on the right, so finding it at the end
    // shows that the left order decides.
    EXPECT_EQ(toJson(changed.records[9999].key), "9999");
    // With the flag set beforehand the result says it was cancelled and holds no partial records,
    // so a caller can't take it for a short but complete comparison.
    cancel = true;
    const Comparison stopped = keyedCompare(left, left, "id", {}, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.records.empty());
}

// Keys and fields compare numbers alike, by exact decimal value: 1, 1.0 and 1e0 are one
// number, and integers beyond 2^53 keep every digit.
TEST(KeyedCompare, NumbersByExactDecimalValue)
{
    struct Case {
        const char* left;
        const char* right;
        const char* summary;
    };
    // 12345678901234567890 and the number after it round to the same double, so a comparison
    // through double would call those records equal. The same holds for 100000000000000000001,
    // which must match its exponent form digit for digit. Minus zero equals zero, and as a key it
    // is written 0.
    const Case cases[] = {
        { R"([{"id": 1.0, "n": 1}])", R"([{"id": 1, "n": 1e0}])", "1:unchanged; " },
        { R"([{"id": 10, "n": 0.5}])", R"([{"id": 1e1, "n": 5e-1}])", "10:unchanged; " },
        { R"([{"id": 1, "n": 12345678901234567890}])", R"([{"id": 1, "n": 12345678901234567891}])",
            "1:changed [n:changed]; " },
        { R"([{"id": 12345678901234567890}])", R"([{"id": 12345678901234567891}])",
            "12345678901234567890:removed; 12345678901234567891:added; " },
        { R"([{"id": 1, "n": [100000000000000000001]}])", R"([{"id": 1, "n": [1.00000000000000000001e20]}])",
            "1:unchanged; " },
        { R"([{"id": -0, "n": 0}])", R"([{"id": 0, "n": -0.0}])", "0:unchanged; " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare(c.left, c.right), c.summary) << c.left << " / " << c.right;
}
