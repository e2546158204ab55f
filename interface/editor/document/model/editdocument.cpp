#include "interface/editor/document/model/editdocument.h"

#include "interface/core/numbers.h"

#include "interface/core/keycache.h"
#include "interface/core/parser.h"
#include "interface/core/patch/jsonpatch.h"
#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"

#include <cmath>
#include <cstdlib>

namespace voxtrel::editor {

using core::Value;

namespace {

    std::string segmentText(const core::PathSegment& s) { return s.isIndex ? std::to_string(s.index) : s.name; }

    // The container a path's last segment lives in, and that segment.
    struct Slot {
        Value parent;
        core::PathSegment segment;
    };

    std::optional<Slot> slotOf(const Value& root, const std::string& path)
    {
        auto segments = core::parsePath(path);
        if (!segments || segments.value().empty())
            return std::nullopt;
        auto& segs = segments.value();
        core::PathSegment last = segs.back();
        segs.pop_back();
        const Value* parent = core::findAtPath(root, segs);
        if (!parent || !parent->isContainer())
            return std::nullopt;
        return Slot { *parent, last };
    }

    // The container entry a path names: its parent, its segment and its position there.
    struct Entry {
        Slot slot;
        uint32_t position;
    };

    std::string firstFree(const Value& object, const std::string& base, const std::string& firstSuffix,
        const std::string& numberedPrefix, int firstNumber)
    {
        std::string name = base + firstSuffix;
        for (int n = firstNumber; object.indexOf(name); ++n)
            name = base + numberedPrefix + std::to_string(n);
        return name;
    }

    // A leading decimal number, as a tolerant number reader takes it ("42abc" is 42).
    std::optional<double> leadingNumber(const std::string& text)
    {
        const char* begin = text.c_str();
        while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')
            ++begin;
        // Read the same way whatever the C library's locale is; "0x1f" is no decimal number.
        std::string_view rest(begin);
        const std::string_view unsigned_ = !rest.empty() && (rest[0] == '+' || rest[0] == '-') ? rest.substr(1) : rest;
        if (unsigned_.size() > 1 && unsigned_[0] == '0' && (unsigned_[1] == 'x' || unsigned_[1] == 'X'))
            return std::nullopt;
        size_t length = 0;
        return core::readDecimal(rest, &length);
    }

    std::string trimmed(const std::string& s)
    {
        size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos)
            return {};
        size_t e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
    }

    // --- journal operations

    std::string pointerOf(const std::vector<core::PathSegment>& segments)
    {
        std::string pointer;
        for (const core::PathSegment& s : segments)
            core::appendPointerToken(pointer, segmentText(s));
        return pointer;
    }
    std::string pointerOf(const std::string& path)
    {
        auto segments = core::parsePath(path);
        return segments ? pointerOf(segments.value()) : std::string();
    }
    std::string childPointer(std::string pointer, std::string_view token)
    {
        core::appendPointerToken(pointer, token);
        return pointer;
    }

    Value positionValue(uint32_t i) { return Value::number(static_cast<double>(i)); }

    Value operation(const char* kind, std::string pointer)
    {
        Value op = Value::object();
        op.define("op", Value::string(kind));
        op.define("path", Value::string(pointer));
        return op;
    }

    // What an operation holds of a value the document takes: a scalar or string as it is
    // (they never change), a container as a copy (the document's own changes later).
    Value stableValue(const Value& v)
    {
        if (!v.isContainer())
            return v;
        if (v.size() == 0)
            return v.isArray() ? Value::array() : Value::object();
        return core::deepCopy(v);
    }

    // A change journaled by name has no operations to invert: its undo or redo is journaled
    // as the data it puts back (the journal may not hold the change itself: it began
    // afresh when the document was saved, and the history outlives that). Both values stay
    // in the document or its history, which change them later: the entry holds copies.
    Value restoredData(std::string pointer, const Value& restored, const Value& leaving)
    {
        Value op = Value::object();
        op.define("op", Value::string("replace"));
        op.define("path", Value::string(pointer));
        op.define("value", stableValue(restored));
        op.define("old", stableValue(leaving));
        Value ops = Value::array();
        ops.push(std::move(op));
        return ops;
    }

