// The JSON Schema validator beyond what the public draft-07 test suite (tests/editor)
// covers: exact numbers, error reports, bad schemas, reference cycles, files beside the
// schema, very deep documents and schemas, cancellation and the error limit.

#include "interface/core/schema/regexservices.h"
#include "interface/core/schema/validator.h"

#include "tests/core/stdregex.h"
#include "tests/core/testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <unistd.h>

using namespace voxtrel::core;

namespace {

// Compiles JSON Schemas and validates parsed documents against them, comparing verdicts, error
// paths and messages. Most tests start from options(), which stores the address of this object, so
// it has to outlive the validators built with it. compiled() expects a schema to compile,
// problemOf() expects it to be refused, and valid() runs both steps and yields just the verdict.
// Tests that need schema files write them into a TempDir, whose folder lasts as long as the
// object.
const test::StdRegexServices g_regex;

// Formats are not enforced unless asked for. Tests that need another dialect, a loader or a
// catalog take this set and change their own copy.
SchemaOptions options(bool formats = false)
{
    SchemaOptions o;
    o.regex = &g_regex;
    o.assertFormats = formats;
    return o;
}

// A failed compile is recorded with its message, but the function still returns whatever validator
// the result holds. Tests that go on to validate therefore assert the pointer first.
std::shared_ptr<const SchemaValidator> compiled(std::string_view schema, const SchemaOptions& o = options())
{
    auto c = SchemaValidator::compile(test::parsed(schema), o);
    EXPECT_TRUE(c) << schema << ": " << c.problem.messageEn;
    return c.validator;
}

// The reverse of compiled(): here a schema that compiles fails the test. The problem is returned
// in both cases, so the caller's own checks still run.
SchemaProblem problemOf(std::string_view schema, const SchemaOptions& o = options())
{
    auto c = SchemaValidator::compile(test::parsed(schema), o);
    EXPECT_FALSE(c) << schema;
    return c.problem;
}

// A schema that does not compile counts as invalid here, so a case that expects false would match
// for the wrong reason. The failed expectation inside compiled() is what still makes such a case
// visible.
bool valid(std::string_view schema, std::string_view instance, const SchemaOptions& o = options())
{
    auto v = compiled(schema, o);
    return v && v->validate(test::parsed(instance)).valid();
}

// A folder for one test, deleted with its contents when the object goes out of scope. The process
// id keeps test programs that run side by side apart, the counter keeps several folders of one
// process apart.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        path = std::filesystem::temp_directory_path()
            / ("voxtrel-schema-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Takes names with subfolders such as types/positive.json and creates the missing parents
    // first. It returns the full path as text, ready for compileFile().
    std::string write(const std::string& name, std::string_view text) const
    {
        const auto file = path / name;
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary and closes at the end of this statement, so the text is
        // written out before the path is handed to a reader.
        std::ofstream(file) << text;
        return file.string();
    }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

TEST(SchemaValidator, ExactNumbersAndEquality)
{
    struct Case {
        const char* schema;
        const char* instance;
        bool valid;
    };
    // In binary64, 0.3 / 0.1 gives 2.9999999999999996, so a check on doubles would refuse a valid
    // multiple; worked in decimals the quotient is 3. Likewise 18446744073709551615 and the number
    // after it round to the same double, and only their digits show that the maximum is exceeded.
    // In the long arrays 3.0 repeats 3, whereas [1] and [1,1] differ.
    const Case cases[] = {
        // Decimal divisors divide as written, not as binary fractions.
        { R"({"multipleOf": 0.01})", "19.99", true },
        { R"({"multipleOf": 0.01})", "19.991", false },
        { R"({"multipleOf": 0.1})", "0.3", true },
        { R"({"multipleOf": 1e-8})", "12391239123", true },
        { R"({"multipleOf": 0.123456789})", "1e308", false },
        { R"({"multipleOf": 3})", "-9", true },
        { R"({"multipleOf": 2.5})", "1e20", true },
        // Literals binary64 cannot tell apart still compare as written.
        { R"({"maximum": 18446744073709551615})", "18446744073709551616", false },
        { R"({"exclusiveMinimum": 0.1})", "0.10000000000000000001", true },
        { R"({"minimum": 12345678901234567890})", "12345678901234567890.0", true },
        { R"({"type": "integer"})", "1.0", true },
        { R"({"type": "integer"})", "1.5", false },
        { R"({"type": "integer"})", "12345678901234567890.5", false },
        // JSON equality: 1 equals 1.0, member order does not matter, kinds stay apart.
        { R"({"enum": [1, "a"]})", "1.0", true },
        { R"({"const": {"a": 1, "b": [true]}})", R"({"b": [true], "a": 1.0})", true },
        { R"({"const": false})", "0", false },
        // Both uniqueness checks: pairwise (small arrays) and hashed (larger ones).
        { R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1}])", false },
        { R"({"uniqueItems": true})", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,3.0]", false },
        { R"({"uniqueItems": true})", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,[1],[1,1]]", true },
        { R"({"uniqueItems": true})", R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,{"a":[1]},{"a":[2]},{"a":[1]}])",
            false },
        // Lengths count code points: two emoji are two characters, eight bytes.
        { R"({"maxLength": 2})", "\"\\ud83d\\ude00\\ud83d\\ude00\"", true },
        { R"({"minLength": 3})", "\"\\ud83d\\ude00\\ud83d\\ude00\"", false },
    };
    // The schema and the instance go into the failure text, since the line number is the same for
    // the whole table.
    for (const Case& c : cases)
        EXPECT_EQ(valid(c.schema, c.instance), c.valid) << c.schema << " with " << c.instance;
}

