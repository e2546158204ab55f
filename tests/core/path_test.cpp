/*
 * Tests the textual paths that name a place in a document, from building and parsing them to
 * looking values up. Appending a segment must give the canonical spelling, and parsing that
 * spelling must give the segment back. Other accepted spellings are parsed and rebuilt to show
 * what they normalise to, and malformed ones must name their fault. Look-ups then run on parsed
 * documents, among them one large enough to carry a hash index that has to survive edits.
 */
#include "tests/core/testutil.h"

#include "interface/core/nodes.h"
#include "interface/core/path.h"

using namespace voxtrel::core;
using namespace voxtrel::core::test;

struct AppendCase {
    const char* name;
    PathSegment segment;
    const char* path;
};

class AppendPath : public testing::TestWithParam<AppendCase> { };

// Checks both directions, so a change to the spelling rules has to be made in the writer and the
// parser together.
TEST_P(AppendPath, CanonicalForm)
{
    EXPECT_EQ(appendPath("root", GetParam().segment), GetParam().path);
    auto back = parsePath(GetParam().path);
    ASSERT_TRUE(back.ok()) << back.error().message;
    ASSERT_EQ(back.value().size(), 1u);
    EXPECT_EQ(back.value()[0], GetParam().segment);
}

// The dot form is kept for names that look like ASCII identifiers; others are written as a JSON
// string in brackets. The name "0" needs its quotes, because root[0] would mean an index.
INSTANTIATE_TEST_SUITE_P(Core, AppendPath,
    testing::Values(AppendCase { "identifier", PathSegment::ofName("name"), "root.name" },
        AppendCase { "dollarUnderscore", PathSegment::ofName("$_a1"), "root.$_a1" },
        AppendCase { "space", PathSegment::ofName("first name"), "root[\"first name\"]" },
        AppendCase { "empty", PathSegment::ofName(""), "root[\"\"]" },
        AppendCase { "digitsOnly", PathSegment::ofName("0"), "root[\"0\"]" },
        AppendCase { "dotted", PathSegment::ofName("a.b"), "root[\"a.b\"]" },
        AppendCase { "nonAscii", PathSegment::ofName("caf\u00e9"), "root[\"caf\u00e9\"]" },
        AppendCase { "quoteAndBackslash", PathSegment::ofName("say \"hi\" \\o/"), R"(root["say \"hi\" \\o/"])" },
        AppendCase { "control", PathSegment::ofName("a\nb"), R"(root["a\nb"])" },
        AppendCase { "index", PathSegment::ofIndex(3), "root[3]" }),
    [](const auto& info) { return std::string(info.param.name); });

struct BadPath {
    const char* path;
    const char* error;
};

class ParsePathErrors : public testing::TestWithParam<BadPath> { };

TEST_P(ParsePathErrors, NamesTheFault)
{
    auto r = parsePath(GetParam().path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, GetParam().error);
}

// Which message appears depends on how far the parser got. In root[1.5] the index 1 is read and
// the closing bracket is then missing, whereas root[-1] has no digit to begin with.
// 9007199254740992 is 2^53, one more than the largest index accepted below. Faults in a quoted
// name count columns from its opening quote, not from the start of the path.
INSTANTIATE_TEST_SUITE_P(Core, ParsePathErrors,
    testing::Values(BadPath { "root..a", "Leeres Pfadsegment" }, BadPath { "root.", "Leeres Pfadsegment" },
        BadPath { "root.[0]", "Leeres Pfadsegment" }, BadPath { "root[-1]", "Ungültiger Arrayindex" },
        BadPath { "root[ 1]", "Ungültiger Arrayindex" }, BadPath { "root[", "Ungültiger Arrayindex" },
        BadPath { "root[9007199254740992]", "Ungültiger Arrayindex" },
        BadPath { "root[1.5]", "Ungültiger Pfadabschluss" }, BadPath { "root[1", "Ungültiger Pfadabschluss" },
        BadPath { "root[\"a\"", "Ungültiger Pfadabschluss" }, BadPath { "rootx", "Ungültiger Pfad" },
        BadPath { "root]", "Ungültiger Pfad" }, BadPath { "", "Ungültiger Pfad" },
        BadPath { "Root.a", "Ungültiger Pfad" },
        BadPath { "root[\"a", "Zeichenkette nicht abgeschlossen in Zeile 1, Spalte 3" },
        BadPath { "root[\"\\q\"]", "Ungültige Escape-Sequenz in Zeile 1, Spalte 2" }));

