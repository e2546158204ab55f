// The transformation pipeline: validation, every step, depth, cancellation and prefixes.

#include "interface/core/pipeline/pipeline.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// Fills the members by position, with the array mode set for flatten alone. The comparison goes
// through std::string because comparing two char pointers would compare addresses. For replace,
// value holds the text to search for and target the replacement.
PipelineStep step(const char* op, const char* field = "", const char* target = "", const char* value = "",
    const char* separator = "", const char* type = "")
{
    return { op, field, target, value, separator, op == std::string("flatten") ? "preserve" : "", type };
}

// Turns success and failure into one string, so a table row needs a single expected text. Each run
// also proves that the pipeline works on a copy, by writing the source before and after.
std::string run(const std::string& doc, const std::vector<PipelineStep>& steps)
{
    const Value source = test::parsed(doc);
    const std::string before = toJson(source);
    auto r = runPipeline(source, steps);
    EXPECT_EQ(toJson(source), before) << "the source changed";
    return r ? toJson(r.value()) : "error: " + r.error().message;
}

// Returns "ok" or the message, so accepted and refused lists can share one table.
std::string validate(const std::string& list)
{
    const Value v = test::parsed(list);
    auto r = validateSteps(&v);
    return r ? "ok" : r.error().message;
}

} // namespace

