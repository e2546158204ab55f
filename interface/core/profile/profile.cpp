/*
 * Builds statistics for the fields of a list of records and writes them out as a value or as CSV;
 * a separate function writes data with chosen members masked. profileData checks the record limit,
 * feeds records one at a time to a Profiler and takes its report at the end, handling cancellation
 * and progress between records. The Profiler finds fields by flat name and adds values to their
 * running counts. Reaching the limit on fields or on distinct values switches that part of the
 * collection off for good. The two export functions read the finished report without changing it.
 */
#include "interface/core/profile/profile.h"

#include "interface/core/flatten/flatten.h"
#include "interface/core/numbers.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include "common/utf8.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace voxtrel::core {

namespace {

    const char* const kCancelled = "Analyse abgebrochen / Analysis cancelled";

    // These names serve both as keys of the type counts and as prefixes of the tokens that tell
    // values apart, so two kinds must not share one. The return after the switch covers a kind
    // outside the listed enumerators.
    const char* typeName(const Value& v)
    {
        switch (v.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "boolean";
        case Kind::Number:
            return "number";
        case Kind::String:
            return "string";
        case Kind::Array:
            return "array";
        case Kind::Object:
            return "object";
        }
        return "null";
    }

    // The running state of one field. The number stored for a token is an index into entries, so
    // the two containers grow together in observeAt and are emptied together in limitValues.
    // Sorting or erasing entries in place would break that link, which is why report() sorts a
    // copy.
    struct FieldState {
        FieldProfile profile;
        std::unordered_map<std::string, size_t> tokens; // token -> entry
        std::vector<ProfileValue> entries; // in order of first appearance
    };

    // Call record() once per record and then report() a single time at the end, because report()
    // moves the field profiles out of the object.
    class Profiler {
    public:
        explicit Profiler(bool nested)
            : m_nested(nested)
        {
        }

