// The duplicate finder and the raw view's colouring.

#include "interface/core/inspect/duplicates.h"
#include "interface/core/inspect/jsonhighlight.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// "count:path,path" per group, joined by blanks.
std::string groups(std::string_view json)
{
    auto r = findDuplicates(test::parsed(json));
    EXPECT_TRUE(r.ok());
    std::string out;
    for (const DuplicateGroup& g : r.value().groups) {
        out += (out.empty() ? "" : " ") + std::to_string(g.paths.size()) + ":";
        for (size_t i = 0; i < g.paths.size(); ++i)
            out += (i ? "," : "") + g.paths[i];
    }
    return out;
}

TEST(Duplicates, Groups)
{
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        // Equal objects in two arrays: one group; the array pushed last is taken first.
        { R"({"a": [{"x": 1}], "b": [{"x": 1}, {"y": 2}]})", "2:root.b[0],root.a[0]" },
        // Member values, arrays and scalars never form duplicates; member order matters.
        { R"({"p": {"x": 1}, "q": {"x": 1}, "r": [[1], [1], 2, 2, {"a": 1, "b": 2}, {"b": 2, "a": 1}]})", "" },
        // Larger groups first, equal counts in the order found.
        { R"([{"k": 1}, {"k": 2}, {"k": 2}, {"k": 1}, {"k": 2}])", "3:root[1],root[2],root[4] 2:root[0],root[3]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(groups(c.json), c.expected) << c.json;

    // The compact text must stay below 10,000 code units: {"s":"…"} has 8 more.
    for (const auto& [units, found] : { std::pair { 9999, true }, std::pair { 10000, false } }) {
        const std::string object = R"({"s":")" + std::string(units - 8, 'x') + R"("})";
        EXPECT_EQ(!groups("[" + object + "," + object + "]").empty(), found) << units;
    }
    const auto r = findDuplicates(
        test::parsed(R"([{"s": ")" + std::string(100, 'y') + R"("}, {"s": ")" + std::string(100, 'y') + R"("}])"));
    EXPECT_EQ(r.value().groups.at(0).preview, R"({"s":")" + std::string(74, 'y') + "…");
}

TEST(Duplicates, AtMostFiftyGroups)
{
    std::string json = "[";
    for (int i = 0; i < 60; ++i)
        for (int copy = 0; copy < (i < 10 ? 3 : 2); ++copy)
            json += std::string(json.size() > 1 ? "," : "") + "{\"n\": " + std::to_string(i) + "}";
    json += "]";
    const auto r = findDuplicates(test::parsed(json));
    ASSERT_EQ(r.value().groups.size(), 50u);
    EXPECT_EQ(r.value().groups.front().paths.size(), 3u);
    EXPECT_EQ(r.value().groups[10].preview, R"({"n":10})");
    // Cut to fifty: said.
    EXPECT_TRUE(r.value().groupsCut);
    EXPECT_FALSE(r.value().limitReached);
    EXPECT_EQ(duplicateLimitText(r.value()), "Nur die 50 größten Gruppen werden gezeigt.");
}

TEST(Duplicates, AWalkStoppedByItsLimitSaysSo)
{
    for (const int records : { 99990, 100050 }) {
        std::string json = "[";
        for (int i = 0; i < records; ++i)
            json += std::string(i ? "," : "") + "{\"n\": " + std::to_string(i % 5) + "}";
        json += "]";
        const auto r = findDuplicates(test::parsed(json));
        ASSERT_TRUE(r);
        // The root and the records: 100,051 containers are more than the walk visits.
        EXPECT_EQ(r.value().limitReached, records > 100000) << records;
        EXPECT_EQ(duplicateLimitText(r.value()).empty(), records <= 100000) << records;
        EXPECT_EQ(r.value().groups.size(), 5u);
    }
}

std::string colours(std::u16string_view text)
{
    std::string out;
    for (const JsonToken& t : highlightJson(text)) {
        static const char* names[] = { "K", "S", "N", "B", "0", "[", ":" };
        out += names[static_cast<int>(t.kind)];
        out += std::to_string(t.start) + "+" + std::to_string(t.length) + " ";
    }
    return out;
}

TEST(RawColours, Tokens)
{
    // A key holding a colon, brackets, digits and null is one key; "true" in a string too.
    EXPECT_EQ(colours(u"{\"a:[1] null\": \"true\", \"n\": -1.5e3}"), "[0+1 K1+12 :13+1 S15+6 K23+3 :26+1 N28+6 [34+1 ");
    EXPECT_EQ(colours(u"[true, false, null, \"x\\\"y\"]"), "[0+1 B1+4 B7+5 014+4 S20+6 [26+1 ");
    // A string left open by the cut stays uncoloured.
    EXPECT_EQ(colours(u"[\"abc\n\n... (abgeschnitten bei 500 KB)"), "[0+1 ");
}

} // namespace