TEST(SchemaValidator, ErrorReports)
{
    auto v = compiled(R"({
        "definitions": {"small": {"maximum": 3}},
        "properties": {
            "a": {"items": {"properties": {"b": {"type": ["string", "null"]}}}},
            "c": {"$ref": "#/definitions/small"},
            "d/~": {"enum": ["x"]}
        },
        "required": ["e"],
        "additionalProperties": false
    })");
    ASSERT_TRUE(v);
    // The document breaks five rules: the second item's "b" is a number where a string or null is
    // wanted, 7 is above 3, "y" is not in the enum, "f" is not declared, and "e" is lacking. The
    // first item is fine and must leave no trace in the report.
    auto r = v->validate(test::parsed(R"({"a": [{"b": "ok"}, {"b": 5}], "c": 7, "d/~": "y", "f": 1})"));
    EXPECT_EQ(r.status, ValidationStatus::Invalid);
    // One expected report. wordEn and wordDe are fragments to be found in the messages, not the
    // full texts, so the rest of the wording may change without breaking the test.
    struct Expected {
        const char* instancePath;
        const char* schemaPath;
        const char* keyword;
        const char* wordEn;
        const char* wordDe;
    };
    // Pointers escape ~ and /; a failure behind $ref names the keyword where it is written.
    const Expected expected[] = {
        { "/a/1/b", "/properties/a/items/properties/b/type", "type", "integer", "integer" },
        { "/c", "/definitions/small/maximum", "maximum", "greater than the maximum 3", "größer als das Maximum 3" },
        { "/d~1~0", "/properties/d~1~0/enum", "enum", "not one of the allowed", "keiner der erlaubten" },
        { "/f", "/additionalProperties", "additionalProperties", "\"f\" is not allowed", "„f“ ist nicht erlaubt" },
        { "", "/required", "required", "\"e\" is missing", "„e“ fehlt" },
    };
    // Asserted before the loop, which indexes r.errors by the same i. The order is part of the
    // check: errors met at the members follow the document, and the missing "e" of the root comes
    // last. In the pointers ~ turns into ~0 and / into ~1, so the member d/~ appears as d~1~0.
    ASSERT_EQ(r.errors.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const SchemaViolation& e = r.errors[i];
        EXPECT_EQ(e.instancePath, expected[i].instancePath);
        EXPECT_EQ(e.schemaPath, expected[i].schemaPath);
        EXPECT_EQ(e.keyword, expected[i].keyword);
        EXPECT_NE(e.messageEn.find(expected[i].wordEn), std::string::npos) << e.messageEn;
        EXPECT_NE(e.messageDe.find(expected[i].wordDe), std::string::npos) << e.messageDe;
    }
}

TEST(SchemaValidator, AlternativesReportOnceAndNothingFromInside)
{
    auto v = compiled(R"({"properties": {
        "any": {"anyOf": [{"type": "string"}, {"minimum": 10}]},
        "one": {"oneOf": [{"type": "integer"}, {"minimum": 0}]},
        "not": {"not": {"type": "null"}},
        "has": {"contains": {"const": 1}},
        "names": {"propertyNames": {"maxLength": 1}},
        "cond": {"if": {"type": "string"}, "then": {"minLength": 2}, "else": {"type": "null"}}
    }})");
    ASSERT_TRUE(v);
    // 5 is no string and lies below 10, so no anyOf branch holds. 3 is an integer and not below 0,
    // so both oneOf branches hold, which is one too many. "has" contains no 1, the name "ok" is
    // longer than one character, and "x" passes the if and is then too short for the then branch.
    auto r = v->validate(
        test::parsed(R"({"any": 5, "one": 3, "not": null, "has": [0, 2], "names": {"ok": 1, "b": 2}, "cond": "x"})"));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : r.errors)
        got.push_back({ e.instancePath, e.schemaPath });
    // For the first five members the path ends at the keyword that tries or counts subschemas;
    // what went wrong inside a branch is not listed. "cond" differs: the then branch is not an
    // attempt but applies outright, so its own minLength is named.
    const std::vector<std::pair<std::string, std::string>> want = {
        { "/any", "/properties/any/anyOf" },
        { "/one", "/properties/one/oneOf" },
        { "/not", "/properties/not/not" },
        { "/has", "/properties/has/contains" },
        { "/names", "/properties/names/propertyNames" },
        { "/cond", "/properties/cond/then/minLength" },
    };
    EXPECT_EQ(got, want);
}

