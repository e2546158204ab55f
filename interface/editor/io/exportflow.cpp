/*
 * Writes a document, one of its nodes or its search results to a file. For the CSV, JSON and JSONL
 * exports subject() settles the value first; then the text is made and written in an operation on
 * the queue, and the ending reports how it went. JSON and JSONL get there through runExport() and
 * exportText(), while CSV queues an operation of its own that also counts rows. downloadText() can
 * look for a free file name, and exportSearchResults() does its work directly, without the queue.
 */
#include "interface/editor/io/exportflow.h"

#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/openfiles.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/model/exports.h"
#include "interface/editor/io/model/textfilewriter.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/editor/ui/notices.h"

#include "interface/core/writer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace voxtrel::editor {

ExportFlow::ExportFlow(FlowServices services, QObject* parent)
    : QObject(parent)
    , m_s(services)
{
}

// Returns the value to export with a file name to propose, or nothing; the user has then been told
// why, except when no document is open. An empty node means the whole document, while "root"
// counts as no choice made. The extension comes without its dot: "csv" gives "export.csv". The
// pair holds a Value of its own, so the queued work need not reach into the session.
std::optional<std::pair<core::Value, QString>> ExportFlow::subject(
    DocumentSession* session, const std::string& node, const char* extension)
{
    if (!session || !session->hasDocument())
        return std::nullopt;
    const QString ext = QString::fromLatin1(extension);
    if (node.empty())
        return std::make_pair(*session->root(), QStringLiteral("export.") + ext);
    if (node == "root") {
        m_s.notices->notify(QStringLiteral("Bitte zuerst einen Knoten auswählen"));
        return std::nullopt;
    }
    auto found = session->document().getValueAtPath(node);
    if (!found) {
        m_s.notices->notify(QStringLiteral("Ausgewählter Knoten nicht gefunden"));
        return std::nullopt;
    }
    return std::make_pair(*found, QString::fromStdString(exportNameFor(node, "_export." + std::string(extension))));
}

