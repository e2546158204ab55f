#include "interface/editor/io/model/saver.h"

#include "interface/core/writer.h"

#include "common/jsonlines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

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

namespace {
    // Whether the eight bytes at p are all ASCII (one UTF-16 unit each).
    bool asciiWord(const char* p)
    {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return (w & 0x8080808080808080ull) == 0;
    }
} // namespace

size_t utf16Units(std::string_view utf8)
{
    size_t units = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        if (utf8.size() - i >= 8 && asciiWord(utf8.data() + i)) {
            units += 8;
            i += 8;
            continue;
        }
        auto b = static_cast<unsigned char>(utf8[i++]);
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
        if (units - taken >= 8 && text.size() - pos >= 8 && asciiWord(text.data() + pos)) {
            taken += 8;
            pos += 8;
            continue;
        }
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

bool streamForSave(const SaveRequest& request, const std::function<bool(std::string_view)>& sink)
{
    const core::Value& doc = request.document;
    const bool lines = isJsonLinesTarget(request.target);
    // A large array's elements are serialised on helper threads while this one sends.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    if (!doc.isArray() || !(lines || request.wasConcatenated)) {
        if (!core::writeJson(doc, lines ? std::string_view() : std::string_view(request.indent), sink, 1 << 20, threads))
            return false;
        return !lines || sink("\n");
    }
    if (lines && doc.size() == 0)
        return sink("\n");
    return core::writeElementLines(doc, lines ? std::string_view() : std::string_view(request.indent), sink, threads);
}

std::string serialiseForSave(const SaveRequest& request)
{
    std::string out;
    streamForSave(request, [&out](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

namespace {
    // Cuts text that arrives in pieces into slices of `units` UTF-16 code units (one less
    // where a pair would be split), never splitting a character, and hands each on as a
    // string of its own, so that no slice is copied again on its way to the host. Holds at
    // most a slice and a piece.
    class Slicer {
    public:
        Slicer(size_t units, std::function<bool(std::string&&)> send)
            : m_units(units)
            , m_send(std::move(send))
        {
        }
        bool add(std::string_view piece)
        {
            // Whole slices straight from the piece while nothing is held back.
            while (m_held.empty() && !piece.empty()) {
                const size_t cut = fullSlice(piece);
                if (!cut)
                    break;
                if (!m_send(std::string(piece.substr(0, cut))))
                    return false;
                piece.remove_prefix(cut);
            }
            if (m_held.capacity() < m_units + piece.size() + 4)
                m_held.reserve(room(piece.size()));
            m_held.append(piece);
            while (const size_t cut = fullSlice(m_held)) {
                // The held text becomes the slice; what follows it waits in a small string
                // while the slice is sent, so that two slices are never held at once.
                std::string rest(m_held, cut);
                m_held.resize(cut);
                if (!m_send(std::exchange(m_held, std::string())))
                    return false;
                m_held.reserve(room(rest.size()));
                m_held.append(rest);
            }
            return true;
        }
        bool finish()
        {
            std::string_view rest(m_held);
            while (!rest.empty()) {
                size_t bytes = prefixBytesForUnits(rest, 0, m_units);
                if (bytes == 0)
                    bytes = std::min(bytesOf(static_cast<unsigned char>(rest[0])), rest.size());
                if (!m_send(std::string(rest.substr(0, bytes))))
                    return false;
                rest.remove_prefix(bytes);
            }
            m_held.clear();
            return true;
        }

    private:
        // A buffer for a slice and the piece that completes it.
        size_t room(size_t piece) const { return m_units + std::max(piece, size_t(1) << 20) + 4; }
        // The length of a full slice at the start of `text`, or 0 while more text is needed
        // to be sure of one (its end and the character there must have arrived).
        size_t fullSlice(std::string_view text) const
        {
            if (text.size() < m_units + 4)
                return 0;
            const size_t bytes = prefixBytesForUnits(text, 0, m_units);
            return bytes + 4 <= text.size() ? std::max<size_t>(bytes, 1) : 0;
        }

        size_t m_units;
        std::function<bool(std::string&&)> m_send;
        std::string m_held;
    };

    // The chunked save of what `produce` hands to its sink, in slices of `sliceUnits`; any
    // failure after the start cancels the save, so the target stays as it was.
    // `progress` gets the bytes sent so far.
    SaveOutcome writeStream(const HostCall& call, const QString& path, bool crlf, size_t sliceUnits,
        const std::function<bool(const std::function<bool(std::string_view)>&)>& produce,
        const std::function<void(uint64_t bytes)>& progress)
    {
        if (auto r = call("save_file_start", pathArgs(path)); !r.isOk())
            return failure(r.error());
        // A failure here (a chunk's copy that does not fit in memory) still ends the save
        // on the host, whose temporary file would otherwise stay behind.
        struct CancelUnlessDone {
            const std::function<void()> cancel;
            bool done = false;
            ~CancelUnlessDone()
            {
                if (!done)
                    cancel();
            }
        } guard { [&] { call("save_file_cancel", pathArgs(path)); } };
        std::string error;
        uint64_t sent = 0;
        const std::string pathText = path.toStdString();
        Slicer slicer(sliceUnits, [&](std::string&& slice) {
            const size_t size = slice.size();
            // Built member by member: an initializer list would copy the slice.
            JsonObject args;
            args.reserve(3);
            args.emplace_back("path", Json(pathText));
            args.emplace_back("content", Json(std::move(slice)));
            args.emplace_back("crlf", Json(crlf));
            auto r = call("save_file_chunk", Json(std::move(args)));
            if (!r.isOk()) {
                error = r.error();
                return false;
            }
            sent += size;
            if (progress)
                progress(sent);
            return true;
        });
        if (produce([&](std::string_view piece) { return slicer.add(piece); }) && slicer.finish()) {
            if (auto r = call("save_file_finish", pathArgs(path)); r.isOk()) {
                guard.done = true;
                SaveOutcome ok;
                ok.ok = true;
                return ok;
            } else {
                error = r.error();
            }
        }
        guard.done = true;
        call("save_file_cancel", pathArgs(path)); // its own failure changes nothing
        return failure(error.empty() ? std::string("Abgebrochen") : error);
    }
} // namespace

SaveOutcome writeChunked(const HostCall& call, const QString& path, const std::string& text, bool crlf,
    size_t sliceUnits, const std::function<void(size_t done, size_t total)>& progress)
{
    std::function<void(uint64_t)> bytesProgress;
    if (progress)
        bytesProgress = [&](uint64_t bytes) { progress(bytes, text.size()); };
    return writeStream(
        call, path, crlf, sliceUnits, [&](const auto& sink) { return sink(text); }, bytesProgress);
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

    // The text goes to the host as it is written: a save holds a slice of it, never all.
    const uint64_t expected = request.expectedBytes;
    if (expected)
        say(QStringLiteral("Schreibe Datei (%1 MB)…").arg(std::lround(expected / 1048576.0)));
    else
        say(QStringLiteral("Serialisiere JSON…"));
    long shown = -1;
    SaveOutcome out = writeStream(
        call, request.target, request.crlf, chunkUnits, [&](const auto& sink) { return streamForSave(request, sink); },
        [&](uint64_t bytes) {
            if (!expected)
                return;
            // The estimate is the file as loaded; edits change the length a little.
            const long percent = std::min<long>(99, std::lround(100.0 * bytes / expected));
            if (percent != shown) {
                shown = percent;
                say(QStringLiteral("Schreibe… %1%").arg(percent));
            }
        });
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