    // The editor path of the slot a pointer names in `root` (its parents must exist).
    std::optional<std::string> slotPathOf(const Value& root, std::string_view pointer)
    {
        auto tokens = core::parseJsonPointer(pointer);
        if (!tokens || tokens.value().empty())
            return std::nullopt;
        std::string path = "root";
        Value cur = root;
        const auto& t = tokens.value();
        for (size_t i = 0; i < t.size(); ++i) {
            uint32_t index;
            if (cur.isArray() && core::isArrayIndexName(t[i], &index))
                core::appendIndexSegment(path, index);
            else if (cur.isArray() && t[i] == "-")
                core::appendIndexSegment(path, cur.size());
            else if (cur.isObject())
                core::appendNameSegment(path, t[i]);
            else
                return std::nullopt;
            if (i + 1 < t.size()) {
                const Value* next = cur.find(t[i]);
                if (!next)
                    return std::nullopt;
                cur = *next;
            }
        }
        return path;
    }

    Value numberValue(const std::string& text, double fallback)
    {
        // A literal that is valid JSON keeps its exact text where binary64 would change it.
        auto parsed = core::parseJson(text);
        if (parsed && parsed.value().isNumber())
            return parsed.value();
        return Value::number(fallback);
    }

} // namespace

std::optional<Value> valueFromEditText(const Value& old, const std::string& text)
{
    switch (old.kind()) {
    case core::Kind::String:
        return Value::string(text);
    case core::Kind::Number: {
        std::string t = trimmed(text);
        if (t.empty())
            return std::nullopt;
        const std::optional<double> d = core::readDecimal(t);
        if (!d)
            return std::nullopt;
        return numberValue(t, *d);
    }
    case core::Kind::Bool: {
        std::string lower;
        for (char c : text)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return Value::boolean(lower == "true");
    }
    case core::Kind::Null: {
        if (text.empty() || text == "null")
            return Value::null();
        if (text == "true" || text == "false")
            return Value::boolean(text == "true");
        if (auto d = leadingNumber(text); d && std::isfinite(*d))
            return Value::number(*d);
        return Value::string(text);
    }
    default:
        return std::nullopt;
    }
}

namespace {
    std::optional<Entry> entryIn(const std::optional<Value>& root, const std::string& path)
    {
        if (!root)
            return std::nullopt;
        auto slot = slotOf(*root, path);
        if (!slot)
            return std::nullopt;
        auto pos = core::childPosition(slot->parent, slot->segment);
        if (!pos)
            return std::nullopt;
        return Entry { std::move(*slot), *pos };
    }
} // namespace

void EditDocument::reset(std::optional<Value> root)
{
    m_root = std::move(root);
    m_undo.clear();
    m_redo.clear();
    m_recorded = Value();
    m_entryOpen = false;
    m_modified = false;
    m_metadataDirty = true;
    m_changedAll = true;
    m_changedSlots.clear();
}

std::optional<Value> EditDocument::getValueAtPath(const std::string& path) const
{
    if (!m_root)
        return std::nullopt;
    return core::getAtPath(*m_root, path);
}

