#pragma once

// The transformation assistant's step list and stored profiles, without widgets: new and
// reset step rows, the required fields checked before a profile is saved, saving a profile
// into the stored list, and the names of transformation results opened in a new tab.

#include "interface/core/pipeline/pipeline.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace voxtrel::workspace {

// The preference key of the stored profiles (a JSON list of {name, steps}).
inline constexpr const char* kPipelineProfilesKey = "voxtrel-pipelines";
inline constexpr size_t kMaxProfileNameUnits = 80;
// The longest text a step's field takes.
inline constexpr int kMaxStepTextUnits = 1000;

// A new row: trim with empty texts, a blank as separator, arrays preserved, type string.
core::PipelineStep newPipelineStep();
// A row switched to `op`: empty texts, separator "." for flatten and unflatten and a blank
// otherwise, arrays preserved, type string.
core::PipelineStep stepForOperation(const std::string& op);

// The text fields a row has.
enum class StepField { Field, Target, Value, Separator };
// Whether `field` must be filled for `op`: the find text of replace and the separator of
// split must not be empty, the other required fields not blank.
bool isRequired(const std::string& op, StepField field);
struct MissingField {
    size_t step; // from 0
    StepField field;
};
// The first required field left empty, in step order and then in the order of the row.
std::optional<MissingField> firstMissingField(const std::vector<core::PipelineStep>& steps);

// Saving a profile under `name` into the stored list: the list with the profile replaced in
// place (same trimmed name) or appended, and the saved profile's index; or why not.
struct SavedProfiles {
    std::vector<core::PipelineProfile> profiles;
    size_t index = 0;
};
struct ProfileSaveError {
    enum Kind { NameLength, TooMany, Steps } kind;
    std::string message; // the step validation's message for Steps
};
std::variant<SavedProfiles, ProfileSaveError> savePipelineProfile(
    std::vector<core::PipelineProfile> saved, std::string_view name, const std::vector<core::PipelineStep>& plan);

// The stored profiles in a preference text, and back.
std::vector<core::PipelineProfile> readPipelineProfiles(std::string_view storedText);
std::string pipelineProfilesText(const std::vector<core::PipelineProfile>& profiles);

// The name of a result opened in a new tab: `fileName` ("data.json" when empty) without a
// final ".json" in any letter case, then "-", `suffix` and ".json".
std::string resultTabName(std::string_view fileName, std::string_view suffix);

} // namespace voxtrel::workspace
