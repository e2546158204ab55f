// Flatten and unflatten with their escaping, the flat-path reader and the bounded preview.

#include "interface/core/flatten/flatten.h"
#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// Errors come back as text too, so one table can hold both results and refusals.
std::string flat(const std::string& doc, const char* sep = ".", const char* arrays = "preserve")
{
    auto r = flattenData(test::parsed(doc), { sep, arrays });
    return r ? toJson(r.value()) : "error: " + r.error().message;
}

// The array mode is fixed to "preserve", yet names ending in [n] still build arrays: the conflict
// cases below turn list[0] and list[1] into a list.
std::string unflat(const std::string& doc, const char* sep = ".")
{
    auto r = unflattenData(test::parsed(doc), { sep, "preserve" });
    return r ? toJson(r.value()) : "error: " + r.error().message;
}

} // namespace

// A backslash goes before the separator, a bracket or a backslash that belongs to a name, and an
// empty name is written \e. The expected texts are JSON, so each of these backslashes appears
// doubled. Only the separator in use is escaped: with "_" the name a.b stays as it is.
TEST(Flatten, NamesArePathsWithEscapes)
{
    struct Case {
        const char* doc;
        const char* sep;
        const char* arrays;
        const char* flat;
    };
    // Empty objects and arrays are kept as values, since they have no members that could carry
    // their path. In a list at the root each record is flattened by itself, and elements that are
    // no objects, such as 7, pass through.
    const Case cases[] = {
        { R"({"a": {"b": 1, "c": [1, {"d": 2}]}, "e": {}})", ".", "preserve", R"({"a.b":1,"a.c":[1,{"d":2}],"e":{}})" },
        { R"({"a": {"b": 1, "c": [1, {"d": 2}]}, "e": {}})", ".", "indices",
            R"({"a.b":1,"a.c[0]":1,"a.c[1].d":2,"e":{}})" },
        { R"({"t": []})", ".", "indices", R"({"t":[]})" },
        { R"({"a.b": {"": 1}})", ".", "preserve", R"({"a\\.b.\\e":1})" },
        { R"({"x": [{"y": 2}]})", ".", "indices", R"({"x[0].y":2})" },
        { R"({"p[1]": 3, "b\\s": 4})", ".", "preserve", R"({"p\\[1\\]":3,"b\\\\s":4})" },
        { R"({"first_name": 1, "a.b": 2})", "_", "preserve", R"({"first\\_name":1,"a.b":2})" },
        { R"([{"a": {"b": 1}}, 7, {"c": 2}])", ".", "preserve", R"([{"a.b":1},7,{"c":2}])" },
        { R"("scalar")", ".", "preserve", R"("scalar")" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(flat(c.doc, c.sep, c.arrays), c.flat) << c.doc;
    // The options are checked even when there is nothing to flatten: an empty object still gives
    // the error.
    EXPECT_EQ(flat("{}", ",", "preserve"), "error: Nicht unterstütztes Trennzeichen");
    EXPECT_EQ(flat("{}", ".", "keep"), "error: Nicht unterstützter Array-Modus");
}

TEST(Flatten, RoundTripsAnyNamesInOrder)
{
    // The names hold each of the three separators, brackets, a backslash and nothing at all, so
    // every pass of the loop has something to escape. Without the escapes "a.b" would come back as
    // b inside a.
    const std::string doc = R"({"z": 1, "a.b": {"": [1, {"x]": null, "[y": "s"}]}, "back\\slash": {"/": {"_": true}},
        "list": [[1, 2], []], "e": {}})";
    for (const char* sep : { ".", "_", "/" }) {
        auto flattened = flattenData(test::parsed(doc), { sep, "indices" });
        ASSERT_TRUE(flattened) << sep;
        auto back = unflattenData(flattened.value(), { sep, "indices" });
        ASSERT_TRUE(back) << sep << ": " << back.error().message;
        EXPECT_EQ(toJson(back.value()), toJson(test::parsed(doc))) << sep;
    }
}