bool EditDocument::setValueAtPath(const std::string& path, Value value, bool preserveKeys, std::string* error)
{
    if (!m_root)
        return false;
    auto segments = core::parsePath(path);
    if (!segments) {
        if (error)
            *error = segments.error().message;
        return false;
    }
    auto& segs = segments.value();
    if (segs.empty()) {
        if (recording()) {
            Value op = operation("replace", {});
            op.define("value", stableValue(value));
            op.define("old", *m_root);
            record(std::move(op));
        }
        m_root = std::move(value);
        markModified(preserveKeys);
        return true;
    }
    Value current = *m_root;
    for (size_t i = 0; i + 1 < segs.size(); ++i) {
        if (!current.isContainer())
            return false; // an intermediate null or scalar: nothing to set
        auto pos = core::childPosition(current, segs[i]);
        if (!pos) {
            if (error)
                *error = "Pfad nicht gefunden";
            return false;
        }
        current = Value(current.at(*pos));
    }
    const core::PathSegment& last = segs.back();
    // The operation: a replace of the value there, or an add of a new member or element.
    Value op;
    auto describe = [&](const Value* old) {
        if (!recording())
            return;
        op = operation(old ? "replace" : "add", pointerOf(segs));
        op.define("value", stableValue(value));
        if (old)
            op.define("old", *old);
    };
    if (current.isArray()) {
        auto pos = core::childPosition(current, last);
        if (pos) {
            describe(&current.at(*pos));
            current.set(*pos, std::move(value));
        } else if (last.isIndex && last.index == current.size()) {
            describe(nullptr);
            current.push(std::move(value));
        } else {
            if (error)
                *error = "Pfad nicht gefunden";
            return false;
        }
    } else if (current.isObject()) {
        const std::string name = segmentText(last);
        const auto pos = current.indexOf(name);
        describe(pos ? &current.at(*pos) : nullptr);
        current.define(name, std::move(value));
    } else {
        return false;
    }
    if (!op.isNull())
        record(std::move(op));
    markChanged(path, preserveKeys);
    return true;
}

bool EditDocument::deleteAtPath(const std::string& path)
{
    auto entry = entryIn(m_root, path);
    if (!entry)
        return false;
    if (recording()) {
        Value op = operation("remove", pointerOf(path));
        op.define("old", entry->slot.parent.at(entry->position));
        if (entry->slot.parent.isObject())
            op.define("oldIndex", positionValue(entry->position));
        record(std::move(op));
    }
    entry->slot.parent.erase(entry->position);
    markChanged(path);
    return true;
}

void EditDocument::markModified(bool preserveKeys)
{
    if (!preserveKeys)
        core::invalidateKeys();
    m_metadataDirty = true;
    m_modified = true;
    m_changedAll = true;
    m_changedSlots.clear();
}

void EditDocument::markChanged(const std::string& slotPath, bool preserveKeys)
{
    // Beyond a few slots a walk of the whole tree costs no more than following each.
    constexpr size_t kMaxSlots = 64;
    const bool all = m_changedAll || (m_metadataDirty && m_changedSlots.empty());
    // markModified forgets the slots; those of this change so far are kept.
    std::vector<std::string> slots = std::move(m_changedSlots);
    markModified(preserveKeys);
    if (all || slots.size() >= kMaxSlots)
        return;
    m_changedAll = false;
    m_changedSlots = std::move(slots);
    m_changedSlots.push_back(slotPath);
}

void EditDocument::pushUndo(UndoEntry entry)
{
    m_undo.push_back(std::move(entry));
    while (m_undo.size() > kMaxUndo)
        m_undo.pop_front();
    m_redo.clear();
    m_entryOpen = true;
}

void EditDocument::adopt(EditDocument&& other)
{
    m_root = std::move(other.m_root);
    m_undo = std::move(other.m_undo);
    m_redo = std::move(other.m_redo);
    m_recorded = Value();
    m_entryOpen = false;
    m_modified = true;
    m_metadataDirty = true;
    m_changedAll = true;
    m_changedSlots.clear();
    m_preparedSwap = false;
}

void EditDocument::record(Value op, bool toEntry)
{
    if (toEntry && m_entryOpen && !m_undo.empty()) {
        Value& ops = m_undo.back().ops;
        if (!ops.isArray())
            ops = Value::array();
        ops.push(op);
    }
    if (!m_recorded.isArray())
        m_recorded = Value::array();
    m_recorded.push(std::move(op));
    if (m_scopeDepth == 0)
        flushRecord();
}

