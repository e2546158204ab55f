#include "interface/tools/schema/schemacheck.h"

#include "interface/core/schema/toschema.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/toolbar.h"
#include "interface/tools/schema/model/schemareport.h"
#include "interface/tools/schema/schemacatalogdialog.h"
#include "interface/tools/schema/schemaerrorpanel.h"
#include "interface/window/appview.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace voxtrel::tools {

using editor::DocumentSession;
using editor::Language;
using editor::OperationQueue;

namespace {

    const QString kCheckOperation = QStringLiteral("schema-check");

} // namespace

SchemaCheck::SchemaCheck(window::AppView* view)
    : QObject(view)
    , m_view(view)
    , m_panel(new SchemaErrorPanel(view))
    , m_choices(&view->preferences())
    , m_recheck(new QTimer(this))
{
    m_panel->hide();
    view->insertPanelBelowTree(m_panel);
    m_recheck->setSingleShot(true);
    m_recheck->setInterval(kRecheckDelayMs);
    connect(m_recheck, &QTimer::timeout, this, [this] {
        DocumentSession* session = shown();
        const State* state = stateOf(session);
        if (state && state->source.isSet() && state->revision != session->revision())
            run(session, false);
    });
    connect(m_panel, &SchemaErrorPanel::pathChosen, this,
        [this](const std::string& path) { m_view->editor()->expandToPath(path); });
    connect(m_panel, &SchemaErrorPanel::recheckRequested, this, &SchemaCheck::validate);
    connect(m_panel, &SchemaErrorPanel::chooseRequested, this, &SchemaCheck::chooseSchema);
    connect(m_panel, &SchemaErrorPanel::catalogRequested, this, &SchemaCheck::editCatalog);
    connect(m_panel, &SchemaErrorPanel::dialectChosen, this, &SchemaCheck::chooseDialect);
    connect(m_panel, &SchemaErrorPanel::cancelRequested, this, &SchemaCheck::cancel);
    connect(m_panel, &SchemaErrorPanel::closeRequested, this, &SchemaCheck::closePanel);
    connect(view->editor(), &editor::Editor::shownDocumentChanged, this, &SchemaCheck::documentChanged);
    connect(view->queue(), &OperationQueue::progress, this, [this](const QString& text, int percent) {
        if (m_operation && m_view->queue()->currentName() == kCheckOperation)
            m_panel->setProgress(percent >= 0 ? QStringLiteral("%1 %2%").arg(text).arg(percent) : text);
    });
    connect(view, &window::AppView::languageChanged, this, &SchemaCheck::retranslate);
    retranslate();
}

DocumentSession* SchemaCheck::shown() const { return m_view->session(); }

SchemaCheck::State* SchemaCheck::stateOf(DocumentSession* session)
{
    auto it = m_states.find(session);
    // A state of the document the session held before another was loaded into it is gone.
    if (it == m_states.end() || it->second.generation != session->generation())
        return nullptr;
    return &it->second;
}

std::shared_ptr<const SchemaReport> SchemaCheck::report() const
{
    const DocumentSession* session = shown();
    auto it = m_states.find(session);
    return it != m_states.end() && it->second.generation == session->generation() ? it->second.report : nullptr;
}

SchemaCheck::State& SchemaCheck::ensureState(DocumentSession* session)
{
    auto it = m_states.find(session);
    if (it == m_states.end()) {
        connect(session, &QObject::destroyed, this, [this, session] {
            m_states.erase(session);
            if (m_checking == session)
                m_checking = nullptr;
        });
        // An edit waiting for the check: the check gives way and runs again after it.
        connect(session, &DocumentSession::changeDeferred, this, [this, session] {
            if (m_operation && m_checking == session)
                m_view->queue()->cancel(m_operation);
        });
        it = m_states.emplace(session, State {}).first;
        it->second.generation = session->generation();
    } else if (it->second.generation != session->generation()) {
        it->second = State {};
        it->second.generation = session->generation();
    }
    return it->second;
}

void SchemaCheck::dropState(DocumentSession* session)
{
    if (m_operation && m_checking == session)
        m_view->queue()->cancel(m_operation);
    if (auto it = m_states.find(session); it != m_states.end()) {
        disconnect(session, nullptr, this, nullptr);
        m_states.erase(it);
    }
}

void SchemaCheck::validate()
{
    DocumentSession* session = shown();
    if (!session->hasDocument())
        return;
    Source source;
    if (const State* state = stateOf(session); state && state->source.isSet())
        source = state->source;
    else if (auto remembered = m_choices.schemaFor(session->file().path))
        source.path = *remembered;
    else if (auto named = schemaNamedByDocument(*session->root(), session->file().path))
        source.path = *named;
    else {
        chooseSchema();
        return;
    }
    ensureState(session).source = std::move(source);
    run(session, true);
}

