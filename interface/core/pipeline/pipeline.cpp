/*
 * Runs a list of edit steps over a copy of a document and hands back either the finished copy or
 * one message. runPipeline passes the steps through validateSteps again, makes the copy with
 * workingCopy, then applies the steps in order, each to the result of the one before. Flatten and
 * unflatten replace the whole tree; the other operations walk it in fieldStep, which calls
 * FieldStep::apply on objects from the innermost out and edits them in place, so the copy has to
 * come first. inHalves spreads long root arrays over two threads, and Units carries counting,
 * progress and cancellation through the run.
 */
#include "interface/core/pipeline/pipeline.h"

#include "interface/core/builder.h"
#include "interface/core/filter/filters.h"
#include "interface/core/flatten/flatten.h"
#include "interface/core/numbers.h"
#include "interface/core/utf.h"

#include "common/twothreads.h"

#include "common/strfmt.h"
#include "common/utf8.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>

namespace voxtrel::core {

namespace {

    const char* const kDepth = "Maximale Transformationstiefe (200) überschritten.";
    const char* const kCancelled = "Transformation abgebrochen";
    // Measured with utf16Length, so the limit counts UTF-16 code units and not bytes: "ü" takes
    // two bytes in UTF-8 but counts as one unit.
    constexpr size_t kMaxParameterUnits = 1000;

    bool isOp(const std::string& op)
    {
        // Built once, on the first call. The match is exact, case included. A name added here also
        // needs its own branch in FieldStep::apply or runPipeline, because the last else in apply
        // takes any remaining name as split.
        static const std::unordered_set<std::string> ops
            = { "rename", "delete", "convert", "trim", "replace", "merge", "split", "flatten", "unflatten" };
        return ops.contains(op);
    }

    // The result is a view and not a copy, so callers that keep the text store it in a
    // std::string.
    std::string_view trimmed(std::string_view s) { return trimSpaces(s, SpaceSet::WithByteOrderMark); }

    // The entries of a comma-separated list, each trimmed.
    std::vector<std::string> commaList(std::string_view s)
    {
        std::vector<std::string> out;
        size_t start = 0;
        // Empty entries are kept, and an empty text gives one empty entry: "a, b,,c" becomes a, b,
        // an empty string and c. validateSteps depends on this to refuse lists with gaps.
        while (true) {
            const size_t comma = s.find(',', start);
            out.emplace_back(
                trimmed(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        return out;
    }

    // Cuts at each occurrence from left to right, so n separators give n + 1 parts, empty ones
    // included: "x-" cut at "-" gives "x" and "". The separator must not be empty: find would then
    // match at start without moving on, and the loop would never end. validateSteps refuses an
    // empty one for split.
    std::vector<std::string> splitBy(std::string_view s, std::string_view sep)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            const size_t at = s.find(sep, start);
            if (at == std::string_view::npos) {
                parts.emplace_back(s.substr(start));
                return parts;
            }
            parts.emplace_back(s.substr(start, at - start));
            start = at + sep.size();
        }
    }

    // Matches do not overlap and inserted text is not searched again: replacing "aa" by "b" in
    // "aaa" gives "ba". An empty search text would match at the same place forever; validateSteps
    // rules it out for replace.
    std::string replaceAll(std::string_view s, std::string_view find, std::string_view with)
    {
        std::string out;
        size_t start = 0;
        while (true) {
            const size_t at = s.find(find, start);
            if (at == std::string_view::npos) {
                out.append(s.substr(start));
                return out;
            }
            out.append(s.substr(start, at - start));
            out.append(with);
            start = at + find.size();
        }
    }

    // Counts units of work, asks for cancellation before each and reports progress. A large
    // list of records is worked on in two halves at once: the second half's counter reports
    // no progress of its own but adds to the first's, and stops when told to.
    struct Units {
        const PipelineOptions& options;
        uint64_t done = 0;
        // Starts at construction, so the first report comes 8 ms into the run at the earliest.
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        std::atomic<uint64_t>* shared = nullptr; // the other half's units so far
        const std::atomic<bool>* halt = nullptr; // the other half failed
        bool reports = true;

        // False means stop: the run was cancelled or the other half failed. Callers turn it into
        // the cancellation message in both cases, and inHalves sorts out which error counts.
        bool next()
        {
            if (options.cancel && options.cancel->load(std::memory_order_relaxed))
                return false;
            // True at 4096, 8192 and so on. The clock, the progress callback and the counter
            // shared between the threads are touched only here, which keeps the cost of an
            // ordinary unit low. A failure of the other half is therefore noticed up to 4096 units
            // late.
            if ((++done & 4095) == 0) {
                if (halt && halt->load(std::memory_order_relaxed))
                    return false;
                if (!reports) {
                    // Added in whole batches, so the shared count trails this half's own by up to
                    // 4095 units.
                    if (shared)
                        shared->fetch_add(4096, std::memory_order_relaxed);
                } else if (options.progress) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last >= std::chrono::milliseconds(8)) {
                        options.progress(done + (shared ? shared->load(std::memory_order_relaxed) : 0));
                        last = now;
                    }
                }
            }
            return true;
        }
    };