void ExportFlow::exportCSV(DocumentSession* session, const std::string& node)
{
    auto what = subject(session, node, "csv");
    if (!what)
        return;
    auto& [value, proposed] = *what;
    auto target = m_s.chooser->saveTarget(
        FileChooser::besideFile(session->file().path, proposed), QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog ends here, before anything is queued.
    if (!target)
        return;
    struct Written {
        size_t rows = 0;
        QString error;
    };
    auto written = std::make_shared<Written>();
    m_s.queue->run(
        this, session, QStringLiteral("export"),
        [value, path = *target, written](OperationQueue::Context&) {
            CsvText csv = csvExportText(value);
            written->rows = csv.rows;
            if (auto error = writeTextFile(path, QByteArray::fromStdString(csv.text)))
                written->error = *error;
        },
        [this, written, path = *target](const OperationQueue::Ending& ending) {
            // The ending is asked first: an empty written->error proves a written file only when
            // the work ran to its end. A cancelled export stays silent.
            if (ending.failed())
                m_s.notices->notify(ending.error, QStringLiteral("error"));
            else if (ending.cancelled)
                return;
            else if (!written->error.isEmpty())
                m_s.notices->notify(
                    QStringLiteral("CSV-Export fehlgeschlagen: %1").arg(written->error), QStringLiteral("error"));
            else
                m_s.notices->notify(QStringLiteral("CSV exportiert: %1 Zeilen nach: %2").arg(written->rows).arg(path));
        });
}

void ExportFlow::exportJSON(DocumentSession* session, const std::string& node)
{
    auto what = subject(session, node, "json");
    if (!what)
        return;
    // Takes only the value from subject(): the proposed names are fixed here, while CSV and JSONL
    // use the name that subject() builds from the node.
    runExport(
        session, [value = what->first] { return core::toJson(value, "  "); },
        node.empty() ? QStringLiteral("export.json") : QStringLiteral("selected_export.json"),
        QStringLiteral("JSON (*.json)"), QStringLiteral("JSON exportiert"),
        QStringLiteral("JSON-Export fehlgeschlagen: "));
}

void ExportFlow::exportJSONL(DocumentSession* session, const std::string& node)
{
    auto what = subject(session, node, "jsonl");
    if (!what)
        return;
    runExport(
        session,
        [value = what->first] {
            auto text = core::jsonToJsonl(&value);
            return text ? std::move(text.value()) : std::string();
        },
        what->second, QStringLiteral("JSON Lines (*.jsonl)"), QStringLiteral("JSONL exportiert"),
        QStringLiteral("JSONL-Export fehlgeschlagen: "));
}

void ExportFlow::runExport(DocumentSession* session, std::function<std::string()> makeText, const QString& proposed,
    const QString& filter, const QString& done, const QString& errorPrefix)
{
    // Turns the outcome into a notice. chosen is false when the save dialog was cancelled, which
    // needs no message. The error text is joined directly to errorPrefix, so the prefix brings its
    // own colon and space.
    exportText(session, std::move(makeText), proposed, filter,
        [this, done, errorPrefix](bool chosen, const SaveOutcome& outcome) {
            if (!chosen)
                return;
            if (outcome.ok)
                m_s.notices->notify(done);
            else
                m_s.notices->notify(errorPrefix + outcome.error, QStringLiteral("error"));
        });
}

void ExportFlow::exportText(DocumentSession* session, std::function<std::string()> makeText, const QString& proposed,
    const QString& filter, std::function<void(bool chosen, const SaveOutcome& outcome)> finished)
{
    const QString file = session ? session->file().path : QString();
    auto target = m_s.chooser->saveTarget(FileChooser::besideFile(file, proposed), filter);
    if (!target) {
        // finished is called on both ways out: here before exportText() returns, otherwise later
        // from the ending, with chosen true even if the write failed. It has to be callable.
        finished(false, {});
        return;
    }
    // The open files and the session's own, which is added if the list lacks it; the host's writer
    // gets them along with the target. The CSV branch has no use for them.
    QStringList sources = m_s.files ? m_s.files->pathsExcept(nullptr) : QStringList();
    if (!file.isEmpty() && !sources.contains(file))
        sources << file;
    auto outcome = std::make_shared<SaveOutcome>();
    // A CSV file can never be an open document (only JSON and text files open), and the
    // host's export writer takes JSON and text files only: CSV goes through the
    // interface's own atomic writer, inside its write scope.
    const bool csv = target->endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    m_s.queue->run(
        this, session, QStringLiteral("export"),
        [call = m_s.hostCall(), target = *target, makeText = std::move(makeText), sources, outcome, csv](
            OperationQueue::Context&) {
            // The extension of the chosen name decides, in upper or lower case: "List.CSV" goes to
            // the interface's writer, "list.txt" to the host's. makeText() runs here in the
            // operation, so what it captured must still be valid by then.
            if (!csv) {
                *outcome = writeExport(call, target, makeText(), sources);
                return;
            }
            const auto error = writeTextFile(target, QByteArray::fromStdString(makeText()));
            outcome->ok = !error;
            outcome->error = error.value_or(QString());
        },
        [outcome, finished = std::move(finished)](const OperationQueue::Ending& ending) {
            // An error the writer has already reported is kept when the operation was cancelled;
            // only a failed operation replaces it.
            if (ending.failed())
                outcome->error = ending.error;
            else if (ending.cancelled && outcome->error.isEmpty())
                outcome->error = QStringLiteral("Das Dokument wurde geschlossen");
            finished(true, *outcome);
        });
}

void ExportFlow::downloadText(DocumentSession* session, std::function<std::string()> makeText, const QString& name,
    std::function<void(const SaveOutcome& outcome, const QString& path)> finished)
{
    struct Written {
        SaveOutcome outcome;
        QString path;
    };
    auto written = std::make_shared<Written>();
    // In the downloads folder (made when it is the desktop's own and missing), else where the
    // user chooses.
    const bool inDownloads = QFileInfo(m_s.chooser->downloadFolder()).isDir();
    const std::optional<QString> target = m_s.chooser->downloadTarget(
        name, QStringLiteral("%1 (*.%2)").arg(QFileInfo(name).suffix().toUpper(), QFileInfo(name).suffix()));
    // Unlike in exportText(), a cancelled dialog is reported as an error, with an empty path.
    if (!target) {
        written->outcome.error = QStringLiteral("Abgebrochen");
        finished(written->outcome, QString());
        return;
    }
    // True if the folder was there before the target was asked for, or if the target lies in it
    // now, as when the folder has only just been made.
    const bool freeName = inDownloads || QFileInfo(*target).absolutePath() == m_s.chooser->downloadFolder();
    m_s.queue->run(
        this, session, QStringLiteral("download"),
        [target = *target, freeName, makeText = std::move(makeText), written](OperationQueue::Context&) {
            const std::string text = makeText();
            // A free name in the downloads folder, as a browser's downloads get: "patch.json",
            // "patch (1).json", ...; a place the user chose is taken as it is.
            const QFileInfo file(target);
            const QDir folder = file.dir();
            QString path = target;
            // Numbers are put on the original name, not on the last try: with "patch.json" and
            // "patch (1).json" present, "patch (2).json" is taken. completeBaseName() keeps inner
            // dots, so "a.b.json" becomes "a.b (1).json".
            for (int n = 1; freeName && QFileInfo::exists(path); ++n)
                path = folder.filePath(
                    QStringLiteral("%1 (%2).%3").arg(file.completeBaseName()).arg(n).arg(file.suffix()));
            const auto error = writeTextFile(path, QByteArray::fromStdString(text));
            written->outcome.ok = !error;
            written->outcome.error = error.value_or(QString());
            written->path = path;
        },
        [written, finished = std::move(finished)](const OperationQueue::Ending& ending) {
            // A closed document or a failed operation overrides what the work noted, so finished
            // never sees ok for it.
            if (ending.failed() || ending.cancelled) {
                written->outcome.ok = false;
                written->outcome.error
                    = ending.failed() ? ending.error : QStringLiteral("Das Dokument wurde geschlossen");
            }
            finished(written->outcome, written->path);
        });
}

void ExportFlow::exportSearchResults(DocumentSession* session)
{
    if (!session || !session->hasDocument())
        return;
    const MatchList& matches = session->search().matches;
    if (matches.empty()) {
        m_s.notices->notify(QStringLiteral("Keine Suchergebnisse zum Exportieren"));
        return;
    }
    RowModel& rows = session->rows();
    // Listed mode opens every match's path; expand-all mode is left as it is (a match with no
    // row of its own gets no line), so exporting never opens thousands of containers.
    if (!rows.expandAllMode()) {
        matches.forEach([&](size_t, std::string_view path, bool) { rows.expandPathTo(std::string(path)); });
        session->viewChanged();
    }
    struct Record {
        int64_t line; // 0: no row
        std::string path;
    };
    std::vector<Record> records;
    records.reserve(matches.size());
    // A second pass, because opening a path moves the rows below it: numbers taken while paths
    // were still being opened would be out of date.
    matches.forEach([&](size_t, std::string_view path, bool) {
        const int64_t index = rows.ownRowIndex(std::string(path));
        records.push_back({ index >= 0 ? index + 1 : 0, std::string(path) });
    });
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.line < b.line; });
    core::Value array = core::Value::array();
    for (const Record& r : records) {
        core::Value record = core::Value::object();
        // The key is written even for a match without a row, then with a default Value; a path
        // that finds nothing gets the same under "wert".
        record.define("zeile", r.line > 0 ? core::Value::number(static_cast<double>(r.line)) : core::Value());
        record.define("pfad", core::Value::string(r.path));
        record.define("wert", session->document().getValueAtPath(r.path).value_or(core::Value()));
        array.push(std::move(record));
    }
    auto target
        = m_s.chooser->saveTarget(FileChooser::besideFile(session->file().path, QStringLiteral("suchergebnisse.json")),
            QStringLiteral("JSON (*.json)"));
    if (!target)
        return;
    // writeTextFile() returns an error or nothing, so getting past this block means the file is
    // written. The count in the notice below includes matches without a row.
    if (auto error = writeTextFile(*target, QByteArray::fromStdString(core::toJson(array, "  ")))) {
        m_s.notices->notify(QStringLiteral("Export fehlgeschlagen: %1").arg(*error), QStringLiteral("error"));
        return;
    }
    m_s.notices->notify(QStringLiteral("%1 Suchergebnisse exportiert nach: %2").arg(records.size()).arg(*target));
}

} // namespace voxtrel::editor
