/*
 * Turns an edit journal into text and back, and shortens long ones. Reading splits the text into
 * framed lines, takes the first as the header and the rest as entries; failures come back as error
 * values that name the line where one is known. Writing builds the JSON by hand and leaves the
 * framing to framedLine. The compactor moves operations through three stages, from the merging run
 * to the pending list to finished entries, and has to empty them in that order to keep the edits
 * in sequence.
 */
#include "interface/core/journal/journal.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include "common/journalframe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace voxtrel::core {

namespace {

    // A whole number within the range of T. Numbers beyond 2^53 arrive with their exact
    // text, which is read instead of the rounded binary64 value.
    template <typename T> std::optional<T> wholeNumber(const Value* v)
    {
        // A null pointer is accepted so that callers can pass the result of find() straight in; a
        // missing member and one of the wrong type both give no value.
        if (!v || !v->isNumber())
            return std::nullopt;
        T out {};
        if (const std::string_view text = v->exactText(); !text.empty()) {
            // The whole text has to be consumed, so "1.5" or "1e3" is refused here, as is a number
            // outside the range of T, or a negative one when T is unsigned.
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
            if (ec != std::errc() || ptr != text.data() + text.size())
                return std::nullopt;
            return out;
        }
        const double d = v->toNumber();
        // 2^63 bounds both types' exactly representable range well enough for sizes,
        // times and entry numbers.
        if (std::trunc(d) != d || d < (std::is_signed_v<T> ? -9.2e18 : 0) || d > 9.2e18)
            return std::nullopt;
        // The cast is defined for what gets here: NaN fails the trunc comparison because it
        // differs from itself, and infinities fail the bounds.
        return static_cast<T>(d);
    }

    const Value* stringMember(const Value& object, std::string_view name)
    {
        const Value* v = object.find(name);
        return v && v->isString() ? v : nullptr;
    }

    Error corrupt(size_t line, std::string_view why)
    {
        // Line numbers are 1-based, so 0 means that no line is known and the message leaves it
        // out.
        std::string message = "Journal beschädigt: ";
        if (line)
            message += "Zeile " + std::to_string(line) + ": ";
        message += why;
        return Error { std::move(message) };
    }

    Result<Value> parseLine(std::string_view json, size_t line)
    {
        ParseOptions options;
        options.invalidUtf8 = Utf8Policy::Reject;
        options.computeSizes = false;
        options.threads = 1;
        auto parsed = parseJson(json, options);
        if (!parsed)
            return corrupt(line, parsed.error().message);
        if (!parsed.value().isObject())
            return corrupt(line, "kein Objekt");
        return parsed;
    }

} // namespace

Result<JournalSource> readJournalHeader(std::string_view json)
{
    auto parsed = parseLine(json, 1);
    if (!parsed)
        return parsed.error();
    const Value& header = parsed.value();
    // A missing or non-numeric version gives an empty optional, which equals no number, so it is
    // reported as an unknown version too.
    const auto version = wholeNumber<int64_t>(header.find(journal::kJournalFormatKey));
    if (version != journal::kJournalVersion)
        return corrupt(1, "unbekannte Version");
    const Value* source = header.find(journal::kSourceKey);
    if (!source || !source->isObject())
        return corrupt(1, "keine Quelle");
    const Value* path = stringMember(*source, journal::kSourcePath);
    const Value* hash = stringMember(*source, journal::kSourceHash);
    const auto size = wholeNumber<uint64_t>(source->find(journal::kSourceSize));
    const auto mtime = wholeNumber<int64_t>(source->find(journal::kSourceMtime));
    if (!path || !hash || !size || !mtime)
        return corrupt(1, "unvollständige Quelle");
    // The initialisers follow the field order of JournalSource. The strings are copied because
    // `parsed` ends with this function.
    JournalSource named { std::string(path->str()), *size, *mtime, std::string(hash->str()), std::nullopt };
    // The status-change time may be absent, but one that is present and not a whole number is an
    // error, not treated as absent.
    if (const Value* ctime = source->find(journal::kSourceCtime)) {
        named.ctimeNs = wholeNumber<int64_t>(ctime);
        if (!named.ctimeNs)
            return corrupt(1, "unvollständige Quelle");
    }
    return named;
}

