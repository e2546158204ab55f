/*
 * Applies a single member edit to the objects of a document in two passes. An explicit stack walks
 * the tree and gathers handles that share their nodes with `data`; a second loop then edits
 * through those handles. The refusals, including the name conflict check for a rename, all come
 * before the second loop, which has no error return.
 */
#include "interface/core/bulk/bulkedit.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include <vector>

namespace voxtrel::core {

namespace {

    constexpr uint64_t kCheckInterval = 4096;

} // namespace

Result<uint64_t> bulkEdit(Value& data, std::string_view op, std::string_view from, std::string_view to,
    std::string_view valueText, const std::atomic<bool>* cancel)
{
    const bool rename = op == "renameKey";
    const bool remove = op == "deleteKey";
    const bool replace = op == "replaceValue";
    const bool add = op == "addKey";
    if (!rename && !remove && !replace && !add)
        return Error { "Unbekannte Bulk-Operation" };
    if (from.empty())
        return Error { "Bitte Key-Name eingeben" };
    if (rename && to.empty())
        return Error { "Bitte neuen Key-Namen eingeben" };
    Value replacement;
    std::string expected;
    if (replace || add) {
        auto parsed = parseJson(valueText.empty() ? std::string_view("null") : valueText);
        if (!parsed)
            return parsed.error();
        replacement = parsed.value();
    }
    if (replace) {
        auto parsed = parseJson(to);
        if (!parsed)
            return parsed.error();
        // Parsing `to` and writing it again gives it the same written form as toJson(*member), so
        // spacing in the request does not affect the match.
        expected = toJson(parsed.value());
    }

    // Every object, once per place it holds in the tree; arrays are walked, not collected.
    std::vector<Value> objects;
    std::vector<Value> stack { data };
    uint64_t visited = 0;
    while (!stack.empty()) {
        Value v = std::move(stack.back());
        stack.pop_back();
        if (++visited % kCheckInterval == 0 && cancel && cancel->load(std::memory_order_relaxed))
            return Error { "Abgebrochen" };
        if (v.isArray()) {
            for (const Value& e : v.elements())
                stack.push_back(e);
        } else if (v.isObject()) {
            // The members are read before `v` is moved into `objects`.
            for (const Member& m : v.members())
                stack.push_back(m.value);
            objects.push_back(std::move(v));
        }
    }
    if (rename) {
        // Without this exit, each object holding the name would look like a conflict with itself
        // below.
        if (from == to)
            return uint64_t(0);
        for (const Value& o : objects)
            if (o.find(from) && o.find(to))
                return Error { "Der Ziel-Key \"" + std::string(to)
                    + "\" existiert bereits. Keine Änderungen vorgenommen." };
    }

    // From here on nothing fails and nothing is cancelled: the change is all or nothing.
    uint64_t changes = 0;
    for (Value& o : objects) {
        const Value* member = o.find(from);
        if (add) {
            if (!member) {
                // Each object gets a copy of its own; a shared container would carry a later edit
                // in one place to the others.
                o.define(from, deepCopy(replacement));
                ++changes;
            }
        } else if (!member) {
            continue;
        } else if (rename) {
            // `member` points into the object, so the value is taken out before remove() drops
            // that entry.
            const Value value = *member;
            o.remove(from);
            o.define(to, value);
            ++changes;
        } else if (remove) {
            o.remove(from);
            ++changes;
        } else if (toJson(*member) == expected) {
            o.define(from, deepCopy(replacement));
            ++changes;
        }
    }
    return changes;
}

} // namespace voxtrel::core
