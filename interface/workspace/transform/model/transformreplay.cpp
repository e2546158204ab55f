/*
 * Repeats recorded pipeline and flatten operations on a document from their stored parameters. The
 * params functions write the object that goes into the journal, and the replay functions read the
 * same keys back, run the transformation again and install its result together with an undo entry.
 * registerTransformReplays ties both replays to their operation names. Keys and names must stay
 * the same on the writing and the reading side, or recorded operations no longer replay as they
 * were made.
 */
#include "interface/workspace/transform/model/transformreplay.h"

#include "interface/core/keycache.h"
#include "interface/core/pipeline/pipeline.h"
#include "interface/editor/journal/model/editjournal.h"

namespace voxtrel::workspace {

namespace {

    // A missing parameter and one that is not a string both read as an empty text, so callers
    // cannot tell them apart.
    std::string textOf(const core::Value& params, std::string_view name)
    {
        const core::Value* v = params.find(name);
        return v && v->isString() ? std::string(v->str()) : std::string();
    }

    core::Status replayPipeline(editor::EditDocument& doc, const core::Value& params)
    {
        // Parameters without steps reach the validation as null, which leaves it to decide on the
        // error.
        const core::Value* steps = params.isObject() ? params.find("steps") : nullptr;
        auto valid = core::validateSteps(steps);
        if (!valid)
            return valid.error();
        core::PipelineOptions options;
        options.indexKeys = [](const core::Value& object, const std::shared_ptr<const core::KeyList>& names) {
            core::seedKeys(object, names);
        };
        // Held before the document changes, because it is both the pipeline's input and the undo
        // entry. Errors up to the install leave the document untouched.
        const core::Value previous = *doc.root();
        auto result = core::runPipeline(previous, valid.value(), options);
        if (!result)
            return result.error();
        installPipelineResult(doc, previous, result.value());
        return core::Ok {};
    }

    core::Status replayFlatten(editor::EditDocument& doc, const core::Value& params)
    {
        if (!params.isObject())
            return core::Error { "Ungültige Parameter" };
        // Any mode other than "unflatten" flattens, a missing one included.
        const bool flatten = textOf(params, "mode") != "unflatten";
        core::FlattenOptions options;
        options.separator = textOf(params, "separator");
        options.arrays = textOf(params, "arrays");
        const std::string path = textOf(params, "path");
        // Looked up before the transformation: the value is its input and the undo entry for the
        // same path.
        const auto previous = doc.getValueAtPath(path);
        if (!previous)
            return core::Error { "Pfad nicht gefunden" };
        if (flatten) {
            // Keys are seeded for flatten results only; unflatten runs without this callback.
            options.indexKeys = [](const core::Value& flat, const std::shared_ptr<const core::KeyList>& names) {
                core::seedKeys(flat, names);
            };
        }
        auto result = flatten ? core::flattenData(*previous, options) : core::unflattenData(*previous, options);
        if (!result)
            return result.error();
        if (!installFlattenResult(doc, path, *previous, result.value(), flatten))
            return core::Error { "Pfad nicht gefunden" };
        return core::Ok {};
    }

} // namespace

core::Value pipelineParams(const core::Value& steps)
{
    core::Value params = core::Value::object();
    params.define("steps", steps);
    return params;
}

// Only the mode and three texts are recorded; callbacks in the options are left out, and
// replayFlatten sets its own.
core::Value flattenParams(bool flatten, const core::FlattenOptions& options, const std::string& path)
{
    core::Value params = core::Value::object();
    params.define("mode", core::Value::string(flatten ? "flatten" : "unflatten"));
    params.define("separator", core::Value::string(options.separator));
    params.define("arrays", core::Value::string(options.arrays));
    params.define("path", core::Value::string(path));
    return params;
}

// The undo entry goes in before the root is replaced, and it covers the whole document.
void installPipelineResult(editor::EditDocument& doc, const core::Value& previous, const core::Value& result)
{
    doc.pushReferenceUndo(previous);
    doc.setValueAtPath("root", result, true);
}

// Unlike the pipeline's undo entry, this one covers just the value at `path`. The result is false
// when the value could not be set, which replayFlatten reports as a path not found.
bool installFlattenResult(editor::EditDocument& doc, const std::string& path, const core::Value& previous,
    const core::Value& result, bool flatten)
{
    doc.recordPrevious(path, previous);
    return doc.setValueAtPath(path, result, flatten);
}

// Needed before a journal that holds either operation is replayed.
void registerTransformReplays()
{
    editor::registerJournalOperation(kPipelineOperation, replayPipeline);
    editor::registerJournalOperation(kFlattenOperation, replayFlatten);
}

} // namespace voxtrel::workspace