        void record(const Value& r)
        {
            // A record that is not an object has no members to walk, so it is counted as one field
            // named "[value]" with an empty path. The field limit applies to it too: with 200
            // other fields known, such a record only sets the limit flag.
            if (!r.isObject()) {
                observe("[value]", {}, true, r);
                return;
            }
            // After a new field has been refused once, walking later records for new names is
            // pointless. The known fields are fetched by path instead, at most 200 lookups however
            // many members the record has.
            if (m_fieldLimitReached) {
                lookUpKnown(r, {});
                return;
            }
            // The fields this record has already counted, so that the lookup after hitting the
            // limit in mid-record does not count them a second time.
            std::vector<size_t> produced;
            struct Frame {
                Value object;
                std::vector<std::string> path;
                std::string flat;
                uint32_t next = 0;
            };
            // An explicit stack instead of recursion. The walk is depth first: with nested on, {
            // a: { b: 1 }, c: 2 } yields the fields a, a.b and c in that order, which is also
            // their order in the report.
            std::vector<Frame> stack;
            stack.push_back({ r, {}, {}, 0 });
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next == f.object.size()) {
                    stack.pop_back();
                    continue;
                }
                const Member& m = f.object.members()[f.next++];
                // The path and the flat name are built as separate copies because the push below
                // may move the frames, after which f must not be used.
                std::vector<std::string> path = f.path;
                path.emplace_back(m.key.str());
                std::string flat = f.path.empty() ? escapeFlatName(m.key.str(), '.')
                                                  : f.flat + "." + escapeFlatName(m.key.str(), '.');
                const std::optional<size_t> index = observe(flat, path, false, m.value);
                if (!index) {
                    // The field limit: the known fields this record has not produced yet
                    // are looked up by their paths, and the walk ends.
                    lookUpKnown(r, produced);
                    return;
                }
                produced.push_back(*index);
                // An object whose path has 20 names is still counted as a field, but its members
                // are not walked and the report is marked as depth limited. One with 19 names is
                // still entered.
                if (m_nested && m.value.isObject()) {
                    if (path.size() < kProfileMaxDepth)
                        stack.push_back({ m.value, std::move(path), std::move(flat), 0 });
                    else
                        m_depthLimited = true;
                }
            }
        }

        // Completes the figures that need the whole run. `analyzed` must equal the number of
        // record() calls, as missing is the difference: present in 7 of 10 records means 3
        // missing. For a nested field this includes records whose parent is absent or not an
        // object.
        ProfileReport report(uint64_t analyzed)
        {
            ProfileReport out;
            out.fieldsLimited = m_fieldLimitReached;
            out.depthLimited = m_depthLimited;
            for (FieldState& state : m_fields) {
                FieldProfile& p = state.profile;
                p.missing = analyzed - p.present;
                p.mixedTypes = p.types.size() > 1;
                // For a field over the value limit the distinct and duplicate counts stay without
                // a value, since its entries are gone. Otherwise the values a, a, a, b give 4
                // occurrences in 2 entries: 2 distinct, 2 duplicates.
                if (!p.valuesLimited) {
                    uint64_t occurrences = 0;
                    for (const ProfileValue& e : state.entries)
                        occurrences += e.count;
                    p.distinctScalars = state.entries.size();
                    p.duplicateScalars = occurrences - state.entries.size();
                    std::vector<ProfileValue> sorted = state.entries;
                    // The stable sort keeps values with equal counts in order of first appearance,
                    // so the choice of the top five does not vary between runs.
                    std::stable_sort(sorted.begin(), sorted.end(),
                        [](const ProfileValue& a, const ProfileValue& b) { return a.count > b.count; });
                    sorted.resize(std::min(sorted.size(), kProfileTopValues));
                    p.topValues = std::move(sorted);
                }
                out.fields.push_back(std::move(p));
            }
            return out;
        }

    private:
        // Counts known fields in r without adding new ones, by following each stored path down
        // from the record. A missing name or a non-object on the way ends the search for that
        // field, which then counts as missing. The "[value]" field is skipped because r is an
        // object here.
        void lookUpKnown(const Value& r, const std::vector<size_t>& produced)
        {
            for (size_t i = 0; i < m_fields.size(); ++i) {
                const FieldProfile& p = m_fields[i].profile;
                if (p.recordValue || std::find(produced.begin(), produced.end(), i) != produced.end())
                    continue;
                Value current = r;
                bool found = true;
                for (const std::string& name : p.path) {
                    const Value* next = current.isObject() ? current.find(name) : nullptr;
                    if (!next) {
                        found = false;
                        break;
                    }
                    current = *next;
                }
                if (found)
                    observeAt(i, current);
            }
        }

        // A field's number in m_index is its position in m_fields, fixed when the field is first
        // seen, so fields may be appended but not reordered. At 200 fields a new name sets the
        // limit flag and yields nothing, while a known name is still counted.
        std::optional<size_t> observe(
            const std::string& field, const std::vector<std::string>& path, bool recordValue, const Value& v)
        {
            auto it = m_index.find(field);
            if (it == m_index.end()) {
                if (m_fields.size() >= kProfileMaxFields) {
                    m_fieldLimitReached = true;
                    return std::nullopt;
                }
                it = m_index.emplace(field, m_fields.size()).first;
                FieldState state;
                state.profile.field = field;
                state.profile.path = path;
                state.profile.recordValue = recordValue;
                m_fields.push_back(std::move(state));
            }
            observeAt(it->second, v);
            return it->second;
        }

        void observeAt(size_t index, const Value& v)
        {
            FieldState& state = m_fields[index];
            FieldProfile& p = state.profile;
            ++p.present;
            const std::string type = typeName(v);
            auto t = std::find_if(p.types.begin(), p.types.end(), [&](const auto& e) { return e.first == type; });
            if (t == p.types.end())
                p.types.emplace_back(type, 1);
            else
                ++t->second;
            if (v.isNull())
                ++p.nulls;
            if (v.isString() && v.str().empty())
                ++p.emptyStrings;
            // Non-finite numbers still count as present and under the type "number", but they stay
            // out of numberCount, min, max and mean, which one of them would spoil.
            if (v.isNumber() && std::isfinite(v.toNumber())) {
                const double x = v.toNumber();
                // The mean is carried along without a sum: 2, 4, 9 gives 2, then 2 * 1 / 2 + 4 / 2
                // = 3, then 3 * 2 / 3 + 9 / 3 = 5. The count is raised first, so n is at least 1
                // in the division.
                const double n = static_cast<double>(++p.numberCount);
                p.min = p.min ? std::min(*p.min, x) : x;
                p.max = p.max ? std::max(*p.max, x) : x;
                p.mean = n == 1 ? x : *p.mean * (n - 1) / n + x / n;
            }
            // Arrays and objects are counted up to this point but have no part in the distinct
            // values.
            if (v.isContainer() || p.valuesLimited)
                return;
            // A string of more than 500 UTF-16 units ends value tracking for the whole field, not
            // just for itself, because a partial set would give false distinct counts.
            if (v.isString() && utf16Length(v.str()) > kProfileMaxStringUnits) {
                limitValues(state);
                return;
            }
            std::string token = type + ":" + toJson(v);
            auto known = state.tokens.find(token);
            if (known != state.tokens.end()) {
                ++state.entries[known->second].count;
                return;
            }
            // Known tokens were handled above, so repeats are still counted at 1000 entries; it is
            // the 1001st distinct value that ends the tracking.
            if (state.entries.size() >= kProfileMaxDistinct) {
                limitValues(state);
                return;
            }
            state.tokens.emplace(std::move(token), state.entries.size());
            state.entries.push_back({ type, v, 1 });
        }

        static void limitValues(FieldState& state)
        {
            state.profile.valuesLimited = true;
            state.tokens.clear();
            state.entries.clear();
        }

        bool m_nested;
        bool m_fieldLimitReached = false;
        bool m_depthLimited = false;
        std::vector<FieldState> m_fields;
        std::unordered_map<std::string, size_t> m_index;
    };

} // namespace

