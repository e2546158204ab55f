/*
 * Converts nested records to flat ones and back, and cuts results down to a preview. Flattening
 * walks a record with a stack and one path buffer and hands names and leaves to a tree builder;
 * unflattening parses each name into steps and creates the containers they pass through.
 * appendFlatName and parseFlatPath are two halves of one path syntax, so a change to one needs the
 * matching change in the other. Options are checked before work begins, the first error ends the
 * whole call, and one worker object serves all records of a call, so its state carries over
 * between them.
 */
#include "interface/core/flatten/flatten.h"

#include "interface/core/builder.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include "common/strfmt.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

namespace voxtrel::core {

namespace {

    constexpr uint64_t kCheckInterval = 4096;
    const char* const kCancelled = "Transformation abgebrochen";

    Error error(std::string message) { return Error { std::move(message) }; }

    // Has to run before anything reads separator[0]: passing means the separator is exactly one
    // character.
    std::optional<Error> checkOptions(const FlattenOptions& o)
    {
        if (o.separator != "." && o.separator != "_" && o.separator != "/")
            return error("Nicht unterstütztes Trennzeichen");
        if (o.arrays != "preserve" && o.arrays != "indices")
            return error("Nicht unterstützter Array-Modus");
        return std::nullopt;
    }

    // A copy that shares nothing with the source: an empty container is a new one.
    Value copyOf(const Value& v) { return v.isContainer() ? deepCopy(v) : v; }

    // An empty container is a leaf in both modes, because it has no steps below it and would
    // otherwise vanish from the flat record. With arrays preserved, a filled array is a leaf too
    // and is copied whole, including the objects inside it.
    bool isLeaf(const Value& v, bool indices)
    {
        if (!v.isContainer() || v.size() == 0)
            return true;
        return v.isArray() && !indices;
    }

    // Flattens object records into new objects built in one arena. A member name that
    // recurs in many records (every record of a list has the same paths) is made once and
    // shared. The paths of one record are distinct by construction: escaping makes a path
    // spell its steps unambiguously, so members are appended without a look-up.
    class RecordFlattener {
    public:
        RecordFlattener(char sep, bool indices, const std::atomic<bool>* cancel, const FlattenOptions& options)
            : m_sep(sep)
            , m_indices(indices)
            , m_cancel(cancel)
            , m_options(options)
        {
        }

        // Depth first with an explicit stack. One path buffer serves the whole walk: each
        // frame remembers how long its container's path is.
        Result<Value> flatten(const Value& record)
        {
            m_members.clear();
            m_stack.clear();
            // The record itself has path length 0. With separator "." and index steps, {"a": {"b":
            // 1}, "c": [2]} gives "a.b" and "c[0]".
            m_stack.push_back({ &record, 0, 0 });
            while (!m_stack.empty()) {
                Frame& top = m_stack.back();
                if (top.next == top.container->size()) {
                    m_stack.pop_back();
                    continue;
                }
                const uint32_t i = top.next++;
                // m_visited runs on across records, so a long list of small records still reaches
                // the check.
                if (++m_visited % kCheckInterval == 0) {
                    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
                        return error(kCancelled);
                    if (m_options.progress)
                        m_options.progress(m_visited);
                }
                // Drops what the previous sibling and its subtree added: after "a.b", the frame of
                // "a" cuts the buffer back to "a" before the next name is appended.
                m_path.resize(top.pathLength);
                const Value* child;
                if (top.container->isObject()) {
                    const Member& m = top.container->members()[i];
                    // The record's own members take no leading separator. Deeper members do, also
                    // inside an array, as in "a[0].b".
                    if (m_stack.size() > 1)
                        m_path += m_sep;
                    appendFlatName(m_path, m.key.str(), m_sep);
                    child = &m.value;
                } else {
                    m_path += '[';
                    m_path += std::to_string(i);
                    m_path += ']';
                    child = &top.container->elements()[i];
                }
                if (isLeaf(*child, m_indices)) {
                    m_members.push_back({ key(), child->isContainer() ? copyOf(*child) : *child });
                    continue;
                }
                // The child stays alive: the record holds it, and the record outlives the walk.
                const size_t length = m_path.size();
                // push_back may move the frames, so `top` must not be used after it.
                m_stack.push_back({ child, length, 0 });
            }
            std::shared_ptr<const KeyList> names;
            // The names are read from m_members before the builder is given the vector; the
            // callback has to wait until the flat object exists.
            if (m_options.indexKeys)
                names = creationOrder();
            Value flat = m_builder.object(m_members);
            if (names)
                m_options.indexKeys(flat, names);
            return flat;
        }

        TreeBuilder& builder() { return m_builder; }

    private:
        struct Frame {
            const Value* container;
            size_t pathLength = 0;
            uint32_t next = 0;
        };

