#pragma once

// What a transformation dialog works on: the document shown when it opened, and the marks
// that tell whether that document is still shown and unchanged when the result is ready.

#include "interface/editor/document/editor.h"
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

    static TransformSource of(editor::Editor* editor)
    {
        editor::DocumentSession& s = editor->session();
        return { &s, s.generation(), s.revision(), s.root().value_or(core::Value()), s.file().name, s.file().size };
    }
    // The document is still the one shown, and nothing has changed it since.
    bool unchanged(editor::Editor* editor) const
    {
        return session && session == &editor->session() && session->generation() == generation
            && session->revision() == revision;
    }
};

} // namespace voxtrel::workspace
