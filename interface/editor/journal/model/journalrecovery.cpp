#include "interface/editor/journal/model/journalrecovery.h"

#include "interface/core/subtreesizes.h"
#include "interface/editor/io/model/textfilewriter.h"

#include "common/journalframe.h"

#include <QDir>
#include <QFileInfo>

namespace voxtrel::editor {

namespace {

    host::Json pathArgs(const QString& path)
    {
        return host::Json(host::JsonObject { { "path", host::Json(path.toStdString()) } });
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
    const host::Json* text = reply.find("text");
    if (!text || !text->isString())
        return found;
    found.text = text->toString();
    auto contents = core::readJournal(found.text);
    if (!contents) {
        // Framed correctly but not a journal of ours: never applied.
        found.setAside = setAside(call, path);
        found.error = QString::fromStdString(contents.error().message);
        found.text.clear();
        return found;
    }
    found.contents = std::move(contents.value());
    return found;
}

std::shared_ptr<EditJournal> beginJournal(const HostCall& call, const QString& path, QString* error)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    auto r = call("journal_begin", pathArgs(path));
    if (!r.isOk()) {
        if (error)
            *error = QString::fromStdString(r.error());
        return nullptr;
    }
    return std::make_shared<EditJournal>(call, path.toStdString());
}

core::Status restoreJournal(const HostCall& call, const QString& path, const JournalFound& found, LoadResult& result,
    const std::function<void(size_t, size_t)>& progress, const std::atomic<bool>* cancel)
{
    if (found.contents.entries.empty())
        return core::Ok {}; // nothing to restore: the caller begins the journal afresh
    auto doc = std::make_shared<EditDocument>();
    doc->reset(result.data);
    // The replay changes the loaded values in place; on a failure the file is loaded again
    // by the caller, so nothing half-replayed is shown.
    if (auto status = replayJournal(*doc, found.contents.entries, progress, cancel); !status) {
        if (!(cancel && cancel->load()))
            setAside(call, path);
        return status;
    }
    core::computeSubtreeSizes(*doc->root());
    doc->clearMetadataDirty();
    // The journal starts again with the same entries, so a second crash loses nothing.
    journal::FramedLines lines;
    if (auto bad = journal::readFramedLines(found.text, lines))
        return core::Error { bad->message };
    QString error;
    result.journal = beginJournal(call, path, &error);
    if (!error.isEmpty())
        return core::Error { error.toStdString() };
    if (result.journal) {
        std::vector<std::string_view> entries(lines.json.begin() + 1, lines.json.end());
        if (auto error = result.journal->appendLines(entries, found.contents.entries.back().seq))
            return core::Error { *error };
    }
    result.data = *doc->root();
    result.restored = std::move(doc);
    result.nodeCount = 0;
    result.rootRowPrefix.reset();
    return core::Ok {};
}

QString recoveredPatchPath(const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    const QString base = source.dir().filePath(source.completeBaseName() + QStringLiteral(".recovered-patch"));
    QString target = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1.json").arg(n);
    return target;
}

std::optional<QString> saveRecoveredPatch(const QString& target, const JournalFound& found, size_t* skipped)
{
    const std::string text = recoveredPatchText(found.contents.entries, skipped);
    return writeTextFile(target, QByteArray::fromStdString(text));
}

} // namespace voxtrel::editor
