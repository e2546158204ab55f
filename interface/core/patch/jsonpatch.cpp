/*
 * Compares two documents and writes the difference as JSON Patch operations, applies such patches,
 * and turns an applied patch into its inverse. Comparing first hashes the containers of both
 * trees, then walks them side by side and descends only where they differ. Applying goes through
 * one runner that works on a live document and can log each change with what it replaced and where
 * it stood. That log is the input for inversion, which walks it backwards; in-place application
 * uses the same inversion to roll back when an operation fails. Pointers are split into unescaped
 * tokens on the way in and escaped again on the way out.
 */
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
        // An explicit stack replaces recursion, so nesting depth cannot exhaust the call stack. It
        // holds pointers into both trees, which must not change during the comparison.
        std::vector<std::pair<const Value*, const Value*>> stack { { &a, &b } };
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            // This shortcut also settles nulls and equal booleans, which is why no branch below
            // handles those kinds.
            if (x->sameAs(*y))
                continue;
            if (x->isNumber() && y->isNumber()) {
                // Comparing as double is enough only when neither side keeps its literal.
                // Otherwise two long integers that round to the same double would count as equal,
                // so their written forms are compared instead.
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
                // The counts already agree and names are unique within an object, so finding each
                // name of x in y is enough; no second pass from y to x is needed.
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

    // Spreads each input bit over the whole word. The xor-shifts and the multiplications by odd
    // constants can all be undone, so two different inputs never give the same result here;
    // collisions arise only where hashes are combined.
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
        // Walks the tree in post-order with its own stack: a container's hash is final only after
        // its children have been added to `acc`. The map is keyed by container identity, so the
        // tree must stay alive and unchanged while the hashes are in use.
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
                    // A container that is reachable twice is hashed once; the second time its
                    // stored hash is used. The push may reallocate the stack and leave `f`
                    // dangling, hence the immediate continue.
                    if (child.isContainer() && !m_hashes.contains(child.identity())) {
                        stack.push_back({ &child, 0, 0 });
                        continue;
                    }
                    add(f, i, of(child));
                    continue;
                }
                // The kind constant and the size go into the hash, so an empty array and an empty
                // object, which both end with acc 0, get different values.
                const uint64_t h = mix(f.acc + (f.v->isArray() ? 0xA77A : 0x0B7E) + f.v->size());
                m_hashes.emplace(f.v->identity(), h);
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    // `next` was already advanced when the child was pushed, so the child just
                    // finished is at next - 1.
                    add(parent, parent.next - 1, h);
                }
            }
        }
        // The value must belong to the tree given to the constructor: for a container without an
        // entry, `at` throws. Scalars are hashed on the spot and need no entry.
        uint64_t of(const Value& v) const
        {
            if (v.isContainer())
                return m_hashes.at(v.identity());
            if (v.isString())
                return mix(std::hash<std::string_view> {}(v.str()) + 1);
            if (v.isNumber()) {
                const double d = v.toNumber();
                // The small addends keep the kinds apart. Both zeros are hashed as 0.0 because
                // sameValue treats -0 and 0 as equal, and equal values must have equal hashes or
                // the comparison would be skipped. A kept literal is hashed by its text.
                return mix(v.exactText().empty() ? std::hash<double> {}(d == 0 ? 0.0 : d) + 2
                                                 : std::hash<std::string_view> {}(v.exactText()) + 3);
            }
            return mix(v.isNull() ? 4 : v.toBool() ? 5 : 6);
        }

    private:
        // For arrays the running value is remixed with each position, so [1,2] and [2,1] differ.
        // For objects the mixed pairs of name and value are summed; addition commutes, so member
        // order has no influence.
        template <class F> void add(F& frame, uint32_t i, uint64_t h)
        {
            if (frame.v->isArray())
                frame.acc = mix(frame.acc ^ (h + i));
            else
                frame.acc += mix(h ^ std::hash<std::string_view> {}(frame.v->members()[i].key.str()));
        }
        std::unordered_map<const void*, uint64_t> m_hashes;
    };

    // Reuses the pointer escaping and drops the leading slash, so a/b~ becomes a~1b~0.
    std::string escapeToken(std::string_view token)
    {
        std::string out;
        appendPointerToken(out, token);
        out.erase(0, 1);
        return out;
    }

    // A null `value` leaves the member out, as for "remove"; a JSON null is passed as a pointer to
    // a null value and is written.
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
        // At most ten digits are let through, so the sum below stays under 10^10 and cannot
        // overflow 64 bits. The check after the loop then narrows it to 32 bits: 4294967294 is
        // accepted, 4294967295 is not, and neither is "01".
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

