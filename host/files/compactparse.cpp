// parse_json_compact and get_compact_bytes: the host parses a huge file once, keeps its
// compact text for the interface to take, and reports the file's formatting style.

#include "host/files/fastcompactor.h"
#include "host/files/filecommands.h"
#include "common/utf8.h"
#include "host/files/filehandle.h"
#include "host/files/jsonreader.h"
#include "host/files/jsonwriter.h"

#include "host/oserror.h"
#include "host/supportedfile.h"
#include "common/strfmt.h"

#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <utility>

namespace voxtrel::host::files {

namespace {

    constexpr size_t kStyleSample = 32768;

    struct ByteArraySink {
        QByteArray& out;
        void append(const char* data, size_t size) { out.append(data, static_cast<qsizetype>(size)); }
    };

    bool isLinesFile(const std::string& path)
    {
        auto ext = pathExtension(path);
        if (!ext)
            return false;
        std::string lower(*ext);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lower == "jsonl" || lower == "ndjson";
    }

    // The first invalid UTF-8 sequence, described by where the valid text ends and how
    // long the bad sequence is (or that the text ends inside a sequence).
    std::optional<std::string> utf8Problem(std::string_view bytes)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size();
        size_t i = 0;
        while (i < n) {
            const unsigned char c = s[i];
            if (c < 0x80) {
                ++i;
                continue;
            }
            const auto lead = utf8Lead(c);
            if (!lead)
                return strfmt("invalid utf-8 sequence of 1 bytes from index {}", i);
            const size_t length = lead->length;
            unsigned char low = lead->low, high = lead->high;
            for (size_t k = 1; k < length; ++k) {
                if (i + k >= n)
                    return strfmt("incomplete utf-8 byte sequence from index {}", i);
                if (s[i + k] < low || s[i + k] > high)
                    return strfmt("invalid utf-8 sequence of {} bytes from index {}", k, i);
                low = 0x80;
                high = 0xBF;
            }
            i += length;
        }
        return std::nullopt;
    }

    // Unicode white space (the White_Space property) at the start of `text`: its byte
    // length, or 0. `text` is valid UTF-8.
    size_t unicodeSpaceAt(std::string_view text, bool atEnd)
    {
        static constexpr std::string_view kSpaces[] = {
            "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
            "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
        };
        if (text.empty())
            return 0;
        const unsigned char c = static_cast<unsigned char>(atEnd ? text.back() : text.front());
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            return 1;
        for (std::string_view space : kSpaces) {
            if (atEnd ? text.ends_with(space) : text.starts_with(space))
                return space.size();
        }
        return 0;
    }

    std::string_view trimUnicode(std::string_view text)
    {
        while (size_t n = unicodeSpaceAt(text, false))
            text.remove_prefix(n);
        while (size_t n = unicodeSpaceAt(text, true))
            text.remove_suffix(n);
        return text;
    }

    // Several JSON values one after another, gathered into an array.
    std::optional<Json> parseValueStream(std::string_view text, std::string& error)
    {
        JsonReader reader(text);
        JsonArray values;
        while (!reader.atEnd()) {
            const char first = text[reader.offset()];
            const bool delimited = first == '[' || first == '{' || first == '"';
            std::optional<Json> value = reader.readValue();
            if (!value || (!delimited && !reader.checkValueEnd())) {
                error = strfmt("JSON-Parse-Fehler (Objekt {}): {}", values.size() + 1, reader.error());
                return std::nullopt;
            }
            values.push_back(std::move(*value));
        }
        if (values.empty()) {
            error = "JSON-Datei enthält keine gültigen Objekte";
            return std::nullopt;
        }
        return Json(std::move(values));
    }

} // namespace

CompactStyle detectStyle(std::string_view sample)
{
    CompactStyle style;
    style.usesCrlf = sample.find("\r\n") != std::string_view::npos;
    const std::string_view separator = style.usesCrlf ? "\r\n" : "\n";
    std::vector<size_t> counts;
    bool tabs = false;
    size_t start = 0;
    for (;;) {
        const size_t end = sample.find(separator, start);
        const std::string_view line = sample.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            const char lead = line[0];
            tabs = tabs || lead == '\t';
            counts.push_back(std::min(line.find_first_not_of(lead), line.size()));
        }
        if (end == std::string_view::npos)
            break;
        start = end + separator.size();
    }
    if (tabs) {
        style.indent = "\t";
        return style;
    }
    size_t unit = 0;
    for (size_t i = 1; i < counts.size(); ++i) {
        if (counts[i] > counts[i - 1] && counts[i] - counts[i - 1] <= 16)
            unit = std::gcd(unit, counts[i] - counts[i - 1]);
    }
    if (unit == 0 && !counts.empty())
        unit = *std::min_element(counts.begin(), counts.end());
    style.indent = std::string(unit == 0 ? 2 : unit, ' ');
    return style;
}

