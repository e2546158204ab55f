/*
 * Reads a file through host commands, trying several methods in an order that depends on the
 * file's size. The first method that yields a non-empty text wins, and its bytes are repaired to
 * valid UTF-8 before they are returned. Error messages gather along the way and are used only if
 * every method comes back empty. A size of 0 stands for unknown throughout.
 */
#include "interface/editor/io/model/filereader.h"

#include "interface/editor/io/model/utf8repair.h"
#include "interface/editor/ui/model/format.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace voxtrel::editor {

namespace {

    using host::Json;
    using host::JsonObject;

    Json pathArgs(const QString& path) { return Json(JsonObject { { "path", Json(path.toStdString()) } }); }

    // Keeps each distinct message once, in order of arrival. The whole-file read can run twice for
    // one file, and the same error should not appear twice in the failure text.
    class Errors {
    public:
        void add(const std::string& message)
        {
            QString text = QString::fromStdString(message);
            if (!m_list.contains(text))
                m_list << text;
        }
        QString joined() const { return m_list.join(QLatin1Char('\n')); }
        bool isEmpty() const { return m_list.isEmpty(); }

    private:
        QStringList m_list;
    };

    // Whole-file bytes, decoded with replacement; empty on failure.
    QByteArray readRaw(const HostCall& call, const QString& path, Errors& errors, size_t& replaced)
    {
        auto r = call("read_file_raw", pathArgs(path));
        if (!r.isOk()) {
            errors.add(r.error());
            return {};
        }
        // A reply of another kind counts as empty and records no error; the caller simply moves on
        // to its next method.
        if (r.reply().kind() != host::Reply::Kind::Bytes)
            return {};
        QByteArray bytes = r.reply().bytes();
        replaced = repairUtf8(bytes);
        return bytes;
    }

    QByteArray readChunks(const HostCall& call, const QString& path, uint64_t size, uint64_t chunkSize, Errors& errors,
        size_t& replaced, const ProgressFunction& progress, const std::atomic<bool>* cancel)
    {
        QByteArray all;
        all.reserve(static_cast<qsizetype>(size));
        uint64_t offset = 0;
        while (offset < size) {
            // Cancelling drops the chunks read so far and records no error.
            if (cancel && cancel->load())
                return {};
            // The last chunk is cut to what remains: 150 MiB in chunks of 64 MiB is read as 64, 64
            // and 22.
            uint64_t length = std::min(chunkSize, size - offset);
            auto r = call("read_file_chunk",
                Json(JsonObject {
                    { "path", Json(path.toStdString()) }, { "offset", Json(offset) }, { "length", Json(length) } }));
            if (!r.isOk()) {
                errors.add(r.error());
                return {};
            }
            if (r.reply().kind() != host::Reply::Kind::Bytes || r.reply().bytes().isEmpty())
                break; // the file shrank meanwhile
            all.append(r.reply().bytes());
            // Advances by the bytes received, not by the length asked for, so a short reply is
            // continued where it ended instead of leaving a gap.
            offset += static_cast<uint64_t>(r.reply().bytes().size());
            if (progress) {
                // With 64 of 256 MiB read this gives 25. The number appears only inside the text;
                // the percent argument stays -1.
                int pct
                    = static_cast<int>(std::lround(100.0 * static_cast<double>(offset) / static_cast<double>(size)));
                progress(
                    QStringLiteral("Lese Datei... %1% (%2 / %3)").arg(pct).arg(formatSize(offset), formatSize(size)),
                    -1);
            }
        }
        // Decoding the whole text at once joins characters split between chunks.
        replaced = repairUtf8(all);
        return all;
    }

} // namespace

