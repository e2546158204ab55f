/*
 * Checks the JSON value type: how it stores strings, orders and replaces members, shares and
 * copies containers, and compares and edits them. Many tests parse a text, change the value
 * through its methods and compare what toJson writes, so they lean on the parser and writer as
 * well. Copying a Value shares its container, and deepCopy is needed for an independent one. The
 * last test puts a very deep document through parsing, writing, copying, comparing, measuring and
 * release.
 */
#include "tests/core/testutil.h"

#include "interface/core/subtreesizes.h"
#include "interface/core/utf.h"

using namespace voxtrel::core;
using namespace voxtrel::core::test;

TEST(Value, ScalarsAndStringsKeepTheirContent)
{
    EXPECT_TRUE(Value().isNull());
    EXPECT_TRUE(Value::boolean(true).toBool());
    EXPECT_EQ(Value::number(-2.5).toNumber(), -2.5);
    EXPECT_EQ(sizeof(Value), 8u);
    // The explicit length 3 keeps the zero byte, where a plain literal would end at "a". All texts
    // are ASCII, so the UTF-16 length equals the byte count.
    for (std::string s :
        std::vector<std::string> { "", "abcdef", "abcdefg", std::string(70000, 'x'), std::string("a\0b", 3) }) {
        Value v = Value::string(s);
        EXPECT_EQ(v.str(), s);
        EXPECT_EQ(v.utf16Length(), s.size());
    }
    // Short and long strings with equal text compare equal.
    EXPECT_TRUE(equals(Value::string("ab"), parsed("\"ab\"")));
}

TEST(Value, StringsCountUtf16UnitsAndKeepLoneSurrogates)
{
    std::u16string text = u"a\u00e9\u4e2d\U0001F600";
    text.push_back(0xD800); // unpaired high surrogate
    text.push_back(u'z');
    Value v = Value::fromUtf16(text);
    // Seven units: one each for a, é, the CJK character, the lone surrogate and z, and two for the
    // emoji.
    EXPECT_EQ(v.utf16Length(), text.size());
    EXPECT_EQ(v.toUtf16(), text);
    EXPECT_EQ(toJson(v), "\"a\u00e9\u4e2d\U0001F600\\ud800z\"");
    // An escaped pair joins; escaped lone halves stay lone and survive a round trip.
    Value pair = parsed(R"("\ud83d\ude00")");
    EXPECT_EQ(pair.str(), "\U0001F600");
    EXPECT_EQ(pair.utf16Length(), 2u);
    EXPECT_EQ(roundTrip(R"("\udc00\ud800")"), R"("\udc00\ud800")");
    EXPECT_EQ(parsed(R"("x\udc00")").utf16Length(), 2u);
}

TEST(Value, MemberOrderPutsArrayIndexNamesFirst)
{
    // Index names are sorted by value, 2 before 10, and the rest follow in the order they came, b
    // before a.
    EXPECT_EQ(roundTrip(R"({"b":1,"2":2,"a":3,"10":4})"), R"({"2":2,"10":4,"b":1,"a":3})");
    // Not index names: leading zero, sign, beyond 4294967294.
    EXPECT_EQ(roundTrip(R"({"01":1,"-1":2,"4294967295":3,"4294967294":4,"0":5})"),
        R"({"0":5,"4294967294":4,"01":1,"-1":2,"4294967295":3})");
}

TEST(Value, RepeatedNameKeepsFirstPlaceAndLastValue)
{
    EXPECT_EQ(roundTrip(R"({"a":1,"b":2,"a":3})"), R"({"a":3,"b":2})");
    EXPECT_EQ(roundTrip(R"({"a":{"x":1},"a":[1],"a":null,"c":0})"), R"({"a":null,"c":0})");
    // Large objects find repeats another way; the rule is the same.
    std::string big = "{";
    // k0 to k99 come first, then k7 twice and k99 once more. The size stays 100, and index 7 holds
    // the last value, "z".
    for (int i = 0; i < 100; ++i)
        big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    big += R"("k7":"x","k99":"y","k7":"z"})";
    Value v = parsed(big);
    ASSERT_EQ(v.size(), 100u);
    EXPECT_EQ(v.keyAt(7).str(), "k7");
    EXPECT_EQ(v.at(7).str(), "z");
    EXPECT_EQ(v.at(99).str(), "y");
    EXPECT_EQ(v.find("k50")->toNumber(), 50);
}