// The callback runs once for each flattened record and not for the element 3. "5" is listed before
// "b.c" although it comes later in the source, because names that look like an index are put first
// in an object.
TEST(Flatten, ReportsEachRecordsNamesInCreationOrder)
{
    std::vector<std::pair<std::string, const KeyList*>> seen;
    FlattenOptions options;
    // The text is built while the callback runs. The pointer to the list is kept only to compare
    // it with the others and is not read through later.
    options.indexKeys = [&](const Value& flat, const std::shared_ptr<const KeyList>& names) {
        std::string text = toJson(flat) + " |";
        for (const Value& n : *names)
            text += " " + std::string(n.str());
        seen.emplace_back(text, names.get());
    };
    auto r = flattenData(test::parsed(R"([{"b": {"c": 1}, "5": 2}, 3, {"b": {"c": 4}, "5": 5}, {"z": 6}])"), options);
    ASSERT_TRUE(r);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, R"({"5":2,"b.c":1} | 5 b.c)");
    EXPECT_EQ(seen[1].first, R"({"5":5,"b.c":4} | 5 b.c)");
    EXPECT_EQ(seen[2].first, R"({"z":6} | z)");
    EXPECT_EQ(seen[0].second, seen[1].second) << "records of one shape share their list";
    // Records of one shape share their names, and the result is an ordinary document.
    const Value out = r.value();
    EXPECT_TRUE(out.at(0).keyAt(1).sameAs(out.at(2).keyAt(1)));
    // first refers to the record inside out, so the edits below show up in out. The third element
    // shares its names with this record and must still keep its own "5" and "b.c".
    Value first = out.at(0);
    first.define("new", Value::string("a longer string value"));
    first.remove("5");
    EXPECT_EQ(toJson(out), R"([{"b.c":1,"new":"a longer string value"},3,{"5":5,"b.c":4},{"z":6}])");
}

// At 100,000 levels a call per level could exhaust the stack. The result is a single member whose
// name holds all 100,000 steps. The input has no blanks, so its length can be compared with the
// compact text of the rebuilt document.
TEST(Flatten, DeepDocumentsDoNotRecurse)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    deep += "1" + std::string(100000, '}');
    auto flattened = flattenData(test::parsed(deep), {});
    ASSERT_TRUE(flattened);
    ASSERT_EQ(flattened.value().size(), 1u);
    auto back = unflattenData(flattened.value(), {});
    ASSERT_TRUE(back);
    EXPECT_EQ(toJson(back.value()).size(), deep.size());
}

