// parse_json_compact and get_compact_bytes: the host parses a huge file once, keeps its
// compact text for the interface to take, and reports the file's formatting style.

#include "common/utf8.h"
#include "host/files/fastcompactor.h"
#include "host/files/filecommands.h"
#include "host/files/jsonreader.h"
#include "host/files/jsonwriter.h"

#include "common/jsonlines.h"
#include "common/strfmt.h"
#include "host/oserror.h"
#include "host/supportedfile.h"

#include "common/filehandle.h"

#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <utility>

using namespace voxtrel::files;

namespace voxtrel::host::files {

namespace {

    constexpr size_t kStyleSample = 32768;

    struct ByteArraySink {
        QByteArray& out;
        void append(const char* data, size_t size) { out.append(data, static_cast<qsizetype>(size)); }
    };

    // The first invalid UTF-8 sequence, described by where the valid text ends and how
    // long the bad sequence is (or that the text ends inside a sequence).
    std::optional<std::string> utf8Problem(std::string_view bytes)
    {
        const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto* end = begin + bytes.size();
        for (const unsigned char* p = begin; p < end;) {
            uint32_t cp;
            int bad;
            const int length = decodeUtf8(p, end, cp, bad);
            if (length) {
                p += length;
                continue;
            }
            const size_t at = static_cast<size_t>(p - begin);
            if (utf8Lead(*p) && p + bad == end)
                return strfmt("incomplete utf-8 byte sequence from index {}", at);
            return strfmt("invalid utf-8 sequence of {} bytes from index {}", bad, at);
        }
        return std::nullopt;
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
        const std::string_view line
            = trimSpaces(bytes.substr(start, lf == std::string_view::npos ? lf : lf - start), SpaceSet::WithNextLine);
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
        return CommandResult::fail(kNotReadable);
    struct stat st;
    if (!statPath(path, st))
        return failOs("Metadaten-Fehler: ");
    const uint64_t originalSize = static_cast<uint64_t>(st.st_size);

    QByteArray content;
    auto readContent = [&]() {
        FileHandle file = openFile(path, O_RDONLY);
        return file.isOpen() && readToEnd(file.fd(), static_cast<size_t>(originalSize), content);
    };
    if (!readContent())
        return failOs("Fehler beim Lesen: ");
    auto withoutBom = [&content]() -> qsizetype { return content.startsWith("\xEF\xBB\xBF") ? 3 : 0; };
    qsizetype from = withoutBom();
    const TextStyle style
        = detectTextStyle(std::string_view(content.constData() + from, static_cast<size_t>(content.size() - from))
                              .substr(0, kStyleSample),
            kCompactIndent);
    const bool lines = isJsonLinesName(path);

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
            return failOs("Fehler beim Lesen: ");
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
        { "uses_crlf", Json(style.crlf) },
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