Result<ProfileReport> profileData(const Value& data, const ProfileOptions& options)
{
    // NaN, infinity, 2.5, 0 and negative limits are refused rather than rounded or replaced by a
    // default.
    if (options.maxRecords) {
        const double limit = *options.maxRecords;
        if (!std::isfinite(limit) || limit != std::floor(limit) || limit < 1)
            return Error { "Invalid record limit" };
    }
    // Data that is not an array is profiled as a single record. An empty array gives zero records
    // and a report without fields.
    const uint64_t total = data.isArray() ? data.size() : 1;
    const uint64_t count
        = options.maxRecords ? std::min<uint64_t>(total, static_cast<uint64_t>(*options.maxRecords)) : total;
    Profiler profiler(options.nested);
    auto last = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            return Error { kCancelled };
        profiler.record(data.isArray() ? data.at(static_cast<uint32_t>(i)) : data);
        // The clock is read after every 256th record, and calls are at least 8 ms apart. A run of
        // 100 records therefore reports no progress, and callers cannot count on a last call with
        // done equal to total.
        if (options.progress && (i & 255) == 255) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last >= std::chrono::milliseconds(8)) {
                options.progress(i + 1, count);
                last = now;
            }
        }
    }
    // A cancellation that arrives during the last record is not seen by the check in the loop, so
    // the flag is read once more before a report is handed out.
    if (options.cancel && options.cancel->load(std::memory_order_relaxed))
        return Error { kCancelled };
    ProfileReport report = profiler.report(count);
    report.totalRecords = total;
    report.analyzedRecords = count;
    report.sampled = count < total;
    report.nested = options.nested;
    if (options.maxRecords)
        report.recordLimit = static_cast<uint64_t>(*options.maxRecords);
    return report;
}

namespace {

    std::string numberCell(double d, bool german)
    {
        std::string text = formatNumber(d);
        if (german) {
            if (const size_t dot = text.find('.'); dot != std::string::npos)
                text[dot] = ',';
        }
        return text;
    }

    // A string cell that a spreadsheet would read as a formula gets a leading apostrophe.
    std::string textCell(std::string_view text)
    {
        // The test looks past leading spaces, but the cell keeps the text unchanged behind the
        // apostrophe, spaces included. A field named "-5" is text and gets one too, whereas
        // numeric cells do not pass through here and stay numbers.
        const std::string_view trimmed = trimSpaces(text, SpaceSet::WithByteOrderMark);
        const bool formula = !trimmed.empty()
            && (trimmed.front() == '=' || trimmed.front() == '+' || trimmed.front() == '@' || trimmed.front() == '-');
        return formula ? "'" + std::string(text) : std::string(text);
    }

