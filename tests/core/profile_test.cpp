// The data profile, its CSV report and the masked serialisation.

#include "interface/core/parser.h"
#include "interface/core/profile/profile.h"
#include "interface/core/writer.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

// Checks the field statistics that profileData() gathers over parsed JSON, the CSV text built from
// such a report, and the masked JSON output. Tests that expect success go through profile(), which
// parses the text, marks the test as failed if profiling returns an error and then hands back an
// empty report so that the caller can run on. field() picks one entry by name out of that report.
// Cases that expect an error or a cancellation call profileData() directly, since profile() would
// count those as failures.
ProfileReport profile(const std::string& text, ProfileOptions options = {})
{
    auto r = profileData(test::parsed(text), options);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? r.value() : ProfileReport {};
}

// A linear search. The pointer leads into the report's own vector, so the report must outlive it.
// A name without an entry gives null, which the limit test takes as proof that a field was not
// listed.
const FieldProfile* field(const ProfileReport& report, const std::string& name)
{
    for (const FieldProfile& f : report.fields)
        if (f.field == name)
            return &f;
    return nullptr;
}

using Types = std::vector<std::pair<std::string, uint64_t>>;

} // namespace

TEST(Profile, FieldsTypesAndValues)
{
    // Of the three records two hold "a", once as a number and once as a string: present 2, missing
    // 1, mixed types. A null counts as a scalar too, hence one distinct scalar for "b".
    const ProfileReport r = profile(R"([{"a": 1}, {"a": "1"}, {"b": null}])");
    EXPECT_EQ(r.analyzedRecords, 3u);
    const FieldProfile* a = field(r, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->present, 2u);
    EXPECT_EQ(a->missing, 1u);
    EXPECT_EQ(a->types, (Types { { "number", 1 }, { "string", 1 } }));
    EXPECT_TRUE(a->mixedTypes);
    EXPECT_EQ(a->distinctScalars, 2u);
    EXPECT_EQ(a->duplicateScalars, 0u);
    const FieldProfile* b = field(r, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nulls, 1u);
    EXPECT_EQ(b->distinctScalars, 1u);

    // Records that are plain values are gathered under one field called [value]. 1, 2, 2, 4.5 hold
    // three distinct values and one repeat; the mean is 9.5 / 4 = 2.375, which binary floating
    // point stores exactly, so a plain comparison is enough.
    const ProfileReport values = profile("[1, 2, 2, 4.5]");
    ASSERT_EQ(values.fields.size(), 1u);
    const FieldProfile& v = values.fields[0];
    EXPECT_EQ(v.field, "[value]");
    EXPECT_TRUE(v.recordValue);
    EXPECT_EQ(v.distinctScalars, 3u);
    EXPECT_EQ(v.duplicateScalars, 1u);
    ASSERT_EQ(v.topValues.size(), 3u);
    EXPECT_EQ(toJson(v.topValues[0].value), "2");
    EXPECT_EQ(v.topValues[0].count, 2u);
    // 1 and 4.5 both occur once. The tie goes to 1, which is both the smaller and the one met
    // first.
    EXPECT_EQ(toJson(v.topValues[1].value), "1");
    EXPECT_EQ(v.min, 1);
    EXPECT_EQ(v.max, 4.5);
    EXPECT_EQ(v.mean, 2.375);

    EXPECT_EQ(profile(R"({"x": 1})").analyzedRecords, 1u);
    // The dot inside a name is escaped, so it cannot be mistaken for the separator in a nested
    // path such as a.b below.
    EXPECT_EQ(profile(R"({"a.b": 1})").fields[0].field, "a\\.b");

    // Nested members only when asked for.
    const std::string nested = R"({"a": {"b": {"c": 1}}, "l": [{"d": 1}]})";
    std::vector<std::string> names;
    ProfileOptions deep;
    deep.nested = true;
    for (const FieldProfile& f : profile(nested, deep).fields)
        names.push_back(f.field);
    // "l" holds an array, and its elements are not entered even with nested on, so there is no
    // entry for "d".
    EXPECT_EQ(names, (std::vector<std::string> { "a", "a.b", "a.b.c", "l" }));
    EXPECT_EQ(profile(nested).fields.size(), 2u);

    // Records limited and errors.
    ProfileOptions two;
    two.maxRecords = 2;
    const ProfileReport sampled = profile("[1, 2, 3]", two);
    EXPECT_EQ(sampled.analyzedRecords, 2u);
    EXPECT_TRUE(sampled.sampled);
    // The limit is a double, so fractions can arrive here at all. The document is an empty list:
    // the refusal does not depend on having records to count.
    for (double bad : { 0.0, 1.5, -3.0 }) {
        ProfileOptions o;
        o.maxRecords = bad;
        auto r2 = profileData(test::parsed("[]"), o);
        ASSERT_FALSE(r2);
        EXPECT_EQ(r2.error().message, "Invalid record limit");
    }
    // The flag is set before the call, so the run has to notice it even with a single record.
    std::atomic<bool> cancel { true };
    ProfileOptions stop;
    stop.cancel = &cancel;
    auto stopped = profileData(test::parsed("[1]"), stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "Analyse abgebrochen / Analysis cancelled");
}