void EditDocument::flushRecord()
{
    if (!m_recorded.isArray() && recording() && m_entryOpen && !m_undo.empty() && m_undo.back().ops.isNull()
        && !m_undo.back().path.empty()) {
        // A change that recorded an undo entry and then changed its container by other means
        // than the primitives (a record taken over from a comparison): the journal gets the
        // container as it is now, which costs what the undo entry's copy cost.
        const std::string path = m_undo.back().path;
        if (auto now = getValueAtPath(path)) {
            Value op = operation("replace", pointerOf(path));
            op.define("value", stableValue(*now));
            record(std::move(op));
            if (m_scopeDepth == 0)
                return; // record() flushed it
        }
    }
    if (!m_recorded.isArray())
        return;
    report({ 0, std::exchange(m_recorded, Value()), {}, Value() });
}

void EditDocument::report(core::JournalEntry entry)
{
    if (m_observer)
        m_observer(entry);
}

void EditDocument::markOpsChanged(const Value& ops)
{
    // A slot is named by its path in the document as it is now. One operation's slots are
    // known exactly; when several operations insert or remove array elements, a later one
    // may have moved the slots of an earlier one, and the whole tree is looked at again.
    auto tokensOf = [](const Value& op, const char* member) -> std::vector<std::string> {
        const Value* pointer = op.find(member);
        auto tokens = pointer ? core::parseJsonPointer(pointer->str()) : std::vector<std::string> {};
        return tokens ? std::move(tokens.value()) : std::vector<std::string> {};
    };
    auto isPosition = [](const std::string& token) { return token == "-" || core::isArrayIndexName(token); };
    if (ops.size() > 1) {
        for (const Value& op : ops.elements()) {
            const std::string_view kind = op.find("op")->str();
            if (kind == "replace" || kind == "test")
                continue;
            const auto path = tokensOf(op, "path");
            const auto from = tokensOf(op, "from");
            if ((!path.empty() && isPosition(path.back())) || (!from.empty() && isPosition(from.back()))) {
                markModified();
                return;
            }
        }
    }
    for (const Value& op : ops.elements()) {
        const std::string_view kind = op.find("op")->str();
        if (kind == "test")
            continue;
        std::vector<std::string> slots { std::string(op.find("path")->str()) };
        if (kind == "move") {
            // The source as it is after the move: an element inserted before it into an
            // array that holds it has moved it one on.
            auto from = tokensOf(op, "from");
            const auto path = tokensOf(op, "path");
            const size_t depth = path.empty() ? 0 : path.size() - 1;
            uint32_t inserted, at;
            if (!path.empty() && from.size() > depth + 1 && std::equal(path.begin(), path.begin() + depth, from.begin())
                && core::isArrayIndexName(path.back(), &inserted) && core::isArrayIndexName(from[depth], &at)
                && inserted <= at) {
                std::vector<core::PathSegment> container;
                for (size_t i = 0; i < depth; ++i)
                    container.push_back(core::PathSegment::ofName(path[i]));
                if (const Value* target = core::findAtPath(*m_root, container); target && target->isArray())
                    from[depth] = std::to_string(at + 1);
            }
            slots.push_back(core::jsonPointer(from));
        }
        for (const std::string& pointer : slots) {
            auto slot = slotPathOf(*m_root, pointer);
            if (!slot) {
                markModified();
                return;
            }
            markChanged(*slot);
        }
    }
}

bool EditDocument::recordOperation(std::string name, Value params, const std::function<bool(EditDocument&)>& edit)
{
    flushRecord();
    ++m_muted;
    const bool changed = edit(*this);
    --m_muted;
    // The entry it made is undone by its snapshot; later primitive calls are not part of it.
    m_entryOpen = false;
    if (changed && m_observer)
        report({ 0, Value(), std::move(name), std::move(params) });
    return changed;
}

