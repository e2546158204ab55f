// The inferred structure written as a draft-07 JSON Schema, and documents checked against
// the schema inferred from them.

#include "interface/core/schema/schema.h"
#include "interface/core/schema/toschema.h"
#include "interface/core/schema/validator.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

constexpr std::string_view kDraft07 = R"("$schema":"http://json-schema.org/draft-07/schema#")";

// Called without a dialect, schemaFromInference writes draft-07, which the expected prefix relies
// on.
std::string inferred(std::string_view json) { return toJson(schemaFromInference(inferSchema(test::parsed(json)))); }

TEST(SchemaFromInference, Conversions)
{
    struct Case {
        const char* json;
        const char* schema; // after the "$schema" member
    };
    // Whole numbers still infer as "number". In the merged array id is in both elements and so
    // required, while tag is in one of two and left out of required. The expected type list is in
    // the elements' order: 1, "a", null and an object give number, string, null, object.
    const Case cases[] = {
        { "7", R"("type":"number")" },
        { "null", R"("type":"null")" },
        { "[]", R"("type":"array")" },
        { "{}", R"("type":"object")" },
        { R"({"a": "x", "b": [true]})",
            R"("type":"object","properties":{"a":{"type":"string"},"b":{"type":"array","items":{"type":"boolean"}}},)"
            R"("required":["a","b"])" },
        // Members missing from some merged elements are optional.
        { R"([{"id": 1, "tag": "x"}, {"id": 2}])",
            R"("type":"array","items":{"type":"object","properties":{"id":{"type":"number"},)"
            R"("tag":{"type":"string"}},"required":["id"]})" },
        // Mixed element types become a list of types.
        { R"([1, "a", null, {"k": 1}])", R"("type":"array","items":{"type":["number","string","null","object"]})" },
        // An empty array among the elements leaves their items unconstrained.
        { R"([[], [1]])", R"("type":"array","items":{"type":"array"})" },
        { R"({"o": [[1], ["x"]]})",
            R"("type":"object","properties":{"o":{"type":"array","items":{"type":"array",)"
            R"("items":{"type":["number","string"]}}}},"required":["o"])" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(inferred(c.json), "{" + std::string(kDraft07) + (*c.schema ? "," : "") + c.schema + "}") << c.json;
}

TEST(SchemaFromInference, DocumentsValidateAgainstTheirOwnSchema)
{
    // The last one reaches below the inference depth, where anything is accepted.
    const std::string documents[] = {
        R"({"users": [{"name": "a", "age": 3, "tags": ["x"]}, {"name": "b", "tags": [], "extra": null}],
            "meta": {"count": 2, "ok": true}, "mixed": [1, "two", {"three": 3}, [4]]})",
        R"([[], [1, 2], [[true]]])",
        "\"just text\"",
        test::nested(30, R"({"a": 1})"),
    };
    // The first document has optional members, an empty list beside a filled one and mixed element
    // types, so inference must loosen its schema where elements differ, or the document would fail
    // against it.
    for (const std::string& json : documents) {
        const Value doc = test::parsed(json);
        for (SchemaDialect dialect : { SchemaDialect::Draft07, SchemaDialect::Draft2020_12 }) {
            const Value schema = schemaFromInference(inferSchema(doc), dialect);
            auto compiled = SchemaValidator::compile(schema);
            // A fatal check, because the validator is used right after it.
            ASSERT_TRUE(compiled) << compiled.problem.messageEn;
            // compile is given no dialect, so it has to read it from the schema itself.
            EXPECT_EQ(compiled.validator->dialect(), dialect);
            const ValidationResult result = compiled.validator->validate(doc);
            EXPECT_TRUE(result.valid()) << json << "\n"
                                        << toJson(schema)
                                        << (result.errors.empty() ? "" : "\n" + result.errors.front().messageEn);
        }
    }
}

// The schema says what the document holds: a changed document fails where it differs.
TEST(SchemaFromInference, ChangedDocumentsFailWhereTheyDiffer)
{
    // Inferred from one document with a single item, so every member in it is required.
    const Value schema
        = schemaFromInference(inferSchema(test::parsed(R"({"items": [{"id": 1, "name": "a"}], "total": 1})")));
    struct Case {
        const char* json;
        const char* instancePath;
        const char* keyword;
    };
    // Each case breaks one rule, so one error is expected. A missing member is reported at the
    // object that lacks it, /items/0, not at the name. An empty items passes, because the rules
    // for elements have nothing to apply to, and leaves total as the error.
    const Case cases[] = {
        { R"({"items": [{"id": "1", "name": "a"}], "total": 1})", "/items/0/id", "type" },
        { R"({"items": [{"id": 1}], "total": 1})", "/items/0", "required" },
        { R"({"items": [], "total": null})", "/total", "type" },
        { R"({"items": {}, "total": 1})", "/items", "type" },
    };
    for (const Case& c : cases) {
        // The document comes first and the schema second; both are Values, so swapping them would
        // still compile.
        const ValidationResult result = validateDocument(test::parsed(c.json), schema);
        ASSERT_EQ(result.errors.size(), 1u) << c.json;
        EXPECT_EQ(result.errors[0].instancePath, c.instancePath) << c.json;
        EXPECT_EQ(result.errors[0].keyword, c.keyword) << c.json;
    }
}

} // namespace