namespace {

    // An entry from its parsed line `object` and the line's text `json`.
    Result<JournalEntry> entryFrom(const Value& object, std::string_view json, size_t line)
    {
        if (!object.isObject())
            return corrupt(line, "kein Objekt");
        JournalEntry entry;
        // The framing already read the leading number; the object has to agree with it.
        const auto seq = wholeNumber<uint64_t>(object.find("seq"));
        if (!seq || seq != journal::leadingSeq(json))
            return corrupt(line, "Eintragsnummer fehlt");
        if (*seq > journal::kMaxJournalSeq)
            return corrupt(line, "Eintragsnummer zu groß");
        entry.seq = *seq;
        // Without "ops" the entry keeps its default value, which is what the isArray() test
        // further down relies on. Only "op" and "path" are checked for each operation; other
        // members pass through as they are.
        if (const Value* ops = object.find("ops")) {
            if (!ops->isArray())
                return corrupt(line, "\"ops\" ist keine Liste");
            for (const Value& op : ops->elements())
                if (!op.isObject() || !stringMember(op, "op") || !stringMember(op, "path"))
                    return corrupt(line, "ungültige Patch-Operation");
            entry.ops = *ops;
        }
        // An empty name is refused because an empty `operation` is how JournalEntry marks a plain
        // edit. "params" is read only beside a name.
        if (const Value* operation = object.find("operation")) {
            if (!operation->isString() || operation->str().empty())
                return corrupt(line, "ungültiger Operationsname");
            entry.operation = std::string(operation->str());
            if (const Value* params = object.find("params"))
                entry.params = *params;
        }
        if (!entry.ops.isArray() && entry.operation.empty())
            return corrupt(line, "weder Operationen noch Operationsname");
        return entry;
    }

    Result<JournalEntry> readEntry(std::string_view json, size_t line)
    {
        auto parsed = parseLine(json, line);
        if (!parsed)
            return parsed.error();
        return entryFrom(parsed.value(), json, line);
    }

} // namespace

// Testing one side is enough: the comparison covers the optional as well, so equality means that
// `b` has the same status-change time. Two sources that both lack it do not match, even if the
// rest is equal.
bool sameSource(const JournalSource& a, const JournalSource& b) { return a.ctimeNs && a == b; }

std::string journalHeaderLine(const JournalSource& source)
{
    // The member names are appended without escaping, so the constants must not contain characters
    // that JSON has to escape. Path and hash are data and go through appendQuoted.
    std::string json = "{\"";
    json += journal::kJournalFormatKey;
    json += "\":" + std::to_string(journal::kJournalVersion) + ",\"" + std::string(journal::kSourceKey) + "\":{\"";
    json += journal::kSourcePath;
    json += "\":";
    appendQuoted(json, source.path);
    json += ",\"" + std::string(journal::kSourceSize) + "\":" + std::to_string(source.size);
    json += ",\"" + std::string(journal::kSourceMtime) + "\":" + std::to_string(source.mtimeNs);
    json += ",\"" + std::string(journal::kSourceHash) + "\":";
    appendQuoted(json, source.hash);
    if (source.ctimeNs)
        json += ",\"" + std::string(journal::kSourceCtime) + "\":" + std::to_string(*source.ctimeNs);
    json += "}}";
    return journal::framedLine(json);
}

std::string journalEntryLine(const JournalEntry& entry)
{
    // "seq" comes first: the framing reads it without parsing the line.
    std::string json = "{\"seq\":" + std::to_string(entry.seq);
    if (!entry.operation.empty()) {
        json += ",\"operation\":";
        appendQuoted(json, entry.operation);
        json += ",\"params\":";
        writeJson(entry.params, {}, json);
    }
    // This is independent of the name above: an undo or redo entry can carry both, a plain edit
    // has operations alone.
    if (entry.ops.isArray()) {
        json += ",\"ops\":";
        writeJson(entry.ops, {}, json);
    }
    json += '}';
    return journal::framedLine(json);
}

