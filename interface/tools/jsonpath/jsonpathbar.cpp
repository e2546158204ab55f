/*
 * Drives JSONPath queries from a row of widgets. The query text and dialect feed two separate
 * routes: a run whose matches go to the editor, and an export that queries again and saves JSON.
 * Both capture the document root, text and dialect up front and hand results back through shared
 * objects. A run has its own cancel flag, raised when a newer run starts, the bar is hidden or
 * another document is installed. Text and dialect are kept in the session, from which the row is
 * refilled when documents change.
 */
#include "interface/tools/jsonpath/jsonpathbar.h"

#include "interface/core/jsonpath/jsonpath.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/exportflow.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notices.h"
#include "interface/tools/jsonpath/model/jsonpathdialect.h"
#include "interface/window/appview.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace voxtrel::tools {

namespace {

    // What the queue's worker hands back: the results as paths (already in the search's
    // own forms) and values, or the failure.
    struct Run {
        // Empty until the query has been run, so an operation that failed before that leaves
        // nothing to dereference; the ending tests `ending.failed()` first.
        std::optional<core::Result<std::vector<core::JsonPathMatch>>> result;
        editor::MatchList matches;
        std::shared_ptr<const editor::MatchPathSet> set;
    };

    QString placeholderFor(core::JsonPathDialect dialect)
    {
        return dialect == core::JsonPathDialect::Standard
            ? QStringLiteral("JSONPath (RFC 9535), z.B. $.users[?@.age > 30].name oder ..id")
            : QStringLiteral("JSONPath, z.B. $.users[*].name oder ..id");
    }

} // namespace

JsonPathBar::JsonPathBar(window::AppView* view)
    : QWidget(view)
    , m_view(view)
{
    setObjectName(QStringLiteral("jsonpathBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    // Needed before `showDialect(m_default)` below; reading it may also store a first default in
    // the preferences.
    m_default = defaultJsonPathDialect(view->preferences());
    m_dialect = new QComboBox(this);
    m_dialect->setObjectName(QStringLiteral("jsonpathDialect"));
    // The item data must be the names `jsonPathDialectName` gives: `showDialect` finds the entry
    // by them and `dialect()` turns them back into the enum.
    m_dialect->addItem(QStringLiteral("Standard (RFC 9535)"), QStringLiteral("standard"));
    m_dialect->addItem(QStringLiteral("Eingebaut"), QStringLiteral("builtin"));
    m_dialect->setToolTip(QStringLiteral("JSONPath-Dialekt: der Standard RFC 9535 (Filter, Slices, Funktionen) oder "
                                         "der eingebaute (Namen, .., *, [n])"));
    layout->addWidget(m_dialect);
    auto* dollar = new QLabel(QStringLiteral("$"), this);
    dollar->setObjectName(QStringLiteral("jsonpathDollar"));
    layout->addWidget(dollar);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("jsonpathInput"));
    m_input->installEventFilter(this);
    layout->addWidget(m_input, 1);
    m_run = new QPushButton(QStringLiteral("Ausführen"), this);
    m_run->setObjectName(QStringLiteral("btnJsonPathRun"));
    layout->addWidget(m_run);
    m_export = new QPushButton(QStringLiteral("Export"), this);
    m_export->setObjectName(QStringLiteral("btnJsonPathExport"));
    layout->addWidget(m_export);
    m_exportPaths = new QPushButton(QStringLiteral("Pfade exportieren"), this);
    m_exportPaths->setObjectName(QStringLiteral("btnJsonPathExportPaths"));
    m_exportPaths->setToolTip(QStringLiteral("Die normalisierten Pfade der Treffer (RFC 9535) als JSON-Datei"));
    layout->addWidget(m_exportPaths);
    m_offer = new QPushButton(this);
    m_offer->setObjectName(QStringLiteral("btnJsonPathSwitchDialect"));
    m_offer->hide();
    layout->addWidget(m_offer);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("jsonpathResultCount"));
    m_count->setMinimumWidth(90);
    layout->addWidget(m_count);
    showDialect(m_default);
    hide();
    view->insertBarBelowSearch(this);

    connect(m_run, &QPushButton::clicked, this, &JsonPathBar::execute);
    connect(m_export, &QPushButton::clicked, this, &JsonPathBar::exportResults);
    connect(m_exportPaths, &QPushButton::clicked, this, &JsonPathBar::exportPaths);
    // `textEdited` fires for typing but not for `setText`, so refilling the field for another
    // document doesn't write back into a session. An edit also withdraws the offer, which was made
    // for the old text.
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_view->session()->hasDocument()) {
            m_view->session()->pathQuery() = text;
            m_view->session()->pathDialect() = dialect();
        }
        m_offer->hide();
    });
    // `activated` comes from the user's choice, not from `setCurrentIndex`, so `showDialect` can
    // move the switch without storing a preference.
    connect(m_dialect, &QComboBox::activated, this, [this](int) { setDialect(dialect()); });
    // The offered switch: the other dialect, and the query run in it.
    connect(m_offer, &QPushButton::clicked, this, [this] {
        // With `remember` at its default, accepting the offer also changes the dialect new
        // documents start in. The switch comes first because `execute()` reads the dialect from
        // the combo box.
        setDialect(dialect() == core::JsonPathDialect::Standard ? core::JsonPathDialect::Builtin
                                                                : core::JsonPathDialect::Standard);
        execute();
    });
    connect(view, &window::AppView::escapePressed, this, [this] { hide(); });
    // Another document shown: its own query, no count.
    connect(view->editor(), &editor::Editor::shownDocumentChanged, this, [this](editor::DocumentSession::Changes what) {
        if (!(what & editor::DocumentSession::Installed))
            return;
        // A run still going belongs to the document shown before; its ending would otherwise
        // install that document's matches here.
        cancelRun();
        const bool has = m_view->session()->hasDocument();
        m_input->setText(has ? m_view->session()->pathQuery() : QString());
        showDialect(has ? m_view->session()->pathDialect().value_or(m_default) : m_default);
        m_count->clear();
        m_offer->hide();
    });
}