    // Lists of at least this many records are worked on in two halves at once.
    constexpr uint32_t kParallelRecords = 2048;

    // Runs `work(begin, end, builder, units)` over the elements of an array of at least
    // kParallelRecords elements in two halves on two threads, else over the whole value
    // once (begin = end = 0). Each half has its own builder. The first half's failure is the one reported: it comes
    // first in the walk's order.
    template <class Work>
    std::optional<Error> inHalves(const Value& root, TreeBuilder& builder, Units& units, Work&& work)
    {
        if (!root.isArray() || root.size() < kParallelRecords)
            return work(0u, 0u, builder, units);
        // With at least 2048 elements neither half is empty, so begin == end can stand for "the
        // whole value" in the work functions. 2049 elements split into [0, 1024) and [1024, 2049).
        const uint32_t mid = root.size() / 2;
        std::atomic<uint64_t> secondDone { 0 };
        std::atomic<bool> firstFailed { false };
        Units second { units.options };
        second.shared = &secondDone;
        second.halt = &firstFailed;
        second.reports = false;
        units.shared = &secondDone;
        std::optional<Error> firstError, secondError;
        runInTwo(
            [&] {
                // The second thread gets a builder of its own, so the two halves never allocate
                // from the same one. It ends with this lambda while the values made from it stay
                // in the tree, so the code relies on values outliving their builder.
                TreeBuilder own;
                secondError = work(mid, root.size(), own, second);
            },
            [&] {
                firstError = work(0u, mid, builder, units);
                if (firstError)
                    firstFailed = true;
            },
            [&] { firstFailed = true; });
        // secondDone is a local, so the pointer to it must not survive this call. The second
        // half's exact count then takes the place of the batched one: after 5000 units the shared
        // counter shows 4096, and done grows by 5000.
        units.shared = nullptr;
        units.done += second.done;
        // When the first half fails, the second may stop with a cancellation message merely
        // because it was halted. Preferring firstError keeps that message from hiding the real
        // cause.
        return firstError ? firstError : secondError;
    }

