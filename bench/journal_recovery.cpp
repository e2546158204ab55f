// journal_recovery [RECORDS] [EDITS]: the edit journal's size and what recovering it costs,
// for EDITS value edits (default 2,000,000) on a document of RECORDS records of ten numbers
// (default 200,000: two million values), in two runs: the edits spread over 1,000 values,
// and over as many distinct values as there are edits.
//
// Each run has two processes of its own (this program again), so that each peak is the
// process's real peak (VmHWM):
//   write    loads the document, makes the edits as the editor makes them (each with its
//            undo entry) into the file's journal, which compacts itself as it grows when
//            that pays; prints the journal's size as the edits left it.
//   recover  loads the document alone and notes the peak, gives the memory back and resets
//            the peak, then recovers: the load again, finding the journal, replaying it.
//   compact  takes the journal up as a restart does and compacts it whatever it saves.
// and then recovers again from the compacted journal.
// The document and the journals live in a temporary folder.

#include "host/host.h"
#include "host/journal/journalstore.h"
#include "interface/core/writer.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/journal/model/journalrecovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/stat.h>

using namespace voxtrel;

namespace {

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// The process's peak resident memory so far, in MiB.
double statusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

double peakMiB() { return statusMiB("VmHWM:"); }

// Lets the peak start again from what the process holds now (Linux: clear_refs 5).
bool resetPeak()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    return bool(refs);
}

uint64_t fileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

editor::HostCall hostCall(host::Host& host)
{
    return [&host](std::string_view name, host::Json args) { return host.call(name, std::move(args)); };
}

int write(const QString& path, size_t edits, size_t spread)
{
    host::Host host({ "voxtrel" }, nullptr);
    const editor::HostCall call = hostCall(host);
    editor::LoadOutcome loaded = editor::readAndParseFile(call, path, {}, nullptr);
    auto journal = editor::beginJournal(call, path);
    if (!loaded.ok || !journal) {
        std::fprintf(stderr, "cannot load or journal %s\n", qPrintable(path));
        return 1;
    }
    editor::EditDocument doc;
    doc.reset(loaded.result.data);
    std::string failed;
    doc.setEditObserver([&](const core::JournalEntry& entry) {
        if (auto error = journal->append(entry); error && failed.empty())
            failed = *error;
    });
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < edits; ++i) {
        const size_t value = i % spread;
        const std::string at = "root[" + std::to_string(value / 10) + "].v" + std::to_string(value % 10);
        editor::EditDocument::RecordScope scope(doc);
        doc.commitValueEdit(at, std::to_string(i + 1));
    }
    const double editing = seconds(t);
    journal->waitForCompaction();
    if (auto error = journal->flush(); error || !failed.empty()) {
        std::fprintf(stderr, "journal failed: %s\n", error ? error->c_str() : failed.c_str());
        return 1;
    }
    std::printf(
        "edits %zu over %zu values: %.2f s (%.2f us each); journal %.1f MB as the edits left it (%.1f bytes per "
        "edit); writer peak %.0f MiB\n",
        edits, spread, editing, editing / double(edits) * 1e6, double(journal->bytes()) / 1e6,
        double(journal->bytes()) / double(edits), peakMiB());
    // What the recovery must give back.
    std::ofstream(path.toStdString() + ".expected") << core::toJson(*doc.root());
    return 0;
}

// Takes the journal up as a restart does and compacts it.
int compact(const QString& path)
{
    host::Host host({ "voxtrel" }, nullptr);
    const editor::HostCall call = hostCall(host);
    editor::JournalFound found = editor::findJournal(call, path);
    auto continued = call("journal_continue",
        host::Json(host::JsonObject { { "path", host::Json(path.toStdString()) }, { "expect", found.sourceJson },
            { "bytes", host::Json(found.bytes) } }));
    if (!continued.isOk()) {
        std::fprintf(stderr, "cannot take the journal up: %s\n", continued.error().c_str());
        return 1;
    }
    const host::Json token = *continued.reply().json().find("token");
    QElapsedTimer t;
    t.start();
    auto size = editor::compactJournalFile(call, path.toStdString(), token);
    if (!size) {
        std::fprintf(stderr, "compaction failed: %s\n", size.error().message.c_str());
        return 1;
    }
    std::printf("compaction %.2f s: journal %.1f MB -> %.1f MB; peak %.0f MiB\n", seconds(t), double(found.bytes) / 1e6,
        double(size.value()) / 1e6, peakMiB());
    return 0;
}

