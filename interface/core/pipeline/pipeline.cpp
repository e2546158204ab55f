#include "interface/core/pipeline/pipeline.h"

#include "interface/core/filter/filters.h"
#include "interface/core/flatten/flatten.h"
#include "interface/core/numbers.h"
#include "interface/core/utf.h"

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
    constexpr size_t kMaxParameterUnits = 1000;

    bool isOp(const std::string& op)
    {
        static const std::unordered_set<std::string> ops
            = { "rename", "delete", "convert", "trim", "replace", "merge", "split", "flatten", "unflatten" };
        return ops.contains(op);
    }

    std::string_view trimmed(std::string_view s) { return trimSpaces(s, SpaceSet::WithByteOrderMark); }

    // The entries of a comma-separated list, each trimmed.
    std::vector<std::string> commaList(std::string_view s)
    {
        std::vector<std::string> out;
        size_t start = 0;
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

    // Counts units of work, asks for cancellation before each and reports progress.
    struct Units {
        const PipelineOptions& options;
        uint64_t done = 0;
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

        bool next()
        {
            if (options.cancel && options.cancel->load(std::memory_order_relaxed))
                return false;
            if ((++done & 4095) == 0 && options.progress) {
                const auto now = std::chrono::steady_clock::now();
                if (now - last >= std::chrono::milliseconds(8)) {
                    options.progress(done);
                    last = now;
                }
            }
            return true;
        }
    };

    // The working copy, depth first; containers deeper than 200 levels are refused.
    Result<Value> workingCopy(const Value& source, Units& units)
    {
        auto fresh = [](const Value& v) { return v.isArray() ? Value::array() : Value::object(); };
        if (!units.next())
            return Error { kCancelled };
        if (!source.isContainer())
            return source;
        struct Frame {
            Value from, to;
            uint32_t next;
            size_t depth;
        };
        Value root = fresh(source);
        std::vector<Frame> stack { { source, root, 0, 0 } };
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.from.size()) {
                stack.pop_back();
                continue;
            }
            const uint32_t i = f.next++;
            if (!units.next())
                return Error { kCancelled };
            const Value& child = f.from.isArray() ? f.from.elements()[i] : f.from.members()[i].value;
            Value made = child;
            if (child.isContainer()) {
                if (f.depth + 1 > kMaxPipelineDepth)
                    return Error { kDepth };
                made = fresh(child);
            }
            if (f.from.isArray())
                f.to.push(made);
            else
                f.to.define(f.from.members()[i].key.str(), made);
            if (child.isContainer()) {
                const size_t depth = f.depth + 1;
                stack.push_back({ child, made, 0, depth });
            }
        }
        return root;
    }

    std::optional<Error> applyToObject(Value& o, const PipelineStep& s)
    {
        const std::string& op = s.op;
        if (op == "merge") {
            const std::vector<std::string> sources = commaList(s.field);
            std::string joined;
            for (size_t i = 0; i < sources.size(); ++i) {
                const Value* v = o.find(sources[i]);
                if (!v)
                    return std::nullopt;
                if (v->isContainer())
                    return Error { "Zusammenführen benötigt skalare Werte." };
                joined += (i ? s.separator : std::string()) + (v->isNull() ? std::string() : valueText(*v));
            }
            if (o.find(s.target))
                return Error { strfmt("Zielfeld existiert bereits: {}", s.target) };
            o.define(s.target, Value::string(joined));
            return std::nullopt;
        }
        const Value* member = o.find(s.field);
        if (!member)
            return std::nullopt;
        const Value value = *member;
        if (op == "rename") {
            if (s.field == s.target)
                return std::nullopt;
            if (o.find(s.target))
                return Error { strfmt("Zielfeld existiert bereits: {}", s.target) };
            o.remove(s.field);
            o.define(s.target, value);
        } else if (op == "delete") {
            o.remove(s.field);
        } else if (op == "convert") {
            Value converted;
            if (s.type == "null") {
                converted = Value::null();
            } else if (value.isContainer()) {
                return Error { "Objekte und Arrays können nicht in einen skalaren Typ konvertiert werden." };
            } else if (s.type == "string") {
                converted = value.isString() ? value : Value::string(valueText(value));
            } else if (s.type == "number") {
                if (value.isNumber()) {
                    converted = value;
                } else if (const auto n = value.isString() ? numericText(value.str()) : std::nullopt) {
                    converted = Value::number(*n);
                } else {
                    return Error { "Wert kann nicht eindeutig in number konvertiert werden." };
                }
            } else {
                if (value.isBool())
                    converted = value;
                else if ((value.isNumber() && value.toNumber() == 1) || (value.isString() && value.str() == "true"))
                    converted = Value::boolean(true);
                else if ((value.isNumber() && value.toNumber() == 0) || (value.isString() && value.str() == "false"))
                    converted = Value::boolean(false);
                else
                    return Error { "Wert kann nicht eindeutig in boolean konvertiert werden." };
            }
            o.define(s.field, converted);
        } else {
            if (!value.isString())
                return Error { strfmt("Textoperation benötigt einen String: {}", s.field) };
            if (op == "trim") {
                o.define(s.field, Value::string(trimmed(value.str())));
            } else if (op == "replace") {
                o.define(s.field, Value::string(replaceAll(value.str(), s.value, s.target)));
            } else { // split
                const std::vector<std::string> targets = commaList(s.target);
                const std::vector<std::string> parts = splitBy(value.str(), s.separator);
                if (parts.size() != targets.size())
                    return Error { strfmt("Anzahl der Teile passt nicht zu den Zielfeldern: {}", s.field) };
                for (const std::string& name : targets)
                    if (o.find(name))
                        return Error { strfmt("Zielfeld existiert bereits: {}", name) };
                for (size_t i = 0; i < targets.size(); ++i)
                    o.define(targets[i], Value::string(parts[i]));
            }
        }
        return std::nullopt;
    }

    // A field step: every object, its members and elements first.
    std::optional<Error> fieldStep(Value& root, const PipelineStep& step, Units& units)
    {
        if (!root.isContainer())
            return std::nullopt;
        struct Frame {
            Value container;
            uint32_t next;
            size_t depth;
        };
        std::vector<Frame> stack { { root, 0, 0 } };
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.container.size()) {
                const uint32_t i = f.next++;
                const Value child = f.container.isArray() ? f.container.at(i) : f.container.members()[i].value;
                if (!child.isContainer())
                    continue;
                if (f.depth + 1 > kMaxPipelineDepth)
                    return Error { kDepth };
                const size_t depth = f.depth + 1;
                stack.push_back({ child, 0, depth });
                continue;
            }
            if (!units.next())
                return Error { kCancelled };
            Value done = f.container;
            stack.pop_back();
            if (done.isObject()) {
                if (auto e = applyToObject(done, step))
                    return e;
            }
        }
        return std::nullopt;
    }

    // Unflattening one object: stricter than the dialog's, a value stored whole by one path is
    // never descended into by another.
    Result<Value> unflattenObject(const Value& flat, char sep, Units& units)
    {
        Value result = Value::object();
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
                const bool wantArray = !last && std::holds_alternative<uint64_t>(steps[t + 1]);
                Value existing;
                bool exists = false;
                uint32_t index = 0;
                if (const uint64_t* i = std::get_if<uint64_t>(&steps[t])) {
                    if (!current.isArray())
                        return conflict;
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
                    if (exists)
                        return conflict;
                    store(m.value);
                    if (m.value.isContainer())
                        leaves.insert(m.value.identity());
                    break;
                }
                if (!exists) {
                    Value made = wantArray ? Value::array() : Value::object();
                    store(made);
                    current = made;
                    continue;
                }
                if ((wantArray ? !existing.isArray() : !existing.isObject()) || leaves.contains(existing.identity()))
                    return conflict;
                current = existing;
            }
        }
        return result;
    }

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

} // namespace