TEST(Value, DefineReplacesInPlaceAndPlacesNewNames)
{
    // Replacing b keeps its place. Among the index names 2 goes before 5 and 7 after it, and z
    // goes to the end.
    Value o = parsed(R"({"5":0,"b":1,"a":2})");
    EXPECT_TRUE(o.define("b", Value::number(9)));
    EXPECT_TRUE(o.define("z", Value::number(3)));
    EXPECT_TRUE(o.define("2", Value::number(4)));
    EXPECT_TRUE(o.define("7", Value::number(5)));
    EXPECT_EQ(toJson(o), R"({"2":4,"5":0,"7":5,"b":9,"a":2,"z":3})");
    // A name some object systems treat specially is an ordinary member.
    EXPECT_TRUE(o.define("__proto__", Value::number(1)));
    EXPECT_TRUE(o.indexOf("__proto__").has_value());
    EXPECT_FALSE(o.indexOf("toString").has_value());
    Value a = parsed("[1,2]");
    EXPECT_TRUE(a.define("1", Value::string("x")));
    // "01" is no index name, so the array refuses it and stays as it was.
    EXPECT_FALSE(a.define("01", Value::string("y")));
    EXPECT_EQ(toJson(a), R"([1,"x"])");
}

TEST(Value, SharedByReferenceAndDeepCopiesAreIndependent)
{
    Value doc = parsed(R"({"list":[1,2],"o":{"k":"v"}})");
    // A second handle on the same array, so the push shows in doc.
    Value list = *doc.find("list");
    list.push(Value::number(3));
    EXPECT_EQ(toJson(doc), R"({"list":[1,2,3],"o":{"k":"v"}})");
    Value copy = deepCopy(doc);
    EXPECT_TRUE(equals(copy, doc));
    copy.define("o", Value::null());
    EXPECT_EQ(toJson(doc), R"({"list":[1,2,3],"o":{"k":"v"}})");
    EXPECT_NE(copy.find("list")->identity(), doc.find("list")->identity());
}

TEST(Value, EqualsComparesStructure)
{
    EXPECT_TRUE(equals(parsed(R"({"a":[1,{"b":null}],"c":"x"})"), parsed(R"({"c":"x","a":[1.0,{"b":null}]})")));
    EXPECT_FALSE(equals(parsed("[1,2]"), parsed("[2,1]")));
    EXPECT_FALSE(equals(parsed(R"({"a":1})"), parsed(R"({"b":1})")));
    EXPECT_FALSE(equals(parsed("0"), parsed("false")));
}

TEST(Value, EditsThroughPrimitives)
{
    // Each index refers to the list as the step before left it: [0,1,2,3], then erase(2) removes
    // the 2 and gives [0,1,3], then set changes the first.
    Value a = parsed("[1,2,3]");
    a.insert(0, Value::number(0));
    a.erase(2);
    a.set(0, Value::string("first"));
    EXPECT_EQ(toJson(a), R"(["first",1,3])");
    Value o = parsed(R"({"a":1,"b":2,"c":3})");
    EXPECT_TRUE(o.remove("b"));
    EXPECT_FALSE(o.remove("b"));
    EXPECT_TRUE(o.renameMember(0, "x"));
    // c is already a member, and a rename must not create a repeated name.
    EXPECT_FALSE(o.renameMember(0, "c"));
    EXPECT_EQ(toJson(o), R"({"x":1,"c":3})");
}

// A document nested 100,000 deep goes through every whole-tree operation: nothing recurses.
TEST(Value, HundredThousandDeepDocument)
{
    const size_t depth = 100000;
    std::string text = nested(depth, "1");
    Value doc = parsed(text);
    ASSERT_TRUE(doc.isArray());
    EXPECT_EQ(toJson(doc), text);
    Value copy = deepCopy(doc);
    EXPECT_TRUE(equals(copy, doc));
    EXPECT_EQ(computeSubtreeSizes(copy), depth + 1);
    EXPECT_EQ(nodeSize(doc), depth + 1);
    EXPECT_EQ(nodeSizeAtDepth(doc, 50), 51u);
    EXPECT_EQ(nodeSizeAtDepth(doc, 70000), 70001u); // beyond the stored part of the list
    // Dropping the handles frees the chains, so release must cope with this depth too.
    doc = Value();
    copy = Value();
    // Objects too, through the parse mode the editor uses.
    std::string objects;
    for (size_t i = 0; i < depth; ++i)
        objects += R"({"a":)";
    objects += "null" + std::string(depth, '}');
    auto d = parseDocument(objects);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(toJson(d.value().data).size(), objects.size());
}
