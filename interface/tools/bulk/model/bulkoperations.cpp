/*
 * Holds the table of bulk operations and the work behind the dialog, free of widgets. Counting
 * walks the document with its own stack, while editing goes through core::bulkEdit on a deep copy.
 * The dialog's apply and the journal replay share bulkEditCopy(), so both get the same checks and
 * the same result. bulkParams() writes the parameters that the replay reads back by name.
 */
#include "interface/tools/bulk/model/bulkoperations.h"

#include "interface/editor/journal/model/editjournal.h"

#include "interface/core/bulk/bulkedit.h"

#include <array>
#include <vector>

namespace voxtrel::tools {

namespace {

    // Containers visited between two looks at the cancel flag. The first look comes at the 4096th,
    // so a smaller document is counted to the end even when cancelled.
    constexpr uint64_t kCheckInterval = 4096;

    // The row order is the selector's order. replaceValue takes the searched value in the second
    // field and the new value in the third.
    constexpr std::array<BulkOperation, 4> kOperations { {
        { "renameKey", "Key umbenennen", "Alter Key-Name:", "Neuer Key-Name:", nullptr },
        { "deleteKey", "Key löschen", "Key zum Löschen:", nullptr, nullptr },
        { "replaceValue", "Wert ersetzen", "Key-Name:", "Suchwert (JSON):", "Neuer Wert (JSON):" },
        { "addKey", "Key hinzufügen", "Neuer Key-Name:", nullptr, "Wert (JSON):" },
    } };

} // namespace

std::span<const BulkOperation> bulkOperations() { return kOperations; }

std::optional<uint64_t> countMembersNamed(
    const core::Value& root, std::string_view key, const std::atomic<bool>* cancel)
{
    uint64_t count = 0;
    uint64_t visited = 0;
    // An explicit stack keeps deeply nested documents from exhausting the call stack.
    std::vector<core::Value> stack { root };
    while (!stack.empty()) {
        // Moved out before the children are pushed, because push_back may reallocate the stack.
        const core::Value v = std::move(stack.back());
        stack.pop_back();
        if (++visited % kCheckInterval == 0 && cancel && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        if (v.isArray()) {
            for (const core::Value& e : v.elements())
                if (e.isContainer())
                    stack.push_back(e);
        } else if (v.isObject()) {
            // Member names are unique within an object.
            if (v.find(key))
                ++count;
            // The value of a matching member is searched too: {"a":{"a":1}} counts 2 for "a".
            // Scalars are left out, as they hold no members.
            for (const core::Member& m : v.members())
                if (m.value.isContainer())
                    stack.push_back(m.value);
        }
    }
    return count;
}

std::optional<std::string> bulkRequestError(
    std::string_view op, std::string_view from, std::string_view to, std::string_view valueText)
{
    // Over a document without objects bulkEdit can only fail by the request itself.
    core::Value none;
    // Using bulkEdit itself for the check keeps its rules and messages the same as those of the
    // real edit.
    auto checked = core::bulkEdit(none, op, from, to, valueText);
    if (!checked)
        return checked.error().message;
    return std::nullopt;
}

core::Result<BulkCopyOutcome> bulkEditCopy(const core::Value& document, std::string_view op, std::string_view from,
    std::string_view to, std::string_view valueText, const std::atomic<bool>* cancel)
{
    // Repeated here because the replay calls this function without checking first.
    if (auto error = bulkRequestError(op, from, to, valueText))
        return core::Error { *error };
    if (op == "renameKey" && from == to)
        return BulkCopyOutcome {};
    // bulkEdit works in place; whatever state an error leaves this copy in, it is dropped on
    // return.
    core::Value copy = core::deepCopy(document);
    auto edited = core::bulkEdit(copy, op, from, to, valueText, cancel);
    if (!edited)
        return edited.error();
    BulkCopyOutcome outcome;
    outcome.changes = edited.value();
    // Callers must look at `changes` before they use `result`.
    if (outcome.changes > 0)
        outcome.result = std::move(copy);
    return outcome;
}

// The four names must match those read in registerBulkReplay(); renaming one would make journals
// already written replay without that value.
core::Value bulkParams(std::string_view op, std::string_view from, std::string_view to, std::string_view valueText)
{
    core::Value params = core::Value::object();
    params.define("op", core::Value::string(op));
    params.define("from", core::Value::string(from));
    params.define("to", core::Value::string(to));
    params.define("value", core::Value::string(valueText));
    return params;
}

void registerBulkReplay()
{
    editor::registerJournalOperation(
        kBulkOperation, [](editor::EditDocument& doc, const core::Value& params) -> core::Status {
            // A missing or non-string parameter reads as empty, and bulkEditCopy() decides whether
            // the request is still valid.
            auto text = [&](std::string_view name) {
                const core::Value* v = params.isObject() ? params.find(name) : nullptr;
                return v && v->isString() ? std::string(v->str()) : std::string();
            };
            // Held by value, since the root is replaced below while the old one is still needed as
            // the undo entry.
            const core::Value previous = *doc.root();
            auto outcome = bulkEditCopy(previous, text("op"), text("from"), text("to"), text("value"));
            if (!outcome)
                return outcome.error();
            // Without changes the replay succeeds and adds no undo entry.
            if (outcome.value().changes > 0) {
                doc.recordPrevious("root", previous);
                doc.setValueAtPath("root", outcome.value().result);
            }
            return core::Ok {};
        });
}

} // namespace voxtrel::tools
