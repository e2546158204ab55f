// Counting a document's values, depth and keys for the statistics panel.

#include "interface/workspace/stats/model/statistics.h"

#include "interface/core/parser.h"

#include <gtest/gtest.h>

using namespace voxtrel;
using voxtrel::workspace::computeStatistics;
using voxtrel::workspace::Statistics;

namespace {

Statistics of(const std::string& json)
{
    // EXPECT is used because the ASSERT macros return without a value and so only work in
    // functions returning void.
    auto parsed = core::parseJson(json);
    EXPECT_TRUE(parsed) << json;
    return computeStatistics(parsed.value());
}

using Keys = std::vector<std::pair<std::string, uint64_t>>;

} // namespace

TEST(Statistics, CountsByTypeDepthAndKeys)
{
    struct Case {
        const char* json;
        uint64_t objects, arrays, strings, numbers, booleans, nulls, depth, unique;
    };
    // Depth starts at 0 for the root, and scalars count as a level too: in the first case the
    // object is 0, the array under "b" is 1 and true is 2. Four nested arrays therefore give 3. In
    // the last case "k" occurs twice but is one unique key.
    const Case cases[] = {
        { R"({"a": 1, "b": [true, null]})", 1, 1, 0, 1, 1, 1, 2, 2 },
        { R"("just a string")", 0, 0, 1, 0, 0, 0, 0, 0 },
        { R"([[[[]]]])", 0, 4, 0, 0, 0, 0, 3, 0 },
        { R"([{"k": "x"}, {"k": "y", "m": false}])", 2, 1, 2, 0, 1, 0, 2, 2 },
    };
    for (const Case& c : cases) {
        const Statistics s = of(c.json);
        EXPECT_EQ(s.objects, c.objects) << c.json;
        EXPECT_EQ(s.arrays, c.arrays) << c.json;
        EXPECT_EQ(s.strings, c.strings) << c.json;
        EXPECT_EQ(s.numbers, c.numbers) << c.json;
        EXPECT_EQ(s.booleans, c.booleans) << c.json;
        EXPECT_EQ(s.nulls, c.nulls) << c.json;
        EXPECT_EQ(s.maxDepth, c.depth) << c.json;
        EXPECT_EQ(s.uniqueKeys, c.unique) << c.json;
    }
    // One object, one array, one number, one boolean and one null make 5; keys are not added to
    // the total.
    EXPECT_EQ(of(R"({"a": 1, "b": [true, null]})").total(), 5u);
    EXPECT_TRUE(of(R"("x")").topKeys.empty());
}

TEST(Statistics, MostFrequentKeysFirstTiesInTheOrderTheWalkMetThem)
{
    // The walk takes the last member's value next: the keys of {"q"...} (under "z") are met
    // before those of {"p"...} (under "a").
    EXPECT_EQ(of(R"({"a": {"p": 1}, "z": {"q": 1}, "p": 2})").topKeys,
        (Keys { { "p", 2 }, { "a", 1 }, { "z", 1 }, { "q", 1 } }));

    // Twenty distinct keys: the fifteen most frequent.
    std::string json = "[";
    // Key k0 is written once and k19 twenty times, each in its own object. The size test leaves
    // out the comma only while the text is still "[".
    for (int i = 0; i < 20; ++i)
        for (int n = 0; n <= i; ++n)
            json += std::string(json.size() > 1 ? "," : "") + "{\"k" + std::to_string(i) + "\":0}";
    json += "]";
    const Statistics many = of(json);
    // The unique count covers all twenty keys although the list is cut to fifteen, which run from
    // k19 down to k5 with 5 + 1 = 6 uses.
    EXPECT_EQ(many.uniqueKeys, 20u);
    ASSERT_EQ(many.topKeys.size(), 15u);
    EXPECT_EQ(many.topKeys.front(), (std::pair<std::string, uint64_t>("k19", 20)));
    EXPECT_EQ(many.topKeys.back(), (std::pair<std::string, uint64_t>("k5", 6)));
}

TEST(Statistics, StopsWhenCancelledAndDeepDocumentsDoNotRecurse)
{
    // A walk with one call per level would need 100000 stack frames here. The innermost array lies
    // at depth 99999, as the root is 0.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    const Statistics s = of(deep);
    EXPECT_EQ(s.arrays, 100000u);
    EXPECT_EQ(s.maxDepth, 99999u);

    // The flag is set before the call, so the result must come back marked as cancelled; it is
    // passed by address and has to outlive the walk.
    std::atomic<bool> cancel { true };
    auto parsed = core::parseJson(deep);
    const Statistics stopped = computeStatistics(parsed.value(), { &cancel, {} });
    EXPECT_TRUE(stopped.cancelled);
}
