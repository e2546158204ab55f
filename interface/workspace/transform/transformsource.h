#pragma once

// What a transformation dialog works on: the document session shown when it opened, held
// from then on, and the marks that tell whether that document is still there and unchanged
// when the result is ready. Another tab shown in the meantime changes nothing of it.

#include "interface/editor/document/model/documentsession.h"

#include <QPointer>

namespace voxtrel::workspace {

struct TransformSource {
    QPointer<editor::DocumentSession> session;
    uint64_t generation = 0;
    uint64_t revision = 0;
    core::Value root;
    QString fileName;
    uint64_t fileSize = 0;

    static TransformSource of(editor::DocumentSession* s)
    {
        if (!s || !s->hasDocument())
            return {};
        return { s, s->generation(), s->revision(), *s->root(), s->file().name, s->file().size };
    }
    // The session still holds the document the dialog opened on (edits since allowed).
    bool alive() const { return session && session->hasDocument() && session->generation() == generation; }
    // ... and nothing has changed it since.
    bool unchanged() const { return alive() && session->revision() == revision; }
    // Takes the document as it is now (after an edit the dialog allows).
    void refresh()
    {
        if (alive()) {
            revision = session->revision();
            root = *session->root();
        }
    }
};

} // namespace voxtrel::workspace