core::JsonPathDialect JsonPathBar::dialect() const
{
    return core::jsonPathDialectFromName(m_dialect->currentData().toString().toStdString())
        .value_or(core::JsonPathDialect::Builtin);
}

void JsonPathBar::showDialect(core::JsonPathDialect dialect)
{
    const auto name = core::jsonPathDialectName(dialect);
    // The name is a `string_view`, so its length is passed along instead of relying on a
    // terminating zero.
    m_dialect->setCurrentIndex(
        m_dialect->findData(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))));
    m_input->setPlaceholderText(placeholderFor(dialect));
}

void JsonPathBar::setDialect(core::JsonPathDialect dialect, bool remember)
{
    showDialect(dialect);
    m_offer->hide();
    if (m_view->session()->hasDocument())
        m_view->session()->pathDialect() = dialect;
    // Storing is skipped when the choice is already the default. With `m_default` at Builtin,
    // choosing Standard stores it; choosing Standard again for a second document changes that
    // session alone.
    if (remember && dialect != m_default) {
        m_default = dialect;
        rememberJsonPathDialect(m_view->preferences(), dialect);
    }
}

void JsonPathBar::updateOffer(const QString& query)
{
    const core::JsonPathDialect here = dialect();
    if (!core::jsonPathOtherDialectFits(here, query.toStdString())) {
        m_offer->hide();
        return;
    }
    m_offer->setText(here == core::JsonPathDialect::Standard ? QStringLiteral("Im eingebauten Dialekt ausführen")
                                                             : QStringLiteral("Als Standard (RFC 9535) ausführen"));
    m_offer->show();
}

void JsonPathBar::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    m_input->setFocus();
}