// Appends the separator and the escaped token. Every slash inside a token becomes ~1, so an
// unescaped slash in a pointer can only be a separator.
void appendPointerToken(std::string& pointer, std::string_view token)
{
    pointer += '/';
    for (char c : token) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

// No tokens give the empty pointer, which denotes the whole document. A single empty token gives
// "/", the member with the empty name.
std::string jsonPointer(const std::vector<std::string>& tokens)
{
    std::string out;
    for (const std::string& t : tokens)
        appendPointerToken(out, t);
    return out;
}

// Inverse of jsonPointer. The empty text gives no tokens; any other text must start with a slash.
// "/" gives one empty token and "/a/" gives "a" and an empty one, so trailing slashes count.
Result<std::vector<std::string>> parseJsonPointer(std::string_view pointer)
{
    std::vector<std::string> tokens;
    if (pointer.empty())
        return tokens;
    if (pointer.front() != '/')
        return Error { "Ungültiger JSON Pointer: " + std::string(pointer) };
    size_t i = 1;
    std::string token;
    // The loop runs one step past the last character, so that the end of the text closes the last
    // token just as a slash would.
    for (; i <= pointer.size(); ++i) {
        if (i == pointer.size() || pointer[i] == '/') {
            tokens.push_back(std::move(token));
            token.clear();
            continue;
        }
        if (pointer[i] == '~') {
            if (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))
                return Error { "Ungültiger JSON Pointer: " + std::string(pointer) };
            // Both escapes are decoded in a single pass, so "~01" gives "~1". Replacing ~0 first
            // and ~1 in a second pass would turn it into a slash.
            token += pointer[++i] == '0' ? '~' : '/';
            continue;
        }
        token += pointer[i];
    }
    return tokens;
}

