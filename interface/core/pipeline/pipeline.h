#pragma once

// The transformation pipeline: up to 50 steps (rename, delete, convert, trim, replace,
// merge, split, flatten, unflatten) applied to a working copy of a whole document. The run
// is all or nothing: it returns the finished copy or one message, and the source is never
// changed. Also the validation of step lists and of stored profiles.

#include "interface/core/keycache.h"
#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voxtrel::core {

struct PipelineStep {
    std::string op;
    std::string field;
    std::string target;
    std::string value;
    std::string separator;
    std::string arrays;
    std::string type;

    bool operator==(const PipelineStep&) const = default;
};

struct PipelineProfile {
    std::string name;
    std::vector<PipelineStep> steps;
};

inline constexpr size_t kMaxPipelineSteps = 50;
inline constexpr size_t kMaxPipelineDepth = 200;
inline constexpr size_t kMaxPipelineProfiles = 50;

// The clean steps of a stored or entered list, or the first validation message.
Result<std::vector<PipelineStep>> validateSteps(const Value* list);
// The valid profiles of a stored value (of its first 50 entries).
std::vector<PipelineProfile> pipelineProfiles(const Value* stored);
// The stored form of a step list.
Value stepsValue(const std::vector<PipelineStep>& steps);

struct PipelineOptions {
    const std::atomic<bool>* cancel = nullptr; // asked before every unit of work
    std::function<void(uint64_t units)> progress; // now and then
    std::function<void(size_t step, size_t count)> step; // before each step, from 1
    // After the last step: each object of the result with more than 1000 members and its
    // member names, in order (the display order the dialog seeds, so that huge results are
    // never sorted for display).
    std::function<void(const Value& object, const std::shared_ptr<const KeyList>& names)> indexKeys;
};

// The transformed copy of `source`. Failures inside step i read "Schritt {i}: " + message.
Result<Value> runPipeline(
    const Value& source, const std::vector<PipelineStep>& steps, const PipelineOptions& options = {});

} // namespace voxtrel::core
