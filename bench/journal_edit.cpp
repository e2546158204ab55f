// journal_edit FILE [EDITS]: what the edit journal costs without a window. Loads FILE (a root
// array of records) twice into document sessions over the real host, the second with the
// file's journal, then times EDITS value edits made as the editor makes them
// (DocumentSession::change: the edit, its undo entry, the size refresh of the rows) in
// alternating blocks on both, and prints the time per edit of each and their ratio (the
// same edits in the window, with their paint: editor_open FILE --edits N). Then flushes the journal (holding EDITS
// edits), and times what reopening with recovery adds to the load: finding the journal and replaying its edits, against
// the load itself. The journal goes to a temporary folder.

#include "host/host.h"
#include "interface/core/writer.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/journal/model/journalrecovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace voxtrel;

namespace {

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: journal_edit FILE [EDITS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const size_t edits = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    QTemporaryDir folder;
    ::setenv("VOXTREL_JOURNAL_DIR", folder.path().toLocal8Bit().constData(), 1);
    host::Host host({ "voxtrel" }, nullptr);
    const editor::HostCall call
        = [&host](std::string_view name, host::Json args) { return host.call(name, std::move(args)); };

    // Two sessions on two loads of the file, the second with the file's journal as a load
    // attaches it; the same edits alternate between them in blocks.
    QElapsedTimer t;
    t.start();
    editor::LoadOutcome first = editor::readAndParseFile(call, path, {}, nullptr);
    const double load = seconds(t);
    editor::LoadOutcome second = editor::readAndParseFile(call, path, {}, nullptr);
    if (!first.ok || !second.ok || !first.result.data.isArray() || first.result.data.size() == 0) {
        std::fprintf(stderr, "cannot load %s as an array of records\n", argv[1]);
        return 1;
    }
    const size_t records = first.result.data.size();
    editor::DocumentSession plainSession(nullptr), journaledSession(nullptr);
    plainSession.install(std::move(first.result), path);
    second.result.journal = editor::beginJournal(call, path);
    if (!second.result.journal) {
        std::fprintf(stderr, "no journal for %s\n", argv[1]);
        return 1;
    }
    journaledSession.install(std::move(second.result), path);
    const std::shared_ptr<editor::EditJournal> journal = journaledSession.journal();
    QObject::connect(&journaledSession, &editor::DocumentSession::journalFailed,
        [](const QString& error) { std::fprintf(stderr, "journal failed: %s\n", qPrintable(error)); });

    // Edits spread over the records: the "name" member, else the record, of record i.
    auto editAt = [&](editor::DocumentSession& session, size_t i) {
        const size_t r = (i * 7919) % records;
        const std::string record = "root[" + std::to_string(r) + "]";
        session.change([&](editor::EditDocument& d) {
            const bool named = d.root()->at(r).find("name") != nullptr;
            return d.commitValueEdit(named ? record + ".name" : record, "edited " + std::to_string(i)).changed;
        });
    };
    const size_t block = std::max<size_t>(1, std::min<size_t>(edits / 10, 1000));
    std::vector<double> plain, journaled;
    for (size_t done = 0; done < edits; done += block) {
        const size_t n = std::min(block, edits - done);
        for (int with = 0; with < 2; ++with) {
            editor::DocumentSession& session = with ? journaledSession : plainSession;
            t.restart();
            for (size_t i = 0; i < n; ++i)
                editAt(session, done + i);
            (with ? journaled : plain).push_back(seconds(t) / static_cast<double>(n));
        }
    }
    const double a = median(plain), b = median(journaled);
    std::printf("records %zu, edits per block %zu, blocks %zu each\n", records, block, plain.size());
    std::printf("edit without journal %.2f us, with journal %.2f us: %.3fx (%+.1f%%)\n", a * 1e6, b * 1e6, b / a,
        (b / a - 1) * 100);

    if (auto error = journal->flush()) {
        std::fprintf(stderr, "flush failed: %s\n", error->c_str());
        return 1;
    }
    // Recovery of the journaled edits as a restart makes it (a host of its own, which has
    // not the journal open): the load, then finding and replaying them.
    host::Host restarted({ "voxtrel" }, nullptr);
    const editor::HostCall recall
        = [&restarted](std::string_view name, host::Json args) { return restarted.call(name, std::move(args)); };
    t.restart();
    editor::LoadOutcome reloaded = editor::readAndParseFile(recall, path, {}, nullptr);
    const double load2 = seconds(t);
    t.restart();
    editor::JournalFound found = editor::findJournal(recall, path);
    const double find = seconds(t);
    t.restart();
    auto status = editor::restoreJournal(recall, path, found, reloaded.result, {}, nullptr);
    const double replay = seconds(t);
    if (!status) {
        std::fprintf(stderr, "restore failed: %s\n", status.error().message.c_str());
        return 1;
    }
    std::printf("load %.3f s (first %.3f s); journal of %zu edits: find %.3f s, replay %.3f s = %.2fx the load\n",
        load2, load, found.entries, find, replay, (find + replay) / load2);
    // The replay gives the session's document.
    const bool same = core::toJson(reloaded.result.data) == core::toJson(*journaledSession.root());
    std::printf("restored document equals the edited one: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