    // A copy of one value, depth first; containers deeper than 200 levels (counting from
    // `depth`, the value's own) are refused. Each container is made once its children are,
    // at its final size, from the builder's arena; strings (member names included) are
    // shared with the source, as they never change.
    Result<Value> copyOf(const Value& source, size_t depth, TreeBuilder& builder, Units& units)
    {
        if (!source.isContainer())
            return source;
        struct Frame {
            const Value* from;
            uint32_t next;
            size_t depth;
            size_t firstItem; // where this container's copied items start on the item stacks
        };
        // Both stacks are shared by all open containers; a container's items run from its
        // firstItem to the top. For [1, [2, 3], 4] the elements grow to 1, 2, 3; the inner array
        // is built from index 1 on, the stack is cut back to 1, the finished array is pushed
        // behind it, and then comes 4.
        std::vector<Value> elements;
        std::vector<Member> members;
        std::vector<Frame> stack { { &source, 0, depth, 0 } };
        Value root;
        // A finished container, made from the top of its item stack.
        auto build = [&](const Frame& f) {
            if (f.from->isArray()) {
                Value made = builder.array(elements.data() + f.firstItem, uint32_t(elements.size() - f.firstItem));
                elements.resize(f.firstItem);
                return made;
            }
            Value made = builder.object(members.data() + f.firstItem, uint32_t(members.size() - f.firstItem));
            members.resize(f.firstItem);
            return made;
        };
        // The item stack of the container a frame copies.
        auto place = [&](const Frame& parent, Value made) {
            // next was already moved past the child when its copy began, so next - 1 is the member
            // whose name belongs to the finished value.
            if (parent.from->isArray())
                elements.push_back(std::move(made));
            else
                members.push_back({ parent.from->members()[parent.next - 1].key, std::move(made) });
        };
        while (!stack.empty()) {
            Frame& f = stack.back();
            // An empty container comes here on its first visit and is built with no items. The
            // build has to come before pop_back, which ends the life of the frame f refers to.
            if (f.next == f.from->size()) {
                Value made = build(f);
                stack.pop_back();
                if (stack.empty())
                    root = std::move(made);
                else
                    place(stack.back(), std::move(made));
                continue;
            }
            const uint32_t i = f.next++;
            if (!units.next())
                return Error { kCancelled };
            const Value& child = f.from->isArray() ? f.from->elements()[i] : f.from->members()[i].value;
            if (!child.isContainer()) {
                place(f, child);
                continue;
            }
            // The root has depth 0, so a container at depth 200 is still copied and one at 201 is
            // refused. Scalars do not count as a level.
            if (f.depth + 1 > kMaxPipelineDepth)
                return Error { kDepth };
            const size_t childDepth = f.depth + 1;
            // The child's items start at the present top of the stack for its own kind, whatever
            // kind its parent is.
            const size_t first = child.isArray() ? elements.size() : members.size();
            stack.push_back({ &child, 0, childDepth, first });
        }
        return root;
    }

    // The working copy of the whole document.
    Result<Value> workingCopy(const Value& source, TreeBuilder& builder, Units& units)
    {
        if (!units.next())
            return Error { kCancelled };
        const bool halves = source.isArray() && source.size() >= kParallelRecords;
        // Sized in full beforehand, so the two threads write to different slots of a vector that
        // never reallocates, and the order of the records is kept without any sorting afterwards.
        std::vector<Value> copies(halves ? source.size() : 0);
        Value whole;
        auto e = inHalves(source, builder, units,
            [&](uint32_t begin, uint32_t end, TreeBuilder& own, Units& counter) -> std::optional<Error> {
                if (begin == end) {
                    auto copy = copyOf(source, 0, own, counter);
                    if (!copy)
                        return copy.error();
                    whole = std::move(copy.value());
                    return std::nullopt;
                }
                for (uint32_t i = begin; i < end; ++i) {
                    // Counts the element itself, as copyOf does for each child when it walks the
                    // root. The depth of 1 passed below is the element's level under the root, so
                    // the depth limit falls at the same place on both paths.
                    if (!counter.next())
                        return Error { kCancelled };
                    auto copy = copyOf(source.at(i), 1, own, counter);
                    if (!copy)
                        return copy.error();
                    copies[i] = std::move(copy.value());
                }
                return std::nullopt;
            });
        if (e)
            return *e;
        return halves ? builder.array(copies) : whole;
    }

    // One field step, prepared once for every object it visits. An object that gains or
    // loses members is rebuilt at its new size from the run's arena; a value replaced in
    // place keeps its object. New strings come from the arena too.
    class FieldStep {
    public:
        // Names are prepared once here and shared by all objects the step visits. For rename and
        // merge the target is one name, taken as written; for split it is a comma list whose
        // entries are trimmed. The key at index i belongs to the value at index i later given to
        // withMembers.
        FieldStep(const PipelineStep& step, TreeBuilder& builder)
            : m_step(step)
            , m_builder(builder)
        {
            const std::string& op = step.op;
            if (op == "rename" || op == "merge")
                m_targetKeys.push_back(Value::string(step.target));
            if (op == "merge")
                m_sources = commaList(step.field);
            if (op == "split") {
                m_targets = commaList(step.target);
                for (const std::string& name : m_targets)
                    m_targetKeys.push_back(Value::string(name));
            }
        }

