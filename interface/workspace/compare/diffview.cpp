/*
 * Compares the records of an open document with those of a second JSON file and writes single
 * differences back into the document. Opening binds the panel to a session; a loaded file leads to
 * prepare(), which finds the record array on both sides, fills the key list and starts
 * runCompare() itself when a key is proposed. Loading, comparing and taking over a whole record
 * run on the view's operation queue, and their endings bring the results back to the panel.
 * Operation ids and m_serial tell an ending whether it is still wanted. The generation and
 * revision stored with a result tell takeOver() whether its boxes still fit the document.
 */
#include "interface/workspace/compare/diffview.h"

#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"
#include "interface/window/appview.h"

#include "interface/core/path.h"
#include "interface/core/utf.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/workspace/compare/diffresultlist.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace voxtrel::workspace {

namespace {

    using editor::Language;
    using editor::OperationQueue;

    const QString kLoadOperation = QStringLiteral("compare-load");
    // Also compared with the queue's current name in the progress handler, so that the percentage
    // of another operation does not appear as that of the comparison.
    const QString kCompareOperation = QStringLiteral("compare");
    const QString kApplyOperation = QStringLiteral("compare-apply");

    QString grouped(uint64_t n) { return editor::groupedNumber(n); }

    // For display. The key itself stays in its stored bytes, in the key list's item data and on
    // the way to the comparison.
    QString fromWtf8(std::string_view text) { return QString::fromStdU16String(core::toUtf16(text)); }

    // Used by runCompare() and by the progress handler, which appends the percentage, so the
    // sentence stays the same while the number grows.
    QString comparingText() { return Language::pick("Vergleich läuft…", "Comparing…"); }

} // namespace