TEST(Pipeline, FieldSteps)
{
    struct Case {
        const char* doc;
        PipelineStep step;
        const char* result;
    };
    // A renamed member moves to the end, and an existing target name in the same object is an
    // error, though the same name in another object is not. Replace goes from left to right
    // without overlap: in "aaa" the first "aa" becomes "b" and one "a" is left. Merge treats null
    // as empty text but keeps the separator, which gives "red " with its blank. Convert refuses
    // what is not clear-cut: an empty string is no number and "TRUE" no boolean.
    const Case cases[] = {
        { R"([{"a": " x "}, {"b": 1}])", step("trim", "a"), R"([{"a":"x"},{"b":1}])" },
        { R"({"a": 1, "c": 2})", step("rename", "a", "b"), R"({"c":2,"b":1})" },
        { R"({"a": 1, "b": 2})", step("rename", "a", "b"), "error: Schritt 1: Zielfeld existiert bereits: b" },
        { R"({"x": [{"a": 1}], "a": 2})", step("rename", "a", "b"), R"({"x":[{"b":1}],"b":2})" },
        { R"({"a": 1, "b": 2})", step("delete", "a"), R"({"b":2})" },
        { R"({"n": " 42 "})", step("convert", "n", "", "", "", "number"), R"({"n":42})" },
        { R"({"n": ""})", step("convert", "n", "", "", "", "number"),
            "error: Schritt 1: Wert kann nicht eindeutig in number konvertiert werden." },
        { R"({"b": "TRUE"})", step("convert", "b", "", "", "", "boolean"),
            "error: Schritt 1: Wert kann nicht eindeutig in boolean konvertiert werden." },
        { R"({"b": 0})", step("convert", "b", "", "", "", "boolean"), R"({"b":false})" },
        { R"({"o": {"x": 1}})", step("convert", "o", "", "", "", "null"), R"({"o":null})" },
        { R"({"o": [1]})", step("convert", "o", "", "", "", "string"),
            "error: Schritt 1: Objekte und Arrays können nicht in einen skalaren Typ konvertiert werden." },
        { R"({"s": 2.5, "t": null})", step("convert", "t", "", "", "", "string"), R"({"s":2.5,"t":"null"})" },
        { R"({"s": "a.b.a"})", step("replace", "s", "", "a", ""), R"({"s":".b."})" },
        { R"({"s": "aaa"})", step("replace", "s", "b", "aa"), R"({"s":"ba"})" },
        { R"({"s": 5})", step("trim", "s"), "error: Schritt 1: Textoperation benötigt einen String: s" },
        { R"({"c": "red green"})", step("split", "c", "first, second", "", " "),
            R"({"c":"red green","first":"red","second":"green"})" },
        { R"({"c": "red green"})", step("split", "c", "a,b,c", "", " "),
            "error: Schritt 1: Anzahl der Teile passt nicht zu den Zielfeldern: c" },
        { R"({"first": "red", "second": null})", step("merge", "first, second", "both", "", " "),
            R"({"first":"red","second":null,"both":"red "})" },
        { R"({"first": "red"})", step("merge", "first,second", "both", "", " "), R"({"first":"red"})" },
        { R"({"a": [1], "b": 2})", step("merge", "a,b", "ab"),
            "error: Schritt 1: Zusammenführen benötigt skalare Werte." },
        // A missing source skips the object, also after one that holds a container.
        { R"([{"a": [1]}, {"a": "x", "b": "y"}])", step("merge", "a,b", "ab"),
            R"([{"a":[1]},{"a":"x","b":"y","ab":"xy"}])" },
        // A new array-index name takes its ascending place, as every new member does.
        { R"({"b": 1, "7": 2, "a": 3})", step("rename", "a", "3"), R"({"3":3,"7":2,"b":1})" },
        { R"({"s": "9-1"})", step("split", "s", "9, x", "", "-"), R"({"9":"9","s":"9-1","x":"1"})" },
        // Objects rebuilt inside arrays of arrays and inside rebuilt parents.
        { R"([[{"a": 1, "k": {"a": 2}}], {"a": 3}])", step("rename", "a", "b"), R"([[{"k":{"b":2},"b":1}],{"b":3}])" },
        { R"({"s": "x y", "in": {"s": "u v"}})", step("split", "s", "p,q", "", " "),
            R"({"s":"x y","in":{"s":"u v","p":"u","q":"v"},"p":"x","q":"y"})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.doc, { c.step }), c.result) << c.doc << " " << c.step.op;
}

TEST(Pipeline, FlattenAndUnflattenSteps)
{
    // After flattening, "address.city" is one member name containing a dot, and the rename step
    // must take it as such and not as a path.
    EXPECT_EQ(run(R"({"address": {"city": "X"}})",
                  { step("flatten", "", "", "", "."), step("rename", "address.city", "city") }),
        R"({"city":"X"})");
    EXPECT_EQ(run(R"({"a[0]": 1})", { step("unflatten", "", "", "", ".") }), R"({"a":[1]})");
    // A name that starts with an index would need an array where the record itself is an object,
    // hence the conflict.
    EXPECT_EQ(run(R"({"[0]": 1})", { step("unflatten", "", "", "", ".") }), "error: Schritt 1: Pfadkonflikt: [0]");
    // The empty object under "a" is a finished value, so "a.b" may not add to it.
    EXPECT_EQ(
        run(R"({"a": {}, "a.b": 1})", { step("unflatten", "", "", "", ".") }), "error: Schritt 1: Pfadkonflikt: a.b");
    // Indices may arrive in any order as long as they fill the array, and the number 3, which is
    // no object, passes through unchanged.
    EXPECT_EQ(
        run(R"([{"l[1]": "b", "l[0]": "a"}, 3])", { step("unflatten", "", "", "", ".") }), R"([{"l":["a","b"]},3])");
}

TEST(Pipeline, StepsChainOnRebuiltObjects)
{
    // Each step sees what the one before made: renamed, split, then edited members.
    EXPECT_EQ(run(R"([{"id": "1-a", "n": " x "}, {"id": "2-b", "sub": {"id": "3-c"}}])",
                  { step("rename", "id", "key"), step("split", "key", "num,tag", "", "-"), step("delete", "key"),
                      step("convert", "num", "", "", "", "number"), step("trim", "n") }),
        R"([{"n":"x","num":1,"tag":"a"},{"sub":{"num":3,"tag":"c"},"num":2,"tag":"b"}])");
    // The result stays an ordinary document: later edits grow and shrink it.
    auto result = runPipeline(test::parsed(R"([{"a": "1 2"}])"), { step("split", "a", "x,y", "", " ") });
    ASSERT_TRUE(result);
    Value record = result.value().at(0);
    for (int i = 0; i < 100; ++i)
        record.define("m" + std::to_string(i), Value::number(i));
    record.remove("x");
    // Three members after the split (a, x and y), plus 100 new ones, less the removed x, make 102.
    EXPECT_EQ(record.size(), 102u);
    EXPECT_EQ(toJson(*record.find("m99")), "99");
}

TEST(Pipeline, LongListsGiveTheSameResultAndTheFirstFailure)
{
    // Long lists are worked on in two halves at once; results and messages stay as if one
    // walk went through them in order.
    auto list = [](int count, int bad, const char* badValue, int worse, const char* worseValue) {
        std::string doc = "[";
        for (int i = 0; i < count; ++i) {
            const char* s = i == bad ? badValue : i == worse ? worseValue : "\"x-y\"";
            doc += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "s": )" + s
                + R"(, "in": [{"s": "p-q"}]})";
        }
        return doc + "]";
    };
    const std::vector<PipelineStep> steps { step("split", "s", "a,b", "", "-"), step("delete", "s") };
    std::string expected = "[";
    // The new members a and b follow "in", since they are added at the end and "s" has been
    // deleted.
    for (int i = 0; i < 5000; ++i)
        expected
            += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + R"(,"in":[{"a":"p","b":"q"}],"a":"x","b":"y"})";
    EXPECT_EQ(run(list(5000, -1, "", -1, ""), steps), expected + "]");
    // Records 10 and 4000 lie on either side of the middle and fail for different reasons: 5 is
    // not a string, "z" gives one part for two targets. The message must be that of record 10,
    // whichever half finishes first.
    EXPECT_EQ(
        run(list(5000, 10, "5", 4000, "\"z\""), steps), "error: Schritt 1: Textoperation benötigt einen String: s");
    // With the earlier fault gone, the one in the second half has to come through.
    EXPECT_EQ(run(list(5000, -1, "", 4000, "\"z\""), steps),
        "error: Schritt 1: Anzahl der Teile passt nicht zu den Zielfeldern: s");

    // Cancelled half-way through a step over a long list.
    std::atomic<bool> cancel { false };
    PipelineOptions options;
    options.cancel = &cancel;
    // The callback receives step numbers counted from 1 and raises the flag when step 2 is
    // announced. The error then names step 2, so the first step was completed.
    options.step = [&](size_t i, size_t) { cancel = i == 2; };
    auto stopped = runPipeline(test::parsed(list(5000, -1, "", -1, "")), steps, options);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "Schritt 2: Transformation abgebrochen");
}

