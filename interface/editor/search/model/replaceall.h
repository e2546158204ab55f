#pragma once

// Replace-all as one edit of the document that its journal records by name: the
// parameters name the matches (the search that found them, when it ran over the document as
// it is, else the paths of the strings that change), so that a replay finds the same
// strings and computes the same replacements without the journal holding them.

#include "interface/core/result.h"
#include "interface/core/value.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/search/model/search.h"

#include <QString>

namespace voxtrel::editor {

inline constexpr const char* kReplaceAllOperation = "replaceAll";

// Writes a replace's changes through the document's primitives with one undo entry.
void applyReplaceChanges(EditDocument& doc, const ReplaceResult& result);

// The journal parameters of a replace-all whose result is `result`. `searched`: the matches
// came from a search for `query` with `options` over the document exactly as it is now.
core::Value replaceAllParams(const ReplaceResult& result, bool searched, const QString& query,
    const SearchOptions& options, const QString& term, const QString& replacement, bool regex);

// Replays a journaled replace-all on `doc`. Errors for parameters that are not these.
core::Status replayReplaceAll(EditDocument& doc, const core::Value& params);

// Registers replayReplaceAll for journals (see editjournal.h).
void registerReplaceAllReplay();

} // namespace voxtrel::editor