        // Applies the step to `object`. When the object has to be rebuilt, `rebuilt` is
        // the new one that takes its place.
        std::optional<Error> apply(const Value& object, std::optional<Value>& rebuilt)
        {
            const PipelineStep& s = m_step;
            const std::string& op = s.op;
            // No handle of our own: an object held by its slot alone gives up its members
            // when it is rebuilt.
            const Value& o = object;
            if (op == "merge") {
                // An object that lacks any source member is skipped, whatever the others hold.
                for (const std::string& source : m_sources)
                    if (!o.find(source))
                        return std::nullopt;
                std::string joined;
                // A null source adds no text but keeps its separator: the texts a and b with a
                // null between them and "-" as separator give "a--b". find cannot fail here, since
                // the loop above has seen every source.
                for (size_t i = 0; i < m_sources.size(); ++i) {
                    const Value* v = o.find(m_sources[i]);
                    if (v->isContainer())
                        return Error { "Zusammenführen benötigt skalare Werte." };
                    if (i)
                        joined += s.separator;
                    if (!v->isNull())
                        joined += valueText(*v);
                }
                // The sources stay in the object, so a target that is also one of the sources is
                // refused as well.
                if (o.find(s.target))
                    return Error { strfmt("Zielfeld existiert bereits: {}", s.target) };
                rebuilt = withMembers(o, std::nullopt, { m_builder.string(joined) });
                return std::nullopt;
            }
            // An object without the field is left as it is and is no error, so one step can run
            // over records of different shapes.
            const auto pos = o.indexOf(s.field);
            if (!pos)
                return std::nullopt;
            // Held by value, so that the text view taken from it further down does not depend on
            // the slot that set overwrites.
            const Value value = o.at(*pos);
            if (op == "rename") {
                // Has to come before the check below, which would find the field itself and report
                // the target as taken.
                if (s.field == s.target)
                    return std::nullopt;
                if (o.find(s.target))
                    return Error { strfmt("Zielfeld existiert bereits: {}", s.target) };
                rebuilt = withMembers(o, pos, { value });
            } else if (op == "delete") {
                // Value(o) is a second handle to the same object: o is const, but a change made
                // through the handle shows in the tree. The set calls below work the same way.
                Value(o).erase(*pos);
            } else if (op == "convert") {
                auto converted = convert(value);
                if (!converted)
                    return converted.error();
                Value(o).set(*pos, std::move(converted.value()));
            } else {
                // Trim, replace and split share this check. A field that is present but holds
                // null, a number or a container ends the run with an error, unlike a missing
                // field, which was skipped above.
                if (!value.isString())
                    return Error { strfmt("Textoperation benötigt einen String: {}", s.field) };
                const std::string_view text = value.str();
                if (op == "trim") {
                    const std::string_view clean = trimmed(text);
                    // Trimming can only shorten the text, so an equal size means nothing was
                    // removed and no new string is needed.
                    if (clean.size() != text.size())
                        Value(o).set(*pos, m_builder.string(clean));
                } else if (op == "replace") {
                    if (text.find(s.value) != std::string_view::npos)
                        Value(o).set(*pos, m_builder.string(replaceAll(text, s.value, s.target)));
                } else { // split
                    const std::vector<std::string> parts = splitBy(text, s.separator);
                    // Parts and targets must match one to one: "a;b;c" split at ";" with two
                    // targets is an error, not a partial result. The source field stays in the
                    // object, so naming it as a target fails in the check that follows.
                    if (parts.size() != m_targets.size())
                        return Error { strfmt("Anzahl der Teile passt nicht zu den Zielfeldern: {}", s.field) };
                    for (const std::string& name : m_targets)
                        if (o.find(name))
                            return Error { strfmt("Zielfeld existiert bereits: {}", name) };
                    std::vector<Value> values;
                    values.reserve(parts.size());
                    for (const std::string& part : parts)
                        values.push_back(m_builder.string(part));
                    rebuilt = withMembers(o, std::nullopt, values);
                }
            }
            return std::nullopt;
        }