void SchemaCheck::chooseSchema()
{
    DocumentSession* session = shown();
    if (!session->hasDocument())
        return;
    const State* state = stateOf(session);
    const QString near = state && !state->source.path.isEmpty() ? state->source.path : session->file().path;
    const QString chosen = m_openDialog
        ? m_openDialog()
        : QFileDialog::getOpenFileName(m_view->window(), Language::pick("JSON Schema wählen", "Choose JSON Schema"),
            near.isEmpty() ? QString() : QFileInfo(near).absolutePath(),
            Language::pick("JSON Schema (*.json);;Alle Dateien (*)", "JSON Schema (*.json);;All files (*)"));
    // The dialog is modal, yet the document shown may have gone meanwhile.
    if (chosen.isEmpty() || shown() != session || !session->hasDocument())
        return;
    const QString path = QFileInfo(chosen).absoluteFilePath();
    m_choices.remember(session->file().path, path);
    State& chosenState = ensureState(session);
    chosenState.source = Source { path, nullptr };
    chosenState.validator.reset();
    run(session, true);
}

void SchemaCheck::useInferredSchema(std::shared_ptr<const core::SchemaNode> inferred)
{
    DocumentSession* session = shown();
    if (!session->hasDocument() || !inferred)
        return;
    State& state = ensureState(session);
    state.source = Source { QString(), std::move(inferred) };
    state.validator.reset();
    run(session, true);
}

void SchemaCheck::chooseDialect(core::SchemaDialect dialect)
{
    DocumentSession* session = shown();
    State* state = session->hasDocument() ? stateOf(session) : nullptr;
    if (!state || !state->source.isSet() || state->declared)
        return;
    if (!state->source.path.isEmpty())
        m_choices.rememberDialect(state->source.path, dialect);
    state->dialect = dialect;
    state->validator.reset();
    run(session, true);
}

void SchemaCheck::editCatalog()
{
    const auto current = m_choices.catalog();
    const auto edited
        = m_catalogDialog ? m_catalogDialog(current) : SchemaCatalogDialog::edit(current, m_view->window());
    if (!edited)
        return;
    m_choices.setCatalog(*edited);
    DocumentSession* session = shown();
    State* state = session->hasDocument() ? stateOf(session) : nullptr;
    if (state && state->source.isSet()) {
        state->validator.reset();
        run(session, true);
    }
}

void SchemaCheck::cancel()
{
    if (!m_operation)
        return;
    m_userCancelled = true;
    m_view->queue()->cancel(m_operation);
}

void SchemaCheck::run(DocumentSession* session, bool compile)
{
    State& state = ensureState(session);
    if (!state.source.isSet())
        return;
    m_recheck->stop();
    m_userCancelled = false;
    if (m_operation)
        m_view->queue()->cancel(m_operation); // superseded

    struct Job {
        core::Value root;
        uint64_t revision = 0;
        std::shared_ptr<const core::SchemaValidator> validator;
        std::optional<SchemaReport> report;
        bool skipped = false;
        std::optional<std::pair<core::SchemaDialect, bool>> dialect; // read in, declared
    };
    auto job = std::make_shared<Job>();
    if (!compile)
        job->validator = state.validator;
    core::SchemaOptions schemaOptions;
    if (compile) {
        // A schema without "$schema": the dialect picked for its file; else draft-07.
        schemaOptions.dialect = state.source.path.isEmpty()
            ? core::SchemaDialect::Draft07
            : m_choices.dialectFor(state.source.path).value_or(core::SchemaDialect::Draft07);
        schemaOptions.catalog = m_choices.catalog();
        // Shown until the result says better (a schema's own "$schema" stays as it was).
        if (!state.declared)
            state.dialect = schemaOptions.dialect;
    }
    auto id = std::make_shared<uint64_t>(0);
    QPointer<DocumentSession> target(session);
    const uint64_t generation = state.generation;

    OperationQueue::RunOptions runOptions;
    runOptions.background = true;
    runOptions.begin = [this, target, job, id, generation] {
        if (!target || !target->hasDocument() || target->generation() != generation) {
            job->skipped = true;
            if (*id && m_operation == *id) {
                m_operation = 0;
                m_checking = nullptr;
                m_panel->setRunning(false);
            }
            return false;
        }
        job->root = *target->root();
        job->revision = target->revision();
        return true;
    };
    *id = m_operation = m_view->queue()->run(
        this, session, kCheckOperation,
        [job, source = state.source, schemaOptions, label = Language::pick("Prüfe…", "Checking…")](
            OperationQueue::Context& context) {
            if (!job->validator) {
                const core::SchemaCompilation compiled = source.inferred
                    ? core::SchemaValidator::compile(core::schemaFromInference(*source.inferred), schemaOptions)
                    : core::SchemaValidator::compileFile(QFile::encodeName(source.path).toStdString(), schemaOptions);
                job->dialect = { compiled.dialect, compiled.declared };
                if (!compiled) {
                    job->report = problemReport(compiled.problem);
                    job->root = core::Value();
                    return;
                }
                job->validator = compiled.validator;
            }
            core::ValidateOptions options;
            options.maxErrors = kMaxSchemaErrors;
            options.cancel = context.cancelFlag();
            options.progress = [&context, &label](uint64_t done, uint64_t total) {
                if (total > 0)
                    context.progress(label, static_cast<int>(done * 100 / total));
                return true;
            };
            job->report = makeSchemaReport(job->root, job->validator->validate(job->root, options));
            // The reference goes here, not on the UI thread.
            job->root = core::Value();
        },
        [this, target, job, id, generation](const OperationQueue::Ending& ending) {
            bool userCancelled = false;
            if (m_operation == *id) {
                m_operation = 0;
                m_checking = nullptr;
                userCancelled = m_userCancelled;
                m_panel->setRunning(false);
            }
            if (!target || target->generation() != generation)
                return;
            State* state = stateOf(target);
            if (!state)
                return;
            if (ending.failed()) {
                m_view->notices().notify(ending.error, QStringLiteral("error"));
                return;
            }
            // Superseded, or given way to an edit: the result before stays until the next one.
            if ((ending.cancelled && !userCancelled) || !job->report)
                return;
            // Null after a problem: the next check reads the schema again.
            state->validator = job->report->status == SchemaReport::Status::Problem ? nullptr : job->validator;
            if (job->dialect) {
                state->dialect = job->dialect->first;
                state->declared = job->dialect->second;
            }
            state->report = std::make_shared<const SchemaReport>(std::move(*job->report));
            state->revision = job->revision;
            if (target == shown())
                showShown();
            Q_EMIT checked();
        },
        std::move(runOptions));
    // An idle queue begins at once, and may have skipped it (the document went).
    if (job->skipped) {
        m_operation = 0;
        return;
    }
    m_checking = session;
    if (session == shown())
        showShown();
}

