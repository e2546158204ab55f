#pragma once

// The transformations a document's journal records by name, with the parameters that make
// them again on a replay: a pipeline applied to the document ("pipeline": its steps) and
// flatten or unflatten applied to the document or to one node ("flatten").

#include "interface/core/flatten/flatten.h"
#include "interface/core/result.h"
#include "interface/core/value.h"
#include "interface/editor/document/model/editdocument.h"

#include <string>

namespace voxtrel::workspace {

inline constexpr const char* kPipelineOperation = "pipeline";
inline constexpr const char* kFlattenOperation = "flatten";

core::Value pipelineParams(const core::Value& steps);
core::Value flattenParams(bool flatten, const core::FlattenOptions& options, const std::string& path);

// How the editor installs a transformation's result with its undo entry: the pipeline's
// result replaces the document (the previous one kept as the undo entry); flatten's
// replaces the node at `path` ("root": the document).
void installPipelineResult(editor::EditDocument& doc, const core::Value& previous, const core::Value& result);
bool installFlattenResult(
    editor::EditDocument& doc, const std::string& path, const core::Value& previous, const core::Value& result, bool flatten);

// Registers the replays of both for journals (see editjournal.h).
void registerTransformReplays();

} // namespace voxtrel::workspace
