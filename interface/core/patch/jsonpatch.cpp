#include "interface/core/patch/jsonpatch.h"

#include "interface/core/path.h"
#include "interface/core/writer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace voxtrel::core {

namespace {

    // Equal as written: kinds, texts, numbers (by their written form when either keeps an
    // exact text), arrays in order, objects by name in any order. Iterative.
    bool sameValue(const Value& a, const Value& b)
    {
        std::vector<std::pair<const Value*, const Value*>> stack { { &a, &b } };
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            if (x->sameAs(*y))
                continue;
            if (x->isNumber() && y->isNumber()) {
                if (x->exactText().empty() && y->exactText().empty() ? x->toNumber() != y->toNumber()
                                                                     : toJson(*x) != toJson(*y))
                    return false;
                continue;
            }
            if (x->isString() && y->isString()) {
                if (x->str() != y->str())
                    return false;
                continue;
            }
            if (x->isArray() && y->isArray()) {
                if (x->size() != y->size())
                    return false;
                for (uint32_t i = 0; i < x->size(); ++i)
                    stack.push_back({ &x->elements()[i], &y->elements()[i] });
                continue;
            }
            if (x->isObject() && y->isObject()) {
                if (x->size() != y->size())
                    return false;
                for (const Member& m : x->members()) {
                    const Value* other = y->find(m.key.str());
                    if (!other)
                        return false;
                    stack.push_back({ &m.value, other });
                }
                continue;
            }
            return false; // different kinds, or different booleans (sameAs failed)
        }
        return true;
    }

    uint64_t mix(uint64_t h)
    {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 33);
    }

    // A hash of every container of a tree, computed once, so that telling equal subtrees
    // apart costs no second walk: only subtrees whose hashes agree are compared in full.
    // Object hashes do not depend on member order, as sameValue does not.
    class SubtreeHashes {
    public:
        explicit SubtreeHashes(const Value& root)
        {
            struct Frame {
                const Value* v;
                uint32_t next;
                uint64_t acc;
            };
            if (!root.isContainer())
                return;
            std::vector<Frame> stack { { &root, 0, 0 } };
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next < f.v->size()) {
                    const uint32_t i = f.next++;
                    const Value& child = f.v->isArray() ? f.v->elements()[i] : f.v->members()[i].value;
                    if (child.isContainer() && !m_hashes.contains(child.identity())) {
                        stack.push_back({ &child, 0, 0 });
                        continue;
                    }
                    add(f, i, of(child));
                    continue;
                }
                const uint64_t h = mix(f.acc + (f.v->isArray() ? 0xA77A : 0x0B7E) + f.v->size());
                m_hashes.emplace(f.v->identity(), h);
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    add(parent, parent.next - 1, h);
                }
            }
        }
        uint64_t of(const Value& v) const
        {
            if (v.isContainer())
                return m_hashes.at(v.identity());
            if (v.isString())
                return mix(std::hash<std::string_view> {}(v.str()) + 1);
            if (v.isNumber()) {
                const double d = v.toNumber();
                return mix(v.exactText().empty() ? std::hash<double> {}(d == 0 ? 0.0 : d) + 2
                                                 : std::hash<std::string_view> {}(v.exactText()) + 3);
            }
            return mix(v.isNull() ? 4 : v.toBool() ? 5 : 6);
        }

    private:
        template <class F> void add(F& frame, uint32_t i, uint64_t h)
        {
            if (frame.v->isArray())
                frame.acc = mix(frame.acc ^ (h + i));
            else
                frame.acc += mix(h ^ std::hash<std::string_view> {}(frame.v->members()[i].key.str()));
        }
        std::unordered_map<const void*, uint64_t> m_hashes;
    };

    std::string escapeToken(std::string_view token)
    {
        std::string out;
        for (char c : token) {
            if (c == '~')
                out += "~0";
            else if (c == '/')
                out += "~1";
            else
                out += c;
        }
        return out;
    }

    Value operation(const char* op, const std::string& path, const Value* value)
    {
        Value o = Value::object();
        o.define("op", Value::string(op));
        o.define("path", Value::string(path));
        if (value)
            o.define("value", *value);
        return o;
    }

    // An array position token: "0" or digits without a leading zero.
    std::optional<uint32_t> arrayIndex(std::string_view token)
    {
        if (token.empty() || token.size() > 10 || (token.size() > 1 && token[0] == '0'))
            return std::nullopt;
        uint64_t n = 0;
        for (char c : token) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        if (n > 0xFFFFFFFEu)
            return std::nullopt;
        return static_cast<uint32_t>(n);
    }

} // namespace

std::string jsonPointer(const std::vector<std::string>& tokens)
{
    std::string out;
    for (const std::string& t : tokens)
        out += "/" + escapeToken(t);
    return out;
}