TEST(SchemaValidator, BadSchemas)
{
    struct Case {
        const char* schema;
        const char* path;
    };
    // The path leads to the keyword, or further down when one entry is itself the bad schema:
    // /items/1 is the 3 in the list of item schemas, and /properties/a the 3 given for "a". A
    // wrong entry in required is reported at the keyword, without an index.
    const Case cases[] = {
        { "5", "" },
        { R"({"type": "text"})", "/type" },
        { R"({"type": []})", "/type" },
        { R"({"minLength": -1})", "/minLength" },
        { R"({"maxItems": 1.5})", "/maxItems" },
        { R"({"multipleOf": 0})", "/multipleOf" },
        { R"({"properties": []})", "/properties" },
        { R"({"properties": {"a": 3}})", "/properties/a" },
        { R"({"items": [true, 3]})", "/items/1" },
        { R"({"allOf": []})", "/allOf" },
        { R"({"not": "x"})", "/not" },
        { R"({"required": [1]})", "/required" },
        { R"({"dependencies": {"a": 1}})", "/dependencies/a" },
        { R"({"pattern": "(unclosed"})", "/pattern" },
        { R"({"patternProperties": {"[": {}}})", "/patternProperties/[" },
        { R"({"$ref": 5})", "/$ref" },
        { R"({"properties": {"a": {"$ref": "#/definitions/missing"}}})", "/properties/a/$ref" },
        { R"({"$ref": "#no-such-id"})", "/$ref" },
        { R"({"$schema": "https://example.com/no-such-meta-schema"})", "/$schema" },
        // Declared draft-07: the meta-schema's own rules apply too.
        { R"({"$schema": "http://json-schema.org/draft-07/schema#", "required": ["a", "a"]})", "/required" },
    };
    for (const Case& c : cases) {
        const SchemaProblem p = problemOf(c.schema);
        EXPECT_EQ(p.schemaPath, c.path) << c.schema;
        EXPECT_FALSE(p.messageEn.empty());
        EXPECT_FALSE(p.messageDe.empty());
        // The two messages must differ, which catches a German text that is merely a copy of the
        // English one.
        EXPECT_NE(p.messageDe, p.messageEn);
    }
    // Without regex services a pattern cannot be compiled: said so, not crashed.
    SchemaOptions none;
    EXPECT_NE(problemOf(R"({"pattern": "a"})", none).messageEn.find("not available"), std::string::npos);
    // validateDocument tells a bad schema apart from an invalid document.
    auto r = validateDocument(test::parsed("1"), test::parsed(R"({"type": 1})"), options());
    // The document was never judged here, so the status is not Invalid, and the reason sits in
    // schemaProblem instead of the error list.
    EXPECT_EQ(r.status, ValidationStatus::SchemaError);
    ASSERT_TRUE(r.schemaProblem);
    EXPECT_EQ(r.schemaProblem->schemaPath, "/type");
}

TEST(SchemaValidator, ReferenceCyclesAreRefused)
{
    // Each of these applies a schema to the same value again without stepping into a member or an
    // item, so validating would never come to an end. The last one takes two hops: "a" tries "b"
    // inside an anyOf, and "b" applies "a" inside a not. That the way in leads through the
    // property "x" does not help, because the cycle itself stays on one value.
    const char* cyclic[] = {
        R"({"$ref": "#"})",
        R"({"definitions": {"a": {"$ref": "#/definitions/b"}, "b": {"$ref": "#/definitions/a"}},
            "$ref": "#/definitions/a"})",
        R"({"allOf": [{"$ref": "#"}]})",
        R"({"definitions": {"a": {"anyOf": [{"type": "null"}, {"$ref": "#/definitions/b"}]},
            "b": {"not": {"$ref": "#/definitions/a"}}}, "properties": {"x": {"$ref": "#/definitions/a"}}})",
    };
    for (const char* schema : cyclic) {
        const SchemaProblem p = problemOf(schema);
        EXPECT_NE(p.messageEn.find("Cyclic references"), std::string::npos) << schema << ": " << p.messageEn;
    }
    // Recursion that steps into the document is fine: a linked list of any length.
    auto v = compiled(R"({"type": "object", "properties": {"next": {"$ref": "#"}}, "required": ["v"]})");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->validate(test::parsed(R"({"v": 1, "next": {"v": 2, "next": {"v": 3}}})")).valid());
    // Only the innermost object lacks "v". The pointer /next/next shows that the root schema was
    // applied a third time, two steps down in the document.
    auto r = v->validate(test::parsed(R"({"v": 1, "next": {"v": 2, "next": {}}})"));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].instancePath, "/next/next");
}

TEST(SchemaValidator, ReferencesToOtherDocuments)
{
    TempDir dir;
    // Three files in a chain: schema.json refers to item.json, which refers to
    // types/positive.json. Each relative reference is resolved against the file it stands in.
    dir.write("types/positive.json", R"({"type": "integer", "exclusiveMinimum": 0})");
    dir.write("item.json", R"({"properties": {"n": {"$ref": "types/positive.json"}}})");
    const std::string schema = dir.write("schema.json", R"({"items": {"$ref": "item.json#"}})");
    auto c = SchemaValidator::compileFile(schema, options());
    ASSERT_TRUE(c) << c.problem.messageEn;
    EXPECT_TRUE(c.validator->validate(test::parsed(R"([{"n": 1}])")).valid());
    // 1 lies above the exclusive minimum of 0, and 0 itself does not, so just the second item is
    // reported, with index 1 in its pointer.
    auto r = c.validator->validate(test::parsed(R"([{"n": 1}, {"n": 0}])"));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].instancePath, "/1/n");
    // A keyword in another document is named by that document's URI.
    EXPECT_EQ(r.errors[0].schemaPath, fileUri(dir.path / "types/positive.json") + "#/exclusiveMinimum");

    // A missing file is named in the problem.
    const std::string broken = dir.write("broken.json", R"({"properties": {"a": {"$ref": "nowhere/gone.json"}}})");
    // The reference is followed while compiling, so the missing file shows up before there is any
    // document. The path names the $ref that asked for it.
    auto missing = SchemaValidator::compileFile(broken, options());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.problem.schemaPath, "/properties/a/$ref");
    EXPECT_NE(missing.problem.messageEn.find("nowhere/gone.json"), std::string::npos) << missing.problem.messageEn;
    // Here the schema file itself is absent, not one it refers to; the message has to name it as
    // well.
    auto noFile = SchemaValidator::compileFile((dir.path / "absent.json").string(), options());
    EXPECT_NE(noFile.problem.messageEn.find("absent.json"), std::string::npos);

    // A loader maps URIs to documents; $id changes the base relative references resolve against.
    SchemaOptions o = options();
    // Collects the URIs the loader is asked for, in order. The lambda holds it by reference, so it
    // must stay alive as long as the loader can be called.
    std::vector<std::string> asked;
    o.loader = [&](const std::string& uri) -> Result<Value> {
        asked.push_back(uri);
        if (uri == "http://example.test/defs/int.json")
            return test::parsed(R"({"type": "integer"})");
        return Error { "unknown" };
    };
    auto viaLoader = compiled(R"({"$id": "http://example.test/root/s.json",
        "properties": {"a": {"$ref": "../defs/int.json"},
                       "b": {"$ref": "http://json-schema.org/draft-07/schema#"}}})",
        o);
    // Compiling has already called the loader at this point, so the list can be checked before any
    // document is validated. The base is the file s.json in the folder root; ../defs/int.json goes
    // up one folder and arrives at defs/int.json on the same host. The reference for "b" is not in
    // the list because the draft-07 meta-schema is built in.
    ASSERT_TRUE(viaLoader);
    EXPECT_EQ(asked, std::vector<std::string> { "http://example.test/defs/int.json" });
    EXPECT_FALSE(viaLoader->validate(test::parsed(R"({"a": "x"})")).valid());
    // The built-in meta-schema: "b" must itself be a schema.
    EXPECT_TRUE(viaLoader->validate(test::parsed(R"({"a": 1, "b": {"type": "string"}})")).valid());
    EXPECT_FALSE(viaLoader->validate(test::parsed(R"({"b": {"type": 5}})")).valid());
}