TEST(Flatten, UnflattenConflictsAndPadding)
{
    struct Case {
        const char* doc;
        const char* result;
    };
    // The order of the names matters. A number at "a" can't take a member b, and an "a" that
    // already became an object can't be set again, but an empty object may still be filled. Gaps
    // in a list are padded with null, and such a slot can be filled later, as m[0].k is after
    // m[1].k. A null given as a value can't.
    const Case cases[] = {
        { R"({"a": 1, "a.b": 2})", "error: Pfadkonflikt bei „a.b“" },
        { R"({"a.b": 1, "a": 2})", "error: Doppelter oder widersprüchlicher Pfad „a“" },
        { R"({"list[1]": "b", "list[0]": "a"})", R"({"list":["a","b"]})" },
        { R"({"list[2]": "c"})", R"({"list":[null,null,"c"]})" },
        { R"({"[0]": 1})", "error: Pfadkonflikt bei „[0]“" },
        { R"({"a": {}, "a.b": 1})", R"({"a":{"b":1}})" },
        { R"({"l[0]": null, "l[0].x": 1})", "error: Pfadkonflikt bei „l[0].x“" },
        { R"({"m[1].k": 1, "m[0].k": 2})", R"({"m":[{"k":2},{"k":1}]})" },
        { R"({"a[999999999]": 1})",
            "error: Array-Index 999999999 in „a[999999999]“ liegt zu weit hinter dem Ende des Arrays" },
        { R"([{"a.b": 1}, 5])", R"([{"a":{"b":1}},5])" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(unflat(c.doc), c.result) << c.doc;
}

TEST(Flatten, FlatPathReader)
{
    // An index is written as #n and a name in quotes, so a[b] read as one plain name can be told
    // from a name followed by an index.
    auto tokens = [](const char* path, char sep = '.') {
        auto r = parseFlatPath(path, sep);
        if (!r)
            return "error: " + r.error().message;
        std::string out;
        for (const FlatToken& t : r.value())
            out += std::holds_alternative<uint64_t>(t) ? "#" + std::to_string(std::get<uint64_t>(t)) + " "
                                                       : "'" + std::get<std::string>(t) + "' ";
        return out;
    };
    EXPECT_EQ(tokens("a.b[2].c"), "'a' 'b' #2 'c' ");
    EXPECT_EQ(tokens("x\\.y"), "'x.y' ");
    EXPECT_EQ(tokens("\\e.k"), "'' 'k' ");
    // \e means the empty name only when it is the whole step. Inside a longer name it is just the
    // letter e.
    EXPECT_EQ(tokens("a\\ek"), "'aek' ");
    // Brackets count as an index only around a plain decimal number without a leading zero.
    // Otherwise they stay part of the name.
    EXPECT_EQ(tokens("a[b]"), "'a[b]' ");
    EXPECT_EQ(tokens("a[01]"), "'a[01]' ");
    // Empty steps between separators are dropped, and a path with nothing left is an error.
    EXPECT_EQ(tokens("..a..b."), "'a' 'b' ");
    EXPECT_EQ(tokens("a\\"), "error: Ungültige Escape-Sequenz am Ende des Pfads");
    EXPECT_EQ(tokens("."), "error: Leerer Flatten-Pfad");
    EXPECT_EQ(tokens("a_b", '_'), "'a' 'b' ");
}

TEST(Flatten, PreviewIsBoundedAndCancellationStops)
{
    std::string big = "[";
    for (int i = 0; i < 1000; ++i)
        big += (i ? "," : "") + std::to_string(i);
    big += "]";
    // extent counts all 1000 elements, while the text stops before the element 300. The search for
    // 300 includes the line break and the indentation, so it can only match an element's own line.
    const TransformPreview p = transformPreview(test::parsed(big));
    EXPECT_EQ(p.extent, 1000u);
    EXPECT_TRUE(p.clipped);
    EXPECT_TRUE(p.text.ends_with("\n…"));
    EXPECT_NE(p.text.find("298"), std::string::npos);
    EXPECT_EQ(p.text.find("\n  300"), std::string::npos);

    const TransformPreview small = transformPreview(test::parsed(R"({"a": "x"})"));
    EXPECT_FALSE(small.clipped);
    EXPECT_EQ(small.text, "{\n  \"a\": \"x\"\n}");
    EXPECT_EQ(transformPreview(test::parsed("5")).extent, 1u);
    const TransformPreview longText = transformPreview(Value::string(std::string(1500, 'q')));
    EXPECT_TRUE(longText.clipped);
    // The text looked for has 1000 letters directly before the ellipsis, so a string cut any
    // shorter would fail here.
    EXPECT_NE(longText.text.find(std::string(1000, 'q') + "…"), std::string::npos);

    std::string many = "{";
    for (int i = 0; i < 10000; ++i)
        many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": {\"v\": 1}";
    many += "}";
    // Stays 0 unless the progress callback runs during the walk over the 10,000 members.
    uint64_t reported = 0;
    FlattenOptions counting;
    counting.progress = [&](uint64_t visited) { reported = visited; };
    ASSERT_TRUE(flattenData(test::parsed(many), counting));
    EXPECT_GT(reported, 0u);
    std::atomic<bool> cancel { true };
    auto stopped = flattenData(test::parsed(many), {}, &cancel);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "Transformation abgebrochen");
}
