// The public JSON Schema test suite over the validator with the regular expressions the
// application installs (QRegularExpression). draft-04, draft-06 and draft-07 come from the
// Debian package json-schema-test-suite; 2019-09 and 2020-12 from a checkout of the suite's
// tests that $VOXTREL_SCHEMA_SUITE_CHECKOUT names (a folder holding draft2019-09,
// draft2020-12 and remotes), skipped with the reason when it is not set.
// Every required case must pass; the optional folder (formats asserted, big numbers,
// ECMA-262 regex details, cross-dialect references) is run and its counts printed, without
// failing the run. http://localhost:1234/ reaches each suite's remotes/ folder through the
// catalog. $VOXTREL_SCHEMA_SUITE names another checkout of the Debian package's layout to
// run instead of it.

#include "interface/core/loader.h"
#include "interface/core/schema/validator.h"
#include "interface/editor/ui/model/qtregexservices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace voxtrel;
using namespace voxtrel::core;

namespace {

// An empty variable counts as unset. The Suite constants near the end of the file are built from
// these two paths before main runs, so the paths must stay defined above them.
const std::filesystem::path kDebianSuite = [] {
    const char* dir = std::getenv("VOXTREL_SCHEMA_SUITE");
    return std::filesystem::path(dir && *dir ? dir : "/usr/share/json-schema-test-suite");
}();
// There is no default here: an empty path stands for no checkout.
const std::filesystem::path kSharedSuite = [] {
    const char* dir = std::getenv("VOXTREL_SCHEMA_SUITE_CHECKOUT");
    return dir && *dir ? std::filesystem::path(dir).lexically_normal() : std::filesystem::path();
}();

struct Suite {
    const char* name; // for the printed counts
    SchemaDialect dialect;
    std::filesystem::path tests; // the dialect's folder of cases
    std::filesystem::path remotes;
    // Filled in for every suite, present or not, and shown only when the folder of cases is not
    // found.
    std::string missing; // why it cannot run
};

Suite debianSuite(const char* folder, SchemaDialect dialect)
{
    // With the default root, draft4 gives /usr/share/json-schema-test-suite/tests/draft4. The
    // drafts built here share one remotes folder.
    return { folder, dialect, kDebianSuite / "tests" / folder, kDebianSuite / "remotes",
        "the JSON Schema test suite is not installed (apt-get install json-schema-test-suite)" };
}

Suite sharedSuite(const char* folder, SchemaDialect dialect)
{
    // Returning early keeps tests empty. An empty root joined with the folder name would give a
    // relative path such as draft2019-09, which could match a folder in the working directory.
    if (kSharedSuite.empty())
        return { folder, dialect, {}, {},
            "no checkout of the JSON Schema test suite: set VOXTREL_SCHEMA_SUITE_CHECKOUT to a folder holding "
                + std::string(folder) + " and remotes" };
    return { folder, dialect, kSharedSuite / folder, kSharedSuite / "remotes",
        "no checkout of the JSON Schema test suite with " + std::string(folder) + " at " + kSharedSuite.string() };
}

struct Tally {
    int passed = 0;
    int failed = 0;
    std::vector<std::string> failures;
};

// Adds the verdicts of one file to the tally without failing on a wrong one; the caller decides
// what that means. A file that cannot be loaded does fail the test, but the assertion leaves only
// this function, so the caller goes on with the next file.
void runFile(const Suite& suite, const std::filesystem::path& file, bool assertFormats, Tally& tally)
{
    // One instance serves every file. The options carry only its address, so it has to outlive the
    // validators compiled with them.
    static const editor::QtRegexServices regex;
    const std::string name = std::filesystem::relative(file, suite.tests).string();
    auto doc = loadDocument(file.string());
    ASSERT_TRUE(doc) << file << ": " << doc.error().message;
    SchemaOptions options;
    options.regex = &regex;
    options.assertFormats = assertFormats;
    options.dialect = suite.dialect;
    options.catalog = { { "http://localhost:1234/", suite.remotes.string() } };
    // Anything the catalog does not serve is not part of the suite.
    options.loader = [](const std::string& uri) -> Result<Value> { return Error { "not in the suite: " + uri }; };
    for (const Value& group : doc.value().data.elements()) {
        const std::string description(group.find("description")->str());
        // The schema belongs to the whole group, so it is compiled once for all its tests.
        auto compiled = SchemaValidator::compile(*group.find("schema"), options);
        for (const Value& test : group.find("tests")->elements()) {
            const std::string what = name + ": " + description + " / " + std::string(test.find("description")->str());
            // A refused schema fails every test of its group, even those that expect invalid data;
            // otherwise a refusal could pass for a right verdict.
            if (!compiled) {
                ++tally.failed;
                tally.failures.push_back(what + " (schema refused: " + compiled.problem.schemaPath + ": "
                    + compiled.problem.messageEn + ")");
                continue;
            }
            const bool expected = test.find("valid")->toBool();
            const ValidationResult r = compiled.validator->validate(*test.find("data"));
            if (r.valid() == expected) {
                ++tally.passed;
            } else {
                ++tally.failed;
                // An error is read only when valid data was refused. In the other mismatch the
                // validator accepted the data, so there is no message to quote.
                tally.failures.push_back(
                    what + (expected ? " (refused: " + r.errors.at(0).messageEn + ")" : " (accepted)"));
            }
        }
    }
}

// Sorted because directory order is unspecified and the output should keep its order from run to
// run. The iterators throw on a missing folder, so callers check for it first.
std::vector<std::filesystem::path> jsonFiles(const std::filesystem::path& dir, bool recursive)
{
    std::vector<std::filesystem::path> files;
    auto take = [&](const std::filesystem::directory_entry& e) {
        if (e.is_regular_file() && e.path().extension() == ".json")
            files.push_back(e.path());
    };
    if (recursive)
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            take(e);
    else
        for (const auto& e : std::filesystem::directory_iterator(dir))
            take(e);
    std::sort(files.begin(), files.end());
    return files;
}

void requiredCasesAllPass(const Suite& suite)
{
    if (suite.tests.empty() || !std::filesystem::is_directory(suite.tests))
        GTEST_SKIP() << suite.missing;
    Tally tally;
    // Not recursive, which keeps the optional folder out of the required run.
    const auto files = jsonFiles(suite.tests, false);
    ASSERT_FALSE(files.empty());
    for (const auto& file : files)
        runFile(suite, file, false, tally);
    // Reported after all files have run, so one run shows every failing case and not just the
    // first.
    for (const std::string& f : tally.failures)
        ADD_FAILURE() << f;
    std::printf(
        "%s required: %d passed, %d failed in %zu files\n", suite.name, tally.passed, tally.failed, files.size());
    // Together with the check for an empty file list, this stops a folder without usable cases
    // from passing silently.
    EXPECT_GT(tally.passed, 0);
}

void optionalCasesAreCounted(const Suite& suite)
{
    // The check for an empty path matters: joined with optional it would name a folder relative to
    // the working directory.
    if (suite.tests.empty() || !std::filesystem::is_directory(suite.tests / "optional"))
        GTEST_SKIP() << suite.missing;
    Tally total;
    for (const auto& file : jsonFiles(suite.tests / "optional", true)) {
        // A fresh tally for each file gives its own printed line; only the counts, not the
        // messages, are carried into total.
        Tally tally;
        runFile(suite, file, true, tally);
        std::printf("%-45s %3d passed, %3d failed\n", std::filesystem::relative(file, suite.tests).c_str(),
            tally.passed, tally.failed);
        for (const std::string& f : tally.failures)
            std::printf("    %s\n", f.c_str());
        total.passed += tally.passed;
        total.failed += tally.failed;
    }
    std::printf("%s optional: %d passed, %d failed\n", suite.name, total.passed, total.failed);
}

const Suite kDraft04 = debianSuite("draft4", SchemaDialect::Draft04);
const Suite kDraft06 = debianSuite("draft6", SchemaDialect::Draft06);
const Suite kDraft07 = debianSuite("draft7", SchemaDialect::Draft07);
const Suite kDraft2019 = sharedSuite("draft2019-09", SchemaDialect::Draft2019_09);
const Suite kDraft2020 = sharedSuite("draft2020-12", SchemaDialect::Draft2020_12);

TEST(SchemaSuite, Draft04RequiredCasesAllPass) { requiredCasesAllPass(kDraft04); }
TEST(SchemaSuite, Draft06RequiredCasesAllPass) { requiredCasesAllPass(kDraft06); }
TEST(SchemaSuite, Draft07RequiredCasesAllPass) { requiredCasesAllPass(kDraft07); }
TEST(SchemaSuite, Draft2019RequiredCasesAllPass) { requiredCasesAllPass(kDraft2019); }
TEST(SchemaSuite, Draft2020RequiredCasesAllPass) { requiredCasesAllPass(kDraft2020); }

// These pass whatever the counts are, unless a file cannot be loaded.
TEST(SchemaSuite, Draft04OptionalCasesAreCounted) { optionalCasesAreCounted(kDraft04); }
TEST(SchemaSuite, Draft06OptionalCasesAreCounted) { optionalCasesAreCounted(kDraft06); }
TEST(SchemaSuite, Draft07OptionalCasesAreCounted) { optionalCasesAreCounted(kDraft07); }
TEST(SchemaSuite, Draft2019OptionalCasesAreCounted) { optionalCasesAreCounted(kDraft2019); }
TEST(SchemaSuite, Draft2020OptionalCasesAreCounted) { optionalCasesAreCounted(kDraft2020); }

} // namespace