TEST(SchemaValidator, DeepDocumentsAndSchemas)
{
    // At 100000 levels, a recursion that takes a stack frame per level would be likely to exhaust
    // a usual stack. The test thus covers parsing and compiling as well as validating.
    const size_t depth = 100000;
    // Deep document, recursive schema: every level is checked, the report points at the bottom.
    auto recursive = compiled(R"({"type": "array", "items": {"$ref": "#"}})");
    ASSERT_TRUE(recursive);
    EXPECT_TRUE(recursive->validate(test::parsed(test::nested(depth))).valid());
    auto r = recursive->validate(test::parsed(test::nested(depth, "1")));
    ASSERT_EQ(r.errors.size(), 1u);
    // Each level is an array with one element and adds "/0" to the pointer, two characters, so the
    // bottom is reached after 200000.
    EXPECT_EQ(r.errors[0].instancePath.size(), depth * 2);
    // The same through alternatives, which run quietly and report once at the top.
    auto quiet = compiled(R"({"anyOf": [{"type": "null"}, {"type": "array", "items": {"$ref": "#"}}]})");
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->validate(test::parsed(test::nested(depth, "null"))).valid());
    auto q = quiet->validate(test::parsed(test::nested(depth, "1")));
    ASSERT_EQ(q.errors.size(), 1u);
    // The 1 at the bottom makes the innermost anyOf fail, and that failure travels up level by
    // level until the root's anyOf fails too. One error remains, at the root, whose pointer is
    // empty.
    EXPECT_EQ(q.errors[0].instancePath, "");

    // Deep schema: {"items": {"items": ... {"type": "null"}}}.
    std::string schema;
    // There is no $ref this time: the schema text itself is 100000 levels deep, so compiling has
    // to cope with the depth too. The keyword path now grows with the depth, whereas a recursive
    // schema keeps it short.
    for (size_t i = 0; i < depth; ++i)
        schema += R"({"items": )";
    schema += R"({"type": "null"})" + std::string(depth, '}');
    auto deep = compiled(schema);
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->validate(test::parsed(test::nested(depth, "null"))).valid());
    auto d = deep->validate(test::parsed(test::nested(depth, "true")));
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].schemaPath.size(), depth * 6 + 5); // "/items" per level, then "/type"
}

TEST(SchemaValidator, DeepDocumentsThroughDynamicReferencesAndUnevaluated)
{
    const size_t depth = 100000;
    // Every level: a $dynamicRef, a frame that records what it evaluated, an anyOf that
    // passes that on. Costs heap, not stack, and stays linear in the depth.
    auto tree = compiled(R"({"$schema": "https://json-schema.org/draft/2020-12/schema",
        "$dynamicAnchor": "node",
        "anyOf": [{"type": "null"}, {"type": "array", "prefixItems": [{"$dynamicRef": "#node"}]}],
        "unevaluatedItems": false})");
    // With null at the bottom the first alternative holds there. On each level above, prefixItems
    // evaluates the single element and the anyOf reports that upward, so unevaluatedItems finds
    // nothing left to refuse.
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->validate(test::parsed(test::nested(depth, "null"))).valid());
    auto r = tree->validate(test::parsed(test::nested(depth, "1")));
    // A 1 at the bottom fits neither alternative, and the arrays above it fail in turn. Just the
    // verdict is checked, not the number of errors or where they point.
    EXPECT_FALSE(r.valid());
}

