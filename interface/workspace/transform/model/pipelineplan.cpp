/*
 * Builds default step rows, finds required fields left empty, and merges a named plan into the
 * list of stored profiles. Before a save, firstMissingField can point at one field of one row;
 * savePipelineProfile then validates the whole plan and returns a new list or a reason.
 * pipelineProfilesText and readPipelineProfiles carry that list to and from JSON text. The
 * functions keep no state between calls, so the caller holds the list and stores it.
 */
#include "interface/workspace/transform/model/pipelineplan.h"

#include "interface/core/parser.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include "common/utf8.h"

#include <algorithm>
#include <cctype>

namespace voxtrel::workspace {

using core::PipelineProfile;
using core::PipelineStep;

namespace {

    bool blank(std::string_view s) { return trimSpaces(s, SpaceSet::WithByteOrderMark).empty(); }

    // The result refers into `step`, so it must not outlive it. Separator is returned after the
    // switch, which leaves every path with a return value.
    const std::string& text(const PipelineStep& step, StepField field)
    {
        switch (field) {
        case StepField::Field:
            return step.field;
        case StepField::Target:
            return step.target;
        case StepField::Value:
            return step.value;
        case StepField::Separator:
            break;
        }
        return step.separator;
    }

} // namespace

// The values are positional and depend on the member order of PipelineStep.
PipelineStep newPipelineStep() { return { "trim", "", "", "", " ", "preserve", "string" }; }

PipelineStep stepForOperation(const std::string& op)
{
    // Starting from a fresh row drops the texts entered for the former operation.
    PipelineStep step = newPipelineStep();
    step.op = op;
    if (op == "flatten" || op == "unflatten")
        step.separator = ".";
    return step;
}

bool isRequired(const std::string& op, StepField field)
{
    // Flatten and unflatten work without field names, so no text of theirs can be missing.
    if (op == "flatten" || op == "unflatten")
        return false;
    switch (field) {
    case StepField::Field:
        return true;
    case StepField::Target:
        // Replace is left out on purpose: an empty replacement text passes the check.
        return op == "rename" || op == "merge" || op == "split";
    case StepField::Value:
        return op == "replace";
    case StepField::Separator:
        return op == "split";
    }
    return false;
}

std::optional<MissingField> firstMissingField(const std::vector<PipelineStep>& steps)
{
    // With a complete trim step followed by a split of "b" into "c, d" with an empty separator,
    // the result is step 1 and Separator. A separator of one blank would pass.
    for (size_t i = 0; i < steps.size(); ++i) {
        const PipelineStep& step = steps[i];
        // In the order the row shows its fields: the find text of replace comes last.
        const bool replace = step.op == "replace";
        const StepField order[] = { StepField::Field, replace ? StepField::Target : StepField::Value,
            replace ? StepField::Value : StepField::Target, StepField::Separator };
        for (StepField field : order) {
            if (!isRequired(step.op, field))
                continue;
            const std::string& t = text(step, field);
            // The find text and the split separator count even when they are blanks.
            const bool exact = field == StepField::Value || field == StepField::Separator;
            if (exact ? t.empty() : blank(t))
                return MissingField { i, field };
        }
    }
    return std::nullopt;
}

// `saved` is a copy, so a failed save leaves the caller's list as it was.
std::variant<SavedProfiles, ProfileSaveError> savePipelineProfile(
    std::vector<PipelineProfile> saved, std::string_view name, const std::vector<PipelineStep>& plan)
{
    const std::string clean(trimSpaces(name, SpaceSet::WithByteOrderMark));
    // Counted in UTF-16 units, as Qt counts text length: a character outside the basic plane takes
    // two of the 80.
    const size_t units = core::utf16Length(clean);
    if (units < 1 || units > kMaxProfileNameUnits)
        return ProfileSaveError { ProfileSaveError::NameLength, {} };
    // The profile keeps the steps that validation returns, not the plan as passed in.
    const core::Value stored = core::stepsValue(plan);
    auto steps = core::validateSteps(&stored);
    if (!steps)
        return ProfileSaveError { ProfileSaveError::Steps, steps.error().message };
    PipelineProfile profile { clean, std::move(steps.value()) };
    // Names compare exactly after trimming: " b " replaces "b" in the list a, b, c and gives index
    // 1, while "B" would be appended.
    auto same = std::find_if(saved.begin(), saved.end(), [&](const PipelineProfile& p) { return p.name == clean; });
    if (same != saved.end()) {
        *same = std::move(profile);
        const auto index = static_cast<size_t>(same - saved.begin());
        return SavedProfiles { std::move(saved), index };
    }
    // Checked only for a new name, so a full list still lets an existing profile be replaced.
    if (saved.size() >= core::kMaxPipelineProfiles)
        return ProfileSaveError { ProfileSaveError::TooMany, {} };
    saved.push_back(std::move(profile));
    // Taken before the list is moved into the result.
    const size_t index = saved.size() - 1;
    return SavedProfiles { std::move(saved), index };
}

std::vector<PipelineProfile> readPipelineProfiles(std::string_view storedText)
{
    // Text that is not valid JSON gives an empty list instead of an error.
    auto parsed = core::parseJson(storedText);
    return parsed ? core::pipelineProfiles(&parsed.value()) : std::vector<PipelineProfile> {};
}

std::string pipelineProfilesText(const std::vector<PipelineProfile>& profiles)
{
    core::Value list = core::Value::array();
    for (const PipelineProfile& p : profiles) {
        core::Value entry = core::Value::object();
        entry.define("name", core::Value::string(p.name));
        entry.define("steps", core::stepsValue(p.steps));
        list.push(std::move(entry));
    }
    return core::toJson(list);
}

// "Data.JSON" with the suffix "transformed" loses its last five characters and becomes
// "Data-transformed.json".
std::string resultTabName(std::string_view fileName, std::string_view suffix)
{
    std::string base(fileName.empty() ? std::string_view("data.json") : fileName);
    if (base.size() >= 5) {
        std::string end = base.substr(base.size() - 5);
        // The unsigned char parameter matters: tolower is undefined for the negative values a
        // plain char can have in UTF-8 names.
        std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
        if (end == ".json")
            base.resize(base.size() - 5);
    }
    return base + "-" + std::string(suffix) + ".json";
}

} // namespace voxtrel::workspace
