#pragma once

// A dialog's, panel's or background run's hold on the document it works on, taken when it
// opens: never "the document in front", which may be another one by the time it applies
// anything. Once that session is closed, or another document was installed into it, the
// binding is stale and whoever holds it says so and applies nothing.

#include "interface/editor/document/model/documentsession.h"

#include <QPointer>

namespace voxtrel::editor {

class SessionBinding {
public:
    SessionBinding() = default;
    explicit SessionBinding(DocumentSession* session)
        : m_session(session)
        , m_generation(session ? session->generation() : 0)
        , m_revision(session ? session->revision() : 0)
    {
    }

    // The session, while it still holds the document the binding was taken on; else null.
    DocumentSession* session() const { return alive() ? m_session.data() : nullptr; }
    // Taken on a document at all (a default binding is not); it may be stale by now.
    bool isBound() const { return m_generation != 0; }
    // The session exists and holds the same document (edits since then allowed).
    bool alive() const { return m_session && m_session->generation() == m_generation && m_session->hasDocument(); }
    // Alive, and nothing changed the document since the binding was taken (or refreshed).
    bool unchanged() const { return alive() && m_session->revision() == m_revision; }
    // Takes the document's current revision as the one to compare with.
    void refresh()
    {
        if (alive())
            m_revision = m_session->revision();
    }
    void reset() { *this = SessionBinding(); }
    bool operator==(const DocumentSession* other) const { return alive() && m_session.data() == other; }

private:
    QPointer<DocumentSession> m_session;
    uint64_t m_generation = 0;
    uint64_t m_revision = 0;
};

} // namespace voxtrel::editor
