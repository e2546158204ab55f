// Record filters, field names, dotted access and the search for the records.

#include "interface/core/filter/filters.h"
#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include "tests/core/testutil.h"
#include "tests/testlocale.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

std::vector<uint32_t> keep(const std::string& rows, const FilterRule& rule)
{
    return filterRows(test::parsed(rows), { rule });
}

using Rows = std::vector<uint32_t>;

} // namespace

TEST(Filters, OperatorsOverCells)
{
    // Rows: a number 1, the string "1", a missing cell, null, the empty string, a boolean,
    // a number 20, the string "Hello".
    const std::string rows = R"([{"c": 1}, {"c": "1"}, {"x": 0}, {"c": null}, {"c": ""}, {"c": true},
        {"c": 20}, {"c": "Hello"}])";
    struct Case {
        const char* op;
        const char* text;
        Rows kept;
    };
    const Case cases[] = {
        { "contains", "", { 0, 1, 4, 5, 6, 7 } }, // every present, non-null cell
        { "contains", "ELL", { 7 } }, // lower-cased on both sides
        { "contains", "tru", { 5 } },
        { "eq", "1", { 0 } }, // the number, not the string
        { "eq", "\"1\"", { 1 } }, // the string, not the number
        { "eq", " 1 ", { 0 } },
        { "eq", "1.0", { 0 } },
        { "eq", "true", { 5 } },
        { "eq", "Hello", { 7 } }, // not JSON: the text itself
        { "eq", "", { 4 } },
        { "ne", "1", { 1, 2, 3, 4, 5, 6, 7 } }, // also the row without the cell
        { "gt", "0x10", { 6 } },
        { "gt", "1,5", {} },
        { "gt", "", {} },
        { "gte", "20", { 6 } },
        { "lt", "+2e0", { 0 } },
        { "lte", "0b1", { 0 } },
        { "lt", "Infinity", {} },
        { "missing", "ignored", { 2 } },
        { "null", "", { 3 } },
        { "empty", "", { 2, 3, 4 } },
        { "unknown", "", { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(keep(rows, { "c", c.op, c.text }), c.kept) << c.op << " " << c.text;

    // Every rule must hold; no rules keep every row.
    const Value two = test::parsed(R"([{"a": 1, "b": 2}, {"a": 1, "b": 3}, {"a": 2, "b": 2}])");
    EXPECT_EQ(filterRows(two, { { "a", "eq", "1" }, { "b", "gt", "2" } }), (Rows { 1 }));
    EXPECT_EQ(filterRows(two, {}), (Rows { 0, 1, 2 }));
}

TEST(Filters, NumericText)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = { { "12", 12 }, { " -1.5e2 ", -150 }, { ".5", 0.5 }, { "5.", 5 }, { "0x1F", 31 },
        { "0o17", 15 }, { "0B101", 5 }, { "+3", 3 }, { "", std::nullopt }, { "1,5", std::nullopt },
        { "1 000", std::nullopt }, { "Infinity", std::nullopt }, { "-0x10", std::nullopt }, { "1e", std::nullopt },
        { "1e999", std::nullopt }, { "0x", std::nullopt }, { "abc", std::nullopt },
        // Beyond 2^53 the digits round once, to the nearest binary64, in every base.
        { "0x1e032cd4c381e88f", 2162621538392729856.0 }, { "0x20000000000001", 9007199254740992.0 },
        { "0x20000000000003", 9007199254740996.0 }, { "0o170031315230340364217", 2162621538392729856.0 },
        { "0b1111000000011001011001101010011000011100000011110100010001111", 2162621538392729856.0 },
        { "0x1p3", std::nullopt } };
    for (const Case& c : cases)
        EXPECT_EQ(numericText(c.text), c.value) << c.text;
}

// Numbers in text read the same under a locale whose decimal separator is a comma: the
// record filters, the pipeline's conversion and the table's rules all read through this.
TEST(Filters, NumericTextIgnoresTheCLibrarysLocale)
{
    const std::string failed = voxtrel::test::useGermanLocale();
    ASSERT_EQ(failed, "");
    const auto oneAndAHalf = numericText("1.5");
    const auto comma = numericText("1,5");
    const auto exponent = numericText("-2.5e-3");
    voxtrel::test::useCLocale();
    EXPECT_EQ(oneAndAHalf, 1.5);
    EXPECT_EQ(comma, std::nullopt);
    EXPECT_EQ(exponent, -0.0025);
}

TEST(Filters, FieldsAndRecords)
{
    EXPECT_EQ(fieldNames(test::parsed(R"({"b": [{"a": 1, "c": {"b": 2}}], "A": 3})")),
        (std::vector<std::string> { "A", "a", "b", "c" }));

    const Value doc = test::parsed(R"({"a": {"b": 2, "l": [5, {"x": 6}]}})");
    EXPECT_EQ(toJson(*getField(doc, "a.b")), "2");
    EXPECT_EQ(toJson(*getField(doc, "a..b")), "2");
    EXPECT_EQ(toJson(*getField(doc, "a.l.1.x")), "6");
    EXPECT_EQ(toJson(*getField(doc, "")), toJson(doc));
    EXPECT_FALSE(getField(doc, "a.c"));
    EXPECT_FALSE(getField(doc, "a.l.01"));
    EXPECT_FALSE(getField(test::parsed("3"), "a"));

    auto root = findRecordArray(test::parsed(R"([1, 2, {"a": 1}])"));
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->path.empty());
    auto items = findRecordArray(test::parsed(R"({"meta": {"n": [1]}, "items": [[{"a": 1}]]})"));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->path, (std::vector<std::string> { "items", "0" })); // arrays of arrays are searched through
    // Seven levels down is too deep; six is found.
    EXPECT_FALSE(findRecordArray(test::parsed(R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":[{"r":1}]}}}}}}})")));
    auto six = findRecordArray(test::parsed(R"({"a":{"b":{"c":{"d":{"e":{"f":[{"r":1}]}}}}}})"));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->path.size(), 6u);
}