void EditDocument::recordSlotChange(
    const std::string& slotPath, const char* kind, std::optional<Value> value, std::optional<Value> old)
{
    if (!recording())
        return;
    Value op = operation(kind, pointerOf(slotPath));
    if (value)
        op.define("value", stableValue(*value));
    if (old)
        op.define("old", *old);
    record(std::move(op));
}

bool EditDocument::replayOps(const Value& ops, std::string* error)
{
    if (!m_root)
        return false;
    RecordScope scope(*this);
    // Each operation that recorded the value it took out applies only where the document
    // still holds that value: a journal replayed onto other content stops at the first
    // difference instead of changing what the user never saw.
    Value guarded = Value::array();
    for (const Value& op : ops.elements()) {
        const Value* old = op.isObject() ? op.find("old") : nullptr;
        const Value* path = op.isObject() ? op.find("path") : nullptr;
        if (old && path && path->isString()) {
            Value test = Value::object();
            test.define("op", Value::string("test"));
            test.define("path", *path);
            test.define("value", *old);
            guarded.push(std::move(test));
        }
        guarded.push(op);
    }
    Value applied;
    auto status = core::applyPatchInPlace(*m_root, guarded, &applied);
    if (!status) {
        if (error)
            *error = status.error().message;
        return false;
    }
    if (applied.size() == 0)
        return false;
    pushUndo({ std::string(), Value(), false, applied });
    m_entryOpen = false;
    markOpsChanged(applied);
    if (recording()) {
        for (const Value& op : applied.elements())
            record(op, false);
    }
    return true;
}

void EditDocument::saveUndoState(const std::string& containerPath)
{
    if (!m_root)
        return;
    const std::string path = containerPath.empty() ? std::string("root") : containerPath;
    auto value = getValueAtPath(path);
    if (!value)
        return;
    pushUndo({ path, core::deepCopy(*value), false });
}

void EditDocument::pushReferenceUndo(Value previousDocument)
{
    pushUndo({ "root", std::move(previousDocument), true });
}

void EditDocument::recordPrevious(const std::string& path, Value previous)
{
    pushUndo({ path, std::move(previous), false });
}

bool EditDocument::restore(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to, bool undoing)
{
    if (from.empty() || !m_root)
        return false;
    flushRecord();
    UndoEntry& e = from.back();
    // What the journal hears: the inverse of the entry's operations, or them again.
    Value made;
    if (e.ops.isArray()) {
        auto inverse = undoing ? core::invertPatch(e.ops) : core::Result<Value>(e.ops);
        if (inverse)
            made = std::move(inverse.value());
        else if (e.path.empty())
            return false; // nothing else can undo it
    }
    if (e.path.empty()) {
        // A replayed change, undone by its inverse and redone by its operations.
        if (!core::applyPatchInPlace(*m_root, made))
            return false;
        markOpsChanged(made);
        to.push_back({ std::string(), Value(), false, e.ops });
    } else if (e.path == "root") {
        // The document that leaves is kept as it is: nothing can reach it to change it
        // until it comes back.
        to.push_back({ "root", *m_root, e.reference, e.ops });
        m_preparedSwap = e.reference && core::hasNodeSize(e.snapshot);
        if (!made.isArray() && m_observer)
            made = restoredData("", e.snapshot, *m_root);
        m_root = std::move(e.snapshot);
        markModified();
    } else {
        auto current = getValueAtPath(e.path);
        to.push_back({ e.path, current ? core::deepCopy(*current) : Value(), false, e.ops });
        if (!made.isArray() && m_observer && current)
            made = restoredData(pointerOf(e.path), e.snapshot, to.back().snapshot);
        ++m_muted;
        setValueAtPath(e.path, std::move(e.snapshot));
        --m_muted;
    }
    from.pop_back();
    while (to.size() > kMaxUndo)
        to.pop_front();
    m_entryOpen = false;
    // Undo and redo leave the document modified, also when they return to the saved state.
    m_modified = true;
    if (m_observer)
        report({ 0, std::move(made), undoing ? "undo" : "redo", Value() });
    return true;
}

