/*
 * Settles what becomes of a file's journaled edits before the file is opened, asking the user
 * where there is a choice. An ordinary open goes from load() through check() and ask() to the
 * document loader. The round over pending journals uses the same check() and ask() for one path
 * after another, and a restore chosen there comes back as an ordinary open, its answer kept in
 * m_presets so that it is not asked twice. Look-ups run as queue operations; by the time they end,
 * the session or this object may be gone, hence the QPointers.
 */
#include "interface/editor/journal/recoveryflow.h"

#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/documentloader.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notices.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace voxtrel::editor {

RecoveryFlow::RecoveryFlow(FlowServices services, DocumentLoader* loader, QObject* parent)
    : QObject(parent)
    , m_s(services)
    , m_loader(loader)
{
}

void RecoveryFlow::check(const QString& path, const QString& operation, bool background,
    std::function<void(bool, std::shared_ptr<JournalFound>)> done)
{
    // Shared by the work, which fills it, and the ending, which reads it. The work captures this,
    // the host call and the path by value and so touches no member of the flow.
    auto found = std::make_shared<JournalFound>();
    OperationQueue::RunOptions options;
    options.background = background;
    m_s.queue->run(
        this, nullptr, operation,
        [call = m_s.hostCall(), path, found](OperationQueue::Context&) { *found = findJournal(call, path); },
        [found, done = std::move(done)](const OperationQueue::Ending& ending) {
            // A look-up that failed counts as a journal that cannot be read: never as none.
            if (ending.failed() && found->error.isEmpty())
                found->error = ending.error.isEmpty() ? QStringLiteral("?") : ending.error;
            // False stands for a cancelled look-up alone. A failed one arrives as true with
            // found->error set, so the callers have to look at both.
            done(!ending.cancelled, found);
        },
        std::move(options));
}

void RecoveryFlow::load(DocumentSession* session, const QString& path)
{
    QPointer<DocumentSession> held(session);
    check(path, QStringLiteral("load"), false, [this, held, path](bool ok, std::shared_ptr<JournalFound> found) {
        if (!ok || !held) {
            m_loader->skip(held, path);
            return;
        }
        // Has to come before ask(), which answers an unreadable journal with Skip; here the file
        // is to open all the same.
        if (!found->error.isEmpty()) {
            // The journal may hold edits nobody has seen: it stays where it is, and the file
            // opens without one.
            DocumentLoader::JournalPlan plan;
            plan.without = DocumentLoader::journalKeptText(found->error);
            m_loader->read(held, path, std::move(plan));
            return;
        }
        ask(path, found, false, [this, held, path, found](Decision decision) {
            if (decision == Decision::Skip || !held) {
                m_loader->skip(held, path);
                return;
            }
            DocumentLoader::JournalPlan plan;
            if (decision == Decision::Restore) {
                plan.restore = found;
                // Changed after the question: asked again, with what a changed file offers.
                plan.sourceChanged = [self = QPointer<RecoveryFlow>(this), held, path] {
                    if (self)
                        self->load(held, path);
                };
            }
            m_loader->read(held, path, std::move(plan));
        });
    });
}

void RecoveryFlow::ask(
    const QString& path, std::shared_ptr<JournalFound> found, bool scan, std::function<void(Decision)> decided)
{
    if (!found->setAside.isEmpty()) {
        m_s.notices->notify(Language::pick(QStringLiteral("Ein beschädigtes Änderungsjournal wurde beiseitegelegt: %1"),
                                QStringLiteral("A damaged edit journal was set aside: %1"))
                                .arg(found->setAside),
            QStringLiteral("warning"), 6000);
    }
    // Only the round over pending journals gets here, as load() deals with an error itself.
    if (!found->error.isEmpty()) {
        m_s.notices->notify(Language::pick(QStringLiteral("Das Änderungsjournal von %1 kann nicht gelesen werden: %2"),
                                QStringLiteral("The edit journal of %1 cannot be read: %2"))
                                .arg(fileNameOf(path), found->error),
            QStringLiteral("warning"), 8000);
        decided(Decision::Skip);
        return;
    }
    if (!found->hasEdits()) {
        decided(Decision::Load);
        return;
    }
    // An answer given on start holds unless the file changed since (then the question
    // comes again, with what a changed file offers).
    if (const QString preset = m_presets.take(path); !preset.isEmpty() && found->matches) {
        // take() removed the answer whether or not it is used, so it cannot settle a later load.
        decided(apply(path, *found, scan, preset));
        return;
    }
    ChoiceDialog::askRecovery(m_s.window, fileNameOf(path), found->entries, !found->matches,
        [self = QPointer<RecoveryFlow>(this), path, found, scan, decided = std::move(decided)](const QString& choice) {
            if (!self) {
                // The caller still has to hear a decision when the flow is gone, or its own
                // follow-up would not run.
                decided(Decision::Skip);
                return;
            }
            decided(self->apply(path, *found, scan, choice));
        });
}

