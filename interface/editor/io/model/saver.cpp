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

    // Bytes and UTF-16 units of the longest prefix of `text` that holds at most `units`
    // units without splitting a character (a pair that would be split stays out).
    std::pair<size_t, size_t> prefixForUnits(std::string_view text, size_t units)
    {
        size_t pos = 0;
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
                break;
            taken += u;
            pos += std::min(bytesOf(lead), text.size() - pos);
        }
        return { pos, taken };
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
    return prefixForUnits(text.substr(offset), units).first;
}

bool isJsonLinesSource(const QString& path) { return isJsonLinesName(path.toStdString()); }

// A .ndjson target is JSON Lines too: written as one JSON array, it would load back as a
// single record holding every record.
bool isJsonLinesTarget(const QString& path) { return isJsonLinesSource(path); }

bool streamForSave(const SaveRequest& request, const std::function<bool(std::string_view)>& sink,
    const core::SourceBytes* source, bool* sourceFailed, const std::function<bool(uint64_t, uint64_t)>& copyRange)
{
    const core::Value& doc = request.document;
    const bool lines = isJsonLinesTarget(request.target);
    if (source) {
        core::SourceWriteOptions options;
        options.indent = lines ? std::string_view() : std::string_view(request.indent);
        // The host writes every line feed as CR LF again.
        options.stripCarriageReturns = request.crlf;
        options.copyRange = copyRange;
        auto write = [&](const core::Value& v) {
            const core::SourceWrite result = core::writeJsonFromSource(v, *source, options, sink);
            if (result == core::SourceWrite::SourceFailed && sourceFailed)
                *sourceFailed = true;
            return result == core::SourceWrite::Done;
        };
        if (!doc.isArray() || !(lines || request.wasConcatenated))
            return write(doc) && (!lines || sink("\n"));
        if (lines && doc.size() == 0)
            return sink("\n");
        for (const core::Value& element : doc.elements())
            if (!write(element) || !sink("\n"))
                return false;
        return true;
    }
    // A large array's elements are serialised on helper threads while this one sends.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    if (!doc.isArray() || !(lines || request.wasConcatenated)) {
        if (!core::writeJson(
                doc, lines ? std::string_view() : std::string_view(request.indent), sink, 1 << 20, threads))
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
    // Bytes at the end of `text` that begin a character whose other bytes have not come yet.
    size_t incompleteTail(std::string_view text)
    {
        const size_t n = text.size();
        for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
            auto b = static_cast<unsigned char>(text[n - back]);
            if ((b & 0xC0) == 0x80)
                continue; // a continuation byte: look further back for its lead
            return b >= 0xC0 && bytesOf(b) > back ? back : 0;
        }
        return 0;
    }

    // Cuts text that arrives in pieces into slices of `units` UTF-16 code units (one less
    // where a pair would be split), never splitting a character, and hands each on as a
    // string of its own, so that no slice is copied again on its way to the host. Each byte
    // is copied once and its units counted once; holds at most a slice.
    class Slicer {
    public:
        Slicer(size_t units, std::function<bool(std::string&&)> send)
            : m_units(std::max<size_t>(units, 1))
            , m_send(std::move(send))
        {
        }
        bool add(std::string_view piece)
        {
            if (!m_carry.empty()) {
                // The rest of a character cut at the end of the previous piece.
                std::string joined = std::exchange(m_carry, std::string());
                joined.append(piece);
                return addWhole(joined);
            }
            if (const size_t tail = incompleteTail(piece)) {
                m_carry.assign(piece.substr(piece.size() - tail));
                piece.remove_suffix(tail);
            }
            return addWhole(piece);
        }
        bool finish()
        {
            if (!m_carry.empty() && !addWhole(std::exchange(m_carry, std::string())))
                return false;
            return m_held.empty() || sendHeld();
        }

    private:
        // `piece` ends at a character boundary.
        bool addWhole(std::string_view piece)
        {
            while (!piece.empty()) {
                auto [bytes, units] = prefixForUnits(piece, m_units - m_heldUnits);
                if (bytes == 0 && m_held.empty()) {
                    // A pair in a slice of one unit: it goes whole.
                    bytes = std::min(bytesOf(static_cast<unsigned char>(piece[0])), piece.size());
                    units = m_units;
                }
                // Room for a slice of mostly one-byte characters and the piece that ends it,
                // so that it seldom moves while it fills.
                if (m_held.capacity() < m_held.size() + bytes)
                    m_held.reserve(std::max({ m_units + (m_units >> 3), m_held.size() + bytes,
                        m_held.capacity() + m_held.capacity() / 2 }));
                m_held.append(piece.substr(0, bytes));
                m_heldUnits += units;
                piece.remove_prefix(bytes);
                // Full: no unit left, or the next character does not fit.
                if ((m_heldUnits >= m_units || !piece.empty()) && !sendHeld())
                    return false;
            }
            return true;
        }
        bool sendHeld()
        {
            m_heldUnits = 0;
            return m_send(std::exchange(m_held, std::string()));
        }

        size_t m_units;
        std::function<bool(std::string&&)> m_send;
        std::string m_held;
        size_t m_heldUnits = 0;
        std::string m_carry;
    };

    using Sink = std::function<bool(std::string_view)>;
    using Copier = std::function<bool(uint64_t offset, uint64_t length)>;

    // The chunked save of what `produce` hands to its sink, in slices of `sliceUnits`; any
    // failure after the start cancels the save, so the target stays as it was.
    // `progress` gets the bytes sent so far. With `copySource`, `produce` may also have
    // ranges of that file appended by the host (the text before them sent first).
    SaveOutcome writeStream(const HostCall& call, const QString& path, bool crlf, size_t sliceUnits,
        const std::function<bool(const Sink&, const Copier&)>& produce,
        const std::function<void(uint64_t bytes)>& progress, const std::string& copySource = {})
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
        Copier copier;
        if (!copySource.empty()) {
            copier = [&](uint64_t offset, uint64_t length) {
                if (!slicer.finish())
                    return false;
                JsonObject args;
                args.emplace_back("path", Json(pathText));
                args.emplace_back("source", Json(copySource));
                args.emplace_back("offset", Json(offset));
                args.emplace_back("length", Json(length));
                auto r = call("save_file_copy_range", Json(std::move(args)));
                if (!r.isOk()) {
                    error = r.error();
                    return false;
                }
                sent += length;
                if (progress)
                    progress(sent);
                return true;
            };
        }
        if (produce([&](std::string_view piece) { return slicer.add(piece); }, copier) && slicer.finish()) {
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
        call, path, crlf, sliceUnits, [&](const Sink& sink, const Copier&) { return sink(text); }, bytesProgress);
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
    // Saved in the source's own form, what nobody changed is copied from the source, as
    // long as the file still holds what was loaded.
    std::shared_ptr<core::FileSource> source = targetLines == sourceLines ? request.source : nullptr;
    bool sourceChanged = false;
    if (source && !source->unchanged()) {
        source.reset();
        sourceChanged = true;
    }
    bool sourceFailed = false;
    auto produce = [&](const Sink& sink, const Copier& copier) {
        return streamForSave(request, sink, source.get(), &sourceFailed, copier);
    };
    auto progress = [&](uint64_t bytes) {
        if (!expected)
            return;
        // The estimate is the file as loaded; edits change the length a little.
        const long percent = std::min<long>(99, std::lround(100.0 * bytes / expected));
        if (percent != shown) {
            shown = percent;
            say(QStringLiteral("Schreibe… %1%").arg(percent));
        }
    };
    SaveOutcome out = writeStream(
        call, request.target, request.crlf, chunkUnits, produce, progress, source ? source->openPath() : std::string());
    if (!out.ok && sourceFailed) {
        // The source was cut short or changed while it was read: the save was cancelled,
        // and the document is written anew from memory.
        source.reset();
        sourceChanged = true;
        shown = -1;
        out = writeStream(call, request.target, request.crlf, chunkUnits, produce, progress);
    }
    out.sourceChanged = sourceChanged;
    if (!out.ok)
        return out;
    // A save over the source replaced its name, not its bytes: the next save still copies.
    if (source && request.target == request.currentFilePath)
        source->acceptRenamed();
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