    private:
        Result<Value> convert(const Value& value) const
        {
            const std::string& type = m_step.type;
            // Comes before the container check, so null is the one type that objects and arrays
            // can be converted to.
            if (type == "null")
                return Value::null();
            if (value.isContainer())
                return Error { "Objekte und Arrays können nicht in einen skalaren Typ konvertiert werden." };
            if (type == "string")
                return value.isString() ? value : m_builder.string(valueText(value));
            if (type == "number") {
                if (value.isNumber())
                    return value;
                if (const auto n = value.isString() ? numericText(value.str()) : std::nullopt)
                    return Value::number(*n);
                return Error { "Wert kann nicht eindeutig in number konvertiert werden." };
            }
            // Only boolean is left, as validateSteps admits four types. Besides booleans, the
            // numbers 1 and 0 and the exact strings "true" and "false" are accepted; "TRUE", the
            // string "1" and null are errors.
            if (value.isBool())
                return value;
            if ((value.isNumber() && value.toNumber() == 1) || (value.isString() && value.str() == "true"))
                return Value::boolean(true);
            if ((value.isNumber() && value.toNumber() == 0) || (value.isString() && value.str() == "false"))
                return Value::boolean(false);
            return Error { "Wert kann nicht eindeutig in boolean konvertiert werden." };
        }

        // The object's members without the one at `dropped`, then the step's target names
        // with `added`, as a new object. The names are distinct: the caller checked that
        // no target exists.
        Value withMembers(const Value& o, std::optional<uint32_t> dropped, const std::vector<Value>& added)
        {
            // The buffer is reused from object to object and must be emptied first, or names and
            // values of the previous object would come along. Each call of fieldStep has its own
            // FieldStep, so the two threads do not share it.
            m_added.clear();
            for (size_t i = 0; i < added.size(); ++i)
                m_added.push_back({ m_targetKeys[i], added[i] });
            return m_builder.objectFrom(o, dropped, m_added);
        }

        // Held by reference: the step and the builder must outlive this object.
        const PipelineStep& m_step;
        TreeBuilder& m_builder;
        std::vector<std::string> m_sources;
        std::vector<std::string> m_targets;
        std::vector<Value> m_targetKeys;
        std::vector<Member> m_added;
    };

    // A field step: every object, its members and elements first. The frames point into the
    // tree: a step changes only the object it is applied to, after its children are done,
    // so the slots its ancestors' frames point to stay where they are. With a range, only
    // the root array's elements in it are walked (a half of a large list).
    std::optional<Error> fieldStep(
        Value& root, uint32_t begin, uint32_t end, const PipelineStep& step, TreeBuilder& builder, Units& units)
    {
        if (!root.isContainer())
            return std::nullopt;
        FieldStep apply(step, builder);
        struct Frame {
            const Value* container;
            uint32_t next;
            uint32_t end;
            size_t depth;
        };
        const bool range = begin != end;
        std::vector<Frame> stack { { &root, begin, range ? end : root.size(), 0 } };
        std::optional<Value> rebuilt;
        while (!stack.empty()) {
            Frame& f = stack.back();
            // Refers into the tree and not into the stack, so it stays valid after the frame is
            // popped below.
            const Value& container = *f.container;
            if (f.next < f.end) {
                const uint32_t i = f.next++;
                const Value& child = container.isArray() ? container.elements()[i] : container.members()[i].value;
                if (!child.isContainer())
                    continue;
                // Checked again although the copy was: an unflatten step can have built a deeper
                // tree since.
                if (f.depth + 1 > kMaxPipelineDepth)
                    return Error { kDepth };
                const size_t depth = f.depth + 1;
                stack.push_back({ &child, 0, child.size(), depth });
                continue;
            }
            // The root of a half is done by neither half: it is an array.
            if (range && stack.size() == 1)
                break;
            if (!units.next())
                return Error { kCancelled };
            // Popped before the step is applied, so that stack.back() is the parent when a rebuilt
            // object has to be put in its place.
            stack.pop_back();
            if (!container.isObject())
                continue;
            rebuilt.reset();
            if (auto e = apply.apply(container, rebuilt))
                return e;
            if (!rebuilt)
                continue;
            // The root object has no parent slot, so root itself is replaced. A half never gets
            // here, because its root frame stays on the stack.
            if (stack.empty()) {
                root = std::move(*rebuilt);
                continue;
            }
            // The parent's slot takes the rebuilt object. Only this slot changes, so the
            // other half's thread may change other slots of the same array.
            Value parent = *stack.back().container;
            parent.set(stack.back().next - 1, std::move(*rebuilt));
        }
        // A half leaves the loop before the root is counted, so the unit and its check for
        // cancellation are made up for here.
        if (range && !units.next())
            return Error { kCancelled };
        return std::nullopt;
    }