bool EditDocument::nextStepRestores(bool undoing, const Value& ops) const
{
    const std::deque<UndoEntry>& stack = undoing ? m_undo : m_redo;
    if (stack.empty() || !stack.back().ops.isNull() || stack.back().path.empty() || !ops.isArray() || ops.size() != 1)
        return false;
    const Value& op = ops.at(0);
    const Value* kind = op.find("op");
    const Value* path = op.find("path");
    const Value* value = op.find("value");
    if (!kind || kind->str() != "replace" || !path || !value)
        return false;
    const UndoEntry& e = stack.back();
    return path->str() == (e.path == "root" ? std::string() : pointerOf(e.path)) && core::equals(e.snapshot, *value);
}

bool EditDocument::undo() { return restore(m_undo, m_redo, true); }

bool EditDocument::redo() { return restore(m_redo, m_undo, false); }

EditDocument::EditOutcome EditDocument::commitValueEdit(const std::string& path, const std::string& text)
{
    auto old = getValueAtPath(path);
    if (!old || old->isContainer())
        return {};
    auto value = valueFromEditText(*old, text);
    if (!value)
        return { false, old->isNumber() ? "Ungültige Zahl" : "" };
    if (core::toJson(*value) == core::toJson(*old))
        return {};
    saveUndoState(core::parentPath(path));
    std::string error;
    if (!setValueAtPath(path, std::move(*value), false, &error))
        return { false, error };
    return { true, {} };
}

bool EditDocument::renameKey(const std::string& path, const std::string& newKey)
{
    if (!m_root)
        return false;
    const std::string name = trimmed(newKey);
    auto slot = slotOf(*m_root, path);
    if (!slot || !slot->parent.isObject() || name.empty())
        return false;
    const std::string oldName = segmentText(slot->segment);
    if (name == oldName || slot->parent.indexOf(name))
        return false;
    auto pos = slot->parent.indexOf(oldName);
    if (!pos)
        return false;
    saveUndoState(core::parentPath(path));
    Value value = slot->parent.at(*pos);
    slot->parent.remove(oldName);
    slot->parent.define(name, std::move(value));
    if (recording()) {
        // A rename is a move within the object; the old place lets undo put it back there.
        const std::string from = pointerOf(path);
        Value op = Value::object();
        op.define("op", Value::string("move"));
        op.define("from", Value::string(from));
        op.define("path", Value::string(childPointer(from.substr(0, from.rfind('/')), name)));
        op.define("oldIndex", positionValue(*pos));
        record(std::move(op));
    }
    markChanged(path);
    return true;
}

bool EditDocument::duplicate(const std::string& path)
{
    auto entry = entryIn(m_root, path);
    if (!entry)
        return false;
    saveUndoState(core::parentPath(path));
    Value& parent = entry->slot.parent;
    Value copy = core::deepCopy(parent.at(entry->position));
    std::string target;
    if (parent.isArray()) {
        parent.insert(entry->position + 1, std::move(copy));
        target = std::to_string(entry->position + 1);
    } else {
        const std::string key = segmentText(entry->slot.segment);
        target = firstFree(parent, key, "_copy", "_copy", 1);
        parent.define(target, std::move(copy));
    }
    if (recording()) {
        const std::string from = pointerOf(path);
        Value op = Value::object();
        op.define("op", Value::string("copy"));
        op.define("from", Value::string(from));
        op.define("path", Value::string(childPointer(from.substr(0, from.rfind('/')), target)));
        record(std::move(op));
    }
    markChanged(path);
    return true;
}