// The dialect comes from $schema, else from the options; each reads its own keywords.
TEST(SchemaValidator, DialectsReadTheirOwnKeywords)
{
    struct Case {
        SchemaDialect option;
        const char* schema;
        const char* instance;
        bool valid;
    };
    // Several cases hold a keyword the dialect does not know, next to an instance that would break
    // it if it were read. Draft-04 passes [2] in spite of const 1 and contains false, and draft-06
    // passes 1 although the failing if would lead to else false. In the draft-04 case with "id",
    // the reference b resolves against the base to the definition that bears that id, so "x" fails
    // as a non-integer. Four ones exceed maxContains 3, while minContains 0 accepts an empty
    // array.
    const Case cases[] = {
        // draft-04: exclusiveMaximum is a flag on maximum; "id" sets the base.
        { SchemaDialect::Draft07, R"({"$schema": "http://json-schema.org/draft-04/schema#",
            "maximum": 3, "exclusiveMaximum": true})",
            "3", false },
        { SchemaDialect::Draft04, R"({"maximum": 3, "exclusiveMaximum": false})", "3", true },
        { SchemaDialect::Draft04, R"({"id": "http://example.test/a/", "items": {"$ref": "b"},
            "definitions": {"b": {"id": "b", "type": "integer"}}})",
            R"(["x"])", false },
        { SchemaDialect::Draft04, R"({"const": 1, "contains": false})", "[2]", true },
        // draft-06 has contains and const, not if.
        { SchemaDialect::Draft06, R"({"contains": {"const": 1}})", "[2]", false },
        { SchemaDialect::Draft06, R"({"if": false, "else": false})", "1", true },
        // Up to draft-07 $ref voids its siblings; from 2019-09 on they apply.
        { SchemaDialect::Draft07, R"({"$ref": "#/definitions/i", "maximum": 1,
            "definitions": {"i": {"type": "integer"}}})",
            "5", true },
        { SchemaDialect::Draft2019_09, R"({"$ref": "#/$defs/i", "maximum": 1, "$defs": {"i": {"type": "integer"}}})",
            "5", false },
        // 2019-09: items as an array with additionalItems; 2020-12 reads neither that way.
        { SchemaDialect::Draft2019_09, R"({"items": [true], "additionalItems": false})", "[1, 2]", false },
        { SchemaDialect::Draft2020_12, R"({"prefixItems": [true], "additionalItems": false})", "[1, 2]", true },
        { SchemaDialect::Draft2019_09, R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1})", false },
        { SchemaDialect::Draft07, R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1})", true },
        { SchemaDialect::Draft2020_12, R"({"dependencies": {"a": ["b"]}})", R"({"a": 1})", true },
        { SchemaDialect::Draft2020_12, R"({"contains": {"const": 1}, "minContains": 2, "maxContains": 3})",
            "[1, 1, 1, 1]", false },
        { SchemaDialect::Draft2020_12, R"({"contains": {"const": 1}, "minContains": 0})", "[]", true },
        // $schema wins over the option.
        { SchemaDialect::Draft04, R"({"$schema": "https://json-schema.org/draft/2020-12/schema",
            "exclusiveMaximum": 3})",
            "3", false },
    };
    for (const Case& c : cases) {
        // A fresh set for each case, so the dialect of one does not carry over to the next.
        SchemaOptions o = options();
        o.dialect = c.option;
        EXPECT_EQ(valid(c.schema, c.instance, o), c.valid) << dialectName(c.option) << " " << c.schema;
    }

    // The URI ends in an empty fragment here and names the same dialect as without it.
    auto declared = compiled(R"({"$schema": "https://json-schema.org/draft/2019-09/schema#"})");
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->dialect(), SchemaDialect::Draft2019_09);
    SchemaOptions o = options();
    o.dialect = SchemaDialect::Draft06;
    // An empty schema declares nothing, so the dialect from the options applies.
    EXPECT_EQ(compiled("{}", o)->dialect(), SchemaDialect::Draft06);
    // Name and URI must both lead back to the same dialect. The list is written out by hand, so a
    // dialect added to the enum is not covered until it is added here.
    for (SchemaDialect d : { SchemaDialect::Draft04, SchemaDialect::Draft06, SchemaDialect::Draft07,
             SchemaDialect::Draft2019_09, SchemaDialect::Draft2020_12 }) {
        EXPECT_EQ(dialectByName(dialectName(d)), d);
        EXPECT_EQ(dialectOfUri(dialectUri(d)), d);
    }
    EXPECT_FALSE(dialectByName("draft-05"));

    // Each declared dialect checks the schema against its meta-schema (built in).
    EXPECT_EQ(problemOf(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "$anchor": "1x"})").schemaPath,
        "/$anchor");
    // Draft-04 asks for at least one name in required, so its meta-schema refuses the empty list,
    // which later drafts allow.
    EXPECT_EQ(
        problemOf(R"({"$schema": "http://json-schema.org/draft-04/schema#", "required": []})").schemaPath, "/required");
    // 2020-12 wants items to be one schema.
    EXPECT_EQ(problemOf(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "items": [true]})").schemaPath,
        "/items");
}

