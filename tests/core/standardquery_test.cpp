// The standard JSONPath dialect (RFC 9535): one table per part of the grammar with the RFC's
// own examples, the errors of each part with their positions, exact numbers, normalized
// paths, deep documents, the limit and cancellation, and the switch between the dialects.

#include "interface/core/jsonpath/iregexp.h"
#include "interface/core/jsonpath/standardquery.h"

#include "tests/core/stdregex.h"
#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// Handed to the queries by pointer, so it lives as long as the whole test program. Tests that
// leave options.regex unset run without it.
const test::StdRegexServices g_regex;

// The order of the results and their repetitions count, as the whole line is compared. An empty
// expectation means that nothing was selected. A refused query cannot pass for that, since run()
// then returns a text beginning with "error: ".
struct Case {
    const char* query;
    const char* expected; // "normalized path=value" per result, joined by blanks
};

// Renders a query's outcome as one string for the tables. A limit of 0 means no limit, so long
// results are not cut, and an error becomes part of the string instead of ending the test.
std::string run(const Value& root, std::string_view q, size_t limit = 0)
{
    JsonPathOptions options;
    options.limit = limit;
    options.normalizedPaths = true;
    options.regex = &g_regex;
    auto r = standardJsonPathQuery(root, q, options);
    if (!r)
        return "error: " + r.error().message;
    std::string out;
    for (const JsonPathMatch& m : r.value())
        out += (out.empty() ? "" : " ") + m.path + "=" + toJson(m.value);
    return out;
}

// The document is parsed once and shared by the cases. A failing case is reported with its query
// and the next ones still run.
void expectTable(std::string_view json, std::initializer_list<Case> cases)
{
    const Value root = test::parsed(json);
    for (const Case& c : cases)
        EXPECT_EQ(run(root, c.query), c.expected) << c.query;
}

// The bookstore of the RFC's overview.
constexpr const char* kStore = R"({ "store": {
    "book": [
      { "category": "reference", "author": "Nigel Rees", "title": "Sayings of the Century", "price": 8.95 },
      { "category": "fiction", "author": "Evelyn Waugh", "title": "Sword of Honour", "price": 12.99 },
      { "category": "fiction", "author": "Herman Melville", "title": "Moby Dick", "isbn": "0-553-21311-3",
        "price": 8.99 },
      { "category": "fiction", "author": "J. R. R. Tolkien", "title": "The Lord of the Rings",
        "isbn": "0-395-19395-8", "price": 22.99 }
    ],
    "bicycle": { "color": "red", "price": 399 } } })";

TEST(StandardQuery, OverviewExamples)
{
    const Value root = test::parsed(kStore);
    // Counts results where listing them would be long. The limit is lifted so that the number is
    // the full one, and a failed query counts as 0 after its failure is recorded.
    auto count = [&](const char* q) {
        JsonPathOptions o;
        o.limit = 0;
        auto r = standardJsonPathQuery(root, q, o);
        EXPECT_TRUE(r.ok()) << q;
        return r ? r.value().size() : 0;
    };
    EXPECT_EQ(run(root, "$.store.book[*].author"),
        R"($['store']['book'][0]['author']="Nigel Rees" $['store']['book'][1]['author']="Evelyn Waugh" )"
        R"($['store']['book'][2]['author']="Herman Melville" $['store']['book'][3]['author']="J. R. R. Tolkien")");
    EXPECT_EQ(count("$..author"), 4u);
    EXPECT_EQ(count("$.store.*"), 2u);
    // Results come in document order: the four books first, then the bicycle, because "book"
    // stands before "bicycle".
    EXPECT_EQ(run(root, "$.store..price"),
        R"($['store']['book'][0]['price']=8.95 $['store']['book'][1]['price']=12.99 )"
        R"($['store']['book'][2]['price']=8.99 $['store']['book'][3]['price']=22.99 )"
        R"($['store']['bicycle']['price']=399)");
    EXPECT_EQ(run(root, "$..book[2].title"), R"($['store']['book'][2]['title']="Moby Dick")");
    // A negative index counts from the end: with four books, -1 becomes 4 - 1 = 3.
    EXPECT_EQ(run(root, "$..book[-1].title"), R"($['store']['book'][3]['title']="The Lord of the Rings")");
    EXPECT_EQ(count("$..book[0,1]"), 2u);
    EXPECT_EQ(count("$..book[:2]"), 2u);
    // A query alone as a filter asks whether the member exists, whatever its value. Only the last
    // two books have an "isbn".
    EXPECT_EQ(run(root, "$..book[?@.isbn].title"),
        R"($['store']['book'][2]['title']="Moby Dick" $['store']['book'][3]['title']="The Lord of the Rings")");
    // 8.95 and 8.99 pass, 12.99 and 22.99 do not.
    EXPECT_EQ(run(root, "$..book[?@.price<10].title"),
        R"($['store']['book'][0]['title']="Sayings of the Century" $['store']['book'][2]['title']="Moby Dick")");
    // The root itself is not counted. The sum is 1 store, 2 members of it, 4 books, their 4 + 4 +
    // 5 + 5 = 18 members and the bicycle's 2, which makes 27.
    EXPECT_EQ(count("$..*"), 27u);
}

