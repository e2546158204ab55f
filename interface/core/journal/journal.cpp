#include "interface/core/journal/journal.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include "common/journalframe.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace voxtrel::core {

namespace {

    // A whole number within the range of T. Numbers beyond 2^53 arrive with their exact
    // text, which is read instead of the rounded binary64 value.
    template <typename T> std::optional<T> wholeNumber(const Value* v)
    {
        if (!v || !v->isNumber())
            return std::nullopt;
        T out {};
        if (const std::string_view text = v->exactText(); !text.empty()) {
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
        return static_cast<T>(d);
    }

    const Value* stringMember(const Value& object, std::string_view name)
    {
        const Value* v = object.find(name);
        return v && v->isString() ? v : nullptr;
    }

    Error corrupt(size_t line, std::string_view why)
    {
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

    Result<JournalSource> readHeader(std::string_view json)
    {
        auto parsed = parseLine(json, 1);
        if (!parsed)
            return parsed.error();
        const Value& header = parsed.value();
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
        return JournalSource { std::string(path->str()), *size, *mtime, std::string(hash->str()) };
    }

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
        entry.seq = *seq;
        if (const Value* ops = object.find("ops")) {
            if (!ops->isArray())
                return corrupt(line, "\"ops\" ist keine Liste");
            for (const Value& op : ops->elements())
                if (!op.isObject() || !stringMember(op, "op") || !stringMember(op, "path"))
                    return corrupt(line, "ungültige Patch-Operation");
            entry.ops = *ops;
        }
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

bool sameSource(const JournalSource& a, const JournalSource& b) { return a == b; }

std::string journalHeaderLine(const JournalSource& source)
{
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
    if (entry.ops.isArray()) {
        json += ",\"ops\":";
        writeJson(entry.ops, {}, json);
    }
    json += '}';
    return journal::framedLine(json);
}

Result<JournalContents> readJournal(std::string_view text)
{
    journal::FramedLines lines;
    if (auto error = journal::readFramedLines(text, lines))
        return corrupt(error->line, error->message);
    JournalContents contents;
    contents.torn = lines.torn;
    auto source = readHeader(lines.json.front());
    if (!source)
        return source.error();
    contents.source = std::move(source.value());
    const size_t count = lines.json.size() - 1;
    contents.entries.reserve(count);
    // The entries are parsed as one list: a parse has a fixed cost that thousands of small
    // lines would pay each. Only when that fails is each line parsed alone, to name the
    // line at fault.
    std::string list;
    list.reserve(lines.completeBytes + 2);
    list += '[';
    for (size_t i = 1; i <= count; ++i) {
        if (i > 1)
            list += ',';
        list += lines.json[i];
    }
    list += ']';
    ParseOptions options;
    options.invalidUtf8 = Utf8Policy::Reject;
    options.computeSizes = false;
    options.threads = 1;
    auto parsed = parseJson(list, options);
    if (parsed && parsed.value().isArray() && parsed.value().size() == count) {
        for (size_t i = 1; i <= count; ++i) {
            auto entry = entryFrom(parsed.value().at(static_cast<uint32_t>(i - 1)), lines.json[i], i + 1);
            if (!entry)
                return entry.error();
            contents.entries.push_back(std::move(entry.value()));
        }
        return contents;
    }
    for (size_t i = 1; i <= count; ++i) {
        auto entry = readEntry(lines.json[i], i + 1);
        if (!entry)
            return entry.error();
        contents.entries.push_back(std::move(entry.value()));
    }
    return contents;
}

} // namespace voxtrel::core
