// The inferred schema tree as the dialog renders it.

#include "interface/core/schema/schema.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// Infers a schema from JSON text and renders it as lines made of pieces, which are compared as
// joined text or, for the roles, piece by piece. schemaOf() chains the steps: parse, infer,
// render, join. In the expected strings * marks a member that the inspected objects all have, and
// ? one that some of them lack.
std::string schemaOf(std::string_view json) { return schemaText(renderSchemaTree(inferSchema(test::parsed(json)))); }

TEST(Schema, RenderedTrees)
{
    struct Case {
        std::string json;
        const char* expected;
    };
    std::string thousand = "[";
    // Element 500 is an empty object. If it were looked at, "a" would be missing once and be
    // marked ? instead of *.
    for (int i = 0; i < 1000; ++i)
        thousand += std::string(i ? "," : "") + (i == 500 ? "{}" : "{\"a\": 1}");
    thousand += "]";
    const Case cases[] = {
        { "7", "number" },
        { "[]", "array []\n  any" },
        // Only the first 100 elements are looked at.
        { thousand, "array [ (1000 items)]\n  object {\n    \"a\" *: number\n  }" },
        { R"([{"a": 1}, null])", "array [ (2 items)]\n  object | null" },
        // The outer count; the inner arrays merged, without a count.
        { R"([[1, 2], ["x"]])", "array [ (2 items)]\n  array []\n    number | string" },
        { R"({"a": "x", "b": [{"c": true, "d": null}, {"c": false}]})",
            "object { (2 keys)\n  \"a\" *: string\n  \"b\" *: \n    array [ (2 items)]\n      object {\n        \"c\" "
            "*: "
            "boolean\n        \"d\" ?: null\n      }\n}" },
        { R"({"e": {}})", "object { (1 keys)\n  \"e\" *: \n    object {}\n}" },
        { R"([{"v": 1}, {"v": "x"}])", "array [ (2 items)]\n  object {\n    \"v\" *: number | string\n  }" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(schemaOf(c.json), c.expected) << c.json;
}

// Nested arrays have no closing line, so the text after the last line feed is the deepest level:
// 21 levels of two blanks each make the indent of 42.
TEST(Schema, LimitsOfDepthAndMembers)
{
    // 21 levels below the root: "...".
    EXPECT_EQ(schemaOf(test::nested(22, "1")).substr(schemaOf(test::nested(22, "1")).rfind('\n') + 1),
        std::string(42, ' ') + "...");
    std::string wide = "{";
    for (int i = 0; i < 150; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": 1";
    wide += "}";
    // The first line still counts the full 150 members; k0 to k99 are listed and the other 50 are
    // summed up in one line.
    const std::string text = schemaOf(wide);
    EXPECT_EQ(text.substr(0, 24), "object { (150 keys)\n  \"k");
    EXPECT_NE(text.find("\n  \"k99\" *: number\n  ... und 50 weitere Keys\n}"), std::string::npos);
    EXPECT_EQ(text.find("k100"), std::string::npos);
}

TEST(Schema, PiecesCarryTheirRoles)
{
    // Neither object has both members, so each is optional. The five lines are the array, the
    // opening of the object, "a", "b" and the closing brace.
    const auto lines = renderSchemaTree(inferSchema(test::parsed(R"([{"a": 1}, {"b": null}])")));
    ASSERT_EQ(lines.size(), 5u);
    // `  "a" ?: number`
    const SchemaLine& member = lines[2];
    ASSERT_EQ(member.size(), 5u);
    EXPECT_EQ(member[1].role, SchemaPiece::Role::Name);
    EXPECT_EQ(member[2].role, SchemaPiece::Role::Optional);
    EXPECT_EQ(member[4].role, SchemaPiece::Role::Type);
    EXPECT_EQ(member[4].text, "number");
}

} // namespace
