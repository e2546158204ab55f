/*
 * Checks that saving an edited JSON tree copies untouched parts out of its source text and writes
 * changed parts anew. A text is loaded into a tree, the tree is usually edited through its
 * primitives, and writeJsonFromSource then writes it against that same text. The size refresh
 * comes after the edits and before the save, and the text must be the one the tree was parsed
 * from, because source spans are offsets into it. The output is compared with a patched source, or
 * parsed again and compared as JSON.
 */
#include "tests/core/testutil.h"

#include "interface/core/path.h"
#include "interface/core/sourcespan.h"
#include "interface/core/sourcewriter.h"
#include "interface/core/subtreesizes.h"

#include <random>

using namespace voxtrel::core;
using namespace voxtrel::core::test;

namespace {

// A text that does not parse records a failure and yields a default Value, so the caller goes on
// without reading an absent result.
Value load(const std::string& text)
{
    auto r = parseDocument(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value().data : Value();
}

std::string save(const Value& root, const std::string& source, std::string_view indent)
{
    std::string out;
    TextSource bytes(source);
    SourceWriteOptions options;
    options.indent = indent;
    // Seven bytes is less than the 20-digit number or an escaped surrogate pair, so copied text
    // has to join up correctly across pieces.
    options.chunkBytes = 7; // many small pieces
    EXPECT_EQ(writeJsonFromSource(root, bytes, options,
                  [&](std::string_view piece) {
                      out.append(piece);
                      return true;
                  }),
        SourceWrite::Done);
    return out;
}

// An edit by the primitives, then the size refresh every edit is followed by.
void setAt(Value& root, const std::string& container, std::string_view name, Value v)
{
    // The Value refers to the container inside root, so define() on it changes the tree without
    // writing anything back. The container path must exist, as the result is dereferenced
    // unchecked.
    Value target = *getAtPath(root, container);
    target.define(name, std::move(v));
    // An array element is named by its decimal position: "0" under root.list has to become the
    // index step 0, not a member called "0".
    const bool index = target.isArray();
    refreshSubtreeSizes(root,
        { index ? appendPath(container, uint64_t(std::stoull(std::string(name)))) : appendPath(container, name) });
}

// Replaces the first occurrence only, so the pattern has to be long enough to hit the intended
// place, such as "a": together with its value.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

} // namespace

TEST(SourceWriter, UntouchedNumbersAndEscapesKeepTheirTextEditedOnesAreWrittenAnew)
{
    for (const char* spelling : { "1.0", "1e2", "-0", "1E+02", "0.10", R"("\u00eb")", R"("a\/b")", R"("\uD83D\uDE00")",
             "12345678901234567890" }) {
        SCOPED_TRACE(spelling);
        const std::string x = spelling;
        // The spelling stands twice, as a member and as a list element, so one can be edited while
        // the other must keep its text.
        const std::string source = "{\n  \"a\": " + x + ",\n  \"b\": 2,\n  \"list\": [\n    " + x + ",\n    3\n  ]\n}";
        Value root = load(source);
        // A neighbour edited: the spelling stays in both places.
        setAt(root, "root", "b", Value::number(5));
        EXPECT_EQ(save(root, source, "  "), replaced(source, "\"b\": 2", "\"b\": 5"));
        // The value itself edited: written anew there, kept in the list.
        setAt(root, "root", "a", Value::number(7));
        EXPECT_EQ(
            save(root, source, "  "), replaced(replaced(source, "\"b\": 2", "\"b\": 5"), "\"a\": " + x, "\"a\": 7"));
        setAt(root, "root.list", "0", Value::string("z"));
        const std::string out = save(root, source, "  ");
        // Both places are edited by now, so the old spelling may not turn up anywhere.
        EXPECT_EQ(out.find(x), std::string::npos);
        EXPECT_EQ(toJson(parsed(out)), toJson(root));
    }
}

TEST(SourceWriter, AMinifiedFileChangesOnlyTheEditedValue)
{
    const std::string source = R"({"a":[1.0,{"b":"\u00eb"}],"c":{"d":1E+02,"e":-0},"f":[ 1 , 2 ]})";
    Value root = load(source);
    setAt(root, "root.c", "e", Value::number(5));
    // The blanks in [ 1 , 2 ] must survive although the indent is empty, since they belong to
    // copied text.
    EXPECT_EQ(save(root, source, ""), replaced(source, "\"e\":-0", "\"e\":5"));
}

TEST(SourceWriter, MembersAddedRemovedRenamedAndElementsInsertedKeepTheRest)
{
    const std::string source = "{\n"
                               "    \"id\": 1.50,\n"
                               "    \"gone\": {\"x\": 1},\n"
                               "    \"tags\": [\"a\",   \"b\", 1e0],\n"
                               "    \"old\": {\"k\": 2.0},\n"
                               "    \"end\": true\n"
                               "}";
    Value root = load(source);
    root.remove("gone");
    // Looked up after the removal, which moves "old" from position 3 to 2.
    const uint32_t old = *root.indexOf("old");
    root.renameMember(old, "new"); // keeps its place here; the editor moves it to the end itself
    root.define("added", Value::number(3));
    // The paths name the state after the edits: the new name instead of the old one, and the
    // removed member although nothing stands there any more.
    refreshSubtreeSizes(root, { "root.gone", "root.new", "root.added" });
    Value tags = *root.find("tags");
    tags.insert(1, Value::string("in"));
    tags.erase(3); // "b" 1e0 -> drops 1e0 (positions: a, in, b, 1e0)
    refreshSubtreeSizes(root, { "root.tags[1]" });
    const std::string out = save(root, source, "    ");
    EXPECT_EQ(toJson(parsed(out)), toJson(root));
    // The inserted element gets a line of its own at the next indent, while the three blanks
    // before "b" stay. "end" gains a comma because "added" now follows it.
    EXPECT_EQ(out,
        "{\n"
        "    \"id\": 1.50,\n"
        "    \"tags\": [\"a\",\n        \"in\",   \"b\"],\n"
        "    \"new\": {\"k\": 2.0},\n"
        "    \"end\": true,\n"
        "    \"added\": 3\n"
        "}");
}

TEST(SourceWriter, ContainersTheParseAlteredAreWrittenAsValues)
{
    // A repeated name and array-index names out of order: their text is not their value.
    const std::string source = R"({"k": {"a": 1, "a": 2.0}, "n": {"b": 1.0, "2": 1.0}, "keep": [1.0]})";
    Value root = load(source);
    EXPECT_FALSE(sourceSpanOf(*root.find("k")).has_value());
    EXPECT_FALSE(sourceSpanOf(*root.find("n")).has_value());
    EXPECT_TRUE(sourceClean(*root.find("keep")));
    const std::string out = save(root, source, "");
    // The later of the two "a" values wins and "2" moves in front of "b". Both objects lose the
    // spelling 2.0 or 1.0, while the clean list keeps its 1.0.
    EXPECT_EQ(out, R"({"k":{"a":2},"n":{"2":1,"b":1},"keep":[1.0]})");
}

// Random edits over a document full of spellings the serialiser would write otherwise; the
// saved text reads back as the tree, and every container left clean is its source text.
TEST(SourceWriter, RandomEditsSaveTheTreeAndKeepEveryCleanContainersText)
{
    const char* spellings[] = { "1.0", "-0", "1E+02", "\"\\u00eb\"", "\"x\\/y\"", "true", "null", "0.10" };
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        // Yields 0 to n - 1, so n must not be zero.
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        // A document of records with nested lists, pretty-printed by hand with 2 spaces.
        std::string source = "[\n";
        const size_t records = 3 + pick(6);
        for (size_t r = 0; r < records; ++r) {
            source += std::string(r ? ",\n" : "") + "  {\n    \"id\": " + std::to_string(r)
                + ",\n    \"v\": " + spellings[pick(8)] + ",\n    \"list\": [" + spellings[pick(8)]
                + ", {\"w\": " + spellings[pick(8)] + "}],\n    \"o\": {\"p\": " + spellings[pick(8)] + "}\n  }";
        }
        source += "\n]";
        Value root = load(source);
        const std::string indent = "  ";
        for (int e = 0; e < 4; ++e) {
            const std::string record = "root[" + std::to_string(pick(root.size())) + "]";
            Value rec = *getAtPath(root, record);
            switch (pick(6)) {
            case 0:
                setAt(root, record, "v", Value::number(double(pick(100))));
                break;
            case 1:
                setAt(root, record + ".o", "p", Value::string("new"));
                break;
            case 2:
                rec.remove("list");
                refreshSubtreeSizes(root, { record + ".list" });
                break;
            case 3:
                root.erase(static_cast<uint32_t>(pick(root.size())));
                refreshSubtreeSizes(root, { "root[0]" });
                break;
            case 4: {
                Value moved = root.at(0);
                // Pushing the same container twice would let a later edit of one record show up in
                // the other, hence the copy.
                root.push(moved.isContainer() ? deepCopy(moved) : moved);
                refreshSubtreeSizes(root, { "root[0]" });
                break;
            }
            default:
                rec.define("extra", Value::number(1));
                refreshSubtreeSizes(root, { record + ".extra" });
                break;
            }
            // Three erases can empty a document of three records before the fourth edit, and
            // pick(0) would divide by zero.
            if (root.size() == 0)
                break;
        }
        const std::string out = save(root, source, indent);
        // Stops the test on a mismatch, because the walk below steps through both trees by the
        // same positions.
        ASSERT_EQ(toJson(parsed(out)), toJson(root)) << seed << "\n" << out;
        // Clean containers: their text in the output is their source text, byte for byte.
        Value again = load(out);
        std::vector<std::pair<Value, Value>> stack { { root, again } };
        while (!stack.empty()) {
            auto [mine, theirs] = stack.back();
            stack.pop_back();
            if (!mine.isContainer())
                continue;
            // A clean container is compared as one stretch of text and not entered. One that is
            // not clean has its children looked at instead, as clean ones may lie below it.
            if (sourceClean(mine)) {
                const auto a = *sourceSpanOf(mine);
                const auto b = *sourceSpanOf(theirs);
                EXPECT_EQ(out.substr(b.begin, b.end - b.begin), source.substr(a.begin, a.end - a.begin)) << seed;
                continue;
            }
            for (uint32_t i = 0; i < mine.size(); ++i)
                stack.emplace_back(mine.at(i), theirs.at(i));
        }
    }
}