Result<std::vector<std::string>> parseJsonPointer(std::string_view pointer)
{
    std::vector<std::string> tokens;
    if (pointer.empty())
        return tokens;
    if (pointer.front() != '/')
        return Error { "Ungültiger JSON Pointer: " + std::string(pointer) };
    size_t i = 1;
    std::string token;
    for (; i <= pointer.size(); ++i) {
        if (i == pointer.size() || pointer[i] == '/') {
            tokens.push_back(std::move(token));
            token.clear();
            continue;
        }
        if (pointer[i] == '~') {
            if (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))
                return Error { "Ungültiger JSON Pointer: " + std::string(pointer) };
            token += pointer[++i] == '0' ? '~' : '/';
            continue;
        }
        token += pointer[i];
    }
    return tokens;
}

Result<std::string> pathOfPointer(const Value& document, std::string_view pointer)
{
    auto tokens = parseJsonPointer(pointer);
    if (!tokens)
        return tokens.error();
    auto isIndex = [](const std::string& token) {
        return !token.empty() && token.size() <= 15 && (token == "0" || token.front() != '0')
            && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string path = "root";
    const Value* node = &document;
    for (const std::string& token : tokens.value()) {
        const bool index = node ? node->isArray() && isIndex(token) : isIndex(token);
        if (index)
            appendIndexSegment(path, std::stoull(token));
        else
            appendNameSegment(path, token);
        if (node)
            node = node->isContainer() ? node->find(token) : nullptr;
    }
    return path;
}

Value diffPatch(const Value& from, const Value& to)
{
    const SubtreeHashes fromHashes(from);
    const SubtreeHashes toHashes(to);
    auto same = [&](const Value& a, const Value& b) {
        return a.sameAs(b) || (fromHashes.of(a) == toHashes.of(b) && sameValue(a, b));
    };
    Value ops = Value::array();
    struct Frame {
        const Value* a;
        const Value* b;
        std::string path;
    };
    std::vector<Frame> stack { { &from, &to, "" } };
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        const Value& a = *f.a;
        const Value& b = *f.b;
        if (a.isObject() && b.isObject()) {
            // A member that left under one name and came back with the same value under a
            // new one was renamed: one move instead of a remove and an add.
            std::unordered_multimap<uint64_t, const Member*> removed;
            for (const Member& m : a.members())
                if (!b.find(m.key.str()))
                    removed.emplace(fromHashes.of(m.value), &m);
            std::vector<const Member*> added;
            std::unordered_set<const Member*> moved;
            for (const Member& m : b.members()) {
                const std::string path = f.path + "/" + escapeToken(m.key.str());
                if (const Value* old = a.find(m.key.str())) {
                    if (!same(*old, m.value))
                        stack.push_back({ old, &m.value, path });
                    continue;
                }
                auto [first, last] = removed.equal_range(toHashes.of(m.value));
                auto match
                    = std::find_if(first, last, [&](const auto& r) { return sameValue(r.second->value, m.value); });
                if (match == last) {
                    added.push_back(&m);
                    continue;
                }
                Value move = Value::object();
                move.define("op", Value::string("move"));
                move.define("from", Value::string(f.path + "/" + escapeToken(match->second->key.str())));
                move.define("path", Value::string(path));
                ops.push(std::move(move));
                moved.insert(match->second);
                removed.erase(match);
            }
            for (const Member& m : a.members())
                if (!b.find(m.key.str()) && !moved.contains(&m))
                    ops.push(operation("remove", f.path + "/" + escapeToken(m.key.str()), nullptr));
            for (const Member* m : added)
                ops.push(operation("add", f.path + "/" + escapeToken(m->key.str()), &m->value));
            continue;
        }
        if (a.isArray() && b.isArray()) {
            const auto x = a.elements();
            const auto y = b.elements();
            size_t prefix = 0;
            while (prefix < x.size() && prefix < y.size() && same(x[prefix], y[prefix]))
                ++prefix;
            size_t suffix = 0;
            while (suffix < x.size() - prefix && suffix < y.size() - prefix
                && same(x[x.size() - 1 - suffix], y[y.size() - 1 - suffix]))
                ++suffix;
            const size_t oldMiddle = x.size() - prefix - suffix;
            const size_t newMiddle = y.size() - prefix - suffix;
            const size_t paired = std::min(oldMiddle, newMiddle);
            // Removals from the back of the middle first, so that the positions before them
            // stay; then insertions in order; positions below prefix + paired never move.
            for (size_t i = oldMiddle; i-- > paired;)
                ops.push(operation("remove", f.path + "/" + std::to_string(prefix + i), nullptr));
            for (size_t i = paired; i < newMiddle; ++i)
                ops.push(operation("add", f.path + "/" + std::to_string(prefix + i), &y[prefix + i]));
            for (size_t i = paired; i-- > 0;)
                stack.push_back({ &x[prefix + i], &y[prefix + i], f.path + "/" + std::to_string(prefix + i) });
            continue;
        }
        if (!same(a, b))
            ops.push(operation("replace", f.path, &b));
    }
    return ops;
}

