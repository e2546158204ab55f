#pragma once

// What the bulk operations dialog needs besides its widgets: its four operations with the
// labels of the input fields each one shows, the name count of the preview, and the apply's
// work on a copy of the document (on the operation queue's worker, so the document itself is
// only swapped on the UI thread).

#include "interface/core/result.h"
#include "interface/core/value.h"
#include "interface/editor/document/model/editdocument.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voxtrel::tools {

struct BulkOperation {
    const char* code; // the operation as bulkEdit takes it
    const char* label; // its text in the selector
    const char* fromLabel; // label of the key name field
    const char* toLabel; // label of the new name / search value field; nullptr: hidden
    const char* valueLabel; // label of the new value field; nullptr: hidden
};

// renameKey, deleteKey, replaceValue, addKey, in the selector's order.
std::span<const BulkOperation> bulkOperations();

// How many members named `key` the objects of `root` hold, at any depth, objects inside
// arrays included (array positions never count). Nothing when cancelled.
std::optional<uint64_t> countMembersNamed(
    const core::Value& root, std::string_view key, const std::atomic<bool>* cancel = nullptr);

// The message of a request that fails whatever the document holds (missing names, texts that
// are no JSON), so that it is refused before the document is copied; nothing otherwise.
std::optional<std::string> bulkRequestError(
    std::string_view op, std::string_view from, std::string_view to, std::string_view valueText);

struct BulkCopyOutcome {
    uint64_t changes = 0;
    core::Value result; // the changed copy of the document; null when nothing changed
};

// bulkEdit on a deep copy of `document`, which stays as it is. A request that can change
// nothing (a rename onto the same name) or fails before looking at the document is answered
// without a copy.
core::Result<BulkCopyOutcome> bulkEditCopy(const core::Value& document, std::string_view op, std::string_view from,
    std::string_view to, std::string_view valueText, const std::atomic<bool>* cancel = nullptr);

// The journal's name of an applied bulk edit, its parameters, and its replay on a document
// (registered by registerBulkReplay, see editjournal.h): the same work on a copy, whose
// result replaces the document with the previous one as the undo entry.
inline constexpr const char* kBulkOperation = "bulkEdit";
core::Value bulkParams(std::string_view op, std::string_view from, std::string_view to, std::string_view valueText);
void registerBulkReplay();

} // namespace voxtrel::tools