Result<std::vector<PipelineStep>> validateSteps(const Value* list)
{
    if (!list || !list->isArray() || list->size() == 0 || list->size() > kMaxPipelineSteps)
        return Error { "Bitte 1 bis 50 Schritte anlegen." };
    std::vector<PipelineStep> steps;
    for (const Value& entry : list->elements()) {
        auto text = [&](const char* name) {
            const Value* v = entry.isObject() ? entry.find(name) : nullptr;
            return v && v->isString() ? std::string(v->str()) : std::string();
        };
        PipelineStep s { text("op"), text("field"), text("target"), text("value"), text("separator"), text("arrays"),
            text("type") };
        if (!entry.isObject() || !isOp(s.op))
            return Error { "Unbekannte Operation" };
        for (const std::string* p : { &s.field, &s.target, &s.value, &s.separator, &s.arrays, &s.type })
            if (utf16Length(*p) > kMaxParameterUnits)
                return Error { "Ein Parameter ist zu lang (max. 1000 Zeichen)." };
        if (s.op == "flatten" || s.op == "unflatten") {
            if (s.separator != "." && s.separator != "_" && s.separator != "/")
                return Error { "Ungültiges Trennzeichen" };
            if (s.arrays != "preserve" && s.arrays != "indices")
                s.arrays = "preserve";
            steps.push_back(std::move(s));
            continue;
        }
        if (trimmed(s.field).empty())
            return Error { "Bitte ein Quellfeld angeben." };
        if ((s.op == "rename" || s.op == "merge" || s.op == "split") && trimmed(s.target).empty())
            return Error { "Bitte Zielfeld(er) angeben." };
        if (s.op == "convert" && s.type != "string" && s.type != "number" && s.type != "boolean" && s.type != "null")
            return Error { "Ungültiger Zieltyp" };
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
    for (size_t i = 0; i < std::min(entries.size(), kMaxPipelineProfiles); ++i) {
        const Value& entry = entries[i];
        const Value* name = entry.isObject() ? entry.find("name") : nullptr;
        if (!name || !name->isString() || utf16Length(name->str()) > 80)
            continue;
        const std::string clean(trimmed(name->str()));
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
    const Value stored = stepsValue(given);
    auto validated = validateSteps(&stored);
    if (!validated)
        return validated.error();
    const std::vector<PipelineStep>& steps = validated.value();
    Units units { options };
    auto copy = workingCopy(source, units);
    if (!copy)
        return copy.error();
    Value work = std::move(copy.value());
    for (size_t i = 0; i < steps.size(); ++i) {
        const PipelineStep& step = steps[i];
        if (options.step)
            options.step(i + 1, steps.size());
        auto fail = [&](const Error& e) { return Error { strfmt("Schritt {}: {}", i + 1, e.message) }; };
        if (step.op == "flatten") {
            auto flat = flattenData(work, { step.separator, step.arrays }, options.cancel);
            if (!flat)
                return fail(flat.error());
            work = std::move(flat.value());
        } else if (step.op == "unflatten") {
            auto nested = unflattenStep(work, step.separator[0], units);
            if (!nested)
                return fail(nested.error());
            work = std::move(nested.value());
        } else if (auto e = fieldStep(work, step, units)) {
            return fail(*e);
        }
    }
    if (options.cancel && options.cancel->load(std::memory_order_relaxed))
        return Error { kCancelled };
    return work;
}

} // namespace voxtrel::core
