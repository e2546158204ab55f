#include "interface/editor/document/model/editdocument.h"

#include "interface/core/keycache.h"
#include "interface/core/parser.h"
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
        char* end = nullptr;
        double d = std::strtod(begin, &end);
        if (end == begin || std::isnan(d))
            return std::nullopt;
        // strtod also reads hexadecimal and "inf"; a decimal reader does not.
        std::string_view read(begin, static_cast<size_t>(end - begin));
        if (read.find_first_of("xXnN") != std::string_view::npos)
            return std::nullopt;
        return d;
    }

    std::string trimmed(const std::string& s)
    {
        size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos)
            return {};
        size_t e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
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
        char* end = nullptr;
        double d = std::strtod(t.c_str(), &end);
        if (end != t.c_str() + t.size() || !std::isfinite(d) || t.find_first_of("xXnN") != std::string::npos)
            return std::nullopt;
        return numberValue(t, d);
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
    if (current.isArray()) {
        auto pos = core::childPosition(current, last);
        if (pos) {
            current.set(*pos, std::move(value));
        } else if (last.isIndex && last.index == current.size()) {
            current.push(std::move(value));
        } else {
            if (error)
                *error = "Pfad nicht gefunden";
            return false;
        }
    } else if (current.isObject()) {
        current.define(segmentText(last), std::move(value));
    } else {
        return false;
    }
    markChanged(path, preserveKeys);
    return true;
}

bool EditDocument::deleteAtPath(const std::string& path)
{
    auto entry = entryIn(m_root, path);
    if (!entry)
        return false;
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

bool EditDocument::restore(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to)
{
    if (from.empty() || !m_root)
        return false;
    UndoEntry e = std::move(from.back());
    from.pop_back();
    if (e.path == "root") {
        // The document that leaves is kept as it is: nothing can reach it to change it
        // until it comes back.
        to.push_back({ "root", *m_root, e.reference });
        m_preparedSwap = e.reference && core::hasNodeSize(e.snapshot);
        m_root = std::move(e.snapshot);
        markModified();
    } else {
        auto current = getValueAtPath(e.path);
        to.push_back({ e.path, current ? core::deepCopy(*current) : Value(), false });
        setValueAtPath(e.path, std::move(e.snapshot));
    }
    while (to.size() > kMaxUndo)
        to.pop_front();
    // Undo and redo leave the document modified, also when they return to the saved state.
    m_modified = true;
    return true;
}

bool EditDocument::undo() { return restore(m_undo, m_redo); }

bool EditDocument::redo() { return restore(m_redo, m_undo); }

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
    if (parent.isArray()) {
        parent.insert(entry->position + 1, std::move(copy));
    } else {
        const std::string key = segmentText(entry->slot.segment);
        parent.define(firstFree(parent, key, "_copy", "_copy", 1), std::move(copy));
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
    if (container->isArray()) {
        childPath = core::appendPath(containerPath, uint64_t(container->size()));
        container->push(Value());
    } else {
        std::string name = firstFree(*container, "new_property", "", "_", 1);
        childPath = core::appendPath(containerPath, name);
        container->define(name, Value());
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
    // The target was resolved first: its handle stays valid when deleting shifts indices.
    deleteAtPath(from);
    if (target->isArray()) {
        target->push(std::move(copy));
    } else {
        const std::string base = segmentText(f.back());
        target->define(firstFree(*target, base, "", "", 1), std::move(copy));
    }
    // The delete may have shifted the target's path: the whole tree is looked at again.
    markModified();
    return true;
}

} // namespace voxtrel::editor
