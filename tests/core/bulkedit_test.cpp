// One member name changed across a whole document.

#include "interface/core/bulk/bulkedit.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// The count and the document after the edit, or the error.
std::string edit(
    const std::string& doc, const char* op, const char* from, const char* to = "", const char* valueText = "")
{
    // bulkEdit changes data in place, so both returns print it: after a refusal the text behind
    // the bar shows whether the document was touched.
    Value data = test::parsed(doc);
    auto r = bulkEdit(data, op, from, to, valueText);
    if (!r)
        return "error: " + r.error().message + " | " + toJson(data);
    return std::to_string(r.value()) + " " + toJson(data);
}

} // namespace

// The count is of members changed. A renamed member goes to the end of its object, which is why
// "key" follows "deep" in the first result, and a rename to the same name counts 0. addKey skips
// objects that already have the name, so only list[1] and deep gain "id" and the count is 2.
TEST(BulkEdit, EveryOperationAcrossTheDocument)
{
    const std::string doc = R"({"id": 1, "list": [{"id": 2, "v": "1"}, {"v": 1.0}], "deep": {"x": {"id": 3}}})";
    struct Case {
        const char* op;
        const char* from;
        const char* to;
        const char* value;
        const char* result;
    };
    // For replaceValue the third column is the value to look for, read as JSON: 1 matches the
    // number 1.0 but not the string "1", which needs its quotes. An empty fourth column puts null
    // there.
    const Case cases[] = {
        { "renameKey", "id", "key", "", R"(3 {"list":[{"v":"1","key":2},{"v":1}],"deep":{"x":{"key":3}},"key":1})" },
        { "renameKey", "id", "id", "", R"(0 {"id":1,"list":[{"id":2,"v":"1"},{"v":1}],"deep":{"x":{"id":3}}})" },
        { "deleteKey", "id", "", "", R"(3 {"list":[{"v":"1"},{"v":1}],"deep":{"x":{}}})" },
        { "replaceValue", "v", "1", "true",
            R"(1 {"id":1,"list":[{"id":2,"v":"1"},{"v":true}],"deep":{"x":{"id":3}}})" },
        { "replaceValue", "v", "\"1\"", "", R"(1 {"id":1,"list":[{"id":2,"v":null},{"v":1}],"deep":{"x":{"id":3}}})" },
        { "addKey", "id", "", "0",
            R"(2 {"id":1,"list":[{"id":2,"v":"1"},{"v":1,"id":0}],"deep":{"x":{"id":3},"id":0}})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(edit(doc, c.op, c.from, c.to, c.value), c.result) << c.op << " " << c.from;
}

TEST(BulkEdit, RefusesBeforeTheFirstChange)
{
    // Only the second record already has "b". The rename must still leave the first one alone,
    // although it could have been renamed.
    const std::string doc = R"([{"a": 1}, {"a": 2, "b": 3}])";
    const std::string unchanged = R"([{"a":1},{"a":2,"b":3}])";
    EXPECT_EQ(edit(doc, "renameKey", "a", "b"),
        "error: Der Ziel-Key \"b\" existiert bereits. Keine Änderungen vorgenommen. | " + unchanged);
    EXPECT_EQ(edit(doc, "deleteKey", ""), "error: Bitte Key-Name eingeben | " + unchanged);
    EXPECT_EQ(edit(doc, "renameKey", "a", ""), "error: Bitte neuen Key-Namen eingeben | " + unchanged);
    EXPECT_TRUE(edit(doc, "replaceValue", "a", "", "1").starts_with("error: ")); // an empty value is no JSON
    EXPECT_TRUE(edit(doc, "addKey", "c", "", "{oops").starts_with("error: "));
    EXPECT_TRUE(edit(doc, "addKey", "c", "", "{oops").ends_with(unchanged));

    // The flag is set before the call, so the edit must end in an error with all 10,000 members
    // still present.
    std::atomic<bool> cancel { true };
    std::string many = "[";
    for (int i = 0; i < 10000; ++i)
        many += (i ? "," : "") + std::string("{\"a\": 1}");
    many += "]";
    Value data = test::parsed(many);
    auto r = bulkEdit(data, "deleteKey", "a", "", "", &cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Abgebrochen");
    EXPECT_EQ(toJson(data), toJson(test::parsed(many)));
}
