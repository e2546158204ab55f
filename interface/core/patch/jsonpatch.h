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
// Appends "/" and the token, escaped ("~" as "~0", "/" as "~1").
void appendPointerToken(std::string& pointer, std::string_view token);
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
//
// Two members beyond RFC 6902 place object members exactly, so that an operation and its
// inverse give back the member order too (other appliers ignore them, as the RFC asks):
// "index" on add, copy and move puts a new member at that position of the member order,
// and a move whose "from" equals its "path" then moves the member there.
Result<Value> applyPatch(const Value& document, const Value& patch);

// The same, changing `document` in place: only the touched containers change, and values
// taken from the patch are copied in (the patch stays unchanged). All or nothing: on a
// failure the operations before the failing one are taken back and the error is returned.
// O(operations * depth + copied values).
//
// `applied`, when given, receives the operations as they took effect, which invertPatch
// can always undo: concrete array positions instead of "-"; "old" with the value a remove
// or replace took out (and an add or copy replaced); "oldIndex" with the position an object
// member left, "index" with the position a new one took; a move onto an existing member
// as that member's removal and then the move. The list refers to the patch's values and to
// values taken out of the document, never to values the document holds.
// Not thread-safe against readers of `document`.
Status applyPatchInPlace(Value& document, const Value& patch, Value* applied = nullptr);

// The operations that undo `ops` (applied in order) when applied after them: the inverse of
// each, last first. Needs what applyPatchInPlace reports (or an editor records): "old" for
// remove, replace and for an add or copy that replaced a member, concrete positions; an
// inverse keeps the "old" members that let it be inverted again (a copy's inverse cannot
// be). Fails with "Ungültige Patch-Operation {i}: nicht umkehrbar (…)". O(ops); the
// result shares the values of `ops`.
Result<Value> invertPatch(const Value& ops);

} // namespace voxtrel::core