    // Unflattening one object: stricter than the dialog's, a value stored whole by one path is
    // never descended into by another.
    Result<Value> unflattenObject(const Value& flat, char sep, Units& units)
    {
        Value result = Value::object();
        // Identities of the objects and arrays that were stored whole as some path's value. They
        // look like the containers made on the way, and this set is what tells the two apart.
        std::unordered_set<const void*> leaves;
        ArrayPadding arrays;
        for (const Member& m : flat.members()) {
            if (!units.next())
                return Error { kCancelled };
            const std::string path(m.key.str());
            const Error conflict { strfmt("Pfadkonflikt: {}", path) };
            auto tokens = parseFlatPath(path, sep);
            if (!tokens)
                return tokens.error();
            const auto& steps = tokens.value();
            if (steps.size() > kMaxPipelineDepth)
                return Error { kDepth };
            Value current = result;
            for (size_t t = 0; t < steps.size(); ++t) {
                if (!units.next())
                    return Error { kCancelled };
                const bool last = t + 1 == steps.size();
                // The next token decides what is made at this one: for the tokens a, 0, b the
                // value at a becomes an array, since a number follows, and its element 0 an
                // object.
                const bool wantArray = !last && std::holds_alternative<uint64_t>(steps[t + 1]);
                Value existing;
                bool exists = false;
                uint32_t index = 0;
                if (const uint64_t* i = std::get_if<uint64_t>(&steps[t])) {
                    if (!current.isArray())
                        return conflict;
                    // Must run before the slot is read, so that the array reaches up to the index.
                    // Slots may be filled out of order: if index 1 comes first, slot 0 is only
                    // padding, and isFree keeps it from counting as taken.
                    if (auto e = arrays.reach(current, *i, path))
                        return *e;
                    index = static_cast<uint32_t>(*i);
                    exists = !arrays.isFree(current, index);
                    existing = current.at(index);
                } else {
                    if (!current.isObject())
                        return conflict;
                    if (const Value* found = current.find(std::get<std::string>(steps[t]))) {
                        exists = true;
                        existing = *found;
                    }
                }
                auto store = [&](Value v) {
                    if (current.isArray()) {
                        arrays.fill(current, index, v);
                    } else {
                        current.define(std::get<std::string>(steps[t]), v);
                    }
                };
                if (last) {
                    // Something already lies at the end of this path, for instance when "a.b" came
                    // first and "a" follows.
                    if (exists)
                        return conflict;
                    store(m.value);
                    if (m.value.isContainer())
                        leaves.insert(m.value.identity());
                    break;
                }
                if (!exists) {
                    Value made = wantArray ? Value::array() : Value::object();
                    // Stored while still empty. current then refers to the same container, so what
                    // later tokens add appears in the result.
                    store(made);
                    current = made;
                    continue;
                }
                // A path may pass only through containers of the right kind that were made here.
                // Going into a leaf would also change a value that the flat input still shares.
                if ((wantArray ? !existing.isArray() : !existing.isObject()) || leaves.contains(existing.identity()))
                    return conflict;
                current = existing;
            }
        }
        return result;
    }

    // Works on a root object or on the objects directly inside a root array. Other elements and a
    // scalar root pass through unchanged, and objects nested deeper are not unflattened
    // themselves.
    Result<Value> unflattenStep(const Value& root, char sep, Units& units)
    {
        if (root.isObject())
            return unflattenObject(root, sep, units);
        if (!root.isArray())
            return root;
        Value out = Value::array();
        for (const Value& element : root.elements()) {
            if (!element.isObject()) {
                out.push(element);
                continue;
            }
            auto record = unflattenObject(element, sep, units);
            if (!record)
                return record.error();
            out.push(std::move(record.value()));
        }
        return out;
    }

