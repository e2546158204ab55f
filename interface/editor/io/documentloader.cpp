/*
 * Reads files into document sessions through the operation queue and ends in install(), which
 * hands the result to the session. read() works in three steps that share one Load record: a begin
 * hook, the work that reads the file and replays or begins its journal, and an ending that
 * installs or reports. openResult() has its document already and installs from the begin hook. A
 * path announced by expect() counts as on its way until ended() clears it, which comes before
 * loadFinished is emitted.
 */
#include "interface/editor/io/documentloader.h"

#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/loaderrordialog.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/journal/model/journalrecovery.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notices.h"

#include <QElapsedTimer>
#include <QPointer>

namespace voxtrel::editor {

DocumentLoader::DocumentLoader(FlowServices services, QObject* parent)
    : QObject(parent)
    , m_s(services)
{
}

void DocumentLoader::ended(const QString& path)
{
    m_loading.remove(path);
    // By the path: the session may be gone, and one file is on its way once at most.
    m_into.removeIf([&path](const auto& entry) { return entry.value() == path; });
}

void DocumentLoader::skip(DocumentSession* session, const QString& path)
{
    // Cleared first, so a listener of loadFinished that asks isLoading() gets false.
    ended(path);
    Q_EMIT loadFinished(session, path, false);
}

void DocumentLoader::read(DocumentSession* session, const QString& path, JournalPlan plan)
{
    struct Load {
        LoadOutcome outcome;
        qint64 elapsedMs = 0;
        QString journalProblem; // why the edits were not restored or are not journaled
        bool started = false;
        bool sourceChanged = false;
    };
    auto load = std::make_shared<Load>();
    // The session may be closed while the file is read. The work never touches it, and the ending
    // checks this pointer before it installs.
    QPointer<DocumentSession> held(session);
    OperationQueue::RunOptions options;
    options.begin = [this, held, path, load] {
        // An editor opened since the load was asked for still commits into its own document.
        m_s.commitTyping();
        load->started = true;
        Q_EMIT loadStarted(held, path);
        return true;
    };
    // A journal without edits has nothing to replay and is treated as if none had been given.
    std::shared_ptr<const JournalFound> restore = plan.restore && plan.restore->hasEdits() ? plan.restore : nullptr;
    const QString without = plan.without;
    // The session reads nothing yet: the load replaces its document only at the end.
    m_s.queue->run(
        this, nullptr, QStringLiteral("load"),
        [call = m_s.hostCall(), path, load, restore, without](OperationQueue::Context& context) {
            QElapsedTimer timer;
            timer.start();
            auto read = [&] {
                return readAndParseFile(
                    call, path, [&context](const QString& text, int percent) { context.progress(text, percent); },
                    context.cancelFlag());
            };
            // Edits are replayed only into the file the journal names: checked before the read
            // here, and after it when the journal is taken up.
            if (restore && !journalSourceIs(call, path, restore->source)) {
                load->sourceChanged = true;
                return;
            }
            load->outcome = read();
            bool journalStays = !without.isEmpty();
            if (load->outcome.ok && restore) {
                RestoreProblem problem = RestoreProblem::None;
                auto restored = restoreJournal(
                    call, path, *restore, load->outcome.result,
                    [&context](size_t done, size_t total) {
                        // 3 of 12 gives 25 percent; a total of 0 counts as done, which avoids
                        // dividing by it.
                        context.progress(Language::pick(QStringLiteral("Änderungen werden wiederhergestellt…"),
                                             QStringLiteral("Restoring changes…")),
                            total ? int(done * 100 / total) : 100);
                    },
                    context.cancelFlag(), &problem);
                // The file changed between the check above and the taking up of the journal. The
                // outcome still says ok here, so the ending has to look at sourceChanged before it
                // installs anything.
                if (problem == RestoreProblem::SourceChanged) {
                    load->sourceChanged = true;
                    return;
                }
                if (!restored) {
                    load->journalProblem = QString::fromStdString(restored.error().message);
                    // A journal that could not be taken up stays as it is: no new one over it.
                    journalStays = problem == RestoreProblem::Unavailable;
                    if (journalStays)
                        load->journalProblem = journalKeptText(load->journalProblem);
                    // The replay changed the loaded values before it failed: read the file again.
                    if (!context.cancelFlag()->load())
                        load->outcome = read();
                }
            }
            // A new journal begins only if the file was read, the load was not cancelled, the
            // result carries no journal yet and the old one need not stay. A failure here does not
            // fail the load: the document opens and the user is told. A replay problem noted
            // earlier keeps its place.
            if (load->outcome.ok && !load->outcome.result.journal && !journalStays && !context.cancelFlag()->load()) {
                QString error;
                load->outcome.result.journal = beginJournal(call, path, &error);
                if (!error.isEmpty() && load->journalProblem.isEmpty())
                    load->journalProblem = SaveFlow::journalProblemText(error);
            }
            load->outcome.result.journalKept = journalStays;
            // The plan's text comes last, so a more specific problem from the replay wins.
            if (!without.isEmpty() && load->journalProblem.isEmpty())
                load->journalProblem = without;
            load->elapsedMs = timer.elapsed();
        },
        [this, held, path, load, sourceChanged = std::move(plan.sourceChanged)](const OperationQueue::Ending& ending) {
            // Asking again leaves without ended() and without loadFinished: the path still counts
            // as on its way, and whoever gave the callback has to carry the load on or skip() it.
            // This needs a session that still exists and an operation that was neither cancelled
            // nor failed.
            if (load->sourceChanged && !ending.failed() && !ending.cancelled && held && sourceChanged) {
                // The journal is as it was; its question comes again, for the file as it is now.
                m_s.notices->notify(Language::pick(QStringLiteral("%1 wurde geändert, während die Frage offen war."),
                                        QStringLiteral("%1 was changed while the question was open."))
                                        .arg(fileNameOf(path)),
                    QStringLiteral("warning"), 6000);
                sourceChanged();
                return;
            }
            // No new question is possible here, so the change becomes an ordinary load error, even
            // if the read itself had succeeded.
            if (load->sourceChanged) {
                load->outcome.ok = false;
                load->outcome.error = QString::fromUtf8("Die Datei wurde geändert, seit das Journal geschrieben wurde");
            }
            // A failed operation discards the whole outcome, a half-built result included. A
            // cancelled one is refused even if the read was complete, but an error text it already
            // has is kept.
            if (ending.failed()) {
                load->outcome = LoadOutcome {};
                load->outcome.error = ending.error;
            } else if (ending.cancelled) {
                load->outcome.ok = false;
                if (load->outcome.error.isEmpty())
                    load->outcome.error = QStringLiteral("Abgebrochen");
            }
            // Comes before the check of the session, so the path is released even when its tab has
            // gone.
            ended(path);
            if (!held) {
                // Its session went while the file was read (the tab was closed, the window
                // is going): nothing to install, and nothing to say.
                Q_EMIT loadFinished(nullptr, path, false);
                return;
            }
            if (!load->outcome.ok) {
                showLoadError(load->outcome.error, path);
                Q_EMIT loadFinished(held, path, false);
                return;
            }
            // Read before the result is moved away. Of the two notices below only one is shown: a
            // journal problem outranks the news that changes were restored.
            const bool restored = load->outcome.result.restored != nullptr;
            install(held, std::move(load->outcome.result), path, load->elapsedMs, false);
            if (!load->journalProblem.isEmpty())
                m_s.notices->notify(load->journalProblem, QStringLiteral("warning"), 8000);
            else if (restored)
                m_s.notices->notify(Language::pick(QStringLiteral("Nicht gespeicherte Änderungen wiederhergestellt"),
                    QStringLiteral("Unsaved changes restored")));
            Q_EMIT loadFinished(held, path, true);
        },
        std::move(options));
}

QString DocumentLoader::journalKeptText(const QString& reason)
{
    // Both texts need a %1, since the reason is filled in after the language is picked.
    return Language::pick(QStringLiteral("Das Änderungsjournal bleibt unverändert erhalten (%1). Änderungen an "
                                         "dieser Datei werden bis zum Schließen nicht aufgezeichnet."),
        QStringLiteral("The edit journal is kept as it is (%1). Changes to this file are not recorded until it is "
                       "closed."))
        .arg(reason);
}

void DocumentLoader::openResult(DocumentSession* session, LoadResult result, qint64 elapsedMs)
{
    QPointer<DocumentSession> held(session);
    OperationQueue::RunOptions options;
    // The whole job is done in the hook, which returns false and has no work or ending behind it.
    // The shared pointer lets the hook move the result out although its closure is not mutable. A
    // session that has gone by then gets no install and no signal.
    options.begin = [this, held, result = std::make_shared<LoadResult>(std::move(result)), elapsedMs] {
        if (held) {
            install(held, std::move(*result), QString(), elapsedMs, true);
            Q_EMIT loadFinished(held, QString(), true);
        }
        return false;
    };
    m_s.queue->run(this, nullptr, QStringLiteral("open-result"), {}, {}, std::move(options));
}

void DocumentLoader::install(
    DocumentSession* session, LoadResult result, const QString& path, qint64 elapsedMs, bool modified)
{
    const size_t replaced = result.replacedSequences;
    Q_EMIT documentLoaded(result);
    DocumentSession::ViewMemo& memo = session->viewMemo();
    // Cleared as a whole, so no text of the previous document survives, and filled before
    // session->install() brings in the new one.
    memo = {};
    // Without a count from the load, the view counts the rows once the document is in.
    if (result.nodeCount != 0)
        memo.nodeCountText = groupedNumber(result.nodeCount) + QStringLiteral(" Knoten");
    memo.loadTimeText = QStringLiteral("Geladen in %1s").arg(QString::number(elapsedMs / 1000.0, 'f', 2));
    session->install(std::move(result), path, modified);
    if (replaced > 0) {
        m_s.notices->notify(Language::pick(QStringLiteral("%1 ungültige UTF-8-Sequenzen wurden ersetzt"),
                                QStringLiteral("%1 invalid UTF-8 sequences were replaced"))
                                .arg(replaced),
            QStringLiteral("warning"), 6000);
    }
}

void DocumentLoader::showLoadError(const QString& error, const QString& path)
{
    auto* dialog = new LoadErrorDialog(error, path, m_s.window);
    // Passed on as a signal of the loader's own, which opens no file dialog itself.
    connect(dialog, &LoadErrorDialog::selectFileAgain, this, &DocumentLoader::chooseFileAgain);
    dialog->open();
}

} // namespace voxtrel::editor
