// The query bar's JSONPath dialect: tokenising rules, evaluation order, the result limit.

#include "interface/core/jsonpath/jsonpath.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// "path=value" per result, joined by blanks.
std::string query(std::string_view json, std::string_view q, size_t limit = kJsonPathResultLimit)
{
    const Value root = test::parsed(json);
    JsonPathOptions options;
    options.limit = limit;
    auto r = jsonPathQuery(root, q, options);
    EXPECT_TRUE(r.ok());
    std::string out;
    for (const JsonPathMatch& m : r.value())
        out += (out.empty() ? "" : " ") + m.path + "=" + toJson(m.value);
    return out;
}

TEST(JsonPath, Queries)
{
    const char* doc = R"({"users": [{"name": "a", "id": 1}, {"id": 2}, {"name": "c"}], "a": [10, 20, 30], "id": 0})";
    struct Case {
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        { "$.users[*].name", "root.users[0].name=\"a\" root.users[2].name=\"c\"" },
        // Outer matches before inner ones.
        { "..id", "root.id=0 root.users[0].id=1 root.users[1].id=2" },
        { "  $..id  ", "root.id=0 root.users[0].id=1 root.users[1].id=2" }, { "a[1]", "root.a[1]=20" },
        { ".a[1]", "root.a[1]=20" }, { "$...a[1]", "root.a[1]=20" }, // three dots act as two
        { "$.a[-1]", "" }, { "$.a[-0]", "root.a[0]=10" }, { "$.a[1:3]", "root.a[1]=20" },
        { "$.a[2,1]", "root.a[2]=30" }, { "$.a[ +1]", "root.a[1]=20" }, { "$.a[99999999999999999999]", "" },
        { "$['a']", "" }, { "$.a[0", "root.a=[10,20,30]" }, // an unclosed bracket ends the query
        { "$.a[?(@>1)]", "" }, { "$.a.*", "root.a[0]=10 root.a[1]=20 root.a[2]=30" },
        { "$.id*", "" }, // a name ending in a star
        { "$[0]", "" }, // an index never applies to an object
    };
    for (const Case& c : cases)
        EXPECT_EQ(query(doc, c.query), c.expected) << c.query;
    EXPECT_EQ(query("[1]", "$"), "root=[1]");
    EXPECT_EQ(query("[{\"0\": 1}]", "$.0"), "") << "a name never applies to an array";
    EXPECT_EQ(query(R"({"a b": {"x-y": 1}})", "$.a b.x-y"), R"(root["a b"]["x-y"]=1)");
    EXPECT_EQ(query(R"({"*": 1, "b": 2})", "$.*b"), "") << "a star then a name: every child, then its member b";
}

TEST(JsonPath, DescentOrderAndTheLimit)
{
    // Every node in pre-order, the root first; "..*" every node but the root, once each
    // (a node's children before the descent goes into the first of them).
    EXPECT_EQ(query(R"({"a": {"b": 1}, "c": [2]})", "$.."),
        R"(root={"a":{"b":1},"c":[2]} root.a={"b":1} root.a.b=1 root.c=[2] root.c[0]=2)");
    EXPECT_EQ(query(R"({"a": {"b": 1}, "c": [2]})", "$..*"), R"(root.a={"b":1} root.c=[2] root.a.b=1 root.c[0]=2)");
    EXPECT_EQ(query(R"({"name": 1, "x": {"name": 2}})", "$..name"), "root.name=1 root.x.name=2");

    std::string big = "[";
    for (int i = 0; i < 20; ++i)
        big += (i ? "," : "") + std::string(R"({"x": [1, 2, 3]})");
    big += "]";
    const Value root = test::parsed(big);
    JsonPathOptions options;
    options.limit = 5;
    // A last wildcard keeps all it appends; a descent stops once the count has passed the limit.
    EXPECT_EQ(jsonPathQuery(root, "$[*]", options).value().size(), 20u);
    EXPECT_EQ(jsonPathQuery(root, "$..x", options).value().size(), 6u);
    options.limit = 0;
    EXPECT_EQ(jsonPathQuery(root, "$..x", options).value().size(), 20u);
    EXPECT_EQ(jsonPathQuery(root, "$..*", options).value().size(), 100u);
}

TEST(JsonPath, DeepDocumentsAndCancellation)
{
    const Value deep = test::parsed(test::nested(100000, "7"));
    auto r = jsonPathQuery(deep, "$..*", {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().size(), 10001u) << "one per level until the count passed the limit";
    std::atomic<bool> cancel { true };
    JsonPathOptions options;
    options.cancel = &cancel;
    options.limit = 0;
    auto stopped = jsonPathQuery(deep, "$..*", options);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, "Abfrage abgebrochen");
}

TEST(JsonPath, ExportValue)
{
    const Value root = test::parsed(R"({"a": [1, {"b": 2}]})");
    EXPECT_EQ(toJson(jsonPathExportValue(jsonPathQuery(root, "$.a[1]").value())), R"({"b":2})");
    EXPECT_EQ(toJson(jsonPathExportValue(jsonPathQuery(root, "$.a[*]").value())), R"([1,{"b":2}])");
    EXPECT_EQ(toJson(jsonPathExportValue(jsonPathQuery(root, "$.zz").value())), "[]");
}

} // namespace