// A catalog serves URI prefixes from local folders: references and custom meta-schemas are
// read from there, nothing else is fetched.
TEST(SchemaValidator, CatalogMapsPrefixesToFolders)
{
    TempDir dir;
    dir.write("remote/types/count.json", R"({"type": "integer", "minimum": 0})");
    // $vocabulary maps each vocabulary to whether it is required. The validation vocabulary is not
    // listed at all, and the extra one is marked false, so a validator may go on without knowing
    // it.
    dir.write("remote/meta/no-validation.json", R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "$id": "http://schemas.test/meta/no-validation.json",
        "$vocabulary": {"https://json-schema.org/draft/2020-12/vocab/core": true,
                        "https://json-schema.org/draft/2020-12/vocab/applicator": true,
                        "http://schemas.test/vocab/extra": false}})");
    // Here the unknown vocabulary is marked true, which obliges a validator to refuse schemas that
    // use this meta-schema.
    dir.write("remote/meta/unknown-vocabulary.json", R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "$vocabulary": {"https://json-schema.org/draft/2020-12/vocab/core": true,
                        "http://schemas.test/vocab/required": true}})");
    // Lies beside the folder "remote", not in it. It has to exist, so that a failed reference to
    // it cannot be put down to a missing file.
    dir.write("secret.json", R"({"type": "string"})");
    SchemaOptions o = options();
    // What follows the prefix is looked up below the folder: types/count.json is read from
    // remote/types/count.json.
    o.catalog = { { "http://schemas.test/", (dir.path / "remote").string() } };
    std::vector<std::string> asked;
    // This loader notes each URI and refuses it. A schema that compiles all the same must have got
    // its references from the catalog, and the empty list below confirms that the loader was not
    // asked.
    o.loader = [&](const std::string& uri) -> Result<Value> {
        asked.push_back(uri);
        return Error { "not here" };
    };

    auto refs = compiled(R"({"properties": {"n": {"$ref": "http://schemas.test/types/count.json"}}})", o);
    ASSERT_TRUE(refs);
    EXPECT_TRUE(refs->validate(test::parsed(R"({"n": 2})")).valid());
    EXPECT_FALSE(refs->validate(test::parsed(R"({"n": -2})")).valid());
    EXPECT_TRUE(asked.empty());

    // The meta-schema's vocabularies: without the validation vocabulary "minimum" is no
    // keyword, the applicator's "properties" still is; an optional unknown one is ignored.
    auto custom = compiled(R"({"$schema": "http://schemas.test/meta/no-validation.json",
        "properties": {"a": false}, "minimum": 10})",
        o);
    ASSERT_TRUE(custom);
    // The schema names the custom meta-schema, and that one declares 2020-12 as its own $schema,
    // so the dialect is found one step further on.
    EXPECT_EQ(custom->dialect(), SchemaDialect::Draft2020_12);
    // 1 is below the minimum of 10 and passes all the same, because no listed vocabulary defines
    // "minimum". The next check shows that "properties" still refuses "a".
    EXPECT_TRUE(custom->validate(test::parsed("1")).valid());
    EXPECT_FALSE(custom->validate(test::parsed(R"({"a": 1})")).valid());
    // A vocabulary the meta-schema requires and the validator does not know: refused.
    auto unknown = problemOf(R"({"$schema": "http://schemas.test/meta/unknown-vocabulary.json"})", o);
    EXPECT_EQ(unknown.schemaPath, "/$schema");
    EXPECT_NE(unknown.messageEn.find("http://schemas.test/vocab/required"), std::string::npos);

    // Not out of the folder, and a URI no prefix serves goes to the loader (the default one
    // reads local files only).
    EXPECT_NE(problemOf(R"({"$ref": "http://schemas.test/../secret.json"})", o).messageEn.find("secret.json"),
        std::string::npos);
    // %2E is an escaped dot, so once decoded the path climbs out of the folder. The message has to
    // say that it lies outside, instead of reporting a file not found.
    EXPECT_NE(problemOf(R"({"$ref": "http://schemas.test/%2E%2E/secret.json"})", o).messageEn.find("outside"),
        std::string::npos);
    EXPECT_FALSE(SchemaValidator::compile(test::parsed(R"({"$ref": "http://elsewhere.test/x.json"})"), o));
    // The whole list is compared: of the schemas compiled with these options, just this last URI
    // came to the loader. The two references to secret.json were settled without it.
    EXPECT_EQ(asked, std::vector<std::string> { "http://elsewhere.test/x.json" });
    // No loader and no catalog here, so the default loader gets the URI. It cannot fetch it, and
    // the message names the host.
    SchemaOptions plain = options();
    EXPECT_NE(problemOf(R"({"$ref": "https://elsewhere.test/x.json"})", plain).messageEn.find("elsewhere.test"),
        std::string::npos);
}

// unevaluatedProperties and unevaluatedItems see what every applicator around them
// evaluated on the same value: only valid subschemas count, `not` never does.
TEST(SchemaValidator, UnevaluatedSeesAnnotationsAcrossApplicators)
{
    // The outer resource refers to "base", and base reaches the anchor "ext" through a
    // $dynamicRef. Both resources have an anchor of that name; a dynamic reference takes the
    // outermost one on the way there, so the outer "ext" applies and "a" counts as evaluated. With
    // base's own empty "default", "a" would be left over and refused. The text stands apart
    // because two cases share it.
    constexpr const char* kDynamic = R"("$id": "https://example.test/outer", "$ref": "base",
        "$defs": {"ext": {"$dynamicAnchor": "ext", "properties": {"a": true}},
                  "base": {"$id": "base", "$dynamicRef": "#ext", "unevaluatedProperties": false,
                           "$defs": {"default": {"$dynamicAnchor": "ext"}}}})";
    struct Case {
        // Says what the case is about and is shown on failure in place of the long schema.
        const char* what;
        const char* schema; // the members after $schema
        const char* instance;
        bool valid;
    };
    // Whatever is left over meets false or the schema given for the rest. In the failing anyOf
    // case "a" is 1 and not a string, so that alternative drops out, its look at "a" does not
    // count, and "a" is refused. With if/then/else over items, [2, 3] fails the if because 2 is
    // not 1; the else covers one item, and the 3 is left.
    const Case cases[] = {
        { "own properties", R"("properties": {"a": true}, "unevaluatedProperties": false)", R"({"a": 1})", true },
        { "own properties, one more", R"("properties": {"a": true}, "unevaluatedProperties": false)",
            R"({"a": 1, "b": 2})", false },
        { "patternProperties and additionalProperties",
            R"("patternProperties": {"^x": true}, "additionalProperties": {"type": "integer"},
               "unevaluatedProperties": false)",
            R"({"x1": "s", "b": 2})", true },
        { "allOf", R"("allOf": [{"properties": {"a": true}}], "unevaluatedProperties": false)", R"({"a": 1})", true },
        { "allOf, nested twice",
            R"("allOf": [{"allOf": [{"properties": {"a": true}}]}], "unevaluatedProperties": false)",
            R"({"a": 1, "b": 1})", false },
        { "anyOf: every matching alternative",
            R"("anyOf": [{"properties": {"a": {"type": "integer"}}}, {"properties": {"b": true}}],
               "unevaluatedProperties": false)",
            R"({"a": 1, "b": 2})", true },
        { "anyOf: not a failing alternative",
            R"("anyOf": [{"properties": {"a": {"type": "string"}}, "required": ["a"]}, {"properties": {"b": true}}],
               "unevaluatedProperties": false)",
            R"({"a": 1, "b": 2})", false },
        { "oneOf: the one that matches",
            R"("oneOf": [{"properties": {"a": true}, "required": ["a"]}, {"properties": {"b": true}, "required": ["b"]}],
               "unevaluatedProperties": false)",
            R"({"b": 2})", true },
        { "oneOf: not the other one",
            R"("oneOf": [{"properties": {"a": true}, "required": ["a"]}, {"properties": {"b": true}, "required": ["b"]}],
               "unevaluatedProperties": false)",
            R"({"b": 2, "a": 1, "c": 3})", false },
        { "if that holds, with then",
            R"("if": {"properties": {"a": {"const": 1}}}, "then": {"properties": {"b": true}},
               "unevaluatedProperties": false)",
            R"({"a": 1, "b": 2})", true },
        { "if that fails, with else",
            R"("if": {"properties": {"a": {"const": 1}}}, "else": {"properties": {"c": true}},
               "unevaluatedProperties": false)",
            R"({"a": 2, "c": 3})", false }, // a: only the failed if looked at it
        { "if alone", R"("if": {"properties": {"a": true}}, "unevaluatedProperties": false)", R"({"a": 1})", true },
        { "$ref beside the keyword",
            R"("$defs": {"ab": {"properties": {"a": true, "b": true}}}, "$ref": "#/$defs/ab",
               "unevaluatedProperties": false)",
            R"({"a": 1, "b": 2})", true },
        { "$ref: nothing evaluated inside a property",
            R"("$defs": {"ab": {"properties": {"a": true}}}, "properties": {"o": {"$ref": "#/$defs/ab"}},
               "unevaluatedProperties": false)",
            R"({"o": {"z": 1}})", true },
        // The base resource's unevaluatedProperties sees what the outer resource's anchor,
        // where its $dynamicRef lands, evaluated.
        { "$dynamicRef", kDynamic, R"({"a": 1})", true },
        { "$dynamicRef, one more", kDynamic, R"({"a": 1, "b": 2})", false },
        { "dependentSchemas",
            R"("dependentSchemas": {"a": {"properties": {"b": true}}}, "properties": {"a": true},
               "unevaluatedProperties": false)",
            R"({"a": 1, "b": 2})", true },
        { "not passes nothing on", R"("not": {"not": {"properties": {"a": true}}}, "unevaluatedProperties": false)",
            R"({"a": 1})", false },
        { "unevaluatedProperties counts for an outer one",
            R"("allOf": [{"unevaluatedProperties": true}], "unevaluatedProperties": false)", R"({"a": 1})", true },
        { "a schema for the rest", R"("properties": {"a": true}, "unevaluatedProperties": {"type": "string"})",
            R"({"a": 1, "b": "x"})", true },
        { "a schema for the rest, failing", R"("properties": {"a": true}, "unevaluatedProperties": {"type": "string"})",
            R"({"a": 1, "b": 2})", false },
        // Items.
        { "prefixItems", R"("prefixItems": [true], "unevaluatedItems": false)", "[1]", true },
        { "prefixItems, one more", R"("prefixItems": [true], "unevaluatedItems": false)", "[1, 2]", false },
        { "items after prefixItems",
            R"("prefixItems": [true], "items": {"type": "integer"}, "unevaluatedItems": false)", "[1, 2]", true },
        { "contains marks what it matched",
            R"("contains": {"type": "string"}, "unevaluatedItems": {"type": "integer"})", R"(["a", 1, "b"])", true },
        { "contains marks only what it matched", R"("contains": {"type": "string"}, "unevaluatedItems": false)",
            R"(["a", 1])", false },
        { "anyOf over items",
            R"("anyOf": [{"prefixItems": [true, true]}, {"prefixItems": [true]}], "unevaluatedItems": false)", "[1, 2]",
            true },
        { "if/then/else over items",
            R"("if": {"prefixItems": [{"const": 1}]}, "then": {"prefixItems": [true, true]},
               "else": {"prefixItems": [true]}, "unevaluatedItems": false)",
            "[2, 3]", false },
        { "$ref over items",
            R"("$defs": {"t": {"prefixItems": [true, true]}}, "$ref": "#/$defs/t", "unevaluatedItems": false)",
            "[1, 2]", true },
    };
    for (const Case& c : cases) {
        // The text stops after the comma, so a case only supplies members and the brace below
        // closes the object. Keywords such as prefixItems and $dynamicRef need 2020-12, which is
        // why it is declared for the whole table.
        std::string schema = R"({"$schema": "https://json-schema.org/draft/2020-12/schema", )";
        schema += c.schema;
        schema += "}";
        EXPECT_EQ(valid(schema, c.instance), c.valid) << c.what;
    }
}

