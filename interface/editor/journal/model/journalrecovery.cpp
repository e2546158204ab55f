/*
 * Asks the host about the journal a file left behind, replays it into the document just loaded, or
 * writes its edits out as a patch. findJournal comes first: the source JSON, byte count and last
 * sequence number it gathers are what restoreJournal uses to take the journal up again. Restoring
 * and patch writing both pull the entries through a JournalReader chunk by chunk. The restored
 * document and its journal go into the load result after the last chunk has been applied.
 */
#include "interface/editor/journal/model/journalrecovery.h"

#include "interface/core/subtreesizes.h"
#include "interface/editor/io/model/textfilewriter.h"

#include "common/journalframe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace voxtrel::editor {

namespace {

    host::Json pathArgs(const QString& path)
    {
        return host::Json(host::JsonObject { { "path", host::Json(path.toStdString()) } });
    }

    const char* const kSourceChanged = "Die Datei wurde geändert, seit das Journal geschrieben wurde";

    // Whether `path` is now the file `source` names (journal_source).
    bool stillNamed(const HostCall& call, const QString& path, const core::JournalSource& source)
    {
        auto r = call("journal_source", pathArgs(path));
        if (!r.isOk() || r.reply().kind() != host::Reply::Kind::Json)
            return false;
        // The reply is the source part alone. Wrapping it with the format key and version makes a
        // complete header, so that the parser used for journal headers reads it too and sameSource
        // compares two values built the same way.
        host::JsonObject header { { std::string(journal::kJournalFormatKey), host::Json(journal::kJournalVersion) },
            { std::string(journal::kSourceKey), r.reply().json() } };
        auto now = core::readJournalHeader(host::toJsonText(host::Json(std::move(header))));
        return now && core::sameSource(now.value(), source);
    }

    QString setAside(const HostCall& call, const QString& path)
    {
        auto r = call("journal_set_aside", pathArgs(path));
        if (r.isOk() && r.reply().kind() == host::Reply::Kind::Json && r.reply().json().isString())
            return QString::fromStdString(r.reply().json().toString());
        return QString();
    }

} // namespace

JournalFound findJournal(const HostCall& call, const QString& path)
{
    JournalFound found;
    auto r = call("journal_find", pathArgs(path));
    if (!r.isOk()) {
        found.error = QString::fromStdString(r.error());
        return found;
    }
    if (r.reply().kind() != host::Reply::Kind::Json)
        return found;
    const host::Json& reply = r.reply().json();
    if (const host::Json* aside = reply.find("set_aside"); aside && aside->isString())
        found.setAside = QString::fromStdString(aside->toString());
    if (const host::Json* matches = reply.find("matches"); matches && matches->isBool())
        found.matches = matches->toBool();
    const host::Json* header = reply.find("header");
    if (!header || !header->isObject())
        return found;
    auto source = core::readJournalHeader(host::toJsonText(*header));
    const host::Json* sourceJson = header->find(journal::kSourceKey);
    if (!source || !sourceJson) {
        // The host reads the framing only; a header it passed that is not ours is never applied.
        found.setAside = setAside(call, path);
        found.matches = false;
        return found;
    }
    found.source = std::move(source.value());
    found.sourceJson = *sourceJson;
    // Filled in once the header was accepted. On the early returns above entries stays 0, so
    // hasEdits() is false and no replay is offered.
    found.entries = static_cast<size_t>(replyNumber(reply, "entries"));
    found.lastSeq = replyNumber(reply, "last_seq");
    found.bytes = replyNumber(reply, "bytes");
    // A journal whose file cannot be confirmed (one written before the file's status time
    // was recorded) is treated as one of a changed file.
    found.matches = found.matches && found.source.ctimeNs.has_value();
    return found;
}

std::shared_ptr<EditJournal> beginJournal(const HostCall& call, const QString& path, QString* error)
{
    // Null without an error text means that this path gets no journal, null with one that the host
    // refused. QFileInfo follows links, so a link to a regular file passes.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    auto r = call("journal_begin", pathArgs(path));
    if (!r.isOk()) {
        if (error)
            *error = QString::fromStdString(r.error());
        return nullptr;
    }
    host::Json token;
    uint64_t bytes = 0;
    if (r.reply().kind() == host::Reply::Kind::Json) {
        if (const host::Json* t = r.reply().json().find("token"))
            token = *t;
        bytes = replyNumber(r.reply().json(), "bytes");
    }
    return std::make_shared<EditJournal>(call, path.toStdString(), std::move(token), 0, bytes);
}