    // Quotes inside the text are doubled, so a"b becomes "a""b". Semicolons and line breaks need
    // no treatment, as they stand between the quotes.
    std::string quoteCell(std::string_view text)
    {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"')
                out += '"';
            out += c;
        }
        return out + "\"";
    }

} // namespace

Value profileReportValue(const ProfileReport& report)
{
    // Counts become doubles, which hold integers exactly up to 2^53.
    auto number = [](uint64_t n) { return Value::number(static_cast<double>(n)); };
    auto optionalNumber = [](std::optional<double> d) { return d ? Value::number(*d) : Value::null(); };
    auto optionalCount = [&](std::optional<uint64_t> n) { return n ? number(*n) : Value::null(); };
    Value out = Value::object();
    out.define("totalRecords", number(report.totalRecords));
    out.define("analyzedRecords", number(report.analyzedRecords));
    out.define("sampled", Value::boolean(report.sampled));
    out.define("fieldsLimited", Value::boolean(report.fieldsLimited));
    out.define("depthLimited", Value::boolean(report.depthLimited));
    out.define("nested", Value::boolean(report.nested));
    Value limits = Value::object();
    limits.define("records", report.recordLimit ? number(*report.recordLimit) : Value::null());
    limits.define("fields", number(kProfileMaxFields));
    limits.define("depth", number(kProfileMaxDepth));
    limits.define("distinctScalars", number(kProfileMaxDistinct));
    limits.define("stringLength", number(kProfileMaxStringUnits));
    out.define("limits", std::move(limits));
    Value fields = Value::array();
    for (const FieldProfile& f : report.fields) {
        Value field = Value::object();
        field.define("field", Value::string(f.field));
        field.define("recordValue", Value::boolean(f.recordValue));
        // A null path tells a record that is itself the value from a member path, which is an
        // array of unescaped names.
        if (f.recordValue) {
            field.define("path", Value::null());
        } else {
            Value path = Value::array();
            for (const std::string& name : f.path)
                path.push(Value::string(name));
            field.define("path", std::move(path));
        }
        field.define("present", number(f.present));
        field.define("missing", number(f.missing));
        Value types = Value::object();
        for (const auto& [type, n] : f.types)
            types.define(type, number(n));
        field.define("types", std::move(types));
        field.define("nulls", number(f.nulls));
        field.define("emptyStrings", number(f.emptyStrings));
        field.define("mixedTypes", Value::boolean(f.mixedTypes));
        Value numeric = Value::object();
        numeric.define("count", number(f.numberCount));
        numeric.define("min", optionalNumber(f.min));
        numeric.define("max", optionalNumber(f.max));
        numeric.define("mean", optionalNumber(f.mean));
        field.define("numeric", std::move(numeric));
        field.define("distinctScalars", optionalCount(f.distinctScalars));
        field.define("duplicateScalars", optionalCount(f.duplicateScalars));
        field.define("valuesLimited", Value::boolean(f.valuesLimited));
        Value top = Value::array();
        for (const ProfileValue& v : f.topValues) {
            Value entry = Value::object();
            entry.define("type", Value::string(v.type));
            entry.define("value", v.value);
            entry.define("count", number(v.count));
            top.push(std::move(entry));
        }
        field.define("topValues", std::move(top));
        fields.push(std::move(field));
    }
    out.define("fields", std::move(fields));
    return out;
}