bool SchemaCheck::checksItselfAfterEdits(const DocumentSession* session) const
{
    if (!session->file().path.isEmpty())
        return session->file().size < m_autoRecheckBytes;
    return session->rows().totalExpandedCount() < m_autoRecheckNodes;
}

void SchemaCheck::documentChanged(DocumentSession::Changes what)
{
    DocumentSession* session = shown();
    if (what & DocumentSession::Installed) {
        // Another tab, or another document: its own result, if it has one.
        m_recheck->stop();
        showShown();
        if (const State* state = stateOf(session);
            state && state->report && state->revision != session->revision() && checksItselfAfterEdits(session))
            m_recheck->start();
        return;
    }
    if (!(what & DocumentSession::Content))
        return;
    const State* state = stateOf(session);
    if (!state || !state->source.isSet())
        return;
    if (checksItselfAfterEdits(session)) {
        if (m_operation && m_checking == session)
            m_view->queue()->cancel(m_operation);
        m_recheck->start();
    }
    showShown();
}

void SchemaCheck::showShown()
{
    DocumentSession* session = shown();
    const State* state = session->hasDocument() ? stateOf(session) : nullptr;
    if (!state || !state->source.isSet()) {
        m_panel->hide();
        m_view->tree()->setErrorMarks(nullptr, nullptr);
        return;
    }
    m_panel->setSchemaName(sourceName(state->source));
    m_panel->setDialect(state->dialect, state->declared);
    m_panel->setToolTip(state->source.path);
    // A document that is checked again after each edit shows no "outdated" in between.
    const bool outdated = state->report && state->revision != session->revision() && !checksItselfAfterEdits(session);
    m_panel->showReport(state->report, outdated);
    m_panel->setRunning(m_operation != 0 && m_checking == session);
    const bool marks = state->report && state->report->status != SchemaReport::Status::Problem;
    m_view->tree()->setErrorMarks(
        marks ? state->report->errorPaths : nullptr, marks ? state->report->holderPaths : nullptr);
    m_panel->show();
}

void SchemaCheck::closePanel()
{
    m_recheck->stop();
    dropState(shown());
    showShown();
}

QString SchemaCheck::sourceName(const Source& source) const
{
    if (source.inferred)
        return Language::pick("abgeleitetes Schema", "inferred schema");
    return editor::fileNameOf(source.path);
}

void SchemaCheck::retranslate()
{
    m_panel->retranslate();
    if (QToolButton* button = m_view->toolbar()->button(QStringLiteral("btnValidateSchema")))
        button->setToolTip(Language::pick("Gegen JSON Schema prüfen", "Validate against JSON Schema"));
    if (m_panel->isVisible())
        showShown();
}

} // namespace voxtrel::tools