// Translates a pointer into a path starting at "root", following the document along the way.
// Whether "0" is a position or a name depends on the container it is applied to: in an array it is
// an index, in an object a member name.
Result<std::string> pathOfPointer(const Value& document, std::string_view pointer)
{
    auto tokens = parseJsonPointer(pointer);
    if (!tokens)
        return tokens.error();
    auto isIndex = [](const std::string& token) {
        // The limit of 15 digits keeps std::stoull below within range, so it cannot throw.
        return !token.empty() && token.size() <= 15 && (token == "0" || token.front() != '0')
            && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string path = "root";
    const Value* node = &document;
    for (const std::string& token : tokens.value()) {
        // Once the pointer has left the document, `node` is null and only the look of the token
        // decides: digits without a leading zero count as a position. A path therefore results
        // even for targets that do not exist.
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

// Builds operations that turn `from` into `to`. The operations of a container are emitted before
// its children are taken from the stack, so child paths already refer to the names and positions
// that hold after the container's own changes.
Value diffPatch(const Value& from, const Value& to)
{
    const SubtreeHashes fromHashes(from);
    const SubtreeHashes toHashes(to);
    auto same = [&](const Value& a, const Value& b) {
        // The arguments may not be swapped: `a` has to come from `from` and `b` from `to`, since
        // each side has its own hash table. Equal hashes alone prove nothing, so sameValue
        // confirms them.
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
            // Members missing in the new object are filed by the hash of their value, so a renamed
            // one is found without comparing every removed member with every added one.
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
                // Turning {"a":1} into {"b":1} finds the removed a under the hash of 1 and gives
                // one move from /a to /b. Several removed members may carry the same hash, so each
                // candidate is compared in full.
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
                // Noted as moved, so that no "remove" follows for a name that is already gone, and
                // taken out of the candidates, so that a second new member with the same value
                // cannot use the same source.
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
            // The suffix may only use what the prefix left over. For [1,1] to [1] the prefix takes
            // one element and nothing remains for the suffix, so exactly one removal at /1
            // results.
            while (suffix < x.size() - prefix && suffix < y.size() - prefix
                && same(x[x.size() - 1 - suffix], y[y.size() - 1 - suffix]))
                ++suffix;
            const size_t oldMiddle = x.size() - prefix - suffix;
            const size_t newMiddle = y.size() - prefix - suffix;
            // Middle elements are paired by position. For [1,2,3,4] to [1,9,4], prefix and suffix
            // are 1 each, the middles have 2 and 1 elements and one pair forms: /2 is removed,
            // then the pair at /1 turns 2 into 9.
            const size_t paired = std::min(oldMiddle, newMiddle);
            // Removals from the back of the middle first, so that the positions before them
            // stay; then insertions in order; positions below prefix + paired never move.
            for (size_t i = oldMiddle; i-- > paired;)
                ops.push(operation("remove", f.path + "/" + std::to_string(prefix + i), nullptr));
            for (size_t i = paired; i < newMiddle; ++i)
                ops.push(operation("add", f.path + "/" + std::to_string(prefix + i), &y[prefix + i]));
            // Pushed from last to first, so that the pairs come off the stack in ascending order
            // of position.
            for (size_t i = paired; i-- > 0;)
                stack.push_back({ &x[prefix + i], &y[prefix + i], f.path + "/" + std::to_string(prefix + i) });
            continue;
        }
        // Reached for scalars and for values of different kinds. At the root the path is empty, so
        // the operation replaces the whole document.
        if (!same(a, b))
            ops.push(operation("replace", f.path, &b));
    }
    return ops;
}

namespace {

    Value numberOf(uint32_t n) { return Value::number(static_cast<double>(n)); }

    // A position hint ("index", "oldIndex"): a whole number in 0 .. 2^32 - 2.
    std::optional<uint32_t> positionOf(const Value* v)
    {
        if (!v || !v->isNumber())
            return std::nullopt;
        const double d = v->toNumber();
        // The range is tested first because converting an out-of-range double to uint32_t is
        // undefined. Written as a negated condition, the test also refuses NaN; 1.5 fails the
        // comparison with its truncated value.
        if (!(d >= 0 && d <= 4294967294.0) || d != static_cast<double>(static_cast<uint32_t>(d)))
            return std::nullopt;
        return static_cast<uint32_t>(d);
    }

    // The operations of a patch applied to one document in place. With a log, every
    // operation that changed something is written to it as it took effect (see
    // applyPatchInPlace).
    class PatchRun {
    public:
        // `copyIn`: values from the patch go into the document as copies, so that the patch
        // (and the log, which refers to it) never shares a container with the document.
        PatchRun(Value& root, Value* log, bool copyIn = true)
            : m_root(root)
            , m_log(log)
            , m_copyIn(copyIn)
        {
        }

        // Stops at the first operation that fails and leaves the earlier ones in effect; undoing
        // them or discarding the document is up to the caller.
        Status run(const Value& patch);

    private:
        struct Placed {
            std::string pointer; // with a concrete array position
            Value old; // the member value it replaced, or the document it replaced
            bool replaced = false;
            std::optional<uint32_t> index; // where a new object member went
        };
        using Tokens = std::vector<std::string>;

        // The container holding the target of `tokens` and the last token; nothing when a
        // step on the way is missing.
        std::optional<Value> parentOf(const Tokens& tokens) const
        {
            // Copying a container value gives another handle to the same container. That is why
            // callers can change the returned parent and thereby change the document itself.
            Value cur = m_root;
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
        }
        // The container holding the existing target of `tokens` and the target's position.
        std::optional<std::pair<Value, uint32_t>> existing(const Tokens& tokens) const
        {
            if (tokens.empty())
                return std::nullopt;
            auto parent = parentOf(tokens);
            if (!parent)
                return std::nullopt;
            // "-" is no valid position here, since arrayIndex accepts digits only: reading,
            // replacing and removing need an element that exists. The document itself has no
            // parent, so it cannot be the target of this method either.
            const auto at = parent->isObject() ? parent->indexOf(tokens.back())
                : parent->isArray()            ? arrayIndex(tokens.back())
                                               : std::nullopt;
            if (!at || *at >= parent->size())
                return std::nullopt;
            return std::pair { *parent, *at };
        }
        std::optional<Value> get(const Tokens& tokens) const
        {
            if (tokens.empty())
                return m_root;
            const auto target = existing(tokens);
            return target ? std::optional<Value>(target->first.at(target->second)) : std::nullopt;
        }

        // Puts `value` at `tokens` the way "add" does: the document itself, an object member
        // (created, at `hint` when given, or replaced in its place), or an array element
        // inserted ("-" appends).
        std::optional<Placed> place(const Tokens& tokens, Value value, std::optional<uint32_t> hint)
        {
            Placed placed;
            if (tokens.empty()) {
                // m_root refers to the caller's value, so the new document is visible there at
                // once, while the previous one is kept for the log.
                placed.old = std::exchange(m_root, std::move(value));
                placed.replaced = true;
                return placed;
            }
            auto parent = parentOf(tokens);
            if (!parent)
                return std::nullopt;
            const std::string& last = tokens.back();
            if (parent->isObject()) {
                if (auto pos = parent->indexOf(last)) {
                    placed.old = parent->at(*pos);
                    placed.replaced = true;
                    // Set at its position instead of being erased and defined anew, so the member
                    // keeps its place in the object.
                    parent->set(*pos, std::move(value));
                } else {
                    if (hint)
                        parent->defineAt(*hint, last, std::move(value));
                    else
                        parent->define(last, std::move(value));
                    // Read back after the insertion, so the log holds the position the member
                    // really got and not the one that was asked for.
                    placed.index = parent->indexOf(last);
                }
                placed.pointer = jsonPointer(tokens);
                return placed;
            }
            if (!parent->isArray())
                return std::nullopt;
            // Unlike in `existing`, the position may equal the size: in an array of three, "3" and
            // "-" both append, while "4" is refused.
            const auto index = last == "-" ? std::optional<uint32_t>(parent->size()) : arrayIndex(last);
            if (!index || *index > parent->size())
                return std::nullopt;
            parent->insert(*index, std::move(value));
            Tokens concrete = tokens;
            // An append is reported with its actual position, since "-" would no longer lead to
            // the element afterwards.
            concrete.back() = std::to_string(*index);
            placed.pointer = jsonPointer(concrete);
            return placed;
        }

        // The log entry of an operation that put a value somewhere.
        void logPlaced(const char* kind, const Placed& placed, const Value* value, const std::string* from)
        {
            if (!m_log)
                return;
            Value op = Value::object();
            // Without a source, an empty pointer means that the whole document was exchanged, so
            // the entry is logged as "replace" together with the old document, which is what
            // inversion needs.
            op.define("op", Value::string(placed.pointer.empty() && !from ? "replace" : kind));
            if (from)
                op.define("from", Value::string(*from));
            op.define("path", Value::string(placed.pointer));
            if (value)
                op.define("value", *value);
            if (placed.replaced)
                op.define("old", placed.old);
            if (placed.index)
                op.define("index", numberOf(*placed.index));
            m_log->push(std::move(op));
        }
        void logRemoved(const std::string& pointer, const Value& old, std::optional<uint32_t> oldIndex)
        {
            if (!m_log)
                return;
            Value op = Value::object();
            op.define("op", Value::string("remove"));
            op.define("path", Value::string(pointer));
            op.define("old", old);
            if (oldIndex)
                op.define("oldIndex", numberOf(*oldIndex));
            m_log->push(std::move(op));
        }

        std::optional<std::string> move(const Tokens& from, const Tokens& to, std::optional<uint32_t> hint);

        // Rolling back switches the copying off, so that the document gets back the same
        // containers that were taken out of it.
        Value copyIn(const Value& v) const { return m_copyIn ? deepCopy(v) : v; }

        Value& m_root;
        Value* m_log;
        bool m_copyIn;
    };

    // Returns nothing on success, otherwise "from" or "path" for the pointer that could not be
    // resolved. The caller has already ruled out a target inside the source.
    std::optional<std::string> PatchRun::move(const Tokens& f, const Tokens& t, std::optional<uint32_t> hint)
    {
        auto source = existing(f);
        if (!source)
            return std::string("from");
        auto [sourceParent, p] = *source;
        const bool fromObject = sourceParent.isObject();
        // Source and target being equal still means work when an object member has a position
        // hint: the member is then taken out and put back at that position under the same name.
        if (f == t && !(hint && fromObject))
            return std::nullopt; // nothing moves
        Value moved = sourceParent.at(p);
        // The source leaves before the target is resolved, so array positions in the target count
        // without it. Moving /0 to /2 in [a,b,c] first leaves [b,c] and then appends, giving
        // [b,c,a].
        sourceParent.erase(p);
        const std::optional<Value> targetParent = t.empty() ? std::nullopt : parentOf(t);
        const bool sameObject = fromObject && targetParent && targetParent->sameAs(sourceParent);
        auto placed = place(t, moved, hint);
        if (!placed) {
            // Put back where it stood: the document is as before this operation.
            if (fromObject)
                sourceParent.defineAt(p, f.back(), std::move(moved));
            else
                sourceParent.insert(p, std::move(moved));
            return std::string("path");
        }
        if (!m_log)
            return std::nullopt;
        const std::string fromPointer = jsonPointer(f);
        // Only object members need an extra position; for array elements it is already part of the
        // pointer.
        const std::optional<uint32_t> fromIndex = fromObject ? std::optional<uint32_t>(p) : std::nullopt;
        if (t.empty()) {
            // Onto the document itself: the source leaves, then the document is replaced (its
            // value logged as a copy, as the new document changes later).
            logRemoved(fromPointer, moved, fromIndex);
            const Value copy = deepCopy(moved);
            logPlaced("replace", *placed, &copy, nullptr);
            return std::nullopt;
        }
        std::optional<uint32_t> sourceIndex = fromIndex;
        if (placed->replaced) {
            // An existing member was overwritten in its place: logged as its removal first,
            // then a move to where it stood, so that each step can be undone exactly.
            const uint32_t now = *targetParent->indexOf(t.back());
            // `now` was read with the source already gone, while the removal is logged as if the
            // source were still there. Moving a onto c in {a,b,c}: p is 0, c stands at 1 in {b,c},
            // so its logged position is 2.
            const uint32_t before = sameObject && now >= p ? now + 1 : now;
            logRemoved(placed->pointer, placed->old, before);
            if (sameObject && before < p)
                sourceIndex = p - 1;
            placed->replaced = false;
            placed->index = now;
        }
        Value op = Value::object();
        op.define("op", Value::string("move"));
        op.define("from", Value::string(fromPointer));
        op.define("path", Value::string(placed->pointer));
        if (sourceIndex)
            op.define("oldIndex", numberOf(*sourceIndex));
        if (placed->index)
            op.define("index", numberOf(*placed->index));
        m_log->push(std::move(op));
        return std::nullopt;
    }

    // Checks each operation's shape right before running it, so a malformed entry is reported only
    // after those before it have taken effect. Messages count operations from 1.
    Status PatchRun::run(const Value& patch)
    {
        if (!patch.isArray())
            return Error { "Ein Patch ist eine Liste von Operationen." };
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
            // A missing or unusable hint is no error; the member is then placed without one.
            const std::optional<uint32_t> hint = positionOf(op.find("index"));
            auto notFound = [&] { return Error { "Pfad nicht gefunden: " + pointer }; };
            if ((kind == "add" || kind == "replace" || kind == "test") && !value)
                return Error { "Ungültige Patch-Operation " + number + ": \"value\" fehlt." };
            if (kind == "add") {
                auto placed = place(tokens.value(), copyIn(*value), hint);
                if (!placed)
                    return notFound();
                // The log gets the patch's own value, not the copy that went into the document, so
                // later operations on the document do not alter the entry.
                logPlaced("add", *placed, value, nullptr);
            } else if (kind == "remove") {
                auto target = existing(tokens.value());
                if (!target)
                    return notFound();
                auto& [parent, at] = *target;
                // Taken before the erase, because afterwards `at` would denote the next member or
                // element, or none.
                const Value old = parent.at(at);
                parent.erase(at);
                logRemoved(pointer, old, parent.isObject() ? std::optional<uint32_t>(at) : std::nullopt);
            } else if (kind == "replace") {
                Placed placed;
                placed.replaced = true;
                placed.pointer = pointer;
                if (tokens.value().empty()) {
                    placed.old = std::exchange(m_root, copyIn(*value));
                } else {
                    // In contrast to "add", the target must already exist, and an array element is
                    // overwritten instead of being pushed back by an insertion.
                    auto target = existing(tokens.value());
                    if (!target)
                        return notFound();
                    placed.old = target->first.at(target->second);
                    target->first.set(target->second, copyIn(*value));
                }
                logPlaced("replace", placed, value, nullptr);
            } else if (kind == "move" || kind == "copy") {
                if (!fromText || !fromText->isString())
                    return Error { "Ungültige Patch-Operation " + number + ": \"from\" fehlt." };
                auto from = parseJsonPointer(fromText->str());
                if (!from)
                    return from.error();
                const std::string fromPointer(fromText->str());
                if (kind == "move") {
                    const auto& f = from.value();
                    const auto& t = tokens.value();
                    // Refuses moving a value into itself, such as /a to /a/b: the target would
                    // vanish with the source. Equal pointers pass, and so does the opposite
                    // direction, /a/b to /a.
                    if (t.size() > f.size() && std::equal(f.begin(), f.end(), t.begin()))
                        return Error { "Ungültige Patch-Operation " + number + ": Ziel liegt in der Quelle." };
                    if (auto failed = move(f, t, hint))
                        return Error { "Pfad nicht gefunden: " + (*failed == "from" ? fromPointer : pointer) };
                } else {
                    const auto copied = get(from.value());
                    if (!copied)
                        return Error { "Pfad nicht gefunden: " + fromPointer };
                    // The deep copy is finished before anything is placed, so source and target
                    // share no container and a target inside the source, such as /a to /a/b, is
                    // possible.
                    auto placed = place(tokens.value(), deepCopy(*copied), hint);
                    if (!placed)
                        return notFound();
                    if (placed->pointer.empty()) {
                        // Copied onto the document itself: the new document is logged by value.
                        const Value copy = deepCopy(*copied);
                        logPlaced("replace", *placed, &copy, nullptr);
                    } else {
                        logPlaced("copy", *placed, nullptr, &fromPointer);
                    }
                }
            } else if (kind == "test") {
                // A test changes nothing and therefore leaves no log entry.
                const auto actual = get(tokens.value());
                if (!actual || !equals(*actual, *value))
                    return Error { "Test fehlgeschlagen: " + pointer };
            } else {
                return Error { "Ungültige Patch-Operation " + number + ": unbekannte Operation \"" + std::string(kind)
                    + "\"." };
            }
        }
        return Ok {};
    }

    // `value` and `old` trade places between an operation and its inverse. Keeping the displaced
    // value as `old` lets the result be inverted once more.
    Value inverseOp(const char* kind, const Value& path, const Value* value, const Value* old)
    {
        Value op = Value::object();
        op.define("op", Value::string(kind));
        op.define("path", path);
        if (value)
            op.define("value", *value);
        if (old)
            op.define("old", *old);
        return op;
    }

} // namespace

Result<Value> applyPatch(const Value& document, const Value& patch)
{
    if (!patch.isArray())
        return Error { "Ein Patch ist eine Liste von Operationen." };
    // The runner works on a deep copy, so a patch that fails halfway needs no rollback: the copy
    // is dropped and the caller's document was never touched.
    Value root = deepCopy(document);
    PatchRun run(root, nullptr);
    if (auto status = run.run(patch); !status)
        return status.error();
    return root;
}

Status applyPatchInPlace(Value& document, const Value& patch, Value* applied)
{
    // Logged even when the caller wants no log, because the rollback depends on it.
    Value log = Value::array();
    PatchRun run(document, &log);
    auto status = run.run(patch);
    if (!status) {
        // Every operation before the failing one is taken back by its logged inverse, which
        // puts back the very values taken out.
        if (auto inverse = invertPatch(log)) {
            PatchRun back(document, nullptr, false);
            back.run(inverse.value());
        }
        return status;
    }
    // Handed over only on success; after a failure the caller's `applied` keeps its former
    // content.
    if (applied)
        *applied = std::move(log);
    return status;
}

// Expects operations carrying the `old`, `index` and `oldIndex` members that the log records; a
// removal or replacement without `old` is refused, since the lost value is not known.
Result<Value> invertPatch(const Value& ops)
{
    if (!ops.isArray())
        return Error { "Ein Patch ist eine Liste von Operationen." };
    Value inverse = Value::array();
    const auto list = ops.elements();
    // Later operations saw the result of earlier ones, so they are undone first. [add /a, add
    // /a/b] becomes [remove /a/b, remove /a].
    for (size_t i = list.size(); i-- > 0;) {
        const Value& op = list[i];
        const std::string number = std::to_string(i + 1);
        auto fail = [&](const char* why) {
            return Error { "Ungültige Patch-Operation " + number + ": nicht umkehrbar (" + why + ")." };
        };
        const Value* name = op.isObject() ? op.find("op") : nullptr;
        const Value* path = op.isObject() ? op.find("path") : nullptr;
        if (!name || !name->isString() || !path || !path->isString())
            return Error { "Ungültige Patch-Operation " + number + ": \"op\" und \"path\" fehlen." };
        const std::string_view kind = name->str();
        const Value* value = op.find("value");
        const Value* old = op.find("old");
        const Value* index = op.find("index");
        const Value* oldIndex = op.find("oldIndex");
        const bool appended = path->str().ends_with("/-");
        if (kind == "test")
            continue;
        if (kind == "add" || kind == "copy") {
            // In an array, "-" does not tell where the element ended up, so there is no position
            // to remove it from.
            if (appended)
                return fail("Position \"-\"");
            // An `old` value means that an existing one was overwritten, so it is put back in
            // place; otherwise the target was new and is removed.
            if (old) {
                inverse.push(inverseOp("replace", *path, old, value));
            } else if (path->str().empty()) {
                return fail("\"old\" fehlt");
            } else {
                Value remove = inverseOp("remove", *path, nullptr, value);
                if (index)
                    remove.define("oldIndex", *index);
                inverse.push(std::move(remove));
            }
        } else if (kind == "remove" || kind == "replace") {
            if (!old)
                return fail("\"old\" fehlt");
            Value back
                = inverseOp(kind == "remove" ? "add" : "replace", *path, old, kind == "replace" ? value : nullptr);
            // The former position of an object member becomes the hint for adding it again, which
            // restores the member order.
            if (kind == "remove" && oldIndex)
                back.define("index", *oldIndex);
            inverse.push(std::move(back));
        } else if (kind == "move") {
            const Value* from = op.find("from");
            if (!from || !from->isString())
                return Error { "Ungültige Patch-Operation " + number + ": \"from\" fehlt." };
            if (appended)
                return fail("Position \"-\"");
            // Source and target are equal and no position was recorded: nothing was moved, so
            // nothing has to be undone.
            if (from->str() == path->str() && !index)
                continue;
            Value back = Value::object();
            back.define("op", Value::string("move"));
            back.define("from", *path);
            back.define("path", *from);
            // The two positions swap roles along with the pointers: the place the member came from
            // becomes the hint for where it goes.
            if (oldIndex)
                back.define("index", *oldIndex);
            if (index)
                back.define("oldIndex", *index);
            inverse.push(std::move(back));
            // Comes after the move back, since the moved value has to leave the place before the
            // overwritten one can return there.
            if (old)
                inverse.push(inverseOp("add", *path, old, nullptr));
        } else {
            return Error { "Ungültige Patch-Operation " + number + ": unbekannte Operation \"" + std::string(kind)
                + "\"." };
        }
    }
    return inverse;
}

} // namespace voxtrel::core
