#pragma once

// Search and replace over one document session: the search runs on the operation queue in
// the background (a new search, a cleared one or another document cancels it), its matches
// go into the session's search state, and replacing works on the matches of a finished
// search. The view follows the session's change signal; matchShown() asks it to bring the
// current match into view.

#include "interface/editor/document/flowservices.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/search/model/search.h"

#include <QObject>
#include <QString>

#include <memory>

namespace voxtrel::editor {

class DocumentSession;

class SearchFlow : public QObject {
    Q_OBJECT
public:
    SearchFlow(FlowServices services, QObject* parent = nullptr);

    // Queues a search of `query` over `session`'s whole document; an empty query clears.
    void search(DocumentSession* session, const QString& query, const SearchOptions& options);
    // Makes a list of paths found elsewhere (the JSONPath bar's results) the matches, the
    // first one current. A running search is cancelled.
    void installMatches(
        DocumentSession* session, MatchList matches, std::shared_ptr<const MatchPathSet> set, const QString& query);
    // Forgets the matches (the search field keeps `query`).
    void clear(DocumentSession* session, const QString& query);
    void step(DocumentSession* session, bool forward);
    // Makes match i current and opens the way to it.
    void goTo(DocumentSession* session, int64_t i);
    // Replaces the current match or all of them, then searches `term` again.
    void replace(DocumentSession* session, const QString& term, const QString& replacement,
        const SearchOptions& options, bool all);
    // Cancels a running search (another document is shown, or the bar was cleared).
    void cancel();
    bool isSearching() const { return m_operation != 0; }

Q_SIGNALS:
    void progress(voxtrel::editor::DocumentSession* session, int percent);
    // A search ended in an error (shown as a notice already): the bar's count empties.
    void failed(voxtrel::editor::DocumentSession* session);
    // The current match of `session` changed: the view brings it into sight.
    void matchShown(voxtrel::editor::DocumentSession* session);

private:
    FlowServices m_s;
    uint64_t m_operation = 0;
    uint64_t m_generation = 0;
};

} // namespace voxtrel::editor
