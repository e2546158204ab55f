#include "interface/editor/io/model/loader.h"

#include "interface/editor/ui/model/format.h"

#include <chrono>

#include "interface/core/loader.h"
#include "interface/core/subtreesizes.h"

namespace voxtrel::editor {

namespace {

    using host::Json;
    using host::JsonObject;

    core::ParseOptions parseOptions(const ProgressFunction& progress, const std::atomic<bool>* cancel, const QString& label)
    {
        core::ParseOptions options;
        options.invalidUtf8 = core::Utf8Policy::Replace;
        options.progress = [progress, cancel, label](uint64_t done, uint64_t total) {
            if (cancel && cancel->load())
                return false;
            if (progress && total > 0)
                progress(QStringLiteral("%1 - Parsen...").arg(label), static_cast<int>(done * 100 / total));
            return true;
        };
        return options;
    }

    LoadOutcome fail(QString error)
    {
        LoadOutcome outcome;
        outcome.error = std::move(error);
        return outcome;
    }

    uint64_t numberOf(const Json* v)
    {
        if (!v || !v->isNumber())
            return 0;
        return v->type() == Json::Type::UInt ? v->toUInt() : static_cast<uint64_t>(std::max(0.0, v->toDouble()));
    }

    LoadOutcome parseOnHost(const HostCall& call, const QString& path, const ProgressFunction& progress,
        const std::atomic<bool>* cancel)
    {
        if (progress)
            progress(QStringLiteral("Zähle Knoten und verdichte die Datei..."), -1);
        auto compact = call("parse_json_compact", Json(JsonObject { { "path", Json(path.toStdString()) } }));
        if (!compact.isOk())
            return fail(QString::fromStdString(compact.error()));
        const Json info = compact.reply().kind() == host::Reply::Kind::Json ? compact.reply().json() : Json();
        if (progress)
            progress(QStringLiteral("Lade kompakte Daten (%1)...").arg(formatSize(numberOf(info.find("compact_size")))), -1);
        auto bytes = call("get_compact_bytes", Json(JsonObject {}));
        if (!bytes.isOk())
            return fail(QString::fromStdString(bytes.error()));
        if (bytes.reply().kind() != host::Reply::Kind::Bytes)
            return fail(QStringLiteral("Keine kompakten Daten erhalten"));
        QByteArray text = bytes.reply().bytes();
        auto parsed = core::parseDocument(std::string_view(text.constData(), static_cast<size_t>(text.size())),
            parseOptions(progress, cancel, formatSize(static_cast<uint64_t>(text.size()))));
        text.clear();
        if (!parsed)
            return fail(QString::fromStdString(parsed.error().message));
        LoadOutcome outcome;
        outcome.ok = true;
        LoadResult& r = outcome.result;
        r.data = std::move(parsed.value().data);
        r.fileSize = numberOf(info.find("original_size"));
        r.nodeCount = numberOf(info.find("node_count"));
        const Json* concatenated = info.find("was_concatenated");
        r.wasConcatenated = concatenated && concatenated->isBool() && concatenated->toBool();
        const Json* indent = info.find("indent");
        r.indent = indent && indent->isString() ? indent->toString() : std::string("  ");
        const Json* crlf = info.find("uses_crlf");
        r.crlf = crlf && crlf->isBool() && crlf->toBool();
        return outcome;
    }

} // namespace

LoadOutcome readAndParseFile(const HostCall& call, const QString& path, const ProgressFunction& progress,
    const std::atomic<bool>* cancel, const ReadLimits& limits)
{
    uint64_t size = 0;
    if (auto r = call("get_file_size", Json(JsonObject { { "path", Json(path.toStdString()) } })); r.isOk())
        size = numberOf(r.reply().kind() == host::Reply::Kind::Json ? &r.reply().json() : nullptr);

    LoadOutcome outcome;
    if (size > HOST_PARSE_THRESHOLD) {
        outcome = parseOnHost(call, path, progress, cancel);
    } else {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        ReadResult read = readFileContent(call, path, progress, cancel, limits);
        const auto t1 = Clock::now();
        if (!read.ok)
            return fail(read.error);
        if (cancel && cancel->load())
            return fail(QStringLiteral("Abgebrochen"));
        auto parsed = core::parseByName(path.toStdString(),
            std::string_view(read.text.constData(), static_cast<size_t>(read.text.size())),
            parseOptions(progress, cancel, formatSize(read.size)));
        read.text = QByteArray(); // the document holds its own copies now
        if (!parsed)
            return fail(QString::fromStdString(parsed.error().message));
        outcome.ok = true;
        LoadResult& r = outcome.result;
        r.readSeconds = std::chrono::duration<double>(t1 - t0).count();
        r.parseSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
        r.data = std::move(parsed.value().data);
        r.fileSize = read.size;
        r.wasConcatenated = parsed.value().wasConcatenated;
        r.indent = parsed.value().indent;
        r.crlf = parsed.value().crlf;
        r.replacedSequences = read.replacedSequences;
        // Every value is one row of the fully expanded tree, so the node count is the
        // root's size, computed below anyway.
        r.nodeCount = 0;
    }
    if (!outcome.ok)
        return outcome;
    if (cancel && cancel->load())
        return fail(QStringLiteral("Abgebrochen"));
    if (progress)
        progress(QStringLiteral("Berechne Baumstruktur..."), -1);
    // The parser annotates sizes as it builds; only results without them need the walk.
    if (outcome.result.data.isContainer() && !core::hasNodeSize(outcome.result.data))
        core::computeSubtreeSizes(outcome.result.data);
    return outcome;
}

} // namespace voxtrel::editor
