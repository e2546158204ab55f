/*
 * Checks the cache of sorted member names: its UTF-16 order, the size above which a list is kept,
 * seeding, and the end of an entry with its object. Tests that compare list identity or lifetime
 * start with invalidateKeys.
 */
#include "tests/core/testutil.h"

#include "interface/core/keycache.h"

using namespace voxtrel::core;
using namespace voxtrel::core::test;

namespace {
Value objectWith(int members)
{
    Value o = Value::object();
    // Defined from the highest number down, so a result starting with "k1" can't be mere insertion
    // order.
    for (int i = members; i > 0; --i)
        o.define("k" + std::to_string(i), Value::number(i));
    return o;
}
} // namespace

TEST(KeyCache, SortsByUtf16CodeUnits)
{
    // U+FF61 sorts after U+1F600 in UTF-16 (0xFF61 > 0xD83D), unlike code-point order.
    Value o = parsed("{\"\uff61\":1,\"\U0001F600\":2,\"b\":3,\"B\":4,\"10\":5,\"9\":6}");
    auto keys = sortedKeys(o);
    std::vector<std::string> names;
    for (const Value& k : *keys)
        names.emplace_back(k.str());
    EXPECT_EQ(names, (std::vector<std::string> { "10", "9", "B", "b", "\U0001F600", "\uff61" }));
    EXPECT_TRUE(sortedKeys(parsed("[1]"))->empty());
}

TEST(KeyCache, KeepsListsAboveOneThousandNames)
{
    invalidateKeys();
    Value small = objectWith(1000);
    EXPECT_NE(sortedKeys(small).get(), sortedKeys(small).get()); // sorted on every call
    Value big = objectWith(1001);
    auto first = sortedKeys(big);
    EXPECT_EQ(first.get(), sortedKeys(big).get()); // sorted once
    // Names compare as strings: "k1", "k10", "k100", "k1000", "k1001", then "k101".
    EXPECT_EQ((*first)[0].str(), "k1");
    EXPECT_EQ((*first)[1].str(), "k10");
    invalidateKeys();
    // `first` still owns the old list, so the new one can't reuse its address.
    EXPECT_NE(first.get(), sortedKeys(big).get());
}

TEST(KeyCache, SeededListsAreReturnedAsSeeded)
{
    Value o = objectWith(3);
    // Neither sorted nor insertion order (k3, k2, k1), so only the seed explains the result.
    seedKeys(o, { Value::string("k3"), Value::string("k1"), Value::string("k2") });
    auto keys = sortedKeys(o);
    ASSERT_EQ(keys->size(), 3u);
    EXPECT_EQ((*keys)[0].str(), "k3");
    invalidateKeys();
    EXPECT_EQ((*sortedKeys(o))[0].str(), "k1");
}

TEST(KeyCache, EntriesNeverOutliveTheirObject)
{
    invalidateKeys();
    std::weak_ptr<const KeyList> cached;
    {
        Value big = objectWith(1500);
        cached = sortedKeys(big);
    }
    // The object is gone and took its entry with it.
    EXPECT_TRUE(cached.expired());
    Value other = objectWith(1001);
    EXPECT_EQ(sortedKeys(other)->size(), 1001u);
}