TEST(StandardQuery, NameWildcardAndIndexSelectors)
{
    // Different spellings of one name must lead to one normalized path, with single quotes around
    // names and a quote inside them escaped. The zero character is written as an escape in
    // document, query and expectation, because a real one would end a const char*. With two items,
    // -2 is position 0 and -3 falls before the start, which selects nothing and is no error. A
    // selector named twice yields its results twice.
    expectTable(R"({"o": {"j j": {"k.k": 3}}, "'": {"@": 2}, "a": ["a", "b"], "é": 1, "a\u0000b": 0})",
        {
            { "$.o['j j']", R"($['o']['j j']={"k.k":3})" },
            { "$.o['j j']['k.k']", R"($['o']['j j']['k.k']=3)" },
            { R"($.o["j j"]["k.k"])", R"($['o']['j j']['k.k']=3)" },
            { R"($["'"]["@"])", R"($['\'']['@']=2)" },
            { R"($['\'']['@'])", R"($['\'']['@']=2)" },
            { R"($['\u00e9'])", R"($['é']=1)" },
            { "$.é", R"($['é']=1)" },
            { R"($['a\u0000b'])", R"($['a\u0000b']=0)" },
            { "$[ 'o' , 'a' ]", R"($['o']={"j j":{"k.k":3}} $['a']=["a","b"])" },
            { "$ .a [1]", R"($['a'][1]="b")" },
            { "$.a[*]", R"($['a'][0]="a" $['a'][1]="b")" },
            { "$.a.*", R"($['a'][0]="a" $['a'][1]="b")" },
            { "$.o[*, *]", R"($['o']['j j']={"k.k":3} $['o']['j j']={"k.k":3})" },
            { "$.a[1]", R"($['a'][1]="b")" },
            { "$.a[-2]", R"($['a'][0]="a")" },
            { "$.a[-3]", "" },
            { "$.a[2]", "" },
            { "$.a[0,0]", R"($['a'][0]="a" $['a'][0]="a")" },
            { "$.o[0]", "" }, // an index never applies to an object
            { "$.a.x", "" }, // a name never applies to an array
            { "$['x']", "" },
        });
}

// The end is exclusive and bounds outside the array are clamped, not refused. In [0:10:3] the end
// becomes 7, giving 0, 3 and 6. In [-100:2] the start is 7 - 100, below zero, and becomes 0. A
// step of 0 selects nothing.
TEST(StandardQuery, Slices)
{
    // With a negative step the walk runs down and its defaults swap ends: [5:1:-2] takes 5 and 3
    // and stops before 1, and [::-1] reverses the array. The last row uses the largest numbers the
    // grammar admits: the first step from 0 already leaves the array, so one item remains.
    expectTable(R"(["a", "b", "c", "d", "e", "f", "g"])",
        {
            { "$[1:3]", R"($[1]="b" $[2]="c")" },
            { "$[5:]", R"($[5]="f" $[6]="g")" },
            { "$[1:5:2]", R"($[1]="b" $[3]="d")" },
            { "$[5:1:-2]", R"($[5]="f" $[3]="d")" },
            { "$[::-1]", R"($[6]="g" $[5]="f" $[4]="e" $[3]="d" $[2]="c" $[1]="b" $[0]="a")" },
            { "$[:]", R"($[0]="a" $[1]="b" $[2]="c" $[3]="d" $[4]="e" $[5]="f" $[6]="g")" },
            { "$[-2:]", R"($[5]="f" $[6]="g")" },
            { "$[:-5]", R"($[0]="a" $[1]="b")" },
            { "$[0:10:3]", R"($[0]="a" $[3]="d" $[6]="g")" },
            { "$[1:3:0]", "" },
            { "$[3:1]", "" },
            { "$[-100:2]", R"($[0]="a" $[1]="b")" },
            { "$[ 1 : 3 : 1 ]", R"($[1]="b" $[2]="c")" },
            { "$[-9007199254740991:9007199254740991:9007199254740991]", R"($[0]="a")" },
        });
    EXPECT_EQ(run(test::parsed(R"({"a": 1})"), "$[0:2]"), "") << "a slice never applies to an object";
}

TEST(StandardQuery, DescendantSegments)
{
    // Fixes the order of a descent: a visited node gives its selected children before the walk
    // goes down into them, so 'o' and 'a' come before the members of 'o'. With several selectors,
    // one node serves them in turn before the next node is visited, which is why [*, *] lists j, k
    // and then j, k again.
    expectTable(R"({"o": {"j": 1, "k": 2}, "a": [5, 3, [{"j": 4}, {"k": 6}]]})",
        {
            { "$..j", R"($['o']['j']=1 $['a'][2][0]['j']=4)" },
            { "$..[0]", R"($['a'][0]=5 $['a'][2][0]={"j":4})" },
            { "$..[*]",
                R"($['o']={"j":1,"k":2} $['a']=[5,3,[{"j":4},{"k":6}]] $['o']['j']=1 $['o']['k']=2 )"
                R"($['a'][0]=5 $['a'][1]=3 $['a'][2]=[{"j":4},{"k":6}] $['a'][2][0]={"j":4} )"
                R"($['a'][2][1]={"k":6} $['a'][2][0]['j']=4 $['a'][2][1]['k']=6)" },
            { "$..*",
                R"($['o']={"j":1,"k":2} $['a']=[5,3,[{"j":4},{"k":6}]] $['o']['j']=1 $['o']['k']=2 )"
                R"($['a'][0]=5 $['a'][1]=3 $['a'][2]=[{"j":4},{"k":6}] $['a'][2][0]={"j":4} )"
                R"($['a'][2][1]={"k":6} $['a'][2][0]['j']=4 $['a'][2][1]['k']=6)" },
            { "$..o", R"($['o']={"j":1,"k":2})" },
            { "$.o..[*, *]", R"($['o']['j']=1 $['o']['k']=2 $['o']['j']=1 $['o']['k']=2)" },
            { "$.a..[0, 1]", R"($['a'][0]=5 $['a'][1]=3 $['a'][2][0]={"j":4} $['a'][2][1]={"k":6})" },
            { "$..['j','k']", R"($['o']['j']=1 $['o']['k']=2 $['a'][2][0]['j']=4 $['a'][2][1]['k']=6)" },
        });
    // A scalar root has no children, so the descent finds nothing, while "$" alone still selects
    // the root.
    EXPECT_EQ(run(test::parsed("7"), "$..*"), "");
    EXPECT_EQ(run(test::parsed("7"), "$"), "$=7");
}

constexpr const char* kFilterDoc = R"({"a": [3, 5, 1, 2, 4, 6, {"b": "j"}, {"b": "k"}, {"b": {}}, {"b": "kilo"}],
    "o": {"p": 1, "q": 2, "r": 3, "s": 5, "t": {"u": 6}}, "e": "f"})";