    void seedLargeObjects(
        const Value& root, const std::function<void(const Value&, const std::shared_ptr<const KeyList>&)>& indexKeys)
    {
        // An explicit stack in place of recursion, so deep results do not use up the call stack.
        // The pointers lead into the tree, which must not change during the walk. The last child
        // pushed is visited first, so the calls do not follow document order.
        std::vector<const Value*> pending { &root };
        while (!pending.empty()) {
            const Value& v = *pending.back();
            pending.pop_back();
            if (v.isObject() && v.size() > kKeyCacheThreshold) {
                auto names = std::make_shared<KeyList>();
                names->reserve(v.size());
                for (const Member& m : v.members())
                    names->push_back(m.key);
                indexKeys(v, names);
            }
            if (v.isArray()) {
                for (const Value& e : v.elements())
                    if (e.isContainer())
                        pending.push_back(&e);
            } else {
                for (const Member& m : v.members())
                    if (m.value.isContainer())
                        pending.push_back(&m.value);
            }
        }
    }

} // namespace

Result<std::vector<PipelineStep>> validateSteps(const Value* list)
{
    if (!list || !list->isArray() || list->size() == 0 || list->size() > kMaxPipelineSteps)
        return Error { "Bitte 1 bis 50 Schritte anlegen." };
    std::vector<PipelineStep> steps;
    for (const Value& entry : list->elements()) {
        // A missing member and one that is not a string both read as empty, so the checks below
        // see text in every case.
        auto text = [&](const char* name) {
            const Value* v = entry.isObject() ? entry.find(name) : nullptr;
            return v && v->isString() ? std::string(v->str()) : std::string();
        };
        // The values are matched by position, so their order must be that of the fields in
        // PipelineStep.
        PipelineStep s { text("op"), text("field"), text("target"), text("value"), text("separator"), text("arrays"),
            text("type") };
        if (!entry.isObject() || !isOp(s.op))
            return Error { "Unbekannte Operation" };
        for (const std::string* p : { &s.field, &s.target, &s.value, &s.separator, &s.arrays, &s.type })
            if (utf16Length(*p) > kMaxParameterUnits)
                return Error { "Ein Parameter ist zu lang (max. 1000 Zeichen)." };
        if (s.op == "flatten" || s.op == "unflatten") {
            // All three are a single character, which lets runPipeline pass just separator[0] to
            // unflattenStep.
            if (s.separator != "." && s.separator != "_" && s.separator != "/")
                return Error { "Ungültiges Trennzeichen" };
            // An unknown array mode falls back to "preserve" instead of failing the list.
            if (s.arrays != "preserve" && s.arrays != "indices")
                s.arrays = "preserve";
            steps.push_back(std::move(s));
            continue;
        }
        // Trimmed for the test alone; the field is kept as entered.
        if (trimmed(s.field).empty())
            return Error { "Bitte ein Quellfeld angeben." };
        if ((s.op == "rename" || s.op == "merge" || s.op == "split") && trimmed(s.target).empty())
            return Error { "Bitte Zielfeld(er) angeben." };
        if (s.op == "convert" && s.type != "string" && s.type != "number" && s.type != "boolean" && s.type != "null")
            return Error { "Ungültiger Zieltyp" };
        // An empty search text would keep replaceAll from ever ending. An empty target is allowed
        // and removes the matches.
        if (s.op == "replace" && s.value.empty())
            return Error { "Suchtext darf nicht leer sein." };
        if (s.op == "split" && s.separator.empty())
            return Error { "Trennzeichen darf nicht leer sein." };
        if (s.op == "merge") {
            for (const std::string& name : commaList(s.field))
                if (name.empty())
                    return Error { "Quellfelder dürfen nicht leer sein." };
        }
        if (s.op == "split") {
            const std::vector<std::string> targets = commaList(s.target);
            std::unordered_set<std::string> seen;
            // Names are compared after trimming, so "a, a" is refused. Two equal targets would
            // otherwise both pass the check in apply, which looks only at members the object
            // already has.
            for (const std::string& name : targets)
                if (name.empty() || !seen.insert(name).second)
                    return Error { "Zielfelder müssen eindeutig und nicht leer sein." };
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

std::vector<PipelineProfile> pipelineProfiles(const Value* stored)
{
    std::vector<PipelineProfile> profiles;
    if (!stored || !stored->isArray())
        return profiles;
    const auto entries = stored->elements();
    // The limit applies to entries looked at, not to those accepted: a valid profile in position
    // 51 is left out even if earlier ones were skipped.
    for (size_t i = 0; i < std::min(entries.size(), kMaxPipelineProfiles); ++i) {
        const Value& entry = entries[i];
        const Value* name = entry.isObject() ? entry.find("name") : nullptr;
        if (!name || !name->isString() || utf16Length(name->str()) > 80)
            continue;
        const std::string clean(trimmed(name->str()));
        // The first valid profile of a name wins. One whose steps fail below is not added, so its
        // name stays free for a later entry.
        if (clean.empty()
            || std::any_of(profiles.begin(), profiles.end(), [&](const PipelineProfile& p) { return p.name == clean; }))
            continue;
        auto steps = validateSteps(entry.find("steps"));
        if (!steps)
            continue;
        profiles.push_back({ clean, std::move(steps.value()) });
    }
    return profiles;
}

// Writes all seven members, empty ones too, under the names validateSteps reads, so a list can go
// through both and come back.
Value stepsValue(const std::vector<PipelineStep>& steps)
{
    Value list = Value::array();
    for (const PipelineStep& s : steps) {
        Value v = Value::object();
        v.define("op", Value::string(s.op));
        v.define("field", Value::string(s.field));
        v.define("target", Value::string(s.target));
        v.define("value", Value::string(s.value));
        v.define("separator", Value::string(s.separator));
        v.define("arrays", Value::string(s.arrays));
        v.define("type", Value::string(s.type));
        list.push(std::move(v));
    }
    return list;
}

Result<Value> runPipeline(const Value& source, const std::vector<PipelineStep>& given, const PipelineOptions& options)
{
    // Sending the steps through their stored form puts lists built in code under the same rules as
    // loaded ones, including the fallback for arrays. The work functions depend on those rules,
    // for example on separators that are not empty.
    const Value stored = stepsValue(given);
    auto validated = validateSteps(&stored);
    if (!validated)
        return validated.error();
    const std::vector<PipelineStep>& steps = validated.value();
    // One counter serves the copy and the steps, so the progress count carries on from step to
    // step.
    Units units { options };
    TreeBuilder builder;
    auto copy = workingCopy(source, builder, units);
    if (!copy)
        return copy.error();
    Value work = std::move(copy.value());
    for (size_t i = 0; i < steps.size(); ++i) {
        const PipelineStep& step = steps[i];
        if (options.step)
            options.step(i + 1, steps.size());
        // Numbers from 1, so a failure in the second step reads "Schritt 2: " and the message.
        // Errors from validation and from the copy carry no prefix.
        auto fail = [&](const Error& e) { return Error { strfmt("Schritt {}: {}", i + 1, e.message) }; };
        if (step.op == "flatten") {
            // Gets the cancel flag but not the counter, so the work of flattening does not show in
            // the progress count.
            auto flat = flattenData(work, { step.separator, step.arrays }, options.cancel);
            if (!flat)
                return fail(flat.error());
            work = std::move(flat.value());
        } else if (step.op == "unflatten") {
            auto nested = unflattenStep(work, step.separator[0], units);
            if (!nested)
                return fail(nested.error());
            work = std::move(nested.value());
        } else if (auto e
            = inHalves(work, builder, units, [&](uint32_t begin, uint32_t end, TreeBuilder& own, Units& counter) {
                  // work is captured by reference, so a root object that is rebuilt replaces it
                  // directly. When two halves run, neither replaces the root array; they only
                  // change its slots.
                  return fieldStep(work, begin, end, step, own, counter);
              })) {
            return fail(*e);
        }
    }
    // Catches a cancellation that came after the last unit was counted, so that a cancelled run
    // does not return a result.
    if (options.cancel && options.cancel->load(std::memory_order_relaxed))
        return Error { kCancelled };
    // Waits for the last step, because earlier steps may still replace objects or change their
    // members and make the name lists wrong.
    if (options.indexKeys)
        seedLargeObjects(work, options.indexKeys);
    return work;
}

} // namespace voxtrel::core