int recover(const QString& path)
{
    host::Host host({ "voxtrel" }, nullptr);
    const editor::HostCall call = hostCall(host);
    QElapsedTimer t;
    t.start();
    double loadSeconds = 0;
    {
        editor::LoadOutcome loaded = editor::readAndParseFile(call, path, {}, nullptr);
        loadSeconds = seconds(t);
        if (!loaded.ok)
            return 1;
    }
    const double loadPeak = peakMiB();
    ::malloc_trim(0);
    if (!resetPeak()) {
        std::fprintf(stderr, "cannot reset the peak (/proc/self/clear_refs)\n");
        return 1;
    }
    t.restart();
    editor::JournalFound found = editor::findJournal(call, path);
    editor::LoadOutcome loaded = editor::readAndParseFile(call, path, {}, nullptr);
    auto status = editor::restoreJournal(call, path, found, loaded.result, {}, nullptr);
    const double recoverSeconds = seconds(t);
    const double recoverPeak = peakMiB();
    if (!status) {
        std::fprintf(stderr, "restore failed: %s\n", status.error().message.c_str());
        return 1;
    }
    std::ifstream expected(path.toStdString() + ".expected");
    const std::string want((std::istreambuf_iterator<char>(expected)), std::istreambuf_iterator<char>());
    const bool same = core::toJson(loaded.result.data) == want;
    std::printf("load %.2f s, peak %.1f MiB; recovery of %zu entries (load, find, replay) %.2f s, peak %.1f MiB = "
                "%.2fx the load's peak; restored document equals the edited one: %s\n",
        loadSeconds, loadPeak, found.entries, recoverSeconds, recoverPeak, recoverPeak / loadPeak, same ? "yes" : "NO");
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--write"))
        return write(args[2], args.value(3).toULongLong(), args.value(4).toULongLong());
    if (args.size() >= 3 && args[1] == QLatin1String("--recover"))
        return recover(args[2]);
    if (args.size() >= 3 && args[1] == QLatin1String("--compact"))
        return compact(args[2]);
    const size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    const size_t edits = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000000;
    if (records == 0 || edits == 0) {
        std::fprintf(stderr, "usage: journal_recovery [RECORDS] [EDITS]\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("records.json"));
    {
        std::ofstream out(path.toStdString());
        out << "[\n";
        for (size_t r = 0; r < records; ++r) {
            out << "  {";
            for (int f = 0; f < 10; ++f)
                out << (f ? ", " : "") << "\"v" << f << "\": " << (r * 10 + f) % 997;
            out << (r + 1 < records ? "},\n" : "}\n");
        }
        out << "]\n";
    }
    std::printf("document: %zu records of ten numbers, %.1f MB\n", records, double(fileSize(path.toStdString())) / 1e6);
    std::fflush(stdout);
    for (size_t spread : { size_t(1000), std::min(edits, records * 10) }) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOXTREL_JOURNAL_DIR"), folder.filePath(QStringLiteral("journal")));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        for (const QStringList& step :
            { QStringList { QStringLiteral("--write"), path, QString::number(edits), QString::number(spread) },
                QStringList { QStringLiteral("--recover"), path }, QStringList { QStringLiteral("--compact"), path },
                QStringList { QStringLiteral("--recover"), path } }) {
            child.start(app.applicationFilePath(), step);
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                return 1;
        }
    }
    return 0;
}
