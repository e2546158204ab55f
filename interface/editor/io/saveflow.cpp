/*
 * Takes a session's document from a save request to a file on disk and a session marked as saved.
 * save() asks for the target and passes it to saveTo(), which queues three steps: one gathers the
 * request, one writes the file and begins its journal, and one reports the ending and marks the
 * session. confirmSaved() puts the unsaved-changes question in front and runs save() when the
 * answer calls for it. The steps check their weak pointers where the session or this object may
 * have gone in the meantime.
 */
#include "interface/editor/io/saveflow.h"

#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/openfiles.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/model/saver.h"
#include "interface/editor/journal/model/journalrecovery.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/notices.h"

namespace voxtrel::editor {

SaveFlow::SaveFlow(FlowServices services, QObject* parent)
    : QObject(parent)
    , m_s(services)
{
}

QString SaveFlow::journalProblemText(const QString& error)
{
    return Language::pick(
        QStringLiteral("Änderungen werden nicht gesichert: %1"), QStringLiteral("Changes are not journaled: %1"))
        .arg(error);
}

void SaveFlow::save(DocumentSession* session, std::function<void(bool)> done)
{
    if (!session || !session->hasDocument()) {
        if (done)
            done(false);
        return;
    }
    // Runs before the dialog opens; saveTo() commits once more, for callers that come to it
    // directly and for text typed since.
    m_s.commitTyping();
    const FileFacts& file = session->file();
    const QString name = file.name.isEmpty() ? QStringLiteral("data.json") : file.name;
    auto target = m_s.chooser->saveTarget(
        FileChooser::besideFile(file.path, name), QStringLiteral("JSON (*.json);;JSON Lines (*.jsonl)"));
    if (!target) {
        if (done)
            done(false);
        return;
    }
    saveTo(session, *target, std::move(done));
}

void SaveFlow::saveTo(DocumentSession* session, const QString& target, std::function<void(bool)> done)
{
    if (!session || !session->hasDocument()) {
        if (done)
            done(false);
        return;
    }
    m_s.commitTyping();
    // Shared by the three steps below: `begin` fills the request, the work step writes the outcome
    // and the journal, and the ending reads them. The shared pointer keeps it alive until the last
    // step has let go of it.
    struct Save {
        SaveRequest request;
        SaveOutcome outcome;
        uint64_t generation = 0;
        std::shared_ptr<EditJournal> journal; // begun for the saved file
        QString journalError;
        bool keepJournal = false; // the file's journal on disk must stay as it is
        bool ran = false;
    };
    auto save = std::make_shared<Save>();
    QPointer<SaveFlow> self(this);
    QPointer<DocumentSession> held(session);
    // Queued rather than called directly, so that the text is shown from this object's own thread
    // whichever thread the save reports from.
    auto notice = [self](const QString& text) {
        QMetaObject::invokeMethod(
            self,
            [self, text] {
                if (self)
                    self->m_s.notices->notify(text);
            },
            Qt::QueuedConnection);
    };
    OperationQueue::RunOptions options;
    // The request is taken when the save's turn comes, after every change queued before it.
    options.begin = [self, held, save, target] {
        // Leaves `ran` false, from which the ending knows that nothing was written and reports the
        // document as closed.
        if (!held->hasDocument())
            return false;
        SaveRequest& request = save->request;
        const FileFacts& file = held->file();
        request.document = *held->root();
        request.target = target;
        request.currentFilePath = file.path;
        request.modified = held->isModified();
        request.wasConcatenated = file.concatenated;
        request.indent = file.indent.toStdString();
        request.crlf = file.crlf;
        request.expectedBytes = file.size;
        request.source = file.source;
        request.otherDocuments = self->m_s.files ? self->m_s.files->pathsExcept(held) : QStringList();
        // Holds just for a save onto the session's own file. With a kept journal for a.json,
        // saving to a.json leaves that journal alone, while saving to b.json begins one for
        // b.json.
        save->keepJournal = held->journalKept() && target == file.path;
        // Compared again in the ending, which marks the session saved only if the number has not
        // moved since the request was taken.
        save->generation = held->generation();
        save->ran = true;
        return true;
    };
    m_s.queue->run(
        this, session, QStringLiteral("save"),
        [call = m_s.hostCall(), save, notice](OperationQueue::Context&) {
            save->outcome = saveDocument(call, save->request, notice);
            // The saved file holds every edit so far: its journal starts afresh from it.
            if (save->outcome.ok && !save->keepJournal)
                save->journal = beginJournal(call, save->request.target, &save->journalError);
        },
        [this, held, save, target, done](const OperationQueue::Ending& ending) {
            // Drops whatever the work step had stored, so that the queue's error is the one
            // reported.
            if (ending.failed()) {
                save->outcome = SaveOutcome {};
                save->outcome.error = ending.error;
            } else if (!save->ran) {
                save->outcome.error = Language::pick(
                    QStringLiteral("Das Dokument wurde geschlossen"), QStringLiteral("The document was closed"));
            }
            // A session destroyed during the save gives false here, even when its file was
            // written.
            const bool ok = held && save->outcome.ok;
            if (!save->outcome.ok) {
                // Three cases: a failed save is reported; a save whose generation still matches
                // marks the session; a save overtaken by a newer generation does neither, though
                // `ok` stays true.
                m_s.notices->notify(
                    QStringLiteral("Fehler beim Speichern: %1").arg(save->outcome.error), QStringLiteral("error"));
            } else if (held && held->generation() == save->generation) {
                held->markSaved(target, save->journal);
                m_s.notices->notify(save->outcome.sourceChanged
                        ? Language::pick(
                            QStringLiteral("Gespeichert: %1 (die Datei war seit dem Laden auf der Festplatte "
                                           "geändert worden und wurde ganz aus dem Dokument neu geschrieben)"),
                            QStringLiteral("Saved: %1 (the file had changed on disk since it was loaded and was "
                                           "written anew from the document)"))
                              .arg(held->file().name)
                        : QStringLiteral("Gespeichert: %1").arg(held->file().name));
                // A journal that could not be started does not turn the save into a failure: the
                // warning comes beside the saved notice.
                if (!save->journalError.isEmpty())
                    m_s.notices->notify(journalProblemText(save->journalError), QStringLiteral("warning"), 6000);
            }
            // The session is null for the listeners when it was destroyed during the save.
            Q_EMIT saveFinished(held, ok);
            if (done)
                done(ok);
        },
        std::move(options));
}

void SaveFlow::confirmSaved(DocumentSession* session, std::function<void(bool)> then)
{
    // Typed text belongs to the document it was typed into, before that document is asked about.
    m_s.commitTyping();
    if (m_confirming) {
        then(false);
        return;
    }
    if (!session || !session->hasDocument() || !session->isModified()) {
        then(true);
        return;
    }
    m_confirming = true;
    QPointer<DocumentSession> held(session);
    // The flag is cleared before `then` runs, so that `then` may itself ask about the next
    // document without being refused.
    auto finish = [self = QPointer<SaveFlow>(this), then](bool ok) {
        if (self)
            self->m_confirming = false;
        then(ok);
    };
    ChoiceDialog::askUnsavedChanges(
        m_s.window, session->file().name, [self = QPointer<SaveFlow>(this), held, finish](const QString& choice) {
            // An answer that arrives after this object or the session has gone counts as a cancel.
            if (!self || !held || choice == QLatin1String("cancel")) {
                finish(false);
                return;
            }
            if (choice == QLatin1String("discard")) {
                finish(true);
                return;
            }
            // A successful write is not enough: saveTo() also reports true when the generation
            // moved on and the session was not marked, so the modified flag is asked again.
            self->save(held, [held, finish](bool saved) { finish(saved && held && !held->isModified()); });
        });
}

} // namespace voxtrel::editor
