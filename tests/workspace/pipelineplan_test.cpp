// The assistant's step rows, required fields, profile saving and result names.

#include "interface/workspace/transform/model/pipelineplan.h"

#include <gtest/gtest.h>

using namespace voxtrel;
using workspace::StepField;

namespace {

// Fills a row in the order op, field, target, value, separator and fixes the last two members to
// "preserve" and "string". Tests that compare whole rows with == therefore pin those two values as
// well as the single blank used as separator.
core::PipelineStep step(
    const char* op, const char* field, const char* target = "", const char* value = "", const char* separator = " ")
{
    return { op, field, target, value, separator, "preserve", "string" };
}

TEST(PipelinePlan, NewAndResetRows)
{
    EXPECT_EQ(workspace::newPipelineStep(), step("trim", ""));
    // Only the separator is compared here: flatten and unflatten start with "." where the helper's
    // row has a blank, while merge below must match the helper's row in every member.
    EXPECT_EQ(workspace::stepForOperation("flatten").separator, ".");
    EXPECT_EQ(workspace::stepForOperation("unflatten").separator, ".");
    EXPECT_EQ(workspace::stepForOperation("merge"), step("merge", ""));
}

// A complete plan gives nullopt; otherwise the result names the index of the step and the field
// the user still has to fill in.
TEST(PipelinePlan, FirstMissingRequiredField)
{
    struct Case {
        std::vector<core::PipelineStep> steps;
        std::optional<std::pair<size_t, StepField>> missing;
    };
    // Which fields count depends on the operation. Flatten is complete with everything empty,
    // whereas a field of two blanks is missing for trim. In the third case delete needs no target,
    // so the search passes index 0 and reports index 1, the rename whose target is a blank. An
    // empty separator is refused for split but accepted for merge.
    const Case cases[] = {
        { { step("flatten", "", "", "", "") }, std::nullopt },
        { { step("trim", "  ") }, std::pair { size_t(0), StepField::Field } },
        { { step("delete", "a"), step("rename", "a", " ") }, std::pair { size_t(1), StepField::Target } },
        // The find text may be a blank, the replacement empty; an empty find text is missing.
        { { step("replace", "a", "", " ") }, std::nullopt },
        { { step("replace", "a", "x", "") }, std::pair { size_t(0), StepField::Value } },
        { { step("split", "a", "b,c", "", "") }, std::pair { size_t(0), StepField::Separator } },
        { { step("merge", "a,b", "c", "", "") }, std::nullopt },
        { { step("convert", "", "", "", "") }, std::pair { size_t(0), StepField::Field } },
    };
    for (const Case& c : cases) {
        const auto missing = workspace::firstMissingField(c.steps);
        // This has to be an ASSERT: the comparisons below dereference c.missing, which is empty
        // for the complete plans.
        ASSERT_EQ(missing.has_value(), c.missing.has_value()) << c.steps.front().op;
        if (missing) {
            EXPECT_EQ(missing->step, c.missing->first);
            EXPECT_EQ(missing->field, c.missing->second) << c.steps.back().op;
        }
    }
}

TEST(PipelinePlan, SavingProfiles)
{
    const std::vector<core::PipelineStep> plan { step("delete", "x") };
    // Blanks around the name are cut before it is stored. The result is a variant, so the
    // alternative is asserted before each std::get, which would otherwise throw on the wrong one.
    auto first = workspace::savePipelineProfile({}, "  Cleanup ", plan);
    ASSERT_TRUE(std::holds_alternative<workspace::SavedProfiles>(first));
    auto saved = std::get<workspace::SavedProfiles>(first).profiles;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Cleanup");

    // The same name replaces in place.
    auto again = workspace::savePipelineProfile(saved, "Cleanup", { step("trim", "y") });
    ASSERT_TRUE(std::holds_alternative<workspace::SavedProfiles>(again));
    EXPECT_EQ(std::get<workspace::SavedProfiles>(again).profiles.size(), 1u);
    EXPECT_EQ(std::get<workspace::SavedProfiles>(again).profiles[0].steps[0].op, "trim");

    // Adds p1 to p49 behind "Cleanup", giving 50 profiles with p49 at index 49.
    for (int i = 1; i < 50; ++i)
        saved.push_back({ "p" + std::to_string(i), plan });
    // With 50 stored, a further name is refused.
    auto full = workspace::savePipelineProfile(saved, "new", plan);
    ASSERT_TRUE(std::holds_alternative<workspace::ProfileSaveError>(full));
    EXPECT_EQ(std::get<workspace::ProfileSaveError>(full).kind, workspace::ProfileSaveError::TooMany);
    // A full list still takes a name it already holds, because replacing adds nothing; the index
    // returned is the position of the replaced profile.
    auto replaced = workspace::savePipelineProfile(saved, "p49", plan);
    ASSERT_TRUE(std::holds_alternative<workspace::SavedProfiles>(replaced));
    EXPECT_EQ(std::get<workspace::SavedProfiles>(replaced).index, 49u);

    // Both ends of the length rule give the same error kind: three blanks are trimmed to nothing,
    // and 81 characters are too many.
    for (const std::string name : { std::string("   "), std::string(81, 'n') }) {
        auto bad = workspace::savePipelineProfile({}, name, plan);
        ASSERT_TRUE(std::holds_alternative<workspace::ProfileSaveError>(bad));
        EXPECT_EQ(std::get<workspace::ProfileSaveError>(bad).kind, workspace::ProfileSaveError::NameLength);
    }
    // The name is fine here, but a rename without a target stops the save, and the exact German
    // message is part of the expectation.
    auto invalid = workspace::savePipelineProfile({}, "n", { step("rename", "a") });
    ASSERT_TRUE(std::holds_alternative<workspace::ProfileSaveError>(invalid));
    EXPECT_EQ(std::get<workspace::ProfileSaveError>(invalid).message, "Bitte Zielfeld(er) angeben.");
}

// The "_" separator differs from the "." a new flatten row gets, so a reader that fell back to the
// default instead of the stored value would fail here. Text that is not JSON reads as an empty
// list.
TEST(PipelinePlan, StoredTextRoundTrips)
{
    const std::vector<core::PipelineProfile> profiles { { "a", { step("delete", "x") } },
        { "b", { step("flatten", "", "", "", "_") } } };
    const auto back = workspace::readPipelineProfiles(workspace::pipelineProfilesText(profiles));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, "b");
    EXPECT_EQ(back[1].steps[0].separator, "_");
    EXPECT_TRUE(workspace::readPipelineProfiles("not json").empty());
}

// A ".json" ending is removed whatever its case and written back in lower case after the suffix.
// ".jsonl" is not that ending, so the whole name stays, and an empty name becomes "data".
TEST(PipelinePlan, ResultTabNames)
{
    EXPECT_EQ(workspace::resultTabName("orders.JSON", "transformed"), "orders-transformed.json");
    EXPECT_EQ(workspace::resultTabName("orders.json", "flatten"), "orders-flatten.json");
    EXPECT_EQ(workspace::resultTabName("log.jsonl", "unflatten"), "log.jsonl-unflatten.json");
    EXPECT_EQ(workspace::resultTabName("", "flatten"), "data-flatten.json");
}

} // namespace
