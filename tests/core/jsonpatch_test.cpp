// JSON Patch: pointers, applying operations with their failures, and patches made by
// diffPatch that turn a document into its edited form, on random edit sequences and on the
// corpus.

#include "interface/core/loader.h"
#include "interface/core/patch/jsonpatch.h"

#include "tests/core/testutil.h"
#include "tests/testfiles.h"

#include <gtest/gtest.h>

#include <random>

using namespace voxtrel::core;

namespace {

std::string applied(std::string_view doc, std::string_view patch)
{
    auto r = applyPatch(test::parsed(doc), test::parsed(patch));
    return r ? toJson(r.value()) : "error: " + r.error().message;
}

TEST(JsonPatch, Pointers)
{
    EXPECT_EQ(jsonPointer({ "a/b", "~c", "", "0" }), "/a~1b/~0c//0");
    EXPECT_EQ(parseJsonPointer("/a~1b/~0c//0").value(), (std::vector<std::string> { "a/b", "~c", "", "0" }));
    EXPECT_TRUE(parseJsonPointer("").value().empty());
    EXPECT_FALSE(parseJsonPointer("a"));
    EXPECT_FALSE(parseJsonPointer("/a~2"));
}

// A token's reading depends on the node it meets: "0" names an element of an array and a
// member of an object; names that are no identifiers are quoted as the editor writes them.
TEST(JsonPatch, PointersAsEditorPaths)
{
    const Value doc = test::parsed(R"({"a": [{"0": 1, "b c": {"x/y": true}}], "7": [], "~": null})");
    const std::pair<const char*, const char*> cases[] = {
        { "", "root" },
        { "/a/0", "root.a[0]" },
        { "/a/0/0", "root.a[0][\"0\"]" },
        { "/a/0/b c/x~1y", "root.a[0][\"b c\"][\"x/y\"]" },
        { "/7", "root[\"7\"]" },
        { "/~0", "root[\"~\"]" },
        // Past the end of the document: digits read as an index, other tokens as names.
        { "/a/5/c/12", "root.a[5].c[12]" },
        { "/a/01", "root.a[\"01\"]" },
    };
    for (const auto& [pointer, path] : cases)
        EXPECT_EQ(pathOfPointer(doc, pointer).value(), path) << pointer;
    EXPECT_FALSE(pathOfPointer(doc, "a/0"));
}

TEST(JsonPatch, Operations)
{
    struct Case {
        const char* doc;
        const char* patch;
        const char* expected;
    };
    const Case cases[] = {
        { R"({"a": 1})", R"([{"op": "add", "path": "/b", "value": [1]}])", R"({"a":1,"b":[1]})" },
        { R"({"a": [1, 3]})",
            R"([{"op": "add", "path": "/a/1", "value": 2}, {"op": "add", "path": "/a/-", "value": 4}])",
            R"({"a":[1,2,3,4]})" },
        { R"({"a": 1, "b": 2})", R"([{"op": "remove", "path": "/a"}])", R"({"b":2})" },
        { R"({"a": 1, "b": 2})", R"([{"op": "replace", "path": "/a", "value": 9}])", R"({"a":9,"b":2})" },
        { R"({"a": {"x": 1}, "b": []})", R"([{"op": "move", "from": "/a/x", "path": "/b/0"}])", R"({"a":{},"b":[1]})" },
        { R"({"a": [1]})", R"([{"op": "copy", "from": "/a", "path": "/c"}])", R"({"a":[1],"c":[1]})" },
        { R"({"a/b": {"~": 1}})", R"([{"op": "test", "path": "/a~1b/~0", "value": 1.0}])", R"({"a/b":{"~":1}})" },
        { R"([1])", R"([{"op": "replace", "path": "", "value": {"new": true}}])", R"({"new":true})" },
        { R"({"a": 1})", R"([{"op": "test", "path": "/a", "value": 2}])", "error: Test fehlgeschlagen: /a" },
        { R"({"a": 1})", R"([{"op": "remove", "path": "/b"}])", "error: Pfad nicht gefunden: /b" },
        { R"({"a": [1]})", R"([{"op": "add", "path": "/a/2", "value": 1}])", "error: Pfad nicht gefunden: /a/2" },
        { R"({"a": [1]})", R"([{"op": "replace", "path": "/a/01", "value": 1}])", "error: Pfad nicht gefunden: /a/01" },
        { R"({"a": {}})", R"([{"op": "move", "from": "/a", "path": "/a/b"}])",
            "error: Ungültige Patch-Operation 1: Ziel liegt in der Quelle." },
        { R"({})", R"([{"op": "frob", "path": ""}])",
            "error: Ungültige Patch-Operation 1: unbekannte Operation \"frob\"." },
        { R"({})", R"([{"path": ""}])", "error: Ungültige Patch-Operation 1: \"op\" und \"path\" fehlen." },
        { R"({})", R"({"op": "add"})", "error: Ein Patch ist eine Liste von Operationen." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(applied(c.doc, c.patch), c.expected) << c.patch;
    // The document itself is never changed.
    const Value doc = test::parsed(R"({"a": [1]})");
    ASSERT_TRUE(applyPatch(doc, test::parsed(R"([{"op": "add", "path": "/a/-", "value": 2}])")));
    EXPECT_EQ(toJson(doc), R"({"a":[1]})");
}

// A random small value.
Value randomValue(std::mt19937& rng)
{
    switch (rng() % 6) {
    case 0:
        return Value::number(static_cast<double>(rng() % 100));
    case 1:
        return Value::string("s" + std::to_string(rng() % 10));
    case 2:
        return Value();
    case 3:
        return Value::boolean(rng() % 2);
    case 4: {
        Value a = Value::array();
        a.push(Value::number(1));
        return a;
    }
    default: {
        Value o = Value::object();
        o.define("k", Value::string("v"));
        return o;
    }
    }
}

// Edits `doc` in place the way the editor's primitives do: members defined and removed
// (names with "/" and "~" among them), elements inserted, replaced, appended and removed.
void randomEdits(Value& doc, std::mt19937& rng, int count)
{
    static const char* names[] = { "a", "b/c", "~d", "", "0", "e~1f", "name" };
    for (int n = 0; n < count; ++n) {
        // A random container, reached by a short random walk.
        Value cur = doc;
        for (int depth = 0; depth < 6 && cur.size() > 0 && rng() % 3; ++depth) {
            const Value& child = cur.at(static_cast<uint32_t>(rng() % cur.size()));
            if (!child.isContainer())
                break;
            cur = child;
        }
        if (!cur.isContainer())
            continue;
        const uint32_t size = cur.size();
        const unsigned op = rng() % 4;
        if (cur.isObject()) {
            if (op == 0 && size)
                cur.erase(static_cast<uint32_t>(rng() % size));
            else
                cur.define(names[rng() % 7], randomValue(rng));
        } else if (op == 0 && size) {
            cur.erase(static_cast<uint32_t>(rng() % size));
        } else if (op == 1) {
            cur.insert(static_cast<uint32_t>(rng() % (size + 1)), randomValue(rng));
        } else if (op == 2 && size) {
            cur.set(static_cast<uint32_t>(rng() % size), randomValue(rng));
        } else {
            cur.push(randomValue(rng));
        }
    }
}

// The patch from the original to the edited document, written out and read back, turns
// the original into the edited document.
void expectRoundTrip(const Value& original, const Value& edited, const std::string& what)
{
    const Value patch = test::parsed(toJson(diffPatch(original, edited)));
    auto result = applyPatch(original, patch);
    ASSERT_TRUE(result) << what << ": " << result.error().message;
    EXPECT_TRUE(equals(result.value(), edited)) << what;
    EXPECT_EQ(diffPatch(edited, edited).size(), 0u);
}

TEST(JsonPatch, DiffRoundTripsRandomEdits)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        const Value original
            = test::parsed(R"({"list": [1, {"a": 2, "b/c": [3, 4]}, "x", [5, [6]]], "~d": {"e": null}, "n": 7})");
        Value edited = deepCopy(original);
        randomEdits(edited, rng, 1 + round % 12);
        expectRoundTrip(original, edited, "round " + std::to_string(round));
    }
    // An insertion or a removal inside a long array keeps the common beginning and end.
    const Value before = test::parsed("[0,1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(toJson(diffPatch(before, test::parsed("[0,1,2,99,3,4,5,6,7,8,9]"))),
        R"([{"op":"add","path":"/3","value":99}])");
    EXPECT_EQ(toJson(diffPatch(before, test::parsed("[0,1,2,4,5,6,7,8,9]"))), R"([{"op":"remove","path":"/3"}])");
    // A renamed member with its value kept is one move.
    EXPECT_EQ(
        toJson(diffPatch(test::parsed(R"({"a": {"x": [1]}, "b": 2})"), test::parsed(R"({"b": 2, "c": {"x": [1]}})"))),
        R"([{"op":"move","from":"/a","path":"/c"}])");
    const Value after = test::parsed("[0,1,2,99,3,4,5,6,8,9]");
    expectRoundTrip(before, after, "middle");
    expectRoundTrip(test::parsed(test::nested(50000, "1")), test::parsed(test::nested(50000, "2")), "deep");
}

TEST(JsonPatch, DiffRoundTripsOnTheCorpus)
{
    VOXTREL_SKIP_WITHOUT_CORPUS();
    std::mt19937 rng(99);
    for (const std::string& file : voxtrel::test::documentFiles(voxtrel::test::corpusDir(), true)) {
        auto doc = loadDocument(file);
        if (!doc)
            continue;
        const Value original = deepCopy(doc.value().data);
        Value edited = doc.value().data;
        randomEdits(edited, rng, 20);
        expectRoundTrip(original, edited, file);
    }
}

} // namespace