bool EditDocument::changeType(const std::string& path, NewType type)
{
    if (!m_root || path == "root" || !getValueAtPath(path))
        return false;
    Value value;
    switch (type) {
    case NewType::String:
        value = Value::string("");
        break;
    case NewType::Number:
        value = Value::number(0);
        break;
    case NewType::True:
        value = Value::boolean(true);
        break;
    case NewType::False:
        value = Value::boolean(false);
        break;
    case NewType::Null:
        break;
    case NewType::Object:
        value = Value::object();
        break;
    case NewType::Array:
        value = Value::array();
        break;
    }
    saveUndoState(core::parentPath(path));
    return setValueAtPath(path, std::move(value));
}

std::optional<std::string> EditDocument::addChild(const std::string& containerPath)
{
    auto container = getValueAtPath(containerPath);
    if (!container || !container->isContainer())
        return std::nullopt;
    saveUndoState(containerPath);
    std::string childPath;
    std::string token;
    if (container->isArray()) {
        token = std::to_string(container->size());
        childPath = core::appendPath(containerPath, uint64_t(container->size()));
        container->push(Value());
    } else {
        token = firstFree(*container, "new_property", "", "_", 1);
        childPath = core::appendPath(containerPath, token);
        container->define(token, Value());
    }
    if (recording()) {
        Value op = operation("add", childPointer(pointerOf(containerPath), token));
        op.define("value", Value());
        record(std::move(op));
    }
    markChanged(childPath);
    return childPath;
}

bool EditDocument::remove(const std::string& path)
{
    if (!m_root || path == "root" || !getValueAtPath(path))
        return false;
    saveUndoState(core::parentPath(path));
    return deleteAtPath(path);
}

bool EditDocument::move(const std::string& from, const std::string& to)
{
    if (!m_root || from == to || from == "root")
        return false;
    auto fromSegs = core::parsePath(from);
    auto toSegs = core::parsePath(to);
    if (!fromSegs || !toSegs)
        return false;
    // Not into its own subtree.
    const auto& f = fromSegs.value();
    const auto& t = toSegs.value();
    if (t.size() >= f.size() && std::equal(f.begin(), f.end(), t.begin()))
        return false;
    auto target = getValueAtPath(to);
    auto dragged = getValueAtPath(from);
    if (!target || !dragged || !target->isContainer())
        return false;
    saveUndoState("root");
    Value copy = core::deepCopy(*dragged);
    const auto source = entryIn(m_root, from);
    // The target was resolved first: its handle stays valid when deleting shifts indices.
    ++m_muted;
    deleteAtPath(from);
    --m_muted;
    std::string token;
    if (target->isArray()) {
        token = std::to_string(target->size());
        target->push(std::move(copy));
    } else {
        const std::string base = segmentText(f.back());
        token = firstFree(*target, base, "", "", 1);
        target->define(token, std::move(copy));
    }
    if (recording() && source) {
        // A move names its target as it is after the source left: a later element of the
        // same array has moved down by one.
        std::vector<core::PathSegment> targetSegs = t;
        const size_t depth = f.size() - 1;
        uint32_t index;
        if (source->slot.parent.isArray() && targetSegs.size() > depth
            && std::equal(f.begin(), f.begin() + depth, targetSegs.begin(),
                [](const auto& a, const auto& b) { return segmentText(a) == segmentText(b); })
            && core::isArrayIndexName(segmentText(targetSegs[depth]), &index) && index > source->position)
            targetSegs[depth] = core::PathSegment::ofIndex(index - 1);
        Value op = Value::object();
        op.define("op", Value::string("move"));
        op.define("from", Value::string(pointerOf(f)));
        op.define("path", Value::string(childPointer(pointerOf(targetSegs), token)));
        if (source->slot.parent.isObject())
            op.define("oldIndex", positionValue(source->position));
        if (target->isObject())
            op.define("index", positionValue(*target->indexOf(token)));
        record(std::move(op));
    }
    // The delete may have shifted the target's path: the whole tree is looked at again.
    markModified();
    return true;
}

} // namespace voxtrel::editor