// Existence and value are told apart throughout: [?@.b] also takes the item whose "b" is an empty
// object. In "$.a[?@.b == $.x]" the right side is absent, and absent equals absent, so the six
// numbers without a "b" are selected and the four objects are not.
TEST(StandardQuery, FilterExamplesOfTheRfc)
{
    // An ordering between an object and a number is false both ways, so !(@<2 || @>2) keeps the
    // object 't' beside the 2. "&&" binds tighter than "||": 1 passes by @<2, 3 by the pair @>2 &&
    // @<5, and 5 fails that pair. A filter without "@" has one outcome for all children.
    expectTable(kFilterDoc,
        {
            { "$.a[?@.b == 'kilo']", R"($['a'][9]={"b":"kilo"})" },
            { "$.a[?(@.b == 'kilo')]", R"($['a'][9]={"b":"kilo"})" },
            { "$.a[?@>3.5]", R"($['a'][1]=5 $['a'][4]=4 $['a'][5]=6)" },
            { "$.a[?@.b]", R"($['a'][6]={"b":"j"} $['a'][7]={"b":"k"} $['a'][8]={"b":{}} $['a'][9]={"b":"kilo"})" },
            { "$[?@.*]",
                R"($['a']=[3,5,1,2,4,6,{"b":"j"},{"b":"k"},{"b":{}},{"b":"kilo"}] )"
                R"($['o']={"p":1,"q":2,"r":3,"s":5,"t":{"u":6}})" },
            { "$[?@[?@.b]]", R"($['a']=[3,5,1,2,4,6,{"b":"j"},{"b":"k"},{"b":{}},{"b":"kilo"}])" },
            { "$.o[?@<3, ?@<3]", R"($['o']['p']=1 $['o']['q']=2 $['o']['p']=1 $['o']['q']=2)" },
            { R"($.a[?@<2 || @.b == "k"])", R"($['a'][2]=1 $['a'][7]={"b":"k"})" },
            { R"($.a[?match(@.b, "[jk]")])", R"($['a'][6]={"b":"j"} $['a'][7]={"b":"k"})" },
            { R"($.a[?search(@.b, "[jk]")])", R"($['a'][6]={"b":"j"} $['a'][7]={"b":"k"} $['a'][9]={"b":"kilo"})" },
            { "$.o[?@>1 && @<4]", R"($['o']['q']=2 $['o']['r']=3)" },
            { "$.o[?@.u || @.x]", R"($['o']['t']={"u":6})" },
            { "$.a[?@.b == $.x]", R"($['a'][0]=3 $['a'][1]=5 $['a'][2]=1 $['a'][3]=2 $['a'][4]=4 $['a'][5]=6)" },
            { "$.a[?@ == @]",
                R"($['a'][0]=3 $['a'][1]=5 $['a'][2]=1 $['a'][3]=2 $['a'][4]=4 $['a'][5]=6 )"
                R"($['a'][6]={"b":"j"} $['a'][7]={"b":"k"} $['a'][8]={"b":{}} $['a'][9]={"b":"kilo"})" },
            // Logical operators: precedence, negation, parentheses.
            { "$.o[?!@.u]", R"($['o']['p']=1 $['o']['q']=2 $['o']['r']=3 $['o']['s']=5)" },
            { "$.o[?@<2 || @>2 && @<5]", R"($['o']['p']=1 $['o']['r']=3)" },
            { "$.o[?(@<2 || @>2) && @<5]", R"($['o']['p']=1 $['o']['r']=3)" },
            { "$.o[?!(@<2 || @>2)]", R"($['o']['q']=2 $['o']['t']={"u":6})" },
            { "$.a[?@.b=='j'||@.b=='k']", R"($['a'][6]={"b":"j"} $['a'][7]={"b":"k"})" },
            { "$.o[?$.e == 'f']", R"($['o']['p']=1 $['o']['q']=2 $['o']['r']=3 $['o']['s']=5 $['o']['t']={"u":6})" },
            { "$[?@ == 'f']", R"($['e']="f")" },
            { "$.e[?@]", "" }, // a filter selects nothing from a scalar
            { "$.o[?1 == 1]", R"($['o']['p']=1 $['o']['q']=2 $['o']['r']=3 $['o']['s']=5 $['o']['t']={"u":6})" },
        });
}

TEST(StandardQuery, ComparisonsOfTheRfc)
{
    // Each expression over a document of two members: both selected when it holds.
    const Value root = test::parsed(R"({"obj": {"x": "y"}, "arr": [2, 3]})");
    // Two absent sides are equal, so "==" and "<=" hold while "!=" does not. Values of different
    // types are unequal and have no order, so "<", "<=", ">" and ">=" are all false between 1 and
    // an array. Containers have no order either, and "<=" holds between equal ones through its
    // equality part alone. The astral character sorts last by code point, though its first UTF-16
    // unit, D83D, is below FFFF.
    const std::pair<const char*, bool> cases[] = {
        { "$.absent1 == $.absent2", true }, { "$.absent1 <= $.absent2", true }, { "$.absent == 'g'", false },
        { "$.absent1 != $.absent2", false }, { "$.absent != 'g'", true }, { "1 <= 2", true }, { "1 > 2", false },
        { "13 == '13'", false }, { "'a' <= 'b'", true }, { "'a' > 'b'", false }, { "$.obj == $.arr", false },
        { "$.obj != $.arr", true }, { "$.obj == $.obj", true }, { "$.obj != $.obj", false }, { "$.arr == $.arr", true },
        { "$.arr != $.arr", false }, { "$.obj == 17", false }, { "$.obj != 17", true }, { "$.obj <= $.arr", false },
        { "$.obj < $.arr", false }, { "$.obj <= $.obj", true }, { "$.arr <= $.arr", true }, { "1 <= $.arr", false },
        { "1 >= $.arr", false }, { "1 > $.arr", false }, { "1 < $.arr", false }, { "true <= true", true },
        { "true > true", false }, { "null == null", true }, { "null < null", false }, { "false != true", true },
        // Strings by code points: "é" (U+00E9) after "z", "\uffff" before an astral one.
        { "'é' > 'z'", true }, { R"('\uffff' < '\ud83d\ude00')", true },
        { "$.arr == [2, 3]", false }, // no array literals: refused, see below
    };
    for (const auto& [expr, holds] : cases) {
        const std::string q = std::string("$[?") + expr + "]";
        // An expression with a bracket stands for an array literal, which the grammar lacks. Such
        // a row must be refused when parsed, and its flag is not looked at.
        if (std::string_view(expr).find('[') != std::string_view::npos) {
            EXPECT_TRUE(run(root, q).starts_with("error: ")) << q;
            continue;
        }
        auto r = standardJsonPathQuery(root, q, {});
        // Ends the test here because the next line reads the value, which a failed query does not
        // have.
        ASSERT_TRUE(r.ok()) << q << ": " << r.error().message;
        EXPECT_EQ(r.value().size(), holds ? 2u : 0u) << q;
    }
}