bool JsonPathBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            execute();
            return true;
        }
        if (key == Qt::Key_Escape) {
            hide();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void JsonPathBar::hideEvent(QHideEvent* event)
{
    // A spontaneous hide comes from the window system, for instance when the window is minimised;
    // the query goes on then. Hiding the bar itself stops it.
    if (!event->spontaneous())
        cancelRun();
    QWidget::hideEvent(event);
}

void JsonPathBar::cancelRun()
{
    // The flag is shared with the run: the query is given its address, and the ending drops the
    // results when it is set. Resetting the pointer releases only the bar's share, so the worker's
    // pointer stays valid.
    if (m_cancel)
        *m_cancel = true;
    m_cancel.reset();
}

void JsonPathBar::execute()
{
    if (!isVisible())
        show();
    if (!m_view->editor()->allowDocumentFeature() || !m_view->session()->hasDocument())
        return;
    const QString query = m_input->text().trimmed();
    if (query.isEmpty())
        return;
    // From here the older run can't deliver, as its flag is set before the new one takes its place
    // in `m_cancel`. An empty query has returned above and leaves a run in progress alone.
    cancelRun();
    m_offer->hide();
    m_view->session()->pathDialect() = dialect();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    auto run = std::make_shared<Run>();
    // The worker gets its own root, text and dialect, so it reads no widget and no session while
    // the user types or switches. `cancel` is captured as a shared pointer because
    // `options.cancel` holds only the raw address.
    m_view->queue()->run(
        this, m_view->session(), QStringLiteral("jsonpath"),
        [root = *m_view->session()->root(), text = query.toStdString(), dialect = dialect(), cancel, run](
            editor::OperationQueue::Context& context) {
            core::JsonPathOptions options;
            options.cancel = cancel.get();
            options.progress = [&context](uint64_t visited) {
                context.progress(QStringLiteral("JSONPath: %1 Knoten").arg(editor::groupedNumber(visited)));
            };
            options.onMatch = [run](std::string_view path, const core::Value&) { run->matches.append(path); };
            run->result = core::jsonPathQueryIn(dialect, root, text, options);
            if (!*run->result)
                return;
            run->set = std::make_shared<const editor::MatchPathSet>(run->matches);
        },
        [this, cancel, run, query](const editor::OperationQueue::Ending& ending) {
            // Tests this run's own flag, not `m_cancel`, which may belong to a newer run by now.
            // Leaving early keeps that newer run cancellable.
            if (*cancel || ending.cancelled)
                return;
            m_cancel.reset();
            // Done before the failure branch, so the offer can stand beside the error message.
            updateOffer(query);
            if (ending.failed() || !*run->result) {
                const QString message
                    = ending.failed() ? ending.error : QString::fromStdString(run->result->error().message);
                m_count->setText(QStringLiteral("Fehler"));
                m_view->notices().notify(QStringLiteral("JSONPath Fehler: ") + message, QStringLiteral("error"));
                Q_EMIT ran(-1);
                return;
            }
            const auto n = static_cast<qint64>(run->matches.size());
            // A result the limit cut is said so, here and in the notification.
            const bool cut = core::jsonPathLimitReached(run->matches.size(), core::kJsonPathResultLimit);
            const QString limit = QString::fromStdString(core::jsonPathLimitText(core::kJsonPathResultLimit));
            m_count->setText(cut ? QStringLiteral("%1+ Treffer (Grenze)").arg(n) : QStringLiteral("%1 Treffer").arg(n));
            // An uncut run clears the tooltip, or the limit text of an earlier run would remain.
            m_count->setToolTip(cut ? limit : QString());
            // With no results the editor's current matches aren't touched here; `ran(0)` still
            // follows.
            if (n > 0) {
                m_view->editor()->installMatches(std::move(run->matches), run->set, query);
                m_view->notices().notify(cut ? QStringLiteral("JSONPath: %1 Treffer – %2").arg(n).arg(limit)
                                             : QStringLiteral("JSONPath: %1 Treffer").arg(n),
                    cut ? QStringLiteral("warning") : QStringLiteral("info"), cut ? 8000 : 0);
            } else {
                m_view->notices().notify(QStringLiteral("JSONPath: Keine Treffer"));
            }
            Q_EMIT ran(n);
        });
}

void JsonPathBar::exportResults() { exportWith(false); }

void JsonPathBar::exportPaths() { exportWith(true); }

// Runs the query afresh from the field's text and the switch, so no earlier `execute()` is needed
// and the installed matches play no part.
void JsonPathBar::exportWith(bool paths)
{
    const QString query = m_input->text().trimmed();
    if (!m_view->session()->hasDocument() || query.isEmpty())
        return;
    // Shared between the closure that makes the text and the one that reports the outcome, since
    // the text alone can't say that the query failed or was cut.
    auto failure = std::make_shared<QString>();
    auto cut = std::make_shared<bool>(false);
    m_view->exportFlow()->downloadText(
        m_view->session(),
        [root = *m_view->session()->root(), text = query.toStdString(), dialect = dialect(), paths, failure,
            cut]() -> std::string {
            core::JsonPathOptions options;
            options.normalizedPaths = paths;
            core::Value list = core::Value::array();
            // Paths are gathered as they are found. `list` is captured by reference, which holds
            // because the query runs to its end inside this closure.
            if (paths)
                options.onMatch
                    = [&list](std::string_view path, const core::Value&) { list.push(core::Value::string(path)); };
            auto matches = core::jsonPathQueryIn(dialect, root, text, options);
            if (!matches) {
                *failure = QString::fromStdString(matches.error().message);
                return {};
            }
            const size_t count = paths ? list.size() : matches.value().size();
            *cut = core::jsonPathLimitReached(count, core::kJsonPathResultLimit);
            return core::toJson(paths ? list : core::jsonPathExportValue(matches.value()), "  ");
        },
        paths ? QStringLiteral("jsonpath-paths.json") : QStringLiteral("jsonpath-result.json"),
        [self = QPointer<JsonPathBar>(this), failure, cut](const editor::SaveOutcome& outcome, const QString& path) {
            if (!self)
                return;
            // A failed query is told by its own message, ahead of whatever the save reports.
            if (!outcome.ok || !failure->isEmpty()) {
                self->m_view->notices().notify(
                    QStringLiteral("Export-Fehler: ") + (failure->isEmpty() ? outcome.error : *failure),
                    QStringLiteral("error"));
                Q_EMIT self->exported(QString());
                return;
            }
            if (*cut)
                self->m_view->notices().notify(
                    QStringLiteral("Gespeichert: %1 – %2")
                        .arg(path, QString::fromStdString(core::jsonPathLimitText(core::kJsonPathResultLimit))),
                    QStringLiteral("warning"), 8000);
            else
                self->m_view->notices().notify(QStringLiteral("Gespeichert: ") + path);
            Q_EMIT self->exported(path);
        });
}

} // namespace voxtrel::tools