ReadResult readFileContent(const HostCall& call, const QString& path, const ProgressFunction& progress,
    const std::atomic<bool>* cancel, const ReadLimits& limits)
{
    const uint64_t chunkSize = limits.chunkSize;
    ReadResult result;
    Errors errors;
    uint64_t size = 0;
    if (auto r = call("get_file_size", pathArgs(path));
        r.isOk() && r.reply().kind() == host::Reply::Kind::Json && r.reply().json().isNumber()) {
        const Json& n = r.reply().json();
        // Unsigned sizes are taken exactly. Other numbers go through a double, with negative ones
        // raised to 0, because converting a negative double to an unsigned type is undefined.
        size = n.type() == Json::Type::UInt ? n.toUInt() : static_cast<uint64_t>(std::max(0.0, n.toDouble()));
    } else if (!r.isOk()) {
        errors.add(r.error());
    }

    auto done = [&](QByteArray text, uint64_t bytes, size_t replaced) {
        result.ok = true;
        result.size = bytes;
        result.replacedSequences = replaced;
        result.text = std::move(text);
        return result;
    };
    // Falls back to the text's length when the host gave no size.
    auto sizeOr = [&](const QByteArray& text) { return size ? size : utf16LengthOf(text); };
    size_t replaced = 0;

    if (size > limits.chunkThreshold) {
        QByteArray text = readChunks(call, path, size, chunkSize, errors, replaced, progress, cancel);
        if (!text.isEmpty())
            return done(std::move(text), size, replaced);
    }
    // A cancelled chunked read also returns an empty text, so without this test it would start the
    // next method. The result then has ok false and an empty error, unlike a real failure.
    if (cancel && cancel->load())
        return result;
    // A file above the chunk threshold whose chunked read failed gets here too, as long as that
    // threshold is the higher one, as it is by default.
    if (size > limits.rawReadThreshold) {
        if (progress)
            progress(QStringLiteral("Lese Datei..."), -1);
        QByteArray text = readRaw(call, path, errors, replaced);
        if (!text.isEmpty())
            return done(std::move(text), size, replaced);
    }
    if (progress)
        progress(QStringLiteral("Lese Datei..."), -1);
    if (auto r = call("read_file_fast", pathArgs(path)); r.isOk()) {
        QByteArray text;
        if (r.reply().kind() == host::Reply::Kind::Json && r.reply().json().isString())
            text = QByteArray::fromStdString(r.reply().json().toString());
        else if (r.reply().kind() == host::Reply::Kind::Bytes)
            text = r.reply().bytes();
        if (!text.isEmpty()) {
            size_t fixed = repairUtf8(text);
            // Computed before the call because the order in which arguments are evaluated is not
            // fixed: the move could empty the text before its length is taken. It also has to
            // follow the repair, which can change the text.
            uint64_t bytes = sizeOr(text);
            return done(std::move(text), bytes, fixed);
        }
    } else {
        errors.add(r.error());
    }
    {
        // Reached for small files whose text transfer failed or was empty, and as a second attempt
        // for files above the raw threshold.
        QByteArray text = readRaw(call, path, errors, replaced);
        if (!text.isEmpty()) {
            uint64_t bytes = sizeOr(text);
            return done(std::move(text), bytes, replaced);
        }
    }
    // Larger files have already been tried in chunks, and an unknown size would give the loop
    // nothing to read. This attempt reports no progress.
    if (size > 0 && size <= limits.chunkThreshold) {
        QByteArray text = readChunks(call, path, size, chunkSize, errors, replaced, {}, cancel);
        if (!text.isEmpty())
            return done(std::move(text), size, replaced);
    }

    // The size shows as 0 when the host did not supply one. The general sentence at the end
    // appears if the methods returned nothing without reporting an error.
    result.error = QStringLiteral("Datei konnte nicht gelesen werden: %1\nDateigröße laut Metadaten: %2 Bytes\n%3")
                       .arg(path)
                       .arg(size)
                       .arg(errors.isEmpty() ? QStringLiteral("Alle Lesemethoden haben leere Daten zurückgegeben.")
                                             : errors.joined());
    return result;
}

} // namespace voxtrel::editor
