/*
 * Runs searches as queued operations and writes their matches into the session's SearchState,
 * which stepping, jumping and replacing then work on. A search passes through three steps that
 * share one Run object: begin copies the root and its revision, the work step fills in the result,
 * and the ending publishes it to the session. m_generation tells the callbacks of the latest
 * search from those of older ones, and m_operation is 0 when no search is pending. A successful
 * replace ends by starting a new search.
 */
#include "interface/editor/search/searchflow.h"

#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/search/model/replaceall.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/notices.h"

#include <QPointer>

namespace voxtrel::editor {

SearchFlow::SearchFlow(FlowServices services, QObject* parent)
    : QObject(parent)
    , m_s(services)
{
    registerReplaceAllReplay();
}

// Raising m_generation disowns callbacks still on their way, even if the operation finishes
// anyway. If a search runs as generation 5 and a new one makes it 6, the first one's ending
// compares 5 with 6 and returns.
void SearchFlow::cancel()
{
    if (m_operation)
        m_s.queue->cancel(m_operation);
    m_operation = 0;
    ++m_generation;
}

void SearchFlow::search(DocumentSession* session, const QString& query, const SearchOptions& options)
{
    cancel(); // superseded
    // Read after cancel() has raised the counter, so the number belongs to this search. A null
    // session still cancels the running one.
    const uint64_t generation = m_generation;
    if (!session)
        return;
    SearchState& state = session->search();
    if (query.isEmpty() || !session->hasDocument()) {
        state.matches.clear();
        state.matchSet.reset();
        state.query = query;
        state.current = -1;
        session->searchChanged();
        return;
    }
    // Shared by the three lambdas below, so it lives until the last of them is gone.
    struct Run {
        core::Value root;
        uint64_t revision = 0;
        std::shared_ptr<SearchResult> result;
        std::shared_ptr<const MatchPathSet> set;
    };
    auto run = std::make_shared<Run>();
    QPointer<DocumentSession> held(session);
    QPointer<SearchFlow> self(this);
    OperationQueue::RunOptions runOptions;
    runOptions.background = true;
    // Root and revision are taken together, so the matches can later be tied to the exact state of
    // the document they were found in.
    runOptions.begin = [held, run] {
        if (!held->hasDocument())
            return false;
        run->root = *held->root();
        run->revision = held->revision();
        return true;
    };
    m_operation = m_s.queue->run(
        this, session, QStringLiteral("search"),
        [self, held, run, query, options, generation](OperationQueue::Context& context) {
            SearchControl control;
            control.cancel = context.cancelFlag();
            control.progress = [self, held, generation](uint64_t visited, uint64_t total) {
                // Posted to this object's event loop, so m_generation is compared there and not in
                // the work step. Progress of a superseded search is dropped. The division
                // truncates: 999 of 1000 visited gives 99.
                QMetaObject::invokeMethod(
                    self,
                    [self, held, generation, visited, total] {
                        if (self && held && self->m_generation == generation && total > 0)
                            Q_EMIT self->progress(held, static_cast<int>(visited * 100 / total));
                    },
                    Qt::QueuedConnection);
            };
            run->result = std::make_shared<SearchResult>(searchDocument(run->root, query, options, control));
            // The lookup set is built here, so the ending only has to hand over a pointer.
            if (!run->result->cancelled)
                run->set = std::make_shared<const MatchPathSet>(run->result->matches);
            // The result is complete, so the copied root is released now rather than kept until
            // Run goes away.
            run->root = core::Value();
        },
        [this, held, run, generation, options](const OperationQueue::Ending& ending) {
            // Has to come before m_operation is cleared: a late ending would otherwise erase the
            // id of the newer search, and cancel() could no longer reach it.
            if (m_generation != generation)
                return; // a newer search or another document took over
            m_operation = 0;
            if (!held)
                return;
            if (ending.failed()) {
                m_s.notices->notify(ending.error, QStringLiteral("error"));
                Q_EMIT failed(held);
                return;
            }
            // A cancelled search leaves the session's previous matches as they were.
            if (ending.cancelled || !run->result || run->result->cancelled)
                return;
            SearchState& state = held->search();
            state.matches = std::move(run->result->matches);
            state.matchSet = run->set;
            state.query = run->result->query;
            state.current = firstMatchIndex(state.matches.size());
            // replace() reads these three to decide whether a replace-all can be journaled by its
            // search.
            state.searched = true;
            state.options = options;
            state.revision = run->revision;
            RowModel& rows = held->rows();
            // In expand-all mode the paths to the matches are not opened one by one; only the
            // current match is revealed.
            const bool expand = !rows.expandAllMode();
            if (expand)
                state.matches.forEach(
                    [&](size_t, std::string_view path, bool) { rows.expandPathTo(std::string(path)); });
            if (state.current >= 0)
                rows.revealStep(state.matches.path(static_cast<size_t>(state.current)));
            held->searchChanged();
            held->viewChanged();
            if (state.current >= 0)
                Q_EMIT matchShown(held);
        },
        std::move(runOptions));
}

void SearchFlow::installMatches(
    DocumentSession* session, MatchList matches, std::shared_ptr<const MatchPathSet> set, const QString& query)
{
    if (!session || !session->hasDocument())
        return;
    // Without this, a search still running could end later and overwrite the installed matches.
    cancel();
    SearchState& state = session->search();
    state.matches = std::move(matches);
    state.matchSet = std::move(set);
    state.query = query;
    state.current = firstMatchIndex(state.matches.size());
    if (state.current >= 0) {
        session->rows().revealStep(state.matches.path(static_cast<size_t>(state.current)));
        session->viewChanged();
    }
    session->searchChanged();
    Q_EMIT matchShown(session);
}

void SearchFlow::clear(DocumentSession* session, const QString& query)
{
    cancel();
    if (!session)
        return;
    session->search().query = query;
    session->clearSearch();
}

// Moves within the stored matches without searching again or cancelling a running search.
void SearchFlow::step(DocumentSession* session, bool forward)
{
    if (!session)
        return;
    SearchState& state = session->search();
    if (state.matches.empty())
        return;
    state.current = forward ? nextMatchIndex(state.current, state.matches.size())
                            : prevMatchIndex(state.current, state.matches.size());
    if (state.current >= 0 && session->hasDocument()) {
        session->rows().revealStep(state.matches.path(static_cast<size_t>(state.current)));
        session->viewChanged();
    }
    session->searchChanged();
    Q_EMIT matchShown(session);
}

void SearchFlow::goTo(DocumentSession* session, int64_t i)
{
    if (!session)
        return;
    SearchState& state = session->search();
    // With 5 matches, 0 to 4 pass, while -1 and 5 leave the current match unchanged. The check
    // makes the casts below valid.
    if (i < 0 || static_cast<size_t>(i) >= state.matches.size())
        return;
    state.current = i;
    session->rows().revealStep(state.matches.path(static_cast<size_t>(i)));
    session->viewChanged();
    session->searchChanged();
    Q_EMIT matchShown(session);
}

void SearchFlow::replace(
    DocumentSession* session, const QString& term, const QString& replacement, const SearchOptions& options, bool all)
{
    if (!session || !session->hasDocument())
        return;
    // Replacing works on the matches of a finished search over the current document.
    if (!m_s.queue->isIdle()) {
        m_s.notices->notify(Language::pick(QStringLiteral("Bitte den laufenden Vorgang abwarten."),
            QStringLiteral("Please wait for the current operation.")));
        return;
    }
    const bool regex = options.regex;
    const SearchState& state = session->search();
    // Only computes the changes; the document is modified further down, inside session->change().
    ReplaceResult result = all
        ? replaceAllMatches(*session->root(), state.matches, term, replacement, regex)
        : replaceCurrentMatch(*session->root(), state.matches, state.current, term, replacement, regex);
    // Built before the result is moved into the change lambda below, as are the journal
    // parameters.
    auto [text, type] = replaceMessage(result, all, Language::isEnglish());
    if (result.status == ReplaceResult::Status::Replaced) {
        // An undo entry only when something changes (a key match whose string lacks the
        // term still counts in the message, but changes nothing).
        if (!result.changes.empty()) {
            // Replace-all is journaled by name: the search it used, when that ran over the
            // document as it is, else the paths it changes.
            core::Value params;
            if (all && session->journal()) {
                // A search made at revision 7 counts only while the session is still at 7;
                // otherwise the entry lists paths.
                const bool searched = state.searched && state.revision == session->revision();
                params = replaceAllParams(result, searched, state.query, state.options, term, replacement, regex);
            }
            session->change([result = std::move(result), params, all](EditDocument& doc) mutable {
                // A single replacement, or a replace-all without a journal, applies its changes
                // directly instead of recording a named operation.
                if (!all || params.isNull()) {
                    applyReplaceChanges(doc, result);
                    return true;
                }
                return doc.recordOperation(kReplaceAllOperation, params, [&result](EditDocument& d) {
                    applyReplaceChanges(d, result);
                    return true;
                });
            });
        }
        // Runs after the change, so the new search sees the replaced text. It also runs when
        // nothing changed, as long as the status is Replaced.
        search(session, term.trimmed(), options);
    }
    if (!text.isEmpty())
        m_s.notices->notify(text, type);
}

} // namespace voxtrel::editor