std::optional<Json> parseNdjsonBytes(std::string_view bytes, std::string& error)
{
    if (auto problem = utf8Problem(bytes)) {
        error = "UTF-8-Fehler: " + *problem;
        return std::nullopt;
    }
    JsonArray records;
    size_t lineNumber = 0;
    size_t start = 0;
    for (;;) {
        ++lineNumber;
        const size_t lf = bytes.find('\n', start);
        const std::string_view line = trimUnicode(bytes.substr(start, lf == std::string_view::npos ? lf : lf - start));
        if (!line.empty()) {
            JsonParseResult parsed = parseJson(line);
            if (!parsed.value) {
                error = strfmt("Ungültige JSON-Zeile {}: {}", lineNumber, parsed.error);
                return std::nullopt;
            }
            records.push_back(std::move(*parsed.value));
        }
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    if (records.empty()) {
        error = "Die JSONL-Datei enthält keine Datensätze";
        return std::nullopt;
    }
    return Json(std::move(records));
}

std::optional<Json> parseJsonDocument(std::string_view text, bool& concatenated, std::string& error)
{
    concatenated = false;
    JsonParseResult parsed = parseJson(text);
    if (parsed.value)
        return std::move(parsed.value);
    // The reader calls text after a complete value "trailing characters", and a comma
    // before a closing bracket a "trailing comma"; both may be concatenated values.
    if (parsed.error.find("trailing") == std::string::npos) {
        error = "JSON-Parse-Fehler: " + parsed.error;
        return std::nullopt;
    }
    concatenated = true;
    return parseValueStream(text, error);
}

CommandResult parseJsonCompact(CompactStore& store, const std::string& path)
{
    if (!isSupportedFile(path))
        return CommandResult::fail("Nur JSON/TXT-Dateien können gelesen werden");
    struct stat st;
    if (!statPath(path, st))
        return CommandResult::fail("Metadaten-Fehler: " + osErrorText());
    const uint64_t originalSize = static_cast<uint64_t>(st.st_size);

    QByteArray content;
    auto readContent = [&]() {
        FileHandle file = openFile(path, O_RDONLY);
        return file.isOpen() && readToEnd(file.fd(), static_cast<size_t>(originalSize), content);
    };
    if (!readContent())
        return CommandResult::fail("Fehler beim Lesen: " + osErrorText());
    auto withoutBom = [&content]() -> qsizetype { return content.startsWith("\xEF\xBB\xBF") ? 3 : 0; };
    qsizetype from = withoutBom();
    const CompactStyle style = detectStyle(
        std::string_view(content.constData() + from, static_cast<size_t>(content.size() - from)).substr(0, kStyleSample));
    const bool lines = isLinesFile(path);

    QByteArray compact;
    uint64_t nodeCount;
    bool concatenated = false;
    std::optional<FastCompactResult> fast = lines ? compactNdjsonFast(content, from) : compactJsonFast(content, from);
    if (fast) {
        compact = std::move(fast->compact);
        nodeCount = fast->nodeCount;
        concatenated = fast->concatenated;
    } else {
        // The reader decides: it gives the exact error texts, and handles what the quick
        // road leaves to it (repeated member names among them). The quick road wrote over
        // the content, so it is read again.
        if (!readContent())
            return CommandResult::fail("Fehler beim Lesen: " + osErrorText());
        from = withoutBom();
        const std::string_view text(content.constData() + from, static_cast<size_t>(content.size() - from));
        std::string error;
        std::optional<Json> document
            = lines ? parseNdjsonBytes(text, error) : parseJsonDocument(text, concatenated, error);
        if (!document)
            return CommandResult::fail(error);
        content = QByteArray();
        nodeCount = countJsonValue(*document);
        ByteArraySink sink { compact };
        writeJson(sink, *document);
    }

    const uint64_t compactSize = static_cast<uint64_t>(compact.size());
    std::optional<QByteArray> previous;
    {
        std::lock_guard lock(store.mutex);
        previous = std::exchange(store.bytes, std::move(compact));
    }
    // An earlier buffer that was never taken is freed here, outside the lock.
    previous.reset();

    return CommandResult::ok(Reply::json(Json(JsonObject {
        { "compact_size", Json(compactSize) },
        { "original_size", Json(originalSize) },
        { "node_count", Json(nodeCount) },
        { "was_concatenated", Json(concatenated) },
        { "indent", Json(style.indent) },
        { "uses_crlf", Json(style.usesCrlf) },
    })));
}

CommandResult getCompactBytes(CompactStore& store)
{
    std::optional<QByteArray> bytes;
    {
        std::lock_guard lock(store.mutex);
        bytes.swap(store.bytes);
    }
    if (!bytes)
        return CommandResult::fail("Keine kompakten Daten vorhanden");
    return CommandResult::ok(Reply::bytes(std::move(*bytes)));
}

} // namespace voxtrel::host::files
