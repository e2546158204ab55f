#pragma once

// One open document and everything the editor knows about it: the value with its edit
// history (EditDocument), the tree's rows (RowModel), the file facts the save needs, and
// the search state. The session is the only owner of these; views and panels read them and
// listen to changed(), which the session emits once after every change, naming what
// changed.
//
// Changes to the document go through change(). While an operation of the queue reads this
// document (a search or a save walking it on the worker thread), a change does not run at
// once: it waits in the queue and runs right after that operation, on the UI thread, and
// only if the same document is still installed. So no worker ever walks a container that
// the UI thread is changing.

#include "interface/core/jsonpath/jsonpath.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/search/model/search.h"
#include "interface/editor/tree/model/rowmodel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace voxtrel::editor {

class OperationQueue;

struct FileFacts {
    QString path; // empty: no file (yet)
    QString name; // the display name
    uint64_t size = 0;
    QString indent = QStringLiteral("  ");
    bool crlf = false;
    bool concatenated = false;
    // The file on disk when it was last loaded or saved: size and modification time.
    uint64_t diskSize = 0;
    QDateTime diskModified;
    // The bytes the document was parsed from (see LoadResult::source).
    std::shared_ptr<core::FileSource> source;
};

struct SearchState {
    MatchList matches;
    std::shared_ptr<const MatchPathSet> matchSet;
    QString query;
    int64_t current = -1;
    // Set when the matches are a search's over the document at `revision`, with `options`
    // (not for lists installed from elsewhere).
    bool searched = false;
    SearchOptions options;
    uint64_t revision = 0;
};

class DocumentSession : public QObject {
    Q_OBJECT
public:
    enum Change : unsigned {
        Content = 1, // the document's values (and so its rows)
        File = 2, // path, name, modified flag
        View = 4, // expansion or mode of the rows
        Search = 8, // matches or the current match
        Installed = 16, // a new document (or none) replaced the previous one
        Replaced = 32, // an edit replaced the whole document: the view starts over
        Everything = Content | File | View | Search | Installed | Replaced,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    explicit DocumentSession(OperationQueue* queue, QObject* parent = nullptr);
    // A document that leaves (closed, discarded, replaced) takes its journal with it.
    ~DocumentSession() override;

    bool hasDocument() const { return m_doc.root().has_value(); }
    const std::optional<core::Value>& root() const { return m_doc.root(); }
    const EditDocument& document() const { return m_doc; }
    const FileFacts& file() const { return m_file; }
    bool isModified() const { return m_doc.isModified(); }
    // Changes with every installed document: what identifies "the same document".
    uint64_t generation() const { return m_generation; }
    // Moves on with every change asked for (also one still waiting for its turn) and every
    // install: work that started at one revision may apply its result only while the
    // revision is the same.
    uint64_t revision() const { return m_revision; }

    // The rows: their expansion state may change at any time (it does not touch the
    // document), followed by viewChanged().
    RowModel& rows() { return m_rows; }
    const RowModel& rows() const { return m_rows; }
    void viewChanged() { Q_EMIT changed(View); }

    // Where the tree stood when this document was last shown, kept while another document
    // (another tab) is shown.
    struct ViewMemo {
        double scrollTop = 0;
        std::string selectedPath;
        QString nodeCountText; // the status bar's node count and load time
        QString loadTimeText;
    };
    ViewMemo& viewMemo() { return m_viewMemo; }

    // The JSONPath bar's query for this document (kept while another tab is shown; a new
    // document starts without one).
    QString& pathQuery() { return m_pathQuery; }
    // The dialect of that query; nothing until the bar gives this document one.
    std::optional<core::JsonPathDialect>& pathDialect() { return m_pathDialect; }
    SearchState& search() { return m_search; }
    const SearchState& search() const { return m_search; }
    void searchChanged() { Q_EMIT changed(Search); }
    void clearSearch();

    // Installs a loaded document (or none, with an empty result) from `path`. Empties the
    // history and the search state. `modified`: a result that no file holds yet. A result
    // with `restored` installs that document with its history, modified; with `journal`,
    // every change from now on is journaled there. The journal of the document that leaves
    // is removed (unless the new one replaced it: the same file).
    void install(LoadResult result, const QString& path, bool modified = false);
    void clear();
    // The journal of the document shown (null: none).
    const std::shared_ptr<EditJournal>& journal() const { return m_journal; }
    // The file's journal on disk had to stay as it was (it could not be read or taken up):
    // the document runs without one, and a save to the same file begins none over it.
    bool journalKept() const { return m_journalKept; }

    // Runs `edit` on the document now, or, while an operation reads the document, right
    // after that operation (dropped when another document was installed meanwhile). Returns
    // true when it ran now. `edit` returns whether it changed anything; when it did, the
    // sizes and rows are brought up to date and changed() is emitted.
    bool change(std::function<bool(EditDocument&)> edit);
    // Replaces the whole document with a result whose size annotations are already in place
    // (a transformation's), so nothing is recounted: `record` first records the undo entry.
    // The tree starts over with only the root open, the search state is emptied and the
    // document counts as modified. `preserveKeys` keeps the recorded member orders of the
    // result. Runs now or later like change().
    // `operation` and `params` name the change for the document's journal (which then
    // recomputes it on a replay instead of holding the new document).
    bool replacePrepared(core::Value root, std::function<void(EditDocument&)> record, bool preserveKeys,
        std::string operation = {}, core::Value params = {});
    bool undo();
    bool redo();
    // After a successful save to `path`: its name, not modified; `journal` (begun for the
    // saved file) takes the changes from now on, the previous journal is removed.
    void markSaved(const QString& path, std::shared_ptr<EditJournal> journal = nullptr);

    // Whether a change would have to wait now.
    bool isReadLocked() const { return m_readers > 0 || m_deferred > 0; }

    // The operation queue's lease for operations that read the document.
    void acquireRead() { ++m_readers; }
    void releaseRead() { --m_readers; }

Q_SIGNALS:
    void changed(voxtrel::editor::DocumentSession::Changes what);
    // A change was held back because an operation reads the document; it runs later.
    void changeDeferred();
    // Writing the journal failed (once per journal): later edits are not journaled.
    void journalFailed(const QString& error);

private:
    bool change(std::function<bool(EditDocument&)> edit, Changes also);
    bool applyNow(const std::function<bool(EditDocument&)>& edit, Changes also);
    void stampDisk();
    void setJournal(std::shared_ptr<EditJournal> journal);

    QPointer<OperationQueue> m_queue;
    EditDocument m_doc;
    std::shared_ptr<EditJournal> m_journal;
    bool m_journalKept = false;
    RowModel m_rows;
    FileFacts m_file;
    SearchState m_search;
    QString m_pathQuery;
    std::optional<core::JsonPathDialect> m_pathDialect;
    ViewMemo m_viewMemo;
    uint64_t m_generation = 0;
    uint64_t m_revision = 0;
    int m_readers = 0;
    int m_deferred = 0;
};

} // namespace voxtrel::editor

Q_DECLARE_OPERATORS_FOR_FLAGS(voxtrel::editor::DocumentSession::Changes)