        // The name for the current path, shared with every earlier record that had it.
        Value key()
        {
            if (auto it = m_keys.find(std::string_view(m_path)); it != m_keys.end())
                return it->second;
            Value made = m_builder.string(m_path);
            // Beyond this many names, new ones are still made but no longer remembered. That
            // bounds the map and costs only the sharing, not the result.
            if (m_keys.size() < kMaxSharedKeys)
                m_keys.emplace(m_path, made);
            return made;
        }

        // The member names in the order they were made, as one list shared by consecutive
        // records with the same names.
        std::shared_ptr<const KeyList> creationOrder()
        {
            const bool same = m_lastNames && m_lastNames->size() == m_members.size()
                && std::equal(m_members.begin(), m_members.end(), m_lastNames->begin(),
                    [](const Member& m, const Value& name) { return m.key.sameAs(name); });
            if (!same) {
                // A new list instead of a change to the old one, which callbacks for earlier
                // records may still hold.
                auto list = std::make_shared<KeyList>();
                list->reserve(m_members.size());
                for (const Member& m : m_members)
                    list->push_back(m.key);
                m_lastNames = std::move(list);
            }
            return m_lastNames;
        }

        // Together with std::equal_to<> this lets m_keys be searched by string_view, so looking up
        // a leaf's path builds no std::string.
        struct Hash {
            using is_transparent = void;
            size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
        };
        static constexpr size_t kMaxSharedKeys = 1 << 20;

        char m_sep;
        bool m_indices;
        const std::atomic<bool>* m_cancel;
        // Held by reference, so the options have to outlive the flattener.
        const FlattenOptions& m_options;
        uint64_t m_visited = 0;
        std::string m_path;
        std::vector<Frame> m_stack;
        std::vector<Member> m_members;
        std::unordered_map<std::string, Value, Hash, std::equal_to<>> m_keys;
        std::shared_ptr<const KeyList> m_lastNames;
        TreeBuilder m_builder;
    };

    std::string quoted(std::string_view path) { return strfmt("„{}“", path); }

    // Rebuilds records from their flat members. One object serves all records of a call, so the
    // padding bound and the progress count cover the whole document and not each record.
    struct Unflattener {
        char sep = '.';
        const std::atomic<bool>* cancel = nullptr;
        std::function<void(uint64_t)> progress;
        uint64_t visited = 0;
        ArrayPadding arrays;

        // Follows one path down from `result`, creating missing containers on the way, and stores
        // a copy of the value at the last step. The kind of the next step decides what is created:
        // for "a[0].b", a becomes an array, its position 0 an object, and b is stored in that.
        // Since `result` is an object, a path that begins with an index fails as a conflict.
        std::optional<Error> put(Value& result, std::string_view path, const Value& value)
        {
            auto tokens = parseFlatPath(path, sep);
            if (!tokens)
                return tokens.error();
            const auto& steps = tokens.value();
            // Refers to the same container as `result`, so what is written through `current` shows
            // up there.
            Value current = result;
            for (size_t t = 0; t < steps.size(); ++t) {
                const bool last = t + 1 == steps.size();
                const FlatToken& step = steps[t];
                if (const uint64_t* index = std::get_if<uint64_t>(&step)) {
                    if (!current.isArray())
                        return error(strfmt("Pfadkonflikt bei {}", quoted(path)));
                    if (auto e = arrays.reach(current, *index, path))
                        return e;
                    const auto i = static_cast<uint32_t>(*index);
                    // After "a[2]", the path "a[0]" finds position 0 free and may fill it. A
                    // second "a[0]" is refused, even if the first one stored null.
                    const bool free = arrays.isFree(current, i);
                    if (last) {
                        if (!free)
                            return error(strfmt("Doppelter oder widersprüchlicher Pfad {}", quoted(path)));
                        arrays.fill(current, i, copyOf(value));
                        break;
                    }
                    const bool wantArray = std::holds_alternative<uint64_t>(steps[t + 1]);
                    Value child = current.at(i);
                    if (free) {
                        child = wantArray ? Value::array() : Value::object();
                        arrays.fill(current, i, child);
                    } else if (wantArray ? !child.isArray() : !child.isObject()) {
                        return error(strfmt("Pfadkonflikt bei {}", quoted(path)));
                    }
                    current = child;
                    continue;
                }
                const std::string& name = std::get<std::string>(step);
                if (!current.isObject())
                    return error(strfmt("Pfadkonflikt bei {}", quoted(path)));
                // Order does not rescue contradicting paths: "a": 1 followed by "a.b": 2 fails
                // because a scalar takes no members, and the reverse fails because a is already
                // there.
                const Value* existing = current.find(name);
                if (last) {
                    if (existing)
                        return error(strfmt("Doppelter oder widersprüchlicher Pfad {}", quoted(path)));
                    current.define(name, copyOf(value));
                    break;
                }
                const bool wantArray = std::holds_alternative<uint64_t>(steps[t + 1]);
                if (!existing) {
                    Value child = wantArray ? Value::array() : Value::object();
                    current.define(name, child);
                    current = child;
                } else if (wantArray ? existing->isArray() : existing->isObject()) {
                    current = *existing;
                } else {
                    return error(strfmt("Pfadkonflikt bei {}", quoted(path)));
                }
            }
            return std::nullopt;
        }