TEST(SchemaValidator, ErrorLimitCancellationAndProgress)
{
    std::string doc = "[";
    // 50000 strings: measured against "integer" each one fails, measured against "string" each one
    // passes. The same document thus serves the error limit as well as progress and cancellation.
    for (int i = 0; i < 50000; ++i)
        doc += i ? ",\"x\"" : "\"x\"";
    doc += "]";
    const Value instance = test::parsed(doc);
    auto v = compiled(R"({"items": {"type": "integer"}})");
    ASSERT_TRUE(v);

    ValidateOptions limited;
    // The five errors kept are those of items 0 to 4, the first in document order, and truncated
    // tells that there were more.
    limited.maxErrors = 5;
    auto r = v->validate(instance, limited);
    EXPECT_EQ(r.status, ValidationStatus::Invalid);
    EXPECT_EQ(r.errors.size(), 5u);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.errors[4].instancePath, "/4");
    EXPECT_EQ(v->validate(instance).errors.size(), 1000u); // the default limit

    // Progress comes with the document's value count; returning false cancels.
    auto passing = compiled(R"({"items": {"type": "string"}})");
    ASSERT_TRUE(passing);
    ValidateOptions progress;
    progress.progressStep = 1000;
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // The call is stored before the size is compared, so the first and second return true and the
    // third returns false. That validation then stops is shown by the count of exactly three
    // calls.
    progress.progress = [&](uint64_t done, uint64_t total) {
        calls.push_back({ done, total });
        return calls.size() < 3;
    };
    auto c = passing->validate(instance, progress);
    EXPECT_EQ(c.status, ValidationStatus::Cancelled);
    ASSERT_EQ(calls.size(), 3u);
    // 50000 strings plus the array around them.
    EXPECT_EQ(calls[0].second, 50001u);
    // The first number grows from call to call, while the total stays at the document's count of
    // values.
    EXPECT_LT(calls[0].first, calls[1].first);

    std::atomic<bool> cancel { true };
    // These options are used twice, with the flag set and then cleared. They hold a pointer to it,
    // so the change to false reaches the second run without setting the options again.
    ValidateOptions cancelled;
    cancelled.cancel = &cancel;
    cancelled.progressStep = 100;
    // This schema accepts the document, so the status can come from the flag alone and not from an
    // error found on the way.
    EXPECT_EQ(passing->validate(instance, cancelled).status, ValidationStatus::Cancelled);
    cancel = false;
    EXPECT_EQ(v->validate(test::parsed("[1, 2]"), cancelled).status, ValidationStatus::Valid);
}

