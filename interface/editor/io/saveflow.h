#pragma once

// Saving one document session: the save dialog (opening beside the file), the save on the
// operation queue, and the unsaved-changes question before a document goes. Every call
// names its session; the session is held from the call on, so a save never writes another
// document than the one it was asked for, whichever tab is in front by then.

#include "interface/editor/document/flowservices.h"
#include "interface/editor/document/model/documentsession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace voxtrel::editor {

class DocumentSession;

class SaveFlow : public QObject {
    Q_OBJECT
public:
    SaveFlow(FlowServices services, QObject* parent = nullptr);

    // Asks for the target, then saves; `done` learns whether the document was saved.
    void save(DocumentSession* session, std::function<void(bool)> done = {});
    // Saves to a chosen path without the dialog.
    void saveTo(DocumentSession* session, const QString& target, std::function<void(bool)> done = {});

    // Calls `then(true)` when `session`'s document may go: not modified, or the user chose
    // "Verwerfen", or chose "Speichern" and the save succeeded; else `then(false)`. An open
    // inline editor commits first. One question at a time: a second call while one is open
    // is refused at once.
    void confirmSaved(DocumentSession* session, std::function<void(bool)> then);
    bool isConfirming() const { return m_confirming; }

    // The notice for a failed journal start, shared with the load.
    static QString journalProblemText(const QString& error);

Q_SIGNALS:
    void saveFinished(voxtrel::editor::DocumentSession* session, bool ok);

private:
    FlowServices m_s;
    bool m_confirming = false;
};

} // namespace voxtrel::editor