// With scan set every path returns Skip, since no load is waiting for the answer. A "restore" for
// a file that no longer matches falls through to the end and, like an unknown choice, leaves the
// journal alone.
RecoveryFlow::Decision RecoveryFlow::apply(
    const QString& path, const JournalFound& found, bool scan, const QString& choice)
{
    if (choice == QLatin1String("restore") && found.matches) {
        if (scan) {
            // Opened like any file (a tab of its own); the load takes this answer.
            m_presets.insert(path, choice);
            // The answer must be stored first: a directly connected slot may start the load before
            // this signal returns.
            Q_EMIT openRequested(path);
            return Decision::Skip;
        }
        return Decision::Restore;
    }
    if (choice == QLatin1String("patch")) {
        size_t skipped = 0;
        QString target = recoveredPatchPath(path);
        auto error = saveRecoveredPatch(m_s.hostCall(), target, path, &skipped);
        if (error) {
            // Where the interface may not write beside the file, the user chooses the place,
            // starting in the downloads folder, where it may.
            const QString proposed = QDir(m_s.chooser->downloadFolder()).filePath(QFileInfo(target).fileName());
            // When no place is chosen, error still holds the first failure and the branch below
            // reports it. A second try that succeeds clears it.
            if (auto chosen = m_s.chooser->saveTarget(proposed, QStringLiteral("JSON (*.json)"))) {
                target = *chosen;
                error = saveRecoveredPatch(m_s.hostCall(), target, path, &skipped);
            }
        }
        if (error) {
            // The journal stays: nothing of the edits is lost.
            m_s.notices->notify(Language::pick(QStringLiteral("Patch konnte nicht gespeichert werden: %1"),
                                    QStringLiteral("The patch could not be saved: %1"))
                                    .arg(*error),
                QStringLiteral("error"), 6000);
            return Decision::Skip;
        }
        QString text = Language::pick(
            QStringLiteral("Änderungen als Patch gespeichert: %1"), QStringLiteral("Changes saved as a patch: %1"))
                           .arg(target);
        if (skipped > 0)
            text += Language::pick(QStringLiteral(" (%1 große Änderungen ließen sich nicht als Patch schreiben)"),
                QStringLiteral(" (%1 large changes could not be written as a patch)"))
                        .arg(skipped);
        m_s.notices->notify(text, skipped > 0 ? QStringLiteral("warning") : QStringLiteral("info"), 6000);
        // Placed after the failure branch, which relies on the journal still being there. Load
        // then opens the file with the values on disk, without the edits.
        removeJournal(m_s.hostCall(), path.toStdString());
        return scan ? Decision::Skip : Decision::Load;
    }
    if (choice == QLatin1String("discard")) {
        removeJournal(m_s.hostCall(), path.toStdString());
        return scan ? Decision::Skip : Decision::Load;
    }
    // Cancelled: the journal stays for another time.
    return Decision::Skip;
}

void RecoveryFlow::offerPending(std::function<bool(const QString&)> isOpen)
{
    auto paths = std::make_shared<QStringList>();
    OperationQueue::RunOptions options;
    options.background = true;
    m_s.queue->run(
        this, nullptr, QStringLiteral("journal-scan"),
        [call = m_s.hostCall(), paths](OperationQueue::Context&) {
            auto r = call("journal_pending", host::Json(host::JsonObject {}));
            // A failed call leaves the list empty, and offerNext() then returns without asking.
            if (!r.isOk() || r.reply().kind() != host::Reply::Kind::Json || !r.reply().json().isArray())
                return;
            for (const host::Json& item : r.reply().json().toArray()) {
                if (const host::Json* path = item.find("path"); path && path->isString())
                    *paths << QString::fromStdString(path->toString());
            }
        },
        [this, paths, isOpen = std::move(isOpen)](const OperationQueue::Ending&) { offerNext(*paths, isOpen); },
        std::move(options));
}

// Takes the first path and passes the rest by value to the next step. With a, b and c pending and
// b open, a is asked about, then b is dropped and c follows. isOpen runs again at each step,
// because an answer may have opened more files meanwhile.
void RecoveryFlow::offerNext(QStringList paths, std::function<bool(const QString&)> isOpen)
{
    // One question at a time; files open already (or being opened) ask when they load.
    while (!paths.isEmpty() && isOpen(paths.front()))
        paths.pop_front();
    if (paths.isEmpty())
        return;
    const QString path = paths.takeFirst();
    check(path, QStringLiteral("journal-check"), true,
        [this, path, paths, isOpen](bool ok, std::shared_ptr<JournalFound> found) {
            auto next = [self = QPointer<RecoveryFlow>(this), paths, isOpen] {
                if (self)
                    self->offerNext(paths, isOpen);
            };
            // A cancelled look-up passes over this one path and not the rest.
            if (!ok) {
                next();
                return;
            }
            // The decision is ignored: apply() has already acted on an answer, and Load for a
            // journal without edits needs nothing done here.
            ask(path, std::move(found), true, [next](Decision) { next(); });
        });
}

} // namespace voxtrel::editor