Result<std::vector<JournalEntry>> readJournalEntries(const std::vector<std::string_view>& lines, size_t firstLine)
{
    std::vector<JournalEntry> entries;
    entries.reserve(lines.size());
    // The entries are parsed as one list: a parse has a fixed cost that thousands of small
    // lines would pay each. Only when that fails is each line parsed alone, to name the
    // line at fault.
    size_t bytes = 2;
    // Two brackets plus one comma per line, one byte more than needed: lines of 10 and 20 bytes
    // reserve 34 for a list of 33.
    for (std::string_view line : lines)
        bytes += line.size() + 1;
    std::string list;
    list.reserve(bytes);
    list += '[';
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            list += ',';
        list += lines[i];
    }
    list += ']';
    ParseOptions options;
    options.invalidUtf8 = Utf8Policy::Reject;
    options.computeSizes = false;
    options.threads = 1;
    auto parsed = parseJson(list, options);
    // Swapping with an empty string gives the buffer back before the entries are built, where
    // clear() could keep it. The later steps take each line's text from `lines`.
    std::string().swap(list);
    // The count has to match as well, because a line that is not one complete value can still fit
    // into the list: "{},{}" would add two elements and shift those after it onto the wrong lines.
    if (parsed && parsed.value().isArray() && parsed.value().size() == lines.size()) {
        for (size_t i = 0; i < lines.size(); ++i) {
            auto entry = entryFrom(parsed.value().at(static_cast<uint32_t>(i)), lines[i], firstLine + i);
            if (!entry)
                return entry.error();
            entries.push_back(std::move(entry.value()));
        }
        return entries;
    }
    // The first line that fails alone decides the error. If each one passes, the entries are
    // returned as usual.
    for (size_t i = 0; i < lines.size(); ++i) {
        auto entry = readEntry(lines[i], firstLine + i);
        if (!entry)
            return entry.error();
        entries.push_back(std::move(entry.value()));
    }
    return entries;
}

Result<JournalContents> readJournal(std::string_view text)
{
    journal::FramedLines lines;
    if (auto error = journal::readFramedLines(text, lines))
        return corrupt(error->line, error->message);
    JournalContents contents;
    contents.torn = lines.torn;
    auto source = readJournalHeader(lines.json.front());
    if (!source)
        return source.error();
    contents.source = std::move(source.value());
    // With the header gone, index 0 is the journal's second line, which is the first line number
    // passed below.
    lines.json.erase(lines.json.begin());
    auto entries = readJournalEntries(lines.json, 2);
    if (!entries)
        return entries.error();
    contents.entries = std::move(entries.value());
    return contents;
}

// --- compaction

struct JournalCompactor::State {
    std::vector<JournalEntry> out; // finished entries, in order
    Value pending = Value::array(); // operations after them, not yet put into entries
    // The run that merges: replacements in the order their paths first came, by path.
    std::vector<Value> run;
    // The numbers are positions in `run`, so both have to be filled and cleared together.
    std::unordered_map<std::string, size_t> byPath;
    // Every proper prefix of a path in the run, with how many run paths lie below it.
    std::unordered_map<std::string, size_t> below;

    // The proper prefixes of a pointer: "" and "/a" for "/a/b".
    template <typename F> static void forEachPrefix(std::string_view pointer, F&& f)
    {
        if (pointer.empty())
            return;
        // The empty pointer names the whole document and lies above each other path. The loop
        // starts at 1 to pass the leading slash: "/a/b/c" gives "", "/a" and "/a/b".
        f(std::string_view());
        for (size_t i = 1; i < pointer.size(); ++i) {
            if (pointer[i] == '/')
                f(pointer.substr(0, i));
        }
    }

    // Looks in both directions. With "/a/b" held, "/a" is found in `below` and "/a/b/c" through
    // its prefix "/a/b", while "/a/c" is free. An equal path is not reported; addOp handles that
    // case first.
    bool overlaps(const std::string& pointer) const
    {
        if (below.count(pointer))
            return true; // a held path lies below it
        bool above = false;
        forEachPrefix(pointer, [&](std::string_view prefix) { above = above || byPath.count(std::string(prefix)); });
        return above;
    }

    void endRun()
    {
        // Paths in a run do not overlap, so the replacements do not affect each other and can be
        // written in the order their paths first came. They are moved out, so the run must be
        // cleared afterwards.
        for (Value& op : run) {
            const Value* old = op.find("old");
            const Value* value = op.find("value");
            if (old && value && equals(*old, *value))
                continue; // changed and changed back
            pending.push(std::move(op));
        }
        run.clear();
        byPath.clear();
        below.clear();
    }