core::Status restoreJournal(const HostCall& call, const QString& path, const JournalFound& found, LoadResult& result,
    const std::function<void(size_t, size_t)>& progress, const std::atomic<bool>* cancel, RestoreProblem* problem)
{
    auto fail = [&](RestoreProblem why, std::string message) -> core::Status {
        if (problem)
            *problem = why;
        return core::Error { std::move(message) };
    };
    if (problem)
        *problem = RestoreProblem::None;
    if (!found.hasEdits())
        return core::Ok {}; // nothing to restore: the caller begins the journal afresh
    // The journal is taken up where it ends (nothing on disk is rewritten), and only when the
    // file just read is still the one it names.
    auto continued = call("journal_continue",
        host::Json(host::JsonObject { { "path", host::Json(path.toStdString()) }, { "expect", found.sourceJson },
            { "bytes", host::Json(found.bytes) } }));
    // The refusal alone does not say whether the file or the journal is the cause, so the source
    // is asked for again to choose between the two problems.
    if (!continued.isOk()) {
        if (!stillNamed(call, path, found.source))
            return fail(RestoreProblem::SourceChanged, kSourceChanged);
        return fail(RestoreProblem::Unavailable, continued.error());
    }
    host::Json token;
    if (continued.reply().kind() == host::Reply::Kind::Json) {
        if (const host::Json* t = continued.reply().json().find("token"))
            token = *t;
    }
    auto journal = std::make_shared<EditJournal>(call, path.toStdString(), token, found.lastSeq, 0);
    auto doc = std::make_shared<EditDocument>();
    doc->reset(result.data);
    // The entries are applied as they are read. On a failure the file is loaded again by the
    // caller, so nothing half-replayed is shown.
    JournalReader reader(call, path.toStdString());
    size_t done = 0;
    while (!reader.done()) {
        auto entries = reader.next();
        core::Status status = entries ? core::Status(core::Ok {}) : core::Status(entries.error());
        if (entries) {
            // replayJournal counts from zero in each chunk. With 500 entries done in earlier
            // chunks, its count of 20 is passed on as 520 of found.entries.
            const size_t before = done;
            status = replayJournal(
                *doc, entries.value(),
                [&](size_t i, size_t) {
                    if (progress)
                        progress(before + i, found.entries);
                },
                cancel);
            // lineBytes() describes the latest next() alone, so the accounting has to happen
            // before the loop reads again. A chunk that failed to apply is not counted.
            for (size_t i = 0; status && i < entries.value().size(); ++i)
                journal->account(entries.value()[i], reader.lineBytes()[i]);
            done += entries.value().size();
        }
        if (!status) {
            // When cancel is set, the failure is not held against the journal, which stays in
            // place for another try. Other failures move it aside.
            if (cancel && cancel->load())
                return fail(RestoreProblem::Unavailable, status.error().message);
            setAside(call, path);
            return fail(RestoreProblem::NotApplicable, status.error().message);
        }
    }
    if (progress)
        progress(found.entries, found.entries);
    // Sizes are computed on the replayed tree before it goes into result, and doc is moved out
    // last because the assignment of result.data still reads through it.
    core::computeSubtreeSizes(*doc->root());
    doc->clearMetadataDirty();
    result.journal = std::move(journal);
    result.data = *doc->root();
    result.restored = std::move(doc);
    // The count and the row prefix belong to the tree as it was before the replay, so they are
    // cleared instead of being carried over to the edited one.
    result.nodeCount = 0;
    result.rootRowPrefix.reset();
    return core::Ok {};
}

bool journalSourceIs(const HostCall& call, const QString& path, const core::JournalSource& source)
{
    return stillNamed(call, path, source);
}

QString recoveredPatchPath(const QString& sourcePath)
{
    // For data.v2.json this gives data.v2.recovered-patch.json, then
    // data.v2.recovered-patch-2.json when the first name is taken: completeBaseName() drops the
    // last suffix alone.
    const QFileInfo source(sourcePath);
    const QString base = source.dir().filePath(source.completeBaseName() + QStringLiteral(".recovered-patch"));
    QString target = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1.json").arg(n);
    return target;
}

std::optional<QString> saveRecoveredPatch(
    const HostCall& call, const QString& target, const QString& sourcePath, size_t* skipped)
{
    JournalReader reader(call, sourcePath.toStdString());
    std::string text = "[\n";
    // named and first live outside the loop so that the count and the separators between
    // operations run on across chunks. Without any operation to list, the text is an empty array,
    // which is still valid JSON.
    size_t named = 0;
    bool first = true;
    while (!reader.done()) {
        auto entries = reader.next();
        if (!entries)
            return QString::fromStdString(entries.error().message);
        appendRecoveredPatch(text, entries.value(), named, first);
    }
    text += "\n]\n";
    if (skipped)
        *skipped = named;
    // The patch holds the unsaved values: its owner's alone, and never wider than the file.
    unsigned mode = 0600;
    struct stat st;
    // The AND takes bits away and adds none: a source of mode 0644 gives 0600, one of 0444 gives
    // 0400. If stat fails, 0600 stands.
    if (::stat(QFile::encodeName(sourcePath).constData(), &st) == 0)
        mode &= static_cast<unsigned>(st.st_mode);
    return writeTextFile(target, QByteArray::fromStdString(text), mode);
}

} // namespace voxtrel::editor