TEST(Pipeline, SeedsTheOrderOfLargeObjects)
{
    std::string wide = R"({"small": {"b": 1, "a": 2}, "big": {)";
    // Counts down from 1001, so that document order differs from sorted order and the check on the
    // first and last name can tell them apart.
    for (int i = 1001; i > 0; --i)
        wide += (i == 1001 ? "\"" : ",\"") + std::string("k") + std::to_string(i) + "\": " + std::to_string(i);
    wide += "}}";
    std::vector<std::pair<uint32_t, std::string>> seeded;
    PipelineOptions options;
    // Records the size with the first and last name of each object it is called for. The root and
    // "small" have two members each and must not turn up; the one expected entry is "big",
    // although the rename touches nothing in it.
    options.indexKeys = [&](const Value& object, const std::shared_ptr<const KeyList>& names) {
        seeded.emplace_back(object.size(), std::string(names->front().str()) + " " + std::string(names->back().str()));
    };
    auto result = runPipeline(test::parsed(wide), { step("rename", "b", "c") }, options);
    ASSERT_TRUE(result);
    ASSERT_EQ(seeded.size(), 1u);
    EXPECT_EQ(seeded[0], std::make_pair(1001u, std::string("k1001 k1")));
}

TEST(Pipeline, ValidationDepthAndCancellation)
{
    // One step more than the 50 allowed.
    std::string many = "[";
    for (int i = 0; i < 51; ++i)
        many += (i ? "," : "") + std::string(R"({"op": "delete", "field": "a"})");
    many += "]";
    struct Case {
        std::string list;
        const char* message;
    };
    // A field of blanks counts as missing, but a blank is a valid search text for replace, so that
    // parameter is not trimmed. Target names are trimmed before they are compared, which makes "x,
    // x" a duplicate. An unknown array mode for flatten is let through, unlike an unknown type for
    // convert.
    const Case cases[] = {
        { "[]", "Bitte 1 bis 50 Schritte anlegen." },
        { many, "Bitte 1 bis 50 Schritte anlegen." },
        { R"([{"op": "explode"}])", "Unbekannte Operation" },
        { R"([1])", "Unbekannte Operation" },
        { R"([{"op": "delete", "field": "  "}])", "Bitte ein Quellfeld angeben." },
        { R"([{"op": "rename", "field": "a"}])", "Bitte Zielfeld(er) angeben." },
        { R"([{"op": "convert", "field": "a", "type": "date"}])", "Ungültiger Zieltyp" },
        { R"([{"op": "replace", "field": "a", "value": ""}])", "Suchtext darf nicht leer sein." },
        { R"([{"op": "replace", "field": "a", "value": " "}])", "ok" },
        { R"([{"op": "split", "field": "a", "target": "x,y"}])", "Trennzeichen darf nicht leer sein." },
        { R"([{"op": "merge", "field": "a,,b", "target": "c"}])", "Quellfelder dürfen nicht leer sein." },
        { R"([{"op": "split", "field": "a", "target": "x, x", "separator": "-"}])",
            "Zielfelder müssen eindeutig und nicht leer sein." },
        { R"([{"op": "flatten", "separator": ","}])", "Ungültiges Trennzeichen" },
        { R"([{"op": "flatten", "separator": "/", "arrays": "weird"}])", "ok" },
        { R"([{"op": "delete", "field": ")" + std::string(1001, 'x') + R"("}])",
            "Ein Parameter ist zu lang (max. 1000 Zeichen)." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate(c.list), c.message) << c.list.substr(0, 60);

    // Depth: a container at depth 200 is processed, one at depth 201 is refused first.
    auto nested = [](int depth) { return std::string(depth + 1, '[') + std::string(depth + 1, ']'); };
    EXPECT_EQ(run(nested(200), { step("delete", "a") }), nested(200));
    // The message names no step, because the depth is refused before the first step runs.
    EXPECT_EQ(run(nested(201), { step("delete", "a") }), "error: Maximale Transformationstiefe (200) überschritten.");

    // Cancelled while copying: no prefix; cancelled during step 3: its prefix.
    std::atomic<bool> cancel { true };
    PipelineOptions options;
    options.cancel = &cancel;
    auto copying = runPipeline(test::parsed(R"({"a": 1})"), { step("delete", "a") }, options);
    ASSERT_FALSE(copying);
    EXPECT_EQ(copying.error().message, "Transformation abgebrochen");
    cancel = false;
    // The first two steps delete names that do not exist and still count, so the cancelled one is
    // step 3.
    options.step = [&](size_t i, size_t) { cancel = i == 3; };
    auto third = runPipeline(test::parsed(R"({"a": 1, "b": 2})"),
        { step("delete", "x"), step("delete", "y"), step("delete", "a") }, options);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message, "Schritt 3: Transformation abgebrochen");
}

TEST(Pipeline, Profiles)
{
    // Names are trimmed first, which makes the second entry a repeat of the first, and the earlier
    // one wins. The entry without steps and the one with a number as its name are dropped, so two
    // of five remain, in stored order.
    const Value stored = test::parsed(R"([{"name": " Bereinigen ", "steps": [{"op": "trim", "field": "a"}]},
        {"name": "Bereinigen", "steps": [{"op": "delete", "field": "b"}]}, {"name": "leer", "steps": []},
        {"name": 5, "steps": [{"op": "trim", "field": "a"}]}, {"name": "zwei", "steps": [{"op": "delete", "field": "b"}]}])");
    const auto profiles = pipelineProfiles(&stored);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].name, "Bereinigen");
    EXPECT_EQ(profiles[0].steps[0].op, "trim");
    EXPECT_EQ(profiles[1].name, "zwei");
}