    void endPending(size_t maxOps)
    {
        const size_t n = pending.size();
        // At least 1, so that the loop advances, and at most `n`, so that `from += chunk` cannot
        // wrap around for a huge limit. Ten operations with a limit of 4 give entries of 4, 4 and
        // 2; an empty list gives none.
        const size_t chunk = std::min(std::max<size_t>(maxOps, 1), std::max<size_t>(n, 1));
        for (size_t from = 0; from < n; from += chunk) {
            JournalEntry entry;
            entry.ops = Value::array();
            for (size_t i = from; i < n && i - from < chunk; ++i)
                entry.ops.push(pending.at(static_cast<uint32_t>(i)));
            out.push_back(std::move(entry));
        }
        pending = Value::array();
    }

    // A replacement counts as mergeable only with both "old" and "value", since endRun compares
    // them and a merge needs the first "old".
    void addOp(const Value& op)
    {
        const Value* kind = op.find("op");
        const Value* path = op.find("path");
        const bool replace
            = kind && kind->str() == "replace" && path && path->isString() && op.find("old") && op.find("value");
        if (!replace) {
            // Other operations can change what a path means, as an "add" into an array shifts the
            // elements after it. The held replacements therefore go out first, and later ones
            // start a new run.
            endRun();
            pending.push(op);
            return;
        }
        std::string pointer(path->str());
        if (auto it = byPath.find(pointer); it != byPath.end()) {
            // The same place again: the first "old" stays, the value is the newest.
            Value merged = Value::object();
            // Copies the held operation and exchanges its "value" alone. 1 to 2 followed by 2 to 3
            // becomes 1 to 3; a further change to 1 makes both sides equal, and endRun drops the
            // operation.
            for (const Member& m : run[it->second].members())
                merged.define(m.key.str(), m.key.str() == "value" ? *op.find("value") : m.value);
            run[it->second] = std::move(merged);
            return;
        }
        // Were the run to go on, a later value for "/a/b" could merge into a slot before a
        // replacement of "/a" and be overwritten by it. After endRun this operation opens a new
        // run.
        if (overlaps(pointer))
            endRun();
        forEachPrefix(pointer, [&](std::string_view prefix) { ++below[std::string(prefix)]; });
        // The index is taken before push_back and so names the slot filled next. The pointer is
        // moved only after the prefixes, which are views into it, have been counted.
        byPath.emplace(std::move(pointer), run.size());
        run.push_back(op);
    }
};

JournalCompactor::JournalCompactor()
    : m_state(std::make_unique<State>())
{
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
JournalCompactor::~JournalCompactor() = default;

void JournalCompactor::add(const JournalEntry& entry)
{
    State& s = *m_state;
    // With operations at hand, an undo or redo is treated as a plain edit, and its name does not
    // reach the result.
    const bool step = entry.operation == "undo" || entry.operation == "redo";
    if ((entry.operation.empty() || step) && entry.ops.isArray()) {
        for (const Value& op : entry.ops.elements())
            s.addOp(op);
        return;
    }
    // Replayed by name, or a step through a history only the replay rebuilds: kept as it is.
    s.endRun();
    // endRun has just moved the held replacements to `pending`, so this puts the earlier edits
    // into `out` ahead of the entry. In another order replay would apply them after it.
    s.endPending(std::numeric_limits<size_t>::max());
    s.out.push_back(entry);
}

std::vector<JournalEntry> JournalCompactor::finish(size_t maxOps)
{
    State& s = *m_state;
    s.endRun();
    s.endPending(std::max<size_t>(maxOps, 1));
    std::vector<JournalEntry> out = std::move(s.out);
    // Merging changes the number of entries, so the old numbers no longer fit. Entries kept by
    // name are renumbered too.
    for (size_t i = 0; i < out.size(); ++i)
        out[i].seq = i + 1;
    // A fresh state lets the compactor take another sequence of entries after this one.
    m_state = std::make_unique<State>();
    return out;
}

} // namespace voxtrel::core