// As binary64, 12345678901234567890 and its successor would be one number, 1e399 and 1e400 both
// infinite, and the long 1.00...01 equal to 1. The rows hold only if digits and exponent are
// compared as decimals. Spelling does not count: 1, 1.0, 1e0 and 10e-1 are equal, and so are -0
// and 0. The results show the value's own output form, so 1.0 appears as 1.
TEST(StandardQuery, NumbersCompareByExactDecimalValue)
{
    // Literals the document keeps beyond binary64 compare with all their digits.
    expectTable(R"([1, 1.0, 1e0, 10e-1, 12345678901234567890, 12345678901234567891, 0.1, -0, 0,
                   1e400, 1.00000000000000000000000000000000000000000000001])",
        {
            { "$[?@ == 1]", "$[0]=1 $[1]=1 $[2]=1 $[3]=1" },
            { "$[?@ == 12345678901234567890]", "$[4]=12345678901234567890" },
            { "$[?@ > 12345678901234567890]", "$[5]=12345678901234567891 $[9]=1e400" },
            { "$[?@ == 1e-1]", "$[6]=0.1" },
            { "$[?@ == -0]", "$[7]=0 $[8]=0" },
            { "$[?@ > 1e399]", "$[9]=1e400" },
            { "$[?@ > 1 && @ < 1.000000000000000000000000000000000000000000000011]",
                "$[10]=1.00000000000000000000000000000000000000000000001" },
            { "$[?@ == 1.00000000000000000000000000000000000000000000001]",
                "$[10]=1.00000000000000000000000000000000000000000000001" },
            { "$[?@ >= 1E400]", "$[9]=1e400" },
        });
    // Equality of structures uses the same rule.
    expectTable(R"({"a": [1.0, {"x": 2e0}], "b": [1, {"x": 2}]})",
        { { "$[?@ == $.b]", R"($['a']=[1,{"x":2}] $['b']=[1,{"x":2}])" } });
}

// A function that has no answer gives Nothing, which equals only another Nothing. So length(@.n)
// == 1 selects no item for a number, while two lengths of absent members are equal for all six
// items. value(@..c) is Nothing in the fifth item, where two nodes match, and 'red' in the last,
// where one does.
TEST(StandardQuery, Functions)
{
    // Length counts code points: "é€😀" is 3, though it takes 9 bytes in UTF-8. Patterns pass
    // through two readings: the query's string escapes are resolved first, so 'A\\.B' reaches the
    // matcher as A\.B, and '\n' as a real line break. In the last row the items without "s" pass
    // the negated filter too, but the ".s" after it finds nothing in them.
    expectTable(R"([{"s": "abc", "n": 1}, {"s": "é€😀", "a": [1, 2, 3]}, {"s": "x\ny", "o": {"p": 1, "q": 2}},
                   {"s": "a^b", "t": "A.B"}, {"d": [{"c": "red"}, {"c": "blue"}]}, {"d": [{"c": "red"}]}])",
        {
            // length: code points of a string, items of a container, Nothing otherwise.
            { "$[?length(@.s) == 3].s", R"($[0]['s']="abc" $[1]['s']="é€😀" $[2]['s']="x\ny" $[3]['s']="a^b")" },
            { "$[?length(@.a) == 3].a", "$[1]['a']=[1,2,3]" },
            { "$[?length(@.o) == 2].o", R"($[2]['o']={"p":1,"q":2})" },
            { "$[?length(@.n) == 1]", "" },
            { "$[?length(@.zz) == length(@.yy)]",
                R"($[0]={"s":"abc","n":1} $[1]={"s":"é€😀","a":[1,2,3]} )"
                R"($[2]={"s":"x\ny","o":{"p":1,"q":2}} $[3]={"s":"a^b","t":"A.B"} )"
                R"($[4]={"d":[{"c":"red"},{"c":"blue"}]} $[5]={"d":[{"c":"red"}]})" },
            { "$[?length('ab') == 2 && @.n]", R"($[0]={"s":"abc","n":1})" },
            // count: the nodes of a query.
            { "$[?count(@.*) == 2].s", R"($[0]['s']="abc" $[1]['s']="é€😀" $[2]['s']="x\ny" $[3]['s']="a^b")" },
            { "$[?count(@..c) == 2].d[0].c", R"($[4]['d'][0]['c']="red")" },
            { "$[?count(@.s) == 0].d", R"($[4]['d']=[{"c":"red"},{"c":"blue"}] $[5]['d']=[{"c":"red"}])" },
            // value: the one node, else Nothing.
            { "$[?value(@..c) == 'red']", R"($[5]={"d":[{"c":"red"}]})" },
            { "$[?value(@.s) == 'abc']", R"($[0]={"s":"abc","n":1})" },
            // match: the whole string; search: anywhere. I-Regexp's "." matches no line break,
            // and "^" is an ordinary character.
            { "$[?match(@.s, 'a.c')].s", R"($[0]['s']="abc")" },
            { "$[?match(@.s, 'b')].s", "" },
            { "$[?search(@.s, 'b')].s", R"($[0]['s']="abc" $[3]['s']="a^b")" },
            { "$[?match(@.s, 'x.y')].s", "" },
            { "$[?match(@.s, 'x\\ny')].s", R"($[2]['s']="x\ny")" },
            { "$[?match(@.s, 'a^b')].s", R"($[3]['s']="a^b")" },
            { R"($[?match(@.t, 'A\\.B')].t)", R"($[3]['t']="A.B")" },
            { "$[?match(@.s, '(abc|xyz){1}')].s", R"($[0]['s']="abc")" },
            { "$[?search(@.s, '[b-c]+$')].s", "" }, // "$" is literal in I-Regexp
            { "$[?match(@.s, @.s)].s",
                R"($[0]['s']="abc" $[1]['s']="é€😀" $[2]['s']="x\ny" $[3]['s']="a^b")" }, // patterns from the document
            { "$[?match(@.n, 'a')]", "" }, // not a string: false
            { "$[?match(@.s, 'a(')]", "" }, // no I-Regexp: false
            { "$[?!match(@.s, 'a.*')].s", R"($[1]['s']="é€😀" $[2]['s']="x\ny")" },
        });
}

