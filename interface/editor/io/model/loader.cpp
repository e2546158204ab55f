#include "interface/editor/io/model/loader.h"

#include "interface/editor/ui/model/format.h"

#include <QFile>

#include <chrono>

#include "interface/core/loader.h"
#include "interface/core/subtreesizes.h"

#include "common/failure.h"

namespace voxtrel::editor {

namespace {

    using Clock = std::chrono::steady_clock;

    double secondsBetween(Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double>(b - a).count();
    }

    core::ParseOptions parseOptions(const ProgressFunction& progress, const std::atomic<bool>* cancel)
    {
        core::ParseOptions options;
        options.invalidUtf8 = core::Utf8Policy::Replace;
        // The label names the text's size, known with the first call.
        options.progress = [progress, cancel, label = QString()](uint64_t done, uint64_t total) mutable {
            if (cancel && cancel->load())
                return false;
            if (progress && total > 0) {
                if (label.isEmpty())
                    label = QStringLiteral("%1 - Parsen...").arg(formatSize(total));
                progress(label, static_cast<int>(done * 100 / total));
            }
            return true;
        };
        return options;
    }

    // Root arrays from this many elements on get their row prefix summed while loading.
    constexpr uint32_t kPrefixElements = 100000;

    LoadOutcome fail(QString error)
    {
        LoadOutcome outcome;
        outcome.error = std::move(error);
        return outcome;
    }

    LoadOutcome loaded(core::LoadedDocument doc)
    {
        LoadOutcome outcome;
        outcome.ok = true;
        LoadResult& r = outcome.result;
        r.data = std::move(doc.data);
        r.fileSize = doc.fileSize;
        r.wasConcatenated = doc.wasConcatenated;
        r.indent = std::move(doc.indent);
        r.crlf = doc.crlf;
        r.replacedSequences = doc.replacedSequences;
        r.source = std::move(doc.source);
        // Every value is one row of the fully expanded tree, so the node count is the
        // root's size, which the parser has annotated.
        r.nodeCount = 0;
        return outcome;
    }

    // Files that cannot be mapped (pipes, devices, files sized only by reading them): their
    // text is read through the host and parsed from that copy.
    LoadOutcome readThroughHost(const HostCall& call, const QString& path, const std::string& localPath,
        const ProgressFunction& progress, const std::atomic<bool>* cancel, const ReadLimits& limits)
    {
        const auto t0 = Clock::now();
        ReadResult read = readFileContent(call, path, progress, cancel, limits);
        const auto t1 = Clock::now();
        if (!read.ok)
            return fail(read.error);
        if (cancel && cancel->load())
            return fail(QStringLiteral("Abgebrochen"));
        auto parsed = core::parseByName(localPath,
            std::string_view(read.text.constData(), static_cast<size_t>(read.text.size())),
            parseOptions(progress, cancel));
        read.text = QByteArray(); // the document holds its own copies now
        if (!parsed)
            return fail(QString::fromStdString(parsed.error().message));
        LoadOutcome outcome = loaded(std::move(parsed.value()));
        // The read already replaced what was invalid; its size is the file's, when known.
        outcome.result.replacedSequences += read.replacedSequences;
        outcome.result.fileSize = read.size;
        outcome.result.readSeconds = secondsBetween(t0, t1);
        outcome.result.parseSeconds = secondsBetween(t1, Clock::now());
        return outcome;
    }

    LoadOutcome readAndParse(const HostCall& call, const QString& path, const ProgressFunction& progress,
        const std::atomic<bool>* cancel, const ReadLimits& limits)
    {
        const std::string localPath = QFile::encodeName(path).toStdString();
        const auto t0 = Clock::now();
        // The host decides which files a document may come from (supported names, files that
        // exist): a path it refuses goes the host's read path, whose errors say why.
        const bool admitted
            = call("get_file_size", host::Json(host::JsonObject { { "path", host::Json(path.toStdString()) } })).isOk();
        bool notMapped = true;
        auto doc = admitted ? core::loadDocument(localPath, parseOptions(progress, cancel), &notMapped)
                            : core::Result<core::LoadedDocument>(core::Error {});
        LoadOutcome outcome;
        if (notMapped) {
            outcome = readThroughHost(call, path, localPath, progress, cancel, limits);
        } else if (!doc) {
            return fail(QString::fromStdString(doc.error().message));
        } else {
            outcome = loaded(std::move(doc.value()));
            // Mapping costs next to nothing: the whole load is the parse.
            outcome.result.parseSeconds = secondsBetween(t0, Clock::now());
        }
        if (!outcome.ok)
            return outcome;
        if (cancel && cancel->load())
            return fail(QStringLiteral("Abgebrochen"));
        // The parser annotates sizes as it builds; only results without them need the walk.
        if (outcome.result.data.isContainer() && !core::hasNodeSize(outcome.result.data)) {
            if (progress)
                progress(QStringLiteral("Berechne Baumstruktur..."), -1);
            core::computeSubtreeSizes(outcome.result.data);
        }
        const core::Value& root = outcome.result.data;
        if (root.isArray() && root.size() >= kPrefixElements)
            outcome.result.rootRowPrefix = std::make_shared<std::vector<uint64_t>>(core::expandedPrefix(root));
        return outcome;
    }

} // namespace

LoadOutcome readAndParseFile(const HostCall& call, const QString& path, const ProgressFunction& progress,
    const std::atomic<bool>* cancel, const ReadLimits& limits)
{
    // A file whose text or tree does not fit in memory fails like any unreadable file; what
    // was built of it so far is freed on the way out.
    try {
        return readAndParse(call, path, progress, cancel, limits);
    } catch (...) {
        return fail(QString::fromStdString(exceptionText(std::current_exception(), kFileTooLargeText)));
    }
}

} // namespace voxtrel::editor
