#include "interface/editor/io/model/saver.h"

#include "interface/core/writer.h"

#include "common/jsonlines.h"

#include <cmath>

namespace voxtrel::editor {

namespace {

    using host::Json;
    using host::JsonObject;

    Json pathArgs(const QString& path) { return Json(JsonObject { { "path", Json(path.toStdString()) } }); }

    Json sourcesJson(const QStringList& sources)
    {
        host::JsonArray list;
        for (const QString& s : sources)
            list.emplace_back(s.toStdString());
        return Json(std::move(list));
    }

    SaveOutcome failure(const std::string& error)
    {
        SaveOutcome out;
        out.error = QString::fromStdString(error);
        return out;
    }

    // UTF-16 code units of the UTF-8 sequence that starts with `lead`.
    size_t unitsOf(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }
    size_t bytesOf(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

} // namespace

size_t utf16Units(std::string_view utf8)
{
    size_t units = 0;
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            units += unitsOf(b);
    }
    return units;
}

size_t prefixBytesForUnits(std::string_view text, size_t offset, size_t units)
{
    size_t pos = offset;
    size_t taken = 0;
    while (pos < text.size()) {
        auto lead = static_cast<unsigned char>(text[pos]);
        size_t u = unitsOf(lead);
        if (taken + u > units)
            break; // a pair that would be split ends the slice one unit earlier
        taken += u;
        pos += std::min(bytesOf(lead), text.size() - pos);
    }
    return pos - offset;
}

bool isJsonLinesSource(const QString& path) { return isJsonLinesName(path.toStdString()); }

// A .ndjson target is JSON Lines too: written as one JSON array, it would load back as a
// single record holding every record.
bool isJsonLinesTarget(const QString& path) { return isJsonLinesSource(path); }

std::string serialiseForSave(const SaveRequest& request)
{
    const core::Value& doc = request.document;
    if (isJsonLinesTarget(request.target)) {
        auto text = core::jsonToJsonl(&doc);
        return text ? std::move(text.value()) : std::string();
    }
    if (request.wasConcatenated && doc.isArray()) {
        std::string out;
        for (const core::Value& element : doc.elements()) {
            core::writeJson(element, request.indent, out);
            out += '\n';
        }
        return out;
    }
    return core::toJson(doc, request.indent);
}

SaveOutcome writeChunked(const HostCall& call, const QString& path, const std::string& text, bool crlf,
    size_t sliceUnits, const std::function<void(size_t done, size_t total)>& progress)
{
    if (auto r = call("save_file_start", pathArgs(path)); !r.isOk())
        return failure(r.error());
    auto cancelWith = [&](const std::string& error) {
        call("save_file_cancel", pathArgs(path)); // its own failure changes nothing
        return failure(error);
    };
    const size_t totalUnits = progress ? utf16Units(text) : 0;
    size_t offset = 0;
    size_t unitsDone = 0;
    // A failure here (a chunk's copy that does not fit in memory) still ends the save on
    // the host, whose temporary file would otherwise stay behind.
    struct CancelUnlessDone {
        const std::function<void()> cancel;
        bool done = false;
        ~CancelUnlessDone()
        {
            if (!done)
                cancel();
        }
    } guard { [&] { call("save_file_cancel", pathArgs(path)); } };
    while (offset < text.size()) {
        size_t bytes = prefixBytesForUnits(text, offset, sliceUnits);
        if (bytes == 0)
            bytes = bytesOf(static_cast<unsigned char>(text[offset])); // a slice must make progress
        std::string_view slice(text.data() + offset, std::min(bytes, text.size() - offset));
        auto r = call("save_file_chunk",
            Json(JsonObject { { "path", Json(path.toStdString()) }, { "content", Json(std::string(slice)) },
                { "crlf", Json(crlf) } }));
        if (!r.isOk()) {
            guard.done = true;
            return cancelWith(r.error());
        }
        offset += slice.size();
        if (progress) {
            unitsDone += utf16Units(slice);
            progress(unitsDone, totalUnits);
        }
    }
    guard.done = true;
    if (auto r = call("save_file_finish", pathArgs(path)); !r.isOk())
        return cancelWith(r.error());
    SaveOutcome ok;
    ok.ok = true;
    return ok;
}

SaveOutcome saveDocument(
    const HostCall& call, const SaveRequest& request, const NoticeFunction& notice, size_t chunkUnits)
{
    auto say = [&](const QString& text) {
        if (notice)
            notice(text);
    };
    const bool targetLines = isJsonLinesTarget(request.target);
    const bool sourceLines = isJsonLinesSource(request.currentFilePath);
    if (auto r = call("validate_export_path",
            Json(JsonObject {
                { "path", Json(request.target.toStdString()) }, { "sources", sourcesJson(request.otherDocuments) } }));
        !r.isOk())
        return failure(r.error());

    if (!request.modified && !request.currentFilePath.isEmpty() && targetLines == sourceLines) {
        auto r = call("copy_file",
            Json(JsonObject { { "source", Json(request.currentFilePath.toStdString()) },
                { "dest", Json(request.target.toStdString()) } }));
        if (!r.isOk())
            return failure(r.error());
        SaveOutcome out;
        out.ok = true;
        out.copied = true;
        return out;
    }

    say(QStringLiteral("Serialisiere JSON…"));
    std::string text = serialiseForSave(request);
    const size_t units = utf16Units(text);
    say(QStringLiteral("Schreibe Datei (%1 MB)…").arg(std::lround(units / 1048576.0)));
    SaveOutcome out
        = writeChunked(call, request.target, text, request.crlf, chunkUnits, [&](size_t done, size_t total) {
              say(QStringLiteral("Schreibe… %1%")
                      .arg(std::min<long>(100, std::lround(100.0 * done / std::max<size_t>(1, total)))));
          });
    text = std::string(); // released before the size check
    if (!out.ok)
        return out;
    if (auto r = call("get_file_size", pathArgs(request.target));
        r.isOk() && r.reply().kind() == host::Reply::Kind::Json && r.reply().json().isNumber())
        say(QStringLiteral("Gespeichert: %1 MB ✓").arg(std::lround(r.reply().json().toDouble() / 1048576.0)));
    return out;
}

SaveOutcome writeExport(
    const HostCall& call, const QString& path, const std::string& text, const QStringList& sources, size_t sliceUnits)
{
    if (auto r = call("validate_export_path",
            Json(JsonObject { { "path", Json(path.toStdString()) }, { "sources", sourcesJson(sources) } }));
        !r.isOk())
        return failure(r.error());
    return writeChunked(call, path, text, false, sliceUnits);
}

} // namespace voxtrel::editor
