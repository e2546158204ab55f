#pragma once

// JSON Patch (RFC 6902) over the document model: the patch that turns one document into
// another (what "patch.json" exports: the document as last loaded or saved against the
// edited one), and applying a patch, test operation included. JSON Pointers (RFC 6901)
// address the nodes. Nothing recurses over the document's depth.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

// "/a~1b/0" for the member "a/b" and then element 0; "" for the root.
std::string jsonPointer(const std::vector<std::string>& tokens);
Result<std::vector<std::string>> parseJsonPointer(std::string_view pointer);
// The editor's path ("root.a[3]", path.h) of the node a pointer names in `document`: a token
// is an element index where it meets an array and a member name everywhere else; past a
// node that does not exist, a token of digits reads as an index. An error for a pointer
// that does not parse. O(tokens), with the objects' hashed member look-up.
Result<std::string> pathOfPointer(const Value& document, std::string_view pointer);

// The operations (add, remove, replace, and move for a member renamed with its value kept)
// that turn `from` into `to` when applied in order.
// Equal subtrees give none; arrays keep their common beginning and end and change the
// middle; numbers count as equal only when they are written alike, so applying the patch
// gives `to` exactly. The operations refer to values of `to`.
Value diffPatch(const Value& from, const Value& to);

// `document` with `patch` (a list of operations: add, remove, replace, move, copy, test)
// applied to a copy, or the first failure: "Ungültige Patch-Operation {i}: …",
// "Pfad nicht gefunden: {pointer}", "Test fehlgeschlagen: {pointer}".
Result<Value> applyPatch(const Value& document, const Value& patch);

} // namespace voxtrel::core