std::string profileCsv(const ProfileReport& report, std::string_view language)
{
    const bool german = language != "en";
    const char* const headersDe[] = { "Datei", "Bereich", "Datensätze gesamt", "Analysiert", "Stichprobe",
        "Feldlimit erreicht", "Tiefenlimit erreicht", "Feld", "Pfad (JSON)", "Datensatzwert", "Typen (JSON)",
        "Vorhanden", "Fehlend", "Null", "Leerstrings", "Gemischte Typen", "Zahlenanzahl", "Minimum", "Maximum",
        "Durchschnitt", "Eindeutige Skalarwerte", "Wiederholungen", "Wertelimit erreicht", "Häufigste Werte (JSON)" };
    const char* const headersEn[] = { "File", "Scope", "Total records", "Analyzed", "Sampled", "Field limit reached",
        "Depth limit reached", "Field", "Path (JSON)", "Record value", "Types (JSON)", "Present", "Missing", "Null",
        "Empty strings", "Mixed types", "Number count", "Minimum", "Maximum", "Mean", "Distinct scalar values",
        "Repetitions", "Value limit reached", "Top values (JSON)" };
    std::string out = "\xEF\xBB\xBF";
    auto row = [&](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i)
            out += (i ? ";" : "") + quoteCell(cells[i]);
        out += "\r\n";
    };
    std::vector<std::string> header;
    for (const char* h : german ? headersDe : headersEn)
        header.emplace_back(h);
    row(header);
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    auto count = [](uint64_t n) { return std::to_string(n); };
    auto number = [&](std::optional<double> d) { return d ? numberCell(*d, german) : std::string(); };
    // The first 7 of the 24 columns are the same in every row; the loop below appends the other 17
    // in header order. A new column needs a place in both header lists, in that loop and in the
    // resize for the empty report.
    const std::vector<std::string> common = { textCell(report.file),
        textCell(report.recordField.empty() ? report.scope : report.recordField), count(report.totalRecords),
        count(report.analyzedRecords), flag(report.sampled), flag(report.fieldsLimited), flag(report.depthLimited) };
    // Without fields one row is still written, so the file name and the record counts are not
    // lost. Its last 17 cells are empty.
    if (report.fields.empty()) {
        std::vector<std::string> cells = common;
        cells.resize(24);
        row(cells);
        return out;
    }
    for (const FieldProfile& f : report.fields) {
        std::vector<std::string> cells = common;
        cells.push_back(textCell(f.field));
        if (f.recordValue) {
            cells.emplace_back();
        } else {
            Value path = Value::array();
            for (const std::string& name : f.path)
                path.push(Value::string(name));
            cells.push_back(toJson(path));
        }
        cells.push_back(flag(f.recordValue));
        Value types = Value::object();
        for (const auto& [type, n] : f.types)
            types.define(type, Value::number(static_cast<double>(n)));
        cells.push_back(toJson(types));
        cells.push_back(count(f.present));
        cells.push_back(count(f.missing));
        cells.push_back(count(f.nulls));
        cells.push_back(count(f.emptyStrings));
        cells.push_back(flag(f.mixedTypes));
        cells.push_back(count(f.numberCount));
        cells.push_back(number(f.min));
        cells.push_back(number(f.max));
        cells.push_back(number(f.mean));
        cells.push_back(f.distinctScalars ? count(*f.distinctScalars) : std::string());
        cells.push_back(f.duplicateScalars ? count(*f.duplicateScalars) : std::string());
        cells.push_back(flag(f.valuesLimited));
        Value top = Value::array();
        for (const ProfileValue& v : f.topValues) {
            Value entry = Value::object();
            entry.define("type", Value::string(v.type));
            entry.define("value", v.value);
            entry.define("count", Value::number(static_cast<double>(v.count)));
            top.push(std::move(entry));
        }
        cells.push_back(toJson(top));
        row(cells);
    }
    return out;
}

MaskedText serializeMasked(const Value& data, const std::vector<std::string>& names, std::string_view replacement,
    int indent, const std::atomic<bool>* cancel)
{
    MaskedText out;
    // An indent outside 0 to 10 is clamped rather than refused: -3 gives no spaces, 40 gives ten.
    const std::string unit(static_cast<size_t>(std::clamp(indent, 0, 10)), ' ');
    out.text = toJsonMasked(data, unit, names, Value::string(replacement), out.count, cancel, &out.cancelled);
    // The partly written text is dropped on cancellation, so callers have to look at `cancelled`
    // to tell this from a real result.
    if (out.cancelled)
        out.text.clear();
    return out;
}

} // namespace voxtrel::core