        Result<Value> record(const Value& record)
        {
            if (!record.isObject())
                return copyOf(record);
            Value result = Value::object();
            for (const Member& m : record.members()) {
                if (++visited % kCheckInterval == 0) {
                    if (cancel && cancel->load(std::memory_order_relaxed))
                        return error(kCancelled);
                    if (progress)
                        progress(visited);
                }
                if (auto e = put(result, m.key.str(), m.value))
                    return *e;
            }
            return result;
        }
    };

} // namespace

// With size 2 and index 5 the gap is 3: positions 2 to 5 are pushed, three count as padding, and
// the caller is to fill the last. Holes are keyed by the array's identity, so a padded array has
// to stay alive while this object is in use; otherwise a later array could inherit its holes.
std::optional<Error> ArrayPadding::reach(Value& array, uint64_t index, std::string_view path)
{
    const uint64_t size = array.size();
    if (index < size)
        return std::nullopt;
    const uint64_t gap = index - size;
    // The gap is bounded first, so the sum after it cannot overflow. The last test keeps positions
    // within uint32_t.
    if (gap > kMaxUnflattenGap || m_padding + gap > kMaxUnflattenPadding || index >= UINT32_MAX)
        return error(strfmt("Array-Index {} in {} liegt zu weit hinter dem Ende des Arrays", index, quoted(path)));
    m_padding += gap;
    while (array.size() <= index) {
        // size() is the position the next push takes, so it is marked before the push. The target
        // itself is marked as well and counts as free until fill claims it.
        m_holes.insert({ array.identity(), array.size() });
        array.push(Value::null());
    }
    return std::nullopt;
}

void ArrayPadding::fill(Value& array, uint32_t i, Value value)
{
    m_holes.erase({ array.identity(), i });
    array.set(i, std::move(value));
}

void appendFlatName(std::string& path, std::string_view name, char separator)
{
    // "\e" cannot be mistaken for another name, because a plain "e" is never escaped and a
    // backslash in a name is doubled.
    if (name.empty()) {
        path += "\\e";
        return;
    }
    for (char c : name) {
        // Only the separator in use is escaped: with ".", the name "a.b[0]" becomes "a\.b\[0\]",
        // while "_" stays as it is.
        if (c == '\\' || c == separator || c == '[' || c == ']')
            path += '\\';
        path += c;
    }
}

std::string escapeFlatName(std::string_view name, char separator)
{
    std::string out;
    out.reserve(name.size() + 4);
    appendFlatName(out, name, separator);
    return out;
}

Result<Value> flattenData(const Value& value, const FlattenOptions& options, const std::atomic<bool>* cancel)
{
    if (auto e = checkOptions(options))
        return *e;
    RecordFlattener flattener(options.separator[0], options.arrays == "indices", cancel, options);
    // An element that is not an object is copied as it stands, so [[1]] keeps its inner array even
    // with index steps.
    auto one = [&](const Value& record) -> Result<Value> {
        if (!record.isObject())
            return copyOf(record);
        return flattener.flatten(record);
    };
    if (!value.isArray())
        return one(value);
    std::vector<Value> records;
    records.reserve(value.size());
    for (const Value& element : value.elements()) {
        auto flat = one(element);
        if (!flat)
            return flat.error();
        records.push_back(std::move(flat.value()));
    }
    return flattener.builder().array(records);
}

Result<Value> unflattenData(const Value& value, const FlattenOptions& options, const std::atomic<bool>* cancel)
{
    if (auto e = checkOptions(options))
        return *e;
    Unflattener u;
    u.sep = options.separator[0];
    u.cancel = cancel;
    u.progress = options.progress;
    if (!value.isArray())
        return u.record(value);
    Value out = Value::array();
    for (const Value& element : value.elements()) {
        auto record = u.record(element);
        if (!record)
            return record.error();
        out.push(std::move(record.value()));
    }
    return out;
}

// Collects characters into a name until a separator or an index ends it: "tags[0].x" gives "tags",
// 0 and "x". Separators in a row add no step, so an empty name has to be spelled "\e".
Result<std::vector<FlatToken>> parseFlatPath(std::string_view path, char separator)
{
    std::vector<FlatToken> tokens;
    std::string name;
    // Tells a started name from none. Without it, the separator after "[0]" or "\e" would add an
    // empty name as a further step.
    bool hasName = false;
    auto endName = [&] {
        if (hasName)
            tokens.emplace_back(std::move(name));
        name.clear();
        hasName = false;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\') {
            if (i + 1 == path.size())
                return Error { "Ungültige Escape-Sequenz am Ende des Pfads" };
            const char next = path[++i];
            // Means the empty name only where no name has started; after other characters, as in
            // "a\e", it adds a plain "e".
            if (next == 'e' && !hasName) {
                tokens.emplace_back(std::string());
                continue;
            }
            name += next;
            hasName = true;
            continue;
        }
        if (c == separator) {
            endName();
            continue;
        }
        if (c == '[') {
            const size_t close = path.find(']', i + 1);
            if (close != std::string_view::npos) {
                const std::string_view digits = path.substr(i + 1, close - i - 1);
                // Fifteen digits at most keep stoull within range, and refusing leading zeros
                // gives each position a single spelling. Anything else in brackets, such as "[01]"
                // or "[x]", stays in the name, brackets included.
                const bool number = !digits.empty() && digits.size() <= 15
                    && std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; })
                    && (digits.size() == 1 || digits[0] != '0');
                if (number) {
                    endName();
                    tokens.emplace_back(static_cast<uint64_t>(std::stoull(std::string(digits))));
                    i = close;
                    continue;
                }
            }
        }
        name += c;
        hasName = true;
    }
    endName();
    // An empty path and one made of separators alone both end here.
    if (tokens.empty())
        return Error { "Leerer Flatten-Pfad" };
    return tokens;
}

