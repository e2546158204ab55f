#pragma once

// The questions about unsaved edits of an earlier run: a file's journal is looked up on the
// operation queue before its load, and when it holds edits the user chooses to restore
// them, save them as a patch beside a changed file, discard them, or cancel the load. On
// start, every journal left on disk whose file is not open asks the same question, one at a
// time; a file whose edits are to be restored is then opened like any other.

#include "interface/editor/document/flowservices.h"
#include "interface/editor/journal/model/journalrecovery.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace voxtrel::editor {

class DocumentLoader;
class DocumentSession;

class RecoveryFlow : public QObject {
    Q_OBJECT
public:
    RecoveryFlow(FlowServices services, DocumentLoader* loader, QObject* parent = nullptr);

    // Looks up `path`'s journal on the queue, asks about its edits, then has the loader
    // read the file into `session` (with the edits, when they are restored), or ends the
    // load unread when it was cancelled.
    void load(DocumentSession* session, const QString& path);

    // On start: offers the edits of every journal on disk whose file `isOpen` does not
    // claim, one question at a time. A file whose edits are to be restored is asked for
    // with openRequested(); its load takes that answer unless the file changed meanwhile.
    void offerPending(std::function<bool(const QString& path)> isOpen);

Q_SIGNALS:
    void openRequested(const QString& path);

private:
    // What a load does after the question.
    enum class Decision {
        Load, // load the file as it is (there were no edits, or they were saved or discarded)
        Restore, // load it and replay the journal's edits
        Skip, // do not load (cancelled, or the edits could not be kept elsewhere)
    };
    void check(const QString& path, const QString& operation, bool background,
        std::function<void(bool ok, std::shared_ptr<JournalFound> found)> done);
    void ask(
        const QString& path, std::shared_ptr<JournalFound> found, bool scan, std::function<void(Decision)> decided);
    Decision apply(const QString& path, const JournalFound& found, bool scan, const QString& choice);
    void offerNext(QStringList paths, std::function<bool(const QString&)> isOpen);

    FlowServices m_s;
    DocumentLoader* m_loader;
    // Files whose question was answered on start, with the answer.
    QHash<QString, QString> m_presets;
};

} // namespace voxtrel::editor