TEST(Profile, Limits)
{
    // 201 distinct names: the 201st is never listed, but the first 200 keep being counted.
    std::string many = "[{";
    for (int i = 0; i < 201; ++i)
        many += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\": 1";
    // This record is read when the limit has already been reached: f0 and f199 rise to 2, while
    // "new" gets no entry.
    many += R"(}, {"f0": 2, "new": 3, "f199": 4}])";
    const ProfileReport r = profile(many);
    EXPECT_TRUE(r.fieldsLimited);
    EXPECT_EQ(r.fields.size(), 200u);
    EXPECT_EQ(field(r, "f200"), nullptr);
    EXPECT_EQ(field(r, "new"), nullptr);
    EXPECT_EQ(field(r, "f0")->present, 2u);
    EXPECT_EQ(field(r, "f199")->present, 2u);

    // 1001 distinct strings: value-limited, presence still counted.
    std::string strings = "[";
    for (int i = 0; i < 1001; ++i)
        strings += (i ? "," : "") + std::string("{\"s\": \"v") + std::to_string(i) + "\"}";
    strings += "]";
    const ProfileReport limited = profile(strings);
    const FieldProfile* s = field(limited, "s");
    EXPECT_TRUE(s->valuesLimited);
    // Past the limit the counts are unset rather than zero or partial, so a reader cannot take
    // them for real figures.
    EXPECT_EQ(s->distinctScalars, std::nullopt);
    EXPECT_EQ(s->duplicateScalars, std::nullopt);
    EXPECT_TRUE(s->topValues.empty());
    EXPECT_EQ(s->present, 1001u);

    // Nested objects stop at twenty names.
    std::string deep;
    // 25 objects inside one another, each under the name "n", around a 1. Each level has a path of
    // its own (n, n.n and so on), so the twenty listed names show up as twenty fields.
    for (int i = 0; i < 25; ++i)
        deep += "{\"n\":";
    deep += "1" + std::string(25, '}');
    ProfileOptions nested;
    nested.nested = true;
    const ProfileReport d = profile(deep, nested);
    EXPECT_TRUE(d.depthLimited);
    EXPECT_EQ(d.fields.size(), 20u);
}

TEST(Profile, CsvReport)
{
    // A text cell starting with = or - gets an apostrophe in front, so a spreadsheet does not read
    // it as a formula: -x becomes '-x. The cell with ["-x"] starts with a bracket and only has its
    // quotes doubled.
    ProfileReport r = profile(R"([{"-x": 2}, {"-x": 3}])");
    r.file = "=data.json";
    r.scope = "Dokument";
    // Without a language the headings are German and numbers take a decimal comma: the mean (2 +
    // 3) / 2 is written 2,5 here and 2.5 in English. The three bytes in front are the UTF-8 byte
    // order mark.
    const std::string de = profileCsv(r);
    ASSERT_TRUE(de.starts_with("\xEF\xBB\xBF\"Datei\";\"Bereich\";"));
    EXPECT_NE(de.find("\r\n\"'=data.json\";\"Dokument\";\"2\";\"2\";\"false\";\"false\";\"false\";\"'-x\";"
                      "\"[\"\"-x\"\"]\";\"false\";\"{\"\"number\"\":2}\";\"2\";\"0\";\"0\";\"0\";\"false\";\"2\";\"2\";"
                      "\"3\";\"2,5\";\"2\";\"0\";\"false\";"),
        std::string::npos)
        << de;
    EXPECT_TRUE(de.ends_with("\r\n"));
    const std::string en = profileCsv(r, "en");
    EXPECT_NE(en.find("\"Total records\""), std::string::npos);
    EXPECT_NE(en.find("\"2.5\""), std::string::npos);

    ProfileReport empty = profile("[]");
    const std::string none = profileCsv(empty);
    // Two line ends even without a record: the heading and one more row.
    EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 2);
}

TEST(Profile, MaskedSerialisation)
{
    const Value doc = test::parsed(R"({"user": {"email": "e", "name": "n"}, "list": [{"email": "f"}], "": 1})");
    const std::string before = toJson(doc);
    const MaskedText email = serializeMasked(doc, { "email" });
    EXPECT_EQ(email.count, 2u);
    EXPECT_EQ(email.text,
        "{\n  \"user\": {\n    \"email\": \"[MASKIERT]\",\n    \"name\": \"n\"\n  },\n  \"list\": [\n"
        "    {\n      \"email\": \"[MASKIERT]\"\n    }\n  ],\n  \"\": 1\n}");
    // Masking touches the written text only; the document keeps its values.
    EXPECT_EQ(toJson(doc), before);
    // The value of "user" is an object, and the one mask text replaces it as a whole. The last
    // number sets the indent to four blanks.
    const MaskedText user = serializeMasked(doc, { "user" }, "***", 4);
    EXPECT_EQ(user.count, 1u);
    EXPECT_EQ(user.text.substr(0, 22), "{\n    \"user\": \"***\",\n ");
    EXPECT_EQ(serializeMasked(doc, { "" }).count, 1u);
    // Here "email" is an array element and not a member name, so nothing is masked.
    EXPECT_EQ(serializeMasked(test::parsed(R"(["email"])"), { "email" }).count, 0u);

    // A cancelled write stops after its first piece and keeps no text.
    std::string big = "[";
    // 200000 objects make several megabytes of output, so the writer is far from done when it
    // meets the flag.
    for (int i = 0; i < 200000; ++i)
        big += (i ? "," : "") + std::string(R"({"email": "someone@example.org", "n": 12345})");
    big += "]";
    std::atomic<bool> cancel { true };
    const MaskedText stopped = serializeMasked(test::parsed(big), { "email" }, "x", 2, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.text.empty());
}
