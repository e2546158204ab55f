#pragma once

// Which JSONPath dialect the bar starts a document's query in, kept in the preference store.

#include "interface/core/jsonpath/jsonpath.h"

namespace voxtrel::editor {
class Preferences;
} // namespace voxtrel::editor

namespace voxtrel::tools {

inline constexpr const char* kJsonPathDialectKey = "voxtrel-jsonpath-dialect";

// The stored dialect ("builtin" or "standard"). A store without it: a new store starts on
// the standard, one from before the standard dialect existed keeps the built-in, so that no
// query a user is used to changes meaning; either choice is stored then. UI thread.
core::JsonPathDialect defaultJsonPathDialect(editor::Preferences& preferences);
void rememberJsonPathDialect(editor::Preferences& preferences, core::JsonPathDialect dialect);

} // namespace voxtrel::tools