DiffView::DiffView(window::AppView* view)
    : OverlayPanel(view, { "diffOverlay", "diffModal", "btnDiffClose" }, QSize(1100, 760))
    , m_view(view)
{
    // Heading and labels read German in both languages; the messages follow the language.
    setTitle(QStringLiteral("⇔ Intelligenter Dateivergleich"));
    auto* top = new QHBoxLayout;
    m_load = new QPushButton(QStringLiteral("Zweite Datei laden..."), box());
    m_load->setObjectName(QStringLiteral("btnDiffLoad"));
    top->addWidget(m_load);
    top->addStretch(1);
    body()->addLayout(top);

    auto* controls = new QHBoxLayout;
    auto* keyLabel = new QLabel(QStringLiteral("Zuordnen über"), box());
    keyLabel->setObjectName(QStringLiteral("diffKeyFieldLabel"));
    m_key = new QComboBox(box());
    m_key->setObjectName(QStringLiteral("diffKeyField"));
    m_key->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_key->setMinimumContentsLength(20);
    keyLabel->setBuddy(m_key);
    auto* ignoreLabel = new QLabel(QStringLiteral("Felder ignorieren"), box());
    ignoreLabel->setObjectName(QStringLiteral("diffIgnoreFieldsLabel"));
    m_ignore = new QLineEdit(box());
    m_ignore->setObjectName(QStringLiteral("diffIgnoreFields"));
    // Real text, unlike the placeholder below: it is already in force for the first comparison,
    // which prepare() may start without a click.
    m_ignore->setText(QStringLiteral("timestamp, updatedAt, modifiedAt"));
    m_ignore->setPlaceholderText(QStringLiteral("timestamp, updatedAt"));
    ignoreLabel->setBuddy(m_ignore);
    m_run = new QPushButton(QStringLiteral("Vergleichen"), box());
    m_run->setObjectName(QStringLiteral("btnDiffRun"));
    controls->addWidget(keyLabel);
    controls->addWidget(m_key);
    controls->addSpacing(12);
    controls->addWidget(ignoreLabel);
    controls->addWidget(m_ignore, 1);
    controls->addWidget(m_run);
    body()->addLayout(controls);

    // Which of the two pages is in front also serves as state: resultsMessage(), the progress
    // handler, runCompare() and showOutcome() all ask for it.
    m_results = new QStackedWidget(box());
    m_results->setObjectName(QStringLiteral("diffResults"));
    m_message = new QLabel(m_results);
    m_message->setObjectName(QStringLiteral("diffMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setMargin(12);
    // Messages can carry key values from the files and error texts. As plain text, a value such as
    // <b>x</b> is shown as it stands instead of being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_list = new DiffResultList(m_results);
    m_results->addWidget(m_message);
    m_results->addWidget(m_list);
    body()->addWidget(m_results, 1);
    m_summary = new QLabel(box());
    m_summary->setObjectName(QStringLiteral("diffSummary"));
    // The summary contains file names, which must not be read as markup either.
    m_summary->setTextFormat(Qt::PlainText);
    body()->addWidget(m_summary);
    resetKeyList();

    connect(m_load, &QPushButton::clicked, this, [this] { loadSecondFile(); });
    connect(m_run, &QPushButton::clicked, this, [this] { runCompare(); });
    connect(m_ignore, &QLineEdit::returnPressed, this, [this] { runCompare(); });
    // The first entry has empty data, so going back to it starts nothing. resetKeyList() and
    // prepare() block this signal while they fill the list.
    connect(m_key, &QComboBox::currentIndexChanged, this, [this] {
        if (!currentKey().empty())
            runCompare();
    });
    connect(m_list, &DiffResultList::buttonClicked, this, [this](int box, int change) { takeOver(box, change); });
    // A newly installed document drops the second file and the result. Other changes keep both;
    // takeOver() notices them by the revision.
    connect(
        m_view->editor(), &editor::Editor::shownDocumentChanged, this, [this](editor::DocumentSession::Changes what) {
            if (what & editor::DocumentSession::Installed)
                forget();
        });
    connect(m_view->queue(), &OperationQueue::progress, this, [this](const QString&, int percent) {
        // The first comparison shows its progress where its result will be.
        if (m_compareOp && m_results->currentWidget() == m_message
            && m_view->queue()->currentName() == kCompareOperation && percent >= 0)
            showMessage(comparingText() + QStringLiteral(" %1 %").arg(percent));
    });
}

// Opening again for the same session keeps the second file but prepares anew, since the document
// may have been edited while the panel was closed. For another session everything is forgotten
// first.
void DiffView::open()
{
    // Checked before anything is touched, so a refused opening leaves the earlier binding and
    // result as they were.
    if (!m_view->session()->hasDocument() || !m_view->editor()->allowDocumentFeature())
        return;
    // The comparison is of this document, whichever tab is shown later.
    if (m_bound.session() != m_view->session())
        forget();
    m_bound = editor::SessionBinding(m_view->session());
    showPanel();
    if (m_second) {
        prepare();
        return;
    }
    resetKeyList();
    m_list->clear();
    showMessage(Language::pick("Bitte eine zweite JSON-Datei laden.", "Load a second JSON file."));
    m_summary->clear();
}

// The label keeps its last text while the list is in front, so the page decides whether there is a
// message, not the text.
QString DiffView::resultsMessage() const
{
    return m_results->currentWidget() == m_message ? m_message->text() : QString();
}

// Brings the message page to the front as well. After this, showOutcome() no longer keeps the
// scroll position, and the progress handler may write here.
void DiffView::showMessage(const QString& text)
{
    m_message->setText(text);
    m_results->setCurrentWidget(m_message);
}

// Leaves one entry whose data is an empty byte array, so that currentKey() returns an empty
// string, which stands for "no key chosen". The signals are blocked because clearing and the first
// insertion both move the current index.
void DiffView::resetKeyList()
{
    const QSignalBlocker block(m_key);
    m_key->clear();
    m_key->addItem(Language::pick("Schlüsselfeld wählen…", "Choose key field…"), QByteArray());
}

// The key field by its member names as stored (WTF-8), not through a text conversion.
std::string DiffView::currentKey() const { return m_key->currentData().toByteArray().toStdString(); }

QString DiffView::preparedSummary() const
{
    const QString name = source() ? source()->file().name : QString();
    const QString active = name.isEmpty() ? QStringLiteral("JSON") : name;
    const QString second = m_secondName.isEmpty() ? Language::pick("zweite Datei", "second file") : m_secondName;
    // The four values go into one arg() call, which replaces all places in a single pass. With
    // chained calls, a file named "a%3.json" would have its own %3 replaced by a record count.
    return Language::pick("%1 ⇔ %2 · %3 / %4 Datensätze", "%1 ⇔ %2 · %3 / %4 records")
        .arg(active, second, grouped(m_leftCount), grouped(m_rightCount));
}

// Reads and parses the chosen file on the queue. The second document is replaced in the ending,
// after the load has succeeded; until then the former one stays in use.
void DiffView::loadSecondFile()
{
    if (!(source() && source()->hasDocument()))
        return;
    // When m_openDialog is set, it supplies the path in place of the file dialog. An empty path
    // from either ends the call before a running load is cancelled.
    const QString path = m_openDialog ? m_openDialog()
                                      : QFileDialog::getOpenFileName(window(), QString(), QString(),
                                          QStringLiteral("JSON (*.json *.jsonl *.ndjson *.txt)"));
    if (path.isEmpty())
        return;
    // A newer choice replaces a file still loading.
    if (m_loadOp)
        m_view->queue()->cancel(std::exchange(m_loadOp, 0));
    const QString before = m_summary->text();
    m_summary->setText(Language::pick("Vergleichsdatei wird geladen…", "Loading comparison file…"));
    // Shared by the worker, which fills it, and the ending, which reads it.
    auto outcome = std::make_shared<editor::LoadOutcome>();
    // The ending needs its operation's number, but run() returns that after the lambda has been
    // built. Hence a shared cell that is filled afterwards.
    auto id = std::make_shared<uint64_t>(0);
    // The file is parsed as a document whatever its extension says, JSON Lines included.
    *id = m_loadOp = m_view->queue()->run(
        this, nullptr, kLoadOperation,
        [call = m_view->flowServices().hostCall(), path, outcome](OperationQueue::Context& context) {
            *outcome = editor::readAndParseFile(
                call, path, [&context](const QString& text, int percent) { context.progress(text, percent); },
                context.cancelFlag());
        },
        [this, path, outcome, id, serial = m_serial, before](const OperationQueue::Ending& ending) {
            // A newer load has put its own number into m_loadOp, and stopWork() has raised the
            // serial. In both cases this ending leaves the summary and the second document alone
            // and sends no signal.
            if (*id != m_loadOp || serial != m_serial)
                return;
            m_loadOp = 0;
            QString error;
            // The outcome is asked last, because an operation that failed or was cancelled may not
            // have filled it.
            if (ending.failed())
                error = ending.error;
            else if (ending.cancelled)
                error = QStringLiteral("Abgebrochen");
            else if (!outcome->ok)
                error = outcome->error;
            if (!error.isEmpty()) {
                // The previous second document stays.
                m_summary->setText(before);
                m_view->notices().notify(Language::pick("Vergleichsdatei konnte nicht geladen werden: %1",
                                             "Could not load comparison file: %1")
                                             .arg(error),
                    QStringLiteral("error"), 5000);
                Q_EMIT secondFileLoaded(false);
                return;
            }
            m_second = std::move(outcome->result.data);
            m_secondName = outcome->result.name.isEmpty() ? editor::fileNameOf(path) : outcome->result.name;
            // The result shown was computed with the former second document, and its boxes point
            // to records in that one.
            m_shown.reset();
            m_list->clear();
            Q_EMIT secondFileLoaded(true);
            prepare();
        });
}

// Finds the record arrays, offers the key fields and, if one is proposed, starts the comparison.
// It runs after each successful load and when the panel is opened again with a second file in
// place.
void DiffView::prepare()
{
    // Stays false unless both arrays are found; runCompare() returns without a word while it is
    // false.
    m_prepared = false;
    // Read before resetKeyList() empties the list, so that the earlier choice can still be handed
    // to proposeDiffKey().
    const std::string previous = currentKey();
    resetKeyList();
    // Both searches stop at the first array holding an object, six levels down at most.
    const std::optional<core::Value> root = source() ? source()->root() : std::nullopt;
    const std::optional<core::RecordArray> left = root ? core::findRecordArray(*root) : std::nullopt;
    const std::optional<core::RecordArray> right = m_second ? core::findRecordArray(*m_second) : std::nullopt;
    if (!left || !right) {
        m_shown.reset();
        m_list->clear();
        showMessage(Language::pick(
            "Beide Dateien müssen ein Array mit Objekten enthalten.", "Both files must contain an array of objects."));
        m_summary->clear();
        Q_EMIT prepared();
        return;
    }
    m_prepared = true;
    m_leftCount = left->rows.size();
    m_rightCount = right->rows.size();
    const std::vector<std::string> options = diffKeyOptions(left->rows, right->rows);
    const std::string chosen = proposeDiffKey(options, previous);
    {
        // Without the blocker, selecting the proposed key would start a comparison through the
        // signal, and the end of this method would start a second one.
        const QSignalBlocker block(m_key);
        for (const std::string& option : options)
            m_key->addItem(fromWtf8(option), QByteArray::fromStdString(option));
        if (!chosen.empty())
            m_key->setCurrentIndex(m_key->findData(QByteArray::fromStdString(chosen)));
    }
    m_list->clear();
    showMessage(
        Language::pick("Schlüsselfeld wählen und Vergleich starten. Die Reihenfolge der Datensätze spielt keine Rolle.",
            "Choose a key field and start comparison. Record order does not matter."));
    m_summary->setText(preparedSummary());
    // Sent on the failing path too, and here before the automatic comparison, so it does not mean
    // that a result exists.
    Q_EMIT prepared();
    if (!chosen.empty())
        runCompare();
}

// Takes the left document when the operation's turn comes, compares on the worker and shows the
// result in the ending. The button, the Return key, a new key choice, prepare() and tookOver() all
// lead here, so each precondition is checked again.
void DiffView::runCompare()
{
    if (!(source() && source()->hasDocument()) || !m_view->editor()->allowDocumentFeature())
        return;
    if (!m_prepared || !m_second)
        return;
    const std::string key = currentKey();
    if (key.empty()) {
        m_view->notices().notify(Language::pick("Bitte ein Schlüsselfeld wählen.", "Choose a key field."));
        return;
    }
    // A newer comparison replaces one that has not finished.
    if (m_compareOp)
        m_view->queue()->cancel(std::exchange(m_compareOp, 0));
    // If the list is in front it stays there until the new result arrives. showOutcome() needs
    // that to keep the scroll position after a change was taken over.
    if (m_results->currentWidget() == m_message)
        showMessage(comparingText());

    // Filled in three steps: `begin` sets the document's part, the worker fills the outcome, and
    // the ending reads both. `valid` stays false if the document is gone when the operation's turn
    // comes.
    struct Run {
        bool valid = false;
        core::Value left;
        uint64_t generation = 0;
        uint64_t revision = 0;
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    };
    auto run = std::make_shared<Run>();
    auto id = std::make_shared<uint64_t>(0);
    // Becomes null if the session is deleted while the operation is still waiting in the queue.
    QPointer<editor::DocumentSession> session(source());
    OperationQueue::RunOptions options;
    // The document as it is when the comparison's turn comes: the result belongs to it.
    options.begin = [session, run] {
        if (session && session->hasDocument()) {
            run->valid = true;
            run->left = *session->root();
            // Both numbers are kept with the result, so that takeOver() can tell whether the
            // document is still the one compared.
            run->generation = session->generation();
            run->revision = session->revision();
        }
        // Returned also without a document: the worker then stops at once, and the ending resets
        // m_compareOp.
        return true;
    };
    *id = m_compareOp = m_view->queue()->run(
        this, session, kCompareOperation,
        [run, right = *m_second, field = key, ignored = diffIgnoreList(m_ignore->text()),
            label = Language::pick("Vergleiche Datensätze…", "Comparing records…")](OperationQueue::Context& context) {
            if (!run->valid)
                return;
            Outcome& out = *run->outcome;
            // Searched again instead of relying on prepare(), because the document may have been
            // edited since the key list was filled.
            out.left = core::findRecordArray(run->left);
            out.right = core::findRecordArray(right);
            // Leaves the presentation null, which the ending takes to mean that a record array is
            // missing.
            if (!out.left || !out.right)
                return;
            out.comparison = core::keyedCompare(out.left->rows, out.right->rows, field, ignored, context.cancelFlag(),
                [&context, &label](uint64_t done, uint64_t total) {
                    // 50 of 200 records give 25. A total of 0 would divide by zero and gives -1
                    // instead, which the progress handler skips.
                    context.progress(QStringLiteral("%1 %2 / %3").arg(label, grouped(done), grouped(total)),
                        total ? static_cast<int>(done * 100 / total) : -1);
                });
            // Built here so that the UI thread receives it finished. A cancelled comparison gets
            // none, which is why the ending must ask for `cancelled` before it looks for a missing
            // presentation.
            if (!out.comparison.cancelled)
                out.presentation = std::make_shared<const DiffPresentation>(presentComparison(out.comparison));
        },
        [this, run, id, serial = m_serial, session, key](const OperationQueue::Ending& ending) {
            // Determined before m_compareOp is reset, since the test compares with it. The ending
            // of a replaced comparison must not clear the number of its successor.
            const bool current = *id == m_compareOp && serial == m_serial;
            if (current)
                m_compareOp = 0;
            // Comes before the test of `current`, so that a comparison that was replaced or
            // stopped also reports its cancellation.
            if (ending.cancelled || run->outcome->comparison.cancelled) {
                Q_EMIT comparisonCancelled();
                return;
            }
            if (!current || !run->valid)
                return;
            if (ending.failed()) {
                m_shown.reset();
                m_list->clear();
                showMessage(Language::pick("Vergleich fehlgeschlagen: %1", "Comparison failed: %1").arg(ending.error));
                return;
            }
            const std::shared_ptr<Outcome> outcome = run->outcome;
            if (!outcome->presentation) {
                // The document no longer holds a record array.
                m_prepared = false;
                m_shown.reset();
                m_list->clear();
                showMessage(Language::pick("Beide Dateien müssen ein Array mit Objekten enthalten.",
                    "Both files must contain an array of objects."));
                m_summary->clear();
                return;
            }
            // Session, generation, revision and key are stored together with the result they
            // belong to. The key has to be set before showOutcome(), which uses it in the box
            // headers.
            m_shownSession = session;
            m_shownGeneration = run->generation;
            m_shownRevision = run->revision;
            m_shownKey = fromWtf8(key);
            showOutcome(outcome);
            Q_EMIT compared();
        },
        std::move(options));
}

// Ends on one of three views: a message about duplicate keys, a message that nothing differs, or
// the list of boxes.
void DiffView::showOutcome(std::shared_ptr<const Outcome> outcome)
{
    m_shown = outcome;
    m_leftCount = outcome->left->rows.size();
    m_rightCount = outcome->right->rows.size();
    const DiffPresentation& p = *outcome->presentation;
    // The exchange stands on the left so that the flag is cleared even when the message page is in
    // front. A request to keep the position thus holds for one result and not for a later one.
    const bool keepScroll = std::exchange(m_keepScroll, false) && m_results->currentWidget() == m_list;
    // Returns before the summary is set: with a key that is not unique, records cannot be paired
    // reliably, so no counts are shown.
    if (!p.duplicates.isEmpty()) {
        m_list->clear();
        showMessage(Language::pick(
            "Schlüsselfeld ist nicht eindeutig. Doppelte Werte: %1", "Key field is not unique. Duplicate values: %1")
                        .arg(p.duplicates.join(QStringLiteral(", "))));
        return;
    }
    m_summary->setText(Language::pick("%1 geändert · %2 hinzugefügt · %3 entfernt · %4 unverändert · %5 ohne Schlüssel",
        "%1 changed · %2 added · %3 removed · %4 unchanged · %5 without key")
                           .arg(grouped(p.changed), grouped(p.added), grouped(p.removed), grouped(p.unchanged),
                               grouped(p.withoutKey)));
    if (p.boxes.empty()) {
        m_list->clear();
        showMessage(Language::pick("Keine Unterschiede gefunden.", "No differences found."));
        return;
    }
    // Built anew for each result, so the texts are in the language that is set when the result
    // arrives.
    DiffResultList::Labels labels;
    labels.keyField = m_shownKey;
    labels.rightOnly = Language::pick("nur rechts", "right only");
    labels.leftOnly = Language::pick("nur links", "left only");
    labels.changes = Language::pick("%1 Änderungen", "%1 changes");
    labels.addRecord = Language::pick("Datensatz übernehmen", "Add record");
    labels.removeRecord = Language::pick("Datensatz entfernen", "Remove record");
    labels.apply = Language::pick("Übernehmen", "Apply");
    labels.record = Language::pick("(Datensatz)", "(record)");
    labels.missing = Language::pick("(fehlt)", "(missing)");
    labels.more = Language::pick("%1 weitere Unterschiede werden aus Performancegründen nicht dargestellt.",
        "%1 more differences are not shown for performance reasons.");
    m_list->setContent(outcome->presentation, std::move(labels), keepScroll);
    m_results->setCurrentWidget(m_list);
}

// A whole record goes through takeOverRecord() and the queue, because its undo entry needs a copy
// of the entire array. A single field change copies one record and is made directly through the
// session.
void DiffView::takeOver(int boxIndex, int changeIndex)
{
    if (!m_shown || !m_shown->presentation || boxIndex < 0
        || static_cast<size_t>(boxIndex) >= m_shown->presentation->boxes.size())
        return;
    // A running comparison is about to replace the boxes, and a running takeover may shift the
    // records they point to.
    if (m_compareOp || m_applyOp) {
        m_view->notices().notify(editor::Editor::waitForOperationText());
        return;
    }
    if (!source()) {
        m_view->notices().notify(editor::t("documentGone"));
        tookOver(false);
        return;
    }
    editor::DocumentSession& session = *source();
    // The boxes name records by their places in the documents the result was computed from.
    if (m_shownSession != &session || session.generation() != m_shownGeneration
        || session.revision() != m_shownRevision) {
        // For example, a result computed at revision 7 is refused once the document is at 8: if a
        // record was inserted in between, record 3 may now be record 4.
        tookOver(false);
        return;
    }
    const DiffBox& box = m_shown->presentation->boxes[static_cast<size_t>(boxIndex)];
    const core::RecordResult& record = m_shown->comparison.records[box.record];
    const std::string arrayPath = recordArrayPath(m_shown->left->path);
    if (box.status == DiffStatus::Added && changeIndex < 0 && record.rightIndex) {
        // A copy, so that the two documents never share a container.
        takeOverRecord(arrayPath,
            [copy = core::deepCopy(m_shown->right->rows.at(*record.rightIndex))](
                core::Value& rows) -> std::optional<RecordChange> {
                // Appended at the end, so the index is taken after the push: with 5 records
                // before, the size is 6 and the new record has index 5.
                rows.push(copy);
                return RecordChange { "add", rows.size() - 1, copy };
            });
        return;
    }
    if (box.status == DiffStatus::Removed && changeIndex < 0 && record.leftIndex) {
        takeOverRecord(arrayPath, [index = *record.leftIndex](core::Value& rows) -> std::optional<RecordChange> {
            if (index >= rows.size())
                return std::nullopt;
            // Held before the erase, which moves the later records down: after record 2 of 5 is
            // erased, index 2 belongs to the former record 3.
            core::Value removed = rows.at(index);
            rows.erase(index);
            return RecordChange { "remove", index, std::move(removed) };
        });
        return;
    }
    // From here on only a field change of a changed record is possible; any other combination of
    // status and index is ignored.
    if (box.status != DiffStatus::Changed || changeIndex < 0
        || static_cast<size_t>(changeIndex) >= record.changes.size() || !record.leftIndex)
        return;
    const core::RecordChange& change = record.changes[static_cast<size_t>(changeIndex)];
    // Shared because the change may run after this method has returned. Together with ranNow it
    // separates three cases: made, refused (ran, but still false) and held back (did not run yet).
    auto applied = std::make_shared<bool>(false);
    const bool ranNow
        = session.change([recordPath = core::appendPath(arrayPath, uint64_t(*record.leftIndex)),
                             segments = change.segments, right = change.right, applied](editor::EditDocument& doc) {
              const std::optional<core::Value> current = doc.getValueAtPath(recordPath);
              if (!current || !current->isContainer())
                  return false;
              // The change is made on a copy of the record, which then replaces it: the record as
              // it was becomes the undo entry, and a change that cannot be made leaves no entry.
              core::Value updated;
              // An empty path means the record itself differs, so it is replaced as a whole, which
              // needs a value on the right.
              if (segments.empty()) {
                  if (!right)
                      return false;
                  updated = core::deepCopy(*right);
              } else {
                  // Here a missing right value is no obstacle: it is passed on to
                  // applyFieldChange(), which decides whether the change can be made.
                  updated = core::deepCopy(*current);
                  if (!applyFieldChange(updated, segments, right))
                      return false;
              }
              doc.recordPrevious(recordPath, *current);
              doc.setValueAtPath(recordPath, updated);
              doc.markModified();
              // Sets the flag for the caller and returns true in one step; the returns above leave
              // it false.
              return *applied = true;
          });
    // A change held back behind a reading operation runs later; the result is stale by then.
    tookOver(!ranNow || *applied);
}

// Adds or removes a whole record in three steps: note the array when the operation's turn comes,
// copy it on the worker, then apply `change` in the ending. `change` edits the array it is given
// and returns what it did, or nothing if it could not.
void DiffView::takeOverRecord(
    const std::string& arrayPath, std::function<std::optional<RecordChange>(core::Value& rows)> change)
{
    // `rows` is the array as found and serves to recognise it later; `copy` is its deep copy for
    // the undo entry; `revision` shows whether the document was edited in the meantime.
    struct Snapshot {
        bool valid = false;
        core::Value rows;
        core::Value copy;
        uint64_t revision = 0;
    };
    auto snapshot = std::make_shared<Snapshot>();
    auto id = std::make_shared<uint64_t>(0);
    QPointer<editor::DocumentSession> session(source());
    OperationQueue::RunOptions options;
    options.begin = [session, snapshot, arrayPath] {
        if (session && session->hasDocument()) {
            if (std::optional<core::Value> rows = session->document().getValueAtPath(arrayPath);
                rows && rows->isArray()) {
                snapshot->valid = true;
                snapshot->rows = *rows;
                snapshot->revision = session->revision();
            }
        }
        return true;
    };
    // The undo entry holds the whole array as it was. Its copy is made here, off the UI
    // thread: a list of records can be hundreds of megabytes.
    *id = m_applyOp = m_view->queue()->run(
        this, session, kApplyOperation,
        [snapshot](OperationQueue::Context&) {
            if (snapshot->valid)
                snapshot->copy = core::deepCopy(snapshot->rows);
        },
        [this, session, snapshot, id, arrayPath, change = std::move(change)](const OperationQueue::Ending& ending) {
            // After forget() m_applyOp is already 0 or belongs to a later takeover, and must then
            // stay as it is.
            if (*id == m_applyOp)
                m_applyOp = 0;
            if (ending.cancelled)
                return;
            if (ending.failed()) {
                m_view->notices().notify(ending.error, QStringLiteral("error"), 5000);
                return;
            }
            // Applied only to the array that was copied, unchanged since.
            auto applied = std::make_shared<bool>(false);
            if (snapshot->valid && session && session->revision() == snapshot->revision) {
                const bool ranNow = session->change([arrayPath, snapshot, change, applied](editor::EditDocument& doc) {
                    std::optional<core::Value> rows = doc.getValueAtPath(arrayPath);
                    // Asked again inside the change, because the session may hold it back and run
                    // it after the revision check above has passed.
                    if (!rows || !rows->sameAs(snapshot->rows))
                        return false;
                    // Edits the document's own array in place, which is why no setValueAtPath()
                    // follows and why the undo entry takes the copy made beforehand and not
                    // snapshot->rows.
                    const std::optional<RecordChange> made = change(*rows);
                    if (!made)
                        return false;
                    doc.recordPrevious(arrayPath, snapshot->copy);
                    const std::string slot = core::appendPath(arrayPath, uint64_t(made->index));
                    if (std::string_view(made->kind) == "add")
                        doc.recordSlotChange(slot, "add", made->record, std::nullopt);
                    else
                        doc.recordSlotChange(slot, "remove", std::nullopt, made->record);
                    doc.markModified();
                    return *applied = true;
                });
                *applied = *applied || !ranNow;
            }
            // False when the document was gone, its revision had moved on, or the change was
            // refused; tookOver() then asks for a new comparison. A change held back by the
            // session counts as applied.
            tookOver(*applied);
        },
        std::move(options));
}

// Common end of both ways of taking over. A refusal leaves the outdated result on screen and asks
// the user to compare again.
void DiffView::tookOver(bool applied)
{
    if (!applied) {
        m_view->notices().notify(Language::pick("Das Dokument hat sich geändert. Bitte erneut vergleichen.",
                                     "The document changed. Please compare again."),
            QStringLiteral("error"), 4000);
        return;
    }
    m_view->notices().notify(Language::pick("Änderung übernommen.", "Change applied."));
    // Compared again, so that what was taken over leaves the list.
    if (isVisible()) {
        // Set right before the run whose result uses it up. A hidden panel starts nothing, as
        // opening it again prepares and compares anyway.
        m_keepScroll = true;
        runCompare();
    }
}

// Returns the panel to the state without a second file. Used when another document is installed or
// the panel is opened for another session.
void DiffView::forget()
{
    stopWork();
    // A record still being taken over belonged to the document that went.
    if (m_applyOp)
        m_view->queue()->cancel(std::exchange(m_applyOp, 0));
    m_second.reset();
    m_secondName.clear();
    m_shown.reset();
    m_prepared = false;
    m_list->clear();
    resetKeyList();
    showMessage(Language::pick("Bitte eine zweite JSON-Datei laden.", "Load a second JSON file."));
    m_summary->clear();
}

// Drops a running load and comparison but not a takeover: one begun before the panel was closed
// may still finish, and forget() cancels it separately.
void DiffView::stopWork()
{
    // Endings of loads and comparisons started earlier carry the old serial and are ignored, even
    // if they are already on their way.
    ++m_serial;
    // The wish to keep the position belonged to the comparison being dropped and must not pass to
    // the next one.
    m_keepScroll = false;
    // The exchange sets the member to 0 before cancel() is entered. If operation 5 ends during
    // that call, its ending compares 5 with 0 and knows it is no longer current.
    if (m_loadOp)
        m_view->queue()->cancel(std::exchange(m_loadOp, 0));
    if (m_compareOp)
        m_view->queue()->cancel(std::exchange(m_compareOp, 0));
}

// Minimising the window sends a spontaneous hide event, for which the work goes on; closing the
// panel from within the program does not.
void DiffView::hideEvent(QHideEvent* event)
{
    // Closing stops the view's work at its next step; the second document and the result
    // shown stay until another document is shown.
    if (!event->spontaneous())
        stopWork();
    OverlayPanel::hideEvent(event);
}

} // namespace voxtrel::workspace