namespace {

    // The sample of the preview: containers rebuilt in order until the budget is spent.
    struct Sampler {
        explicit Sampler(const SampleLimits& limits)
            : limits(limits)
            , budget(limits.nodes)
        {
        }
        const SampleLimits& limits;
        int budget;
        bool clipped = false;

        // Walks depth first with an explicit stack. A container's copy joins its parent while
        // still empty and is filled later through its own frame, which refers to the same copy.
        Value sample(const Value& root)
        {
            struct Frame {
                Value source;
                Value copy;
                uint32_t next = 0;
                int depth = 0;
            };
            auto take = [&](const Value& v, int depth, bool& descend) -> Value {
                descend = false;
                if (budget <= 0 || depth > limits.depth) {
                    clipped = true;
                    return Value::string("…");
                }
                --budget;
                if (v.isString() && utf16Length(v.str()) > limits.stringUnits) {
                    clipped = true;
                    return Value::string(prefixUtf16(v.str(), limits.stringUnits) + "…");
                }
                if (v.isContainer()) {
                    descend = true;
                    return v.isArray() ? Value::array() : Value::object();
                }
                return v;
            };
            bool descend = false;
            Value top = take(root, 0, descend);
            if (!descend)
                return top;
            std::vector<Frame> stack { { root, top, 0, 0 } };
            while (!stack.empty()) {
                Frame& f = stack.back();
                // Tested before the budget, so a container whose last child spent the final node
                // does not count as clipped.
                if (f.next == f.source.size()) {
                    stack.pop_back();
                    continue;
                }
                // Ends the container instead of adding a "…" for each child left. With 3 nodes,
                // [1, 2, 3] keeps 1 and 2, since the array itself takes one.
                if (budget <= 0) {
                    clipped = true;
                    stack.pop_back();
                    continue;
                }
                const uint32_t i = f.next++;
                const Value& child = f.source.isArray() ? f.source.elements()[i] : f.source.members()[i].value;
                bool more = false;
                Value made = take(child, f.depth + 1, more);
                if (f.source.isArray())
                    f.copy.push(made);
                else
                    f.copy.define(f.source.members()[i].key.str(), made);
                if (more) {
                    const int depth = f.depth + 1;
                    stack.push_back({ child, made, 0, depth });
                }
            }
            return top;
        }
    };

} // namespace

TransformPreview transformPreview(const Value& result, const SampleLimits& limits)
{
    TransformPreview preview;
    preview.extent = result.isContainer() ? result.size() : 1;
    Sampler sampler(limits);
    preview.sample = sampler.sample(result);
    std::string text = toJson(preview.sample, "  ");
    preview.clipped = sampler.clipped;
    // The text can be too long even when the sample is complete. Only the text is shortened,
    // possibly in the middle of a JSON token; preview.sample keeps its content.
    if (utf16Length(text) > limits.textUnits) {
        text = prefixUtf16(text, limits.textUnits);
        preview.clipped = true;
    }
    // Comes after the cut, which would otherwise remove the mark again.
    if (preview.clipped && limits.markCutText)
        text += "\n…";
    preview.text = std::move(text);
    return preview;
}

} // namespace voxtrel::core