TEST(SchemaValidator, Formats)
{
    struct Case {
        const char* format;
        const char* text;
        bool valid;
    };
    // Second 60 is accepted only where the time is 23:59 in UTC: 15:59:60 at -08:00 is 23:59:60
    // UTC and valid, 22:59:60Z is not. 2020 is a leap year and 2021 is not, which decides the two
    // dates. A time needs an offset, the refused uuid is one digit short in its last group, and an
    // unknown format accepts the text.
    const Case cases[] = {
        { "date-time", "1998-12-31T23:59:60Z", true },
        { "date-time", "1998-12-31T15:59:60.123-08:00", true },
        { "date-time", "1998-12-31T22:59:60Z", false },
        { "date", "2020-02-29", true },
        { "date", "2021-02-29", false },
        { "time", "08:30:06Z", true },
        { "time", "08:30:06", false },
        { "email", "a.b+c@example.com", true },
        { "email", "a..b@example.com", false },
        { "hostname", "my-host.example", true },
        { "hostname", "a_b.example", false },
        { "ipv4", "192.168.0.1", true },
        { "ipv4", "192.168.00.1", false },
        { "ipv6", "::ffff:192.168.0.1", true },
        { "ipv6", "1::2::3", false },
        { "uri", "https://example.com/a?b#c", true },
        { "uri", "/relative", false },
        { "uri-reference", "../a b", false },
        { "json-pointer", "/a~1b/~0", true },
        { "json-pointer", "/a~2", false },
        { "relative-json-pointer", "0#", true },
        { "relative-json-pointer", "01/a", false },
        { "regex", "^a+$", true },
        { "regex", "(", false },
        { "uuid", "2eb8aa08-aa98-11ea-b4aa-73b441d16380", true },
        { "uuid", "2eb8aa08-aa98-11ea-b4aa-73b441d1638", false },
        { "no-such-format", "anything", true },
    };
    for (const Case& c : cases) {
        const std::string schema = std::string(R"({"format": ")") + c.format + "\"}";
        // The text is put between quotes as it is, without escaping, so an entry in the table must
        // not contain a quote or a backslash.
        const std::string text = "\"" + std::string(c.text) + "\"";
        EXPECT_EQ(valid(schema, text, options(true)), c.valid) << c.format << " " << c.text;
        // The same text with the default options: even the malformed ones pass, because format is
        // then not checked.
        EXPECT_TRUE(valid(schema, text)) << "an annotation unless asked: " << c.format;
    }
}

} // namespace