Result<Value> applyPatch(const Value& document, const Value& patch)
{
    if (!patch.isArray())
        return Error { "Ein Patch ist eine Liste von Operationen." };
    Value root = deepCopy(document);

    // The container holding the target of `tokens` and the last token; nothing when a step
    // on the way is missing.
    auto parentOf = [&](const std::vector<std::string>& tokens) -> std::optional<Value> {
        Value cur = root;
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (cur.isObject()) {
                const Value* next = cur.find(tokens[i]);
                if (!next)
                    return std::nullopt;
                cur = *next;
            } else if (cur.isArray()) {
                const auto index = arrayIndex(tokens[i]);
                if (!index || *index >= cur.size())
                    return std::nullopt;
                cur = cur.elements()[*index];
            } else {
                return std::nullopt;
            }
        }
        return cur;
    };
    // The container holding the existing target of `tokens` and the target's position in it.
    auto existing = [&](const std::vector<std::string>& tokens) -> std::optional<std::pair<Value, uint32_t>> {
        auto parent = parentOf(tokens);
        if (!parent)
            return std::nullopt;
        const auto at = parent->isObject() ? parent->indexOf(tokens.back())
            : parent->isArray()            ? arrayIndex(tokens.back())
                                           : std::nullopt;
        if (!at || *at >= parent->size())
            return std::nullopt;
        return std::pair { *parent, *at };
    };
    auto get = [&](const std::vector<std::string>& tokens) -> std::optional<Value> {
        if (tokens.empty())
            return root;
        const auto target = existing(tokens);
        return target ? std::optional<Value>(target->first.at(target->second)) : std::nullopt;
    };
    auto remove = [&](const std::vector<std::string>& tokens) -> bool {
        auto target = tokens.empty() ? std::nullopt : existing(tokens);
        if (target)
            target->first.erase(target->second);
        return target.has_value();
    };
    auto add = [&](const std::vector<std::string>& tokens, Value value) -> bool {
        if (tokens.empty()) {
            root = std::move(value);
            return true;
        }
        auto parent = parentOf(tokens);
        if (!parent)
            return false;
        if (parent->isObject()) {
            parent->define(tokens.back(), std::move(value));
            return true;
        }
        if (!parent->isArray())
            return false;
        if (tokens.back() == "-") {
            parent->push(std::move(value));
            return true;
        }
        const auto index = arrayIndex(tokens.back());
        if (!index || *index > parent->size())
            return false;
        parent->insert(*index, std::move(value));
        return true;
    };

    // Replaces an existing value in its place.
    auto replace = [&](const std::vector<std::string>& tokens, Value value) -> bool {
        if (tokens.empty()) {
            root = std::move(value);
            return true;
        }
        auto target = existing(tokens);
        if (target)
            target->first.set(target->second, std::move(value));
        return target.has_value();
    };

    const auto ops = patch.elements();
    for (size_t i = 0; i < ops.size(); ++i) {
        const Value& op = ops[i];
        const std::string number = std::to_string(i + 1);
        const Value* name = op.isObject() ? op.find("op") : nullptr;
        const Value* pathText = op.isObject() ? op.find("path") : nullptr;
        if (!name || !name->isString() || !pathText || !pathText->isString())
            return Error { "Ungültige Patch-Operation " + number + ": \"op\" und \"path\" fehlen." };
        auto tokens = parseJsonPointer(pathText->str());
        if (!tokens)
            return tokens.error();
        const std::string pointer(pathText->str());
        const std::string_view kind = name->str();
        const Value* value = op.find("value");
        const Value* fromText = op.find("from");
        if ((kind == "add" || kind == "replace" || kind == "test") && !value)
            return Error { "Ungültige Patch-Operation " + number + ": \"value\" fehlt." };
        if (kind == "add") {
            if (!add(tokens.value(), deepCopy(*value)))
                return Error { "Pfad nicht gefunden: " + pointer };
        } else if (kind == "remove") {
            if (!remove(tokens.value()))
                return Error { "Pfad nicht gefunden: " + pointer };
        } else if (kind == "replace") {
            if (!replace(tokens.value(), deepCopy(*value)))
                return Error { "Pfad nicht gefunden: " + pointer };
        } else if (kind == "move" || kind == "copy") {
            if (!fromText || !fromText->isString())
                return Error { "Ungültige Patch-Operation " + number + ": \"from\" fehlt." };
            auto from = parseJsonPointer(fromText->str());
            if (!from)
                return from.error();
            const auto moved = get(from.value());
            if (!moved)
                return Error { "Pfad nicht gefunden: " + std::string(fromText->str()) };
            if (kind == "move") {
                const auto& f = from.value();
                const auto& t = tokens.value();
                if (t.size() > f.size() && std::equal(f.begin(), f.end(), t.begin()))
                    return Error { "Ungültige Patch-Operation " + number + ": Ziel liegt in der Quelle." };
                if (f == t)
                    continue;
                remove(f);
                if (!add(t, *moved))
                    return Error { "Pfad nicht gefunden: " + pointer };
            } else if (!add(tokens.value(), deepCopy(*moved))) {
                return Error { "Pfad nicht gefunden: " + pointer };
            }
        } else if (kind == "test") {
            const auto actual = get(tokens.value());
            if (!actual || !equals(*actual, *value))
                return Error { "Test fehlgeschlagen: " + pointer };
        } else {
            return Error { "Ungültige Patch-Operation " + number + ": unbekannte Operation \"" + std::string(kind)
                + "\"." };
        }
    }
    return root;
}

} // namespace voxtrel::core