TEST(Paths, NonCanonicalFormsParseAndNormalise)
{
    // After a dot the name runs up to the next dot or opening bracket, so blanks and a closing
    // bracket belong to it. Digits after a dot stay a name, and leading zeros of an index are
    // dropped.
    struct Case {
        const char* in;
        const char* canonical;
    } cases[] = { { "root", "root" }, { "root.0", "root[\"0\"]" }, { "root[\"x\"]", "root.x" },
        { "root[007]", "root[7]" }, { "root.a b", "root[\"a b\"]" }, { "root.a]b", "root[\"a]b\"]" },
        { "root[9007199254740991]", "root[9007199254740991]" }, { "root.a[\"b.c\"][2].d", "root.a[\"b.c\"][2].d" } };
    for (const Case& c : cases) {
        auto parts = parsePath(c.in);
        ASSERT_TRUE(parts.ok()) << c.in;
        EXPECT_EQ(pathFromParts(parts.value()), c.canonical) << c.in;
    }
    EXPECT_EQ(parentPath("root.a[\"b.c\"][2]"), "root.a[\"b.c\"]");
    EXPECT_EQ(parentPath("root.a"), "root");
    // The root is its own parent, so a loop climbing upwards must compare with "root" to end.
    EXPECT_EQ(parentPath("root"), "root");
}

TEST(Paths, GetAtPathResolvesNamesAndIndices)
{
    Value doc = parsed(R"({"a":null,"list":[10,20,{"x":true}],"7":"seven","o":{"0":"zero"}})");
    struct Case {
        // The container decides how a segment is read: the name "1" reaches an array element and
        // the index 7 reaches the member "7". The name "01" finds nothing in the array, while [01]
        // has already become the number 1 during parsing.
        const char* path;
        const char* found; // compact form, or nullptr for absent
    } cases[] = { { "root.a", "null" }, { "root.a.b", nullptr }, { "root.list[1]", "20" }, { "root.list.1", "20" },
        { "root.list[\"1\"]", "20" }, { "root.list.01", nullptr }, { "root.list[01]", "20" },
        { "root.list[3]", nullptr }, { "root.list[2].x", "true" }, { "root[7]", "\"seven\"" },
        { "root.7", "\"seven\"" }, { "root.o[0]", "\"zero\"" }, { "root.missing", nullptr },
        { "root.list[0].x", nullptr }, { "root", nullptr }, { "root[", nullptr } };
    for (const Case& c : cases) {
        auto v = getAtPath(doc, c.path);
        // The root row is handled apart: its result has to be the very same document, not an equal
        // one. Its nullptr does not mean absent.
        if (std::string_view(c.path) == "root") {
            ASSERT_TRUE(v.has_value());
            EXPECT_TRUE(v->sameAs(doc));
            continue;
        }
        // Presence and content are checked separately, because a stored null, as in root.a, counts
        // as found.
        ASSERT_EQ(v.has_value(), c.found != nullptr) << c.path;
        if (c.found)
            EXPECT_EQ(toJson(*v), c.found) << c.path;
    }
}

// Look-ups in a huge object go through its hash index, kept from the parse.
TEST(Paths, HugeObjectHasIndex)
{
    std::string text = "{";
    for (int i = 0; i < 300000; ++i)
        text += (i ? ",\"key_" : "\"key_") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    Value doc = parsed(text);
    auto* node = static_cast<detail::ObjectNode*>(doc.node());
    ASSERT_NE(detail::objectExtra(node, false), nullptr);
    // Read before the first look-up, so the index must already exist after parsing.
    EXPECT_NE(detail::objectExtra(node, false)->index.load(), nullptr);
    for (int i = 0; i < 300000; i += 997)
        EXPECT_EQ(getAtPath(doc, "root.key_" + std::to_string(i))->toNumber(), i);
    // One past the last key, so a miss in the index must not turn into a wrong hit.
    EXPECT_FALSE(getAtPath(doc, "root.key_300000").has_value());
    // A new member is found too, and edits keep the index right.
    doc.define("extra", Value::number(1));
    EXPECT_EQ(getAtPath(doc, "root.extra")->toNumber(), 1);
    doc.remove("key_5");
    EXPECT_FALSE(getAtPath(doc, "root.key_5").has_value());
    // This key stood right behind the removed one, where a stale position would show first.
    EXPECT_EQ(getAtPath(doc, "root.key_6")->toNumber(), 6);
}

// Found by fuzzing: a dotted name with bytes that are not UTF-8 had no canonical spelling
// that parsed back to it.
TEST(Paths, DottedNamesAreReadAsText)
{
    std::string path = "root.a\xae\xcf\xa2\xa4\xdd\x9d\xdf\x9c\"]";
    auto parts = parsePath(path);
    ASSERT_TRUE(parts.ok());
    // The bytes AE and A4 stand alone and become U+FFFD, while CF A2, DD 9D and DF 9C are valid
    // pairs and are kept as one character each. The quote and bracket at the end are part of the
    // dotted name.
    EXPECT_EQ(parts.value()[0].name, "a\uFFFD\u03e2\uFFFD\u075d\u07dc\"]");
    auto again = parsePath(pathFromParts(parts.value()));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), parts.value());
    // Stored surrogates are kept; two stored halves of a pair join.
    EXPECT_EQ(parsePath("root.x\xed\xa0\x80").value()[0].name, "x\xed\xa0\x80");
    // The two halves are D83D and DE00 and together give U+1F600.
    EXPECT_EQ(parsePath("root.\xed\xa0\xbd\xed\xb8\x80").value()[0].name, "\U0001F600");
}
