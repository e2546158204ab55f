// The public JSON Schema test suite (Debian package json-schema-test-suite) over the
// validator with the regular expressions the application installs (QRegularExpression).
// Every case of tests/draft7/*.json must pass; the optional folder (formats asserted,
// big numbers, content, ECMA-262 regex details) is run and its counts printed, without
// failing the run. http://localhost:1234/ maps to the suite's remotes/ folder.
// $VOXTREL_SCHEMA_SUITE names another checkout of the suite (same layout) to run instead.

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

const std::filesystem::path kSuite = [] {
    const char* dir = std::getenv("VOXTREL_SCHEMA_SUITE");
    return std::filesystem::path(dir && *dir ? dir : "/usr/share/json-schema-test-suite");
}();
const std::string kRemote = "http://localhost:1234/";

struct Tally {
    int passed = 0;
    int failed = 0;
    std::vector<std::string> failures;
};

void runFile(const std::filesystem::path& file, bool assertFormats, Tally& tally)
{
    static const editor::QtRegexServices regex;
    const std::string name = std::filesystem::relative(file, kSuite / "tests/draft7").string();
    auto doc = loadDocument(file.string());
    ASSERT_TRUE(doc) << file << ": " << doc.error().message;
    SchemaOptions options;
    options.regex = &regex;
    options.assertFormats = assertFormats;
    options.loader = [](const std::string& uri) -> Result<Value> {
        if (uri.rfind(kRemote, 0) == 0)
            return loadSchemaDocument((kSuite / "remotes" / uri.substr(kRemote.size())).string());
        return Error { "not in the suite: " + uri };
    };
    for (const Value& group : doc.value().data.elements()) {
        const std::string description(group.find("description")->str());
        auto compiled = SchemaValidator::compile(*group.find("schema"), options);
        for (const Value& test : group.find("tests")->elements()) {
            const std::string what = name + ": " + description + " / " + std::string(test.find("description")->str());
            if (!compiled) {
                ++tally.failed;
                tally.failures.push_back(what + " (schema refused: " + compiled.problem.messageEn + ")");
                continue;
            }
            const bool expected = test.find("valid")->toBool();
            const ValidationResult r = compiled.validator->validate(*test.find("data"));
            if (r.valid() == expected) {
                ++tally.passed;
            } else {
                ++tally.failed;
                tally.failures.push_back(
                    what + (expected ? " (refused: " + r.errors.at(0).messageEn + ")" : " (accepted)"));
            }
        }
    }
}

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

TEST(SchemaSuite, Draft07RequiredCasesAllPass)
{
    if (!std::filesystem::is_directory(kSuite / "tests/draft7"))
        GTEST_SKIP() << "the JSON Schema test suite is not installed (apt-get install json-schema-test-suite)";
    Tally tally;
    const auto files = jsonFiles(kSuite / "tests/draft7", false);
    ASSERT_FALSE(files.empty());
    for (const auto& file : files)
        runFile(file, false, tally);
    for (const std::string& f : tally.failures)
        ADD_FAILURE() << f;
    std::printf("draft7 required: %d passed, %d failed in %zu files\n", tally.passed, tally.failed, files.size());
    EXPECT_GT(tally.passed, 0);
}

TEST(SchemaSuite, Draft07OptionalCasesAreCounted)
{
    if (!std::filesystem::is_directory(kSuite / "tests/draft7/optional"))
        GTEST_SKIP() << "the JSON Schema test suite is not installed (apt-get install json-schema-test-suite)";
    Tally total;
    for (const auto& file : jsonFiles(kSuite / "tests/draft7/optional", true)) {
        Tally tally;
        runFile(file, true, tally);
        std::printf("%-45s %3d passed, %3d failed\n", std::filesystem::relative(file, kSuite / "tests/draft7").c_str(),
            tally.passed, tally.failed);
        for (const std::string& f : tally.failures)
            std::printf("    %s\n", f.c_str());
        total.passed += tally.passed;
        total.failed += tally.failed;
    }
    std::printf("draft7 optional: %d passed, %d failed\n", total.passed, total.failed);
}

} // namespace