TEST(StandardQuery, RegexWithoutServiceFails)
{
    const Value root = test::parsed(R"([{"s": "a"}])");
    JsonPathOptions options;
    // The query would find a service installed for the whole process, so the missing one can only
    // be tested when there is none.
    if (regexServices())
        GTEST_SKIP() << "a regular-expression service is installed in this process";
    auto r = standardJsonPathQuery(root, "$[?match(@.s, 'a')]", options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Für match() und search() sind keine regulären Ausdrücke verfügbar");
    // The lack of a service matters only to queries that use match() or search(). Other filters
    // keep working with the same options.
    EXPECT_TRUE(standardJsonPathQuery(root, "$[?@.s == 'a']", options).ok());
}

TEST(StandardQuery, IRegexpToEcma)
{
    // The whole-string form wraps the pattern in ^(?:...)$. The group is needed because in ^a|b$
    // each anchor would hold for one branch only. "^", "$" and "/" become escaped literals, "."
    // excludes both line breaks, a group becomes a non-capturing one, and a hyphen at the end of a
    // class is escaped. The empty pattern is valid and matches the empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "a.c", "^(?:a[^\\n\\r]c)$" },
        { "a^b$", "^(?:a\\^b\\$)$" },
        { "[a-z-]+", "^(?:[a-z\\-]+)$" },
        { "[^\\]x]", "^(?:[^\\]x])$" },
        { "\\p{Lu}\\P{Nd}", "^(?:\\p{Lu}\\P{Nd})$" },
        { "(a|b){2,3}", "^(?:(?:a|b){2,3})$" },
        { "a-b/c", "^(?:a-b\\/c)$" },
        { "\\.\\n", "^(?:\\.\\u000a)$" },
        { "", "^(?:)$" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(iRegexpToEcma(in, true).value_or("<none>"), out) << in;
    // The search form has no anchors and no outer group, since a match may lie anywhere in the
    // string.
    EXPECT_EQ(iRegexpToEcma("a.c", false).value_or("<none>"), "a[^\\n\\r]c");
    // Several of these are valid in ECMAScript, such as \d, a*? and (?:a), but not in I-Regexp.
    // They must be refused and not passed through. The others are broken in themselves, like the
    // descending range [b-a] or an open bracket.
    for (const char* bad : { "(", ")", "a**", "*a", "a*?", "[]", "[a", "a{1", "a{,2}", "\\d", "\\w", "\\p{Xx}", "]",
             "}", "(?:a)", "[b-a]", "[a-b-c]", "\\", "a{x}" })
        EXPECT_FALSE(iRegexpToEcma(bad, true)) << bad;
}

TEST(StandardQuery, WellTypedness)
{
    // The RFC's table of function uses, and the other places an expression may stand.
    const Value root = test::parsed(R"([{"timezone": "Europe/Berlin", "a": [1], "color": "red"}])");
    // Types are checked while parsing, before any document is seen. match() gives a logical
    // result, which may stand alone but not be compared; length(), count() and value() give
    // values, which must be compared. A query inside a comparison may yield one node at most, so
    // names and indexes pass, while slices, wildcards, filters and descents do not. count() takes
    // a query, length() a value, which may come from another function, as in length(value(@.a)).
    const std::pair<const char*, bool> cases[] = {
        { "$[?length(@) < 3]", true },
        { "$[?length(@.*) < 3]", false },
        { "$[?count(@.*) == 1]", true },
        { "$[?count(1) == 1]", false },
        { "$[?count(foo(@.*)) == 1]", false },
        { "$[?match(@.timezone, 'Europe/.*')]", true },
        { "$[?match(@.timezone, 'Europe/.*') == true]", false },
        { "$[?value(@..color) == \"red\"]", true },
        { "$[?value(@..color)]", false },
        { "$[?bar(@.a)]", false },
        { "$[?length(@.a)]", false },
        { "$[?count(@.a)]", false },
        { "$[?length(value(@.a)) == 1]", true },
        { "$[?length(length(@.a)) == 1]", true },
        { "$[?length(@.a == 1) == 1]", false },
        { "$[?count($..a) > 0]", true },
        { "$[?match(@.timezone, 'E.*', 1)]", false },
        { "$[?match(@.timezone)]", false },
        { "$[?length() == 1]", false },
        { "$[?true]", false },
        { "$[?'a']", false },
        { "$[?!1]", false },
        { "$[?@.a == 1 == 1]", false },
        { "$[?!@.a == 1]", false },
        { "$[?(@.a) == 1]", false },
        { "$[?@.* == 1]", false },
        { "$[?@..a == 1]", false },
        { "$[?@.a[0] == 1]", true },
        { "$[?@['a'][-1] == 1]", true },
        { "$[?@.a[0:1] == 1]", false },
        { "$[?@.a[*] == 1]", false },
        { "$[?@[?@] == 1]", false },
        { "$[?true(1)]", false },
        { "$[? @.a ]", true },
        { "$[?$]", true },
        { "$[?@]", true },
        { "$[?@ && $]", true },
        { "$[?Length(@) == 1]", false },
        { "$[?length (@) == 1]", false },
    };
    for (const auto& [q, ok] : cases) {
        auto parsed = StandardQuery::parse(q);
        // The parser's message is added only when parsing failed, as a successful result has no
        // error to read.
        EXPECT_EQ(parsed.ok(), ok) << q << (parsed ? "" : ": " + parsed.error().message);
    }
}

TEST(StandardQuery, SyntaxErrorsWithTheirPositions)
{
    // The column is the 1-based place in the query, counted in characters. The reason is only the
    // end of the message; the fixed start and the position are put in front of it when comparing.
    struct Bad {
        const char* query;
        uint64_t column;
        const char* reason;
    };
    // An error points to where the faulty piece begins: an unclosed string to its opening quote, a
    // bad escape to its backslash. When the text ends too early, the column is one past the last
    // character, as 4 for "$[1". A surplus argument is reported at itself, a missing one at the
    // closing parenthesis. A comparison with a logical side is reported at the operator: in
    // "$[?(@.a) == 1]" that is column 10.
    const Bad cases[] = {
        { "", 1, "Eine Abfrage beginnt mit \"$\"" },
        { "a", 1, "Eine Abfrage beginnt mit \"$\"" },
        { "$.", 3, "Nach \".\" folgt ein Name oder \"*\"" },
        { "$.1a", 3, "Nach \".\" folgt ein Name oder \"*\"" },
        { "$. a", 3, "Nach \".\" folgt ein Name oder \"*\"" },
        { "$..", 4, "Nach \"..\" folgt ein Name, \"*\" oder \"[\"" },
        { "$...a", 4, "Nach \"..\" folgt ein Name, \"*\" oder \"[\"" },
        { "$ ", 2, "Unerwartetes Zeichen \" \"" },
        { "$a", 2, "Unerwartetes Zeichen \"a\"" },
        { "$.a b", 4, "Unerwartetes Zeichen \" \"" },
        { "$[", 3, "Ungültiger Selektor das Ende" },
        { "$[]", 3, "Ungültiger Selektor \"]\"" },
        { "$[1", 4, "\",\" oder \"]\" erwartet, nicht das Ende" },
        { "$[1,]", 5, "Ungültiger Selektor \"]\"" },
        { "$[a]", 3, "Ungültiger Selektor \"a\"" },
        // Names: quotes, escapes, control characters, surrogates.
        { "$['a", 3, "Zeichenkette ohne Ende" },
        { "$['a'", 6, "\",\" oder \"]\" erwartet, nicht das Ende" },
        { "$['a\"]", 3, "Zeichenkette ohne Ende" },
        { "$['\\x']", 4, "Ungültige Escape-Sequenz" },
        { "$['\\\"']", 4, "Ungültige Escape-Sequenz" },
        { "$[\"\\'\"]", 4, "Ungültige Escape-Sequenz" },
        { "$['\\u12']", 4, "\\u braucht vier Hexadezimalziffern" },
        { "$['\\ud800']", 4, "Einzelnes Surrogat in \\u" },
        { "$['\\udc00\\ud800']", 4, "Einzelnes Surrogat in \\u" },
        { "$['a\tb']", 5, "Steuerzeichen in einer Zeichenkette" },
        { "$['é\tb']", 5, "Steuerzeichen in einer Zeichenkette" }, // columns count characters
        // Indexes and slices.
        { "$[01]", 3, "Ganze Zahl mit führender Null" },
        { "$[-0]", 3, "Ganze Zahl mit führender Null" },
        { "$[-]", 4, "Ziffer erwartet" },
        { "$[9007199254740992]", 3, "Ganze Zahl außerhalb von ±(2^53 - 1)" },
        { "$[-9007199254740992:]", 3, "Ganze Zahl außerhalb von ±(2^53 - 1)" },
        { "$[1:2:3:4]", 8, "\",\" oder \"]\" erwartet, nicht \":\"" },
        { "$[1:2:a]", 7, "\",\" oder \"]\" erwartet, nicht \"a\"" },
        { "$[+1]", 3, "Ungültiger Selektor \"+\"" },
        { "$[1.0]", 4, "\",\" oder \"]\" erwartet, nicht \".\"" },
        // Filters.
        { "$[?]", 4, "Wert, Abfrage oder Funktion erwartet, nicht \"]\"" },
        { "$[?@.a=1]", 7, "\",\" oder \"]\" erwartet, nicht \"=\"" },
        { "$[?@.a === 1]", 10, "Wert, Abfrage oder Funktion erwartet, nicht \"=\"" },
        { "$[?@.a == 01]", 11, "Zahl mit führender Null" },
        { "$[?@.a == 1.]", 13, "Ziffer nach \".\" erwartet" },
        { "$[?@.a == .5]", 11, "Wert, Abfrage oder Funktion erwartet, nicht \".\"" },
        { "$[?@.a == 1e]", 13, "Ziffer im Exponenten erwartet" },
        { "$[?@.a == tru]", 11, "Unbekanntes Wort \"tru\"" },
        { "$[?(@.a]", 8, "\")\" erwartet, nicht \"]\"" },
        { "$[?@.a &&]", 10, "Wert, Abfrage oder Funktion erwartet, nicht \"]\"" },
        { "$[?true]", 4, "Ein Wert allein ist keine Bedingung: vergleichen Sie ihn" },
        { "$[?@.* == 1]", 4, "Im Vergleich steht eine Abfrage, die mehr als einen Knoten liefern kann" },
        { "$[?(@.a) == 1]", 10, "Nur Werte lassen sich vergleichen, keine logischen Ausdrücke" },
        { "$[?!@.a == 1]", 9, "Nur Werte lassen sich vergleichen, keine logischen Ausdrücke" },
        { "$[?foo(@)]", 4, "Unbekannte Funktion foo()" },
        { "$[?length(@)]", 4, "length() liefert einen Wert, keine Bedingung: vergleichen Sie ihn" },
        { "$[?match(@.a, 'x') == true]", 4, "match() liefert keinen Wert zum Vergleichen" },
        { "$[?count(@.a, @.b) == 1]", 15, "count() nimmt 1 Argument" },
        { "$[?match(@.a) == 1]", 13, "match() nimmt 2 Argumente" },
        { "$[?count(1) == 1]", 10, "Argument 1 von count() muss eine Abfrage sein" },
        { "$[?length(@.*) == 1]", 11,
            "Argument 1 von length() muss ein Wert sein (Literal, Abfrage eines Knotens oder Wertfunktion)" },
    };
    for (const Bad& c : cases) {
        auto parsed = StandardQuery::parse(c.query);
        // Must hold before the error is read below.
        ASSERT_FALSE(parsed.ok()) << c.query;
        EXPECT_EQ(parsed.error().column, c.column) << c.query;
        EXPECT_EQ(parsed.error().message,
            "Ungültiger JSONPath an Position " + std::to_string(c.column) + ": " + std::string(c.reason))
            << c.query;
    }
    // Nesting is bounded, so that parsing and evaluating never run deep on the stack.
    std::string deep = "$";
    // The brackets are left open, so the text is wrong in two ways. The message check makes sure
    // that the depth is what stopped the parser, before it reached the end and missed a bracket.
    for (int i = 0; i < 70; ++i)
        deep += "[?@";
    auto parsed = StandardQuery::parse(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().message.find("Zu tief verschachtelt"), std::string::npos);
    // Every parenthesis is closed, so only the depth of 100 can be the reason for the refusal.
    std::string parens = "$[?" + std::string(100, '(') + "@" + std::string(100, ')') + "]";
    EXPECT_FALSE(StandardQuery::parse(parens).ok());
    // The counterpart: 30 levels must still be accepted, so the bound may not be drawn too tight.
    std::string fine = "$[?" + std::string(30, '(') + "@" + std::string(30, ')') + "]";
    EXPECT_TRUE(StandardQuery::parse(fine).ok());
}

TEST(StandardQuery, PathsInBothForms)
{
    const Value root = test::parsed(R"({"a'b": [{"c\\d": 1}], "x y": {"\n\u0001": 2}, "ok": [3]})");
    EXPECT_EQ(run(root, "$..*"),
        R"($['a\'b']=[{"c\\d":1}] $['x y']={"\n\u0001":2} $['ok']=[3] $['a\'b'][0]={"c\\d":1} )"
        R"($['a\'b'][0]['c\\d']=1 $['x y']['\n\u0001']=2 $['ok'][0]=3)");
    // The editor's form, as the search matches hold it.
    auto r = standardJsonPathQuery(root, "$..*", {});
    ASSERT_TRUE(r.ok());
    std::string editor;
    for (const JsonPathMatch& m : r.value())
        editor += m.path + " ";
    // The editor's form writes a plain name after a dot, as in root.ok. A name with a quote,
    // blank, backslash or control character goes into brackets as a double-quoted JSON string,
    // where the single quote needs no escape.
    EXPECT_EQ(editor,
        R"(root["a'b"] root["x y"] root.ok root["a'b"][0] root["a'b"][0]["c\\d"] root["x y"]["\n\u0001"] root.ok[0] )");
    // Values alone: no path is built.
    JsonPathOptions bare;
    bare.withPaths = false;
    std::string values;
    // The path is put in front of the value on purpose: the expectation holds values only, so a
    // path that was built after all would make the strings differ.
    bare.onMatch = [&](std::string_view path, const Value& v) { values += std::string(path) + toJson(v) + " "; };
    ASSERT_TRUE(standardJsonPathQuery(root, "$..[0]", bare).ok());
    EXPECT_EQ(values, R"({"c\\d":1} 3 )");
    // The built-in dialect writes normalized paths on request too.
    JsonPathOptions options;
    // Without this option the result would carry the editor's path, as the default options do
    // above.
    options.normalizedPaths = true;
    auto builtin = jsonPathQuery(root, "$.ok[0]", options);
    ASSERT_TRUE(builtin.ok());
    ASSERT_EQ(builtin.value().size(), 1u);
    EXPECT_EQ(builtin.value()[0].path, "$['ok'][0]");
}

TEST(StandardQuery, DeepDocumentsLimitAndCancellation)
{
    // 100,000 levels: the walk, and descendant segments inside filters and value(), stay flat.
    const Value deep = test::parsed(test::nested(100000, R"({"x": 1})"));
    JsonPathOptions options;
    options.limit = 0;
    size_t results = 0;
    // Counts the matches as they arrive, so that 100,001 paths and values need not be collected.
    // The counter is shared by the three queries and has to be reset between them.
    options.onMatch = [&](std::string_view, const Value&) { ++results; };
    ASSERT_TRUE(standardJsonPathQuery(deep, "$..*", options).ok());
    // The root is not its own descendant: below it lie 99,999 further levels, the inner object and
    // the value of "x", which makes 100,001.
    EXPECT_EQ(results, 100001u);
    results = 0;
    ASSERT_TRUE(standardJsonPathQuery(deep, "$[?@..x]", options).ok());
    EXPECT_EQ(results, 1u);
    results = 0;
    // Both functions start at the root's only child. That child is one of the 100,001 descendants
    // and does not count itself, so count() gives 100,000. The single "x" at the bottom lets
    // value() return its 1.
    ASSERT_TRUE(standardJsonPathQuery(deep, "$[?value(@..x) == 1 && count(@..*) == 100000]", options).ok());
    EXPECT_EQ(results, 1u);
    // The queries below read the size of the returned list, so results must be collected again and
    // not go to the callback.
    options.onMatch = nullptr;

    // The limit as in the built-in dialect: a last segment keeps all it appends, a descent
    // stops once the count has passed the limit.
    std::string big = "[";
    for (int i = 0; i < 20; ++i)
        big += (i ? "," : "") + std::string(R"({"x": [1, 2, 3]})");
    big += "]";
    const Value many = test::parsed(big);
    options.limit = 5;
    // The 20 items are appended in one go by the last segment, so the limit of 5 does not cut
    // them.
    EXPECT_EQ(standardJsonPathQuery(many, "$[*]", options).value().size(), 20u);
    // The descent stops after the first result beyond the limit: 5 + 1 = 6. The extra result is
    // how a caller can tell a cut list from one with exactly 5 entries.
    EXPECT_EQ(standardJsonPathQuery(many, "$..x", options).value().size(), 6u);
    EXPECT_TRUE(jsonPathLimitReached(standardJsonPathQuery(many, "$..x", options).value().size(), 5));
    // The same query with 0 returns all 20, so the 6 above came from the limit.
    options.limit = 0;
    EXPECT_EQ(standardJsonPathQuery(many, "$..x", options).value().size(), 20u);

    // Progress, and cancellation also inside a filter's own walk.
    std::atomic<bool> cancel { false };
    uint64_t reported = 0;
    options.cancel = &cancel;
    // Cancelling from within the progress call makes the test independent of timing: the flag is
    // set only once the query has reported some progress.
    options.progress = [&](uint64_t visited) {
        reported = visited;
        cancel = true;
    };
    // The outer query has just one child to test. The long part is the walk of count() inside the
    // filter, so that walk has to report progress and look at the flag itself.
    auto stopped = standardJsonPathQuery(deep, "$[?count(@..*) > 0]", options);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, "Abfrage abgebrochen");
    EXPECT_GT(reported, 0u);
}

TEST(StandardQuery, TheBarsDialects)
{
    const Value root
        = test::parsed(R"({"users": [{"name": "a", "age": 40}, {"name": "b", "age": 20}], "a": [1, 2, 3]})");
    // Returns the paths alone, in the editor's form, or the error text, so that both dialects can
    // be compared by strings.
    auto paths = [&](JsonPathDialect dialect, std::string_view q) {
        auto r = jsonPathQueryIn(dialect, root, q);
        if (!r)
            return "error: " + r.error().message;
        std::string out;
        for (const JsonPathMatch& m : r.value())
            out += (out.empty() ? "" : " ") + m.path;
        return out;
    };
    // The bar's "$" stands in front of what is typed, in both dialects.
    EXPECT_EQ(paths(JsonPathDialect::Standard, " ..name "), "root.users[0].name root.users[1].name");
    // One text, two readings: the standard dialect counts -1 from the end and finds item 2 of
    // three, while the built-in one finds nothing.
    EXPECT_EQ(paths(JsonPathDialect::Standard, ".a[-1]"), "root.a[2]");
    EXPECT_EQ(paths(JsonPathDialect::Builtin, ".a[-1]"), "");
    EXPECT_EQ(paths(JsonPathDialect::Standard, "$.a[1:3]"), "root.a[1] root.a[2]");
    // The built-in dialect takes only item 1 for [1:3], where the standard one takes items 1 and
    // 2.
    EXPECT_EQ(paths(JsonPathDialect::Builtin, "$.a[1:3]"), "root.a[1]");
    EXPECT_EQ(paths(JsonPathDialect::Standard, "$.users[?@.age > 30].name"), "root.users[0].name");
    // The position refers to the typed text. The parser sees "$a b", where the "a" stands in
    // column 2, but the "$" put in front must not be counted.
    EXPECT_EQ(paths(JsonPathDialect::Standard, "a b"),
        "error: Ungültiger JSONPath an Position 1: Unerwartetes Zeichen \"a\"");

    // The flag says whether the other dialect is worth offering for a query. It is not when both
    // read the query alike, as with "$..id", when neither can read it, or when the input is blank.
    // It is when the current dialect refuses the text, as the standard one does a name beginning
    // with a digit, or takes it in another sense, as the built-in one does [-1].
    const std::tuple<JsonPathDialect, const char*, bool> offers[] = {
        { JsonPathDialect::Builtin, "$[?@.age > 30].email", true },
        { JsonPathDialect::Builtin, "$..book[-1]", true },
        { JsonPathDialect::Builtin, "$[0:10:2]", true },
        { JsonPathDialect::Builtin, "$['a b']", true },
        { JsonPathDialect::Builtin, "$..id", false },
        { JsonPathDialect::Builtin, "$.users[*].name", false },
        { JsonPathDialect::Builtin, "$[?(@.x", false }, // neither reads it
        { JsonPathDialect::Standard, "users.name", true },
        { JsonPathDialect::Standard, "$.a b.c", true },
        { JsonPathDialect::Standard, "$.2nd", true },
        { JsonPathDialect::Standard, "$..id", false },
        { JsonPathDialect::Standard, "$[?@.x ==]", false },
        { JsonPathDialect::Standard, "  ", false },
    };
    for (const auto& [dialect, q, offered] : offers)
        EXPECT_EQ(jsonPathOtherDialectFits(dialect, q), offered) << jsonPathDialectName(dialect) << " " << q;
    EXPECT_EQ(jsonPathDialectFromName("standard"), JsonPathDialect::Standard);
    EXPECT_EQ(jsonPathDialectFromName("builtin"), JsonPathDialect::Builtin);
    // An unknown name gives no dialect at all and does not fall back to one of the two, which
    // leaves the choice of a default to the caller.
    EXPECT_FALSE(jsonPathDialectFromName("rfc"));
}

} // namespace
