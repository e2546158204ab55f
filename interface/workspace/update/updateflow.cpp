/*
 * Takes one update from the check to the restart as a chain in which a host reply or a dialog
 * answer starts the next step. checkForUpdates() leads to offer(), then to the unsaved-changes
 * question, install() and installed(), while errors leave the chain through fail(). m_running is
 * set at the start and cleared in finish(), so a path out has to end there or later checks would
 * be ignored. m_interactive and m_accepted decide whether a failure is shown or merely logged.
 */
#include "interface/workspace/update/updateflow.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/io/hostbridge.h"
#include "interface/editor/ui/choicedialog.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/format.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace voxtrel::workspace {

using editor::ChoiceDialog;
using editor::Language;

namespace {

    // The install's progress: modal, and not for the user to close, since the only ways
    // out are the restart and the failure dialog.
    class ProgressDialog : public QDialog {
    public:
        // CustomizeWindowHint drops the default title bar buttons, so the window has a title but
        // nothing to close it with.
        explicit ProgressDialog(QWidget* parent)
            : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
        {
        }
        // QDialog answers Escape by calling reject(), so the empty override keeps the dialog up.
        // finishNow() uses done(), which does not pass through here.
        void reject() override { } // Escape
        void finishNow() { QDialog::done(QDialog::Accepted); }

    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };

    // The bar counts in thousandths, so that archives beyond an int's range fill it too.
    constexpr int kBarSteps = 1000;

    QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

UpdateFlow::UpdateFlow(window::AppView* view, Workspace* workspace)
    : QObject(workspace)
    , m_view(view)
    , m_workspace(workspace)
{
    // Just the exact argument "false" makes the check a quiet one; an empty or different argument
    // counts as the user asking.
    view->registerAction(QStringLiteral("checkForUpdates"),
        [this](const QString& interactive) { checkForUpdates(interactive != QLatin1String("false")); });
    // The timer has this object as its context, so a flow destroyed during the delay is not
    // called.
    connect(view, &window::AppView::started, this,
        [this] { QTimer::singleShot(kAutomaticCheckDelayMs, this, [this] { checkForUpdates(false); }); });
}

QString UpdateFlow::progressText(const QString& phase, uint64_t downloaded)
{
    // A phase other than "installing" reads as a download, which is why showProgress() can pass
    // "downloading" with 0 bytes before the first event has come.
    if (phase == QLatin1String("installing"))
        return Language::pick(
            QStringLiteral("Signatur prüfen und installieren…"), QStringLiteral("Verifying signature and installing…"));
    return Language::pick(QStringLiteral("Herunterladen"), QStringLiteral("Downloading")) + QStringLiteral(": ")
        + editor::formatSize(downloaded);
}

void UpdateFlow::checkForUpdates(bool interactive)
{
    // A refused check is dropped, not queued. The automatic one is therefore skipped if an
    // operation happens to run when its delay ends.
    if (m_running || m_view->editor()->isBusy())
        return;
    m_running = true;
    m_interactive = interactive;
    m_accepted = false;
    m_view->host()->callAsync(
        "check_for_update", host::Json(host::JsonObject {}), this, [this](const host::CommandResult& result) {
            if (!result.isOk()) {
                fail(text(result.error()));
                return;
            }
            // info points into the reply, so it is used only inside this callback. A reply that is
            // not a JSON object means that there is no update.
            const host::Json* info
                = result.reply().kind() == host::Reply::Kind::Json ? &result.reply().json() : nullptr;
            if (!info || !info->isObject()) {
                if (!m_interactive) {
                    finish();
                    return;
                }
                ChoiceDialog::ask(m_view->window(),
                    Language::pick(QStringLiteral("Software-Update"), QStringLiteral("Software update")),
                    Language::pick(QStringLiteral("Die App ist auf dem neuesten Stand."),
                        QStringLiteral("The app is up to date.")),
                    { { QStringLiteral("ok"), QStringLiteral("OK") } }, [this](const QString&) { finish(); });
                return;
            }
            // Unasked, the offer never interrupts work in progress.
            if (!m_interactive && (m_view->editor()->isBusy() || m_workspace->hasModalOpen())) {
                finish();
                return;
            }
            // A missing or non-string member gives an empty text, so the offer still appears with
            // that part blank.
            auto member = [info](const char* name) {
                const host::Json* value = info->find(name);
                return value && value->isString() ? text(value->toString()) : QString();
            };
            offer(member("current_version"), member("version"), member("body"));
        });
}

void UpdateFlow::offer(const QString& current, const QString& offered, const QString& notes)
{
    ChoiceDialog::ask(m_view->window(),
        Language::pick(QStringLiteral("Update verfügbar"), QStringLiteral("Update available")),
        current + QStringLiteral(" → ") + offered + QLatin1Char('\n') + notes,
        { { QStringLiteral("later"), Language::pick(QStringLiteral("Später"), QStringLiteral("Later")) },
            { QStringLiteral("install"),
                Language::pick(
                    QStringLiteral("Herunterladen und installieren"), QStringLiteral("Download and install")) } },
        [this](const QString& choice) {
            // The editor is asked again because an operation may have begun while the offer stood
            // open.
            if (choice != QLatin1String("install") || m_view->editor()->isBusy()) {
                finish();
                return;
            }
            m_workspace->confirmDocumentsSaved([this](bool confirmed) {
                if (confirmed)
                    install();
                else
                    finish();
            });
        });
}

void UpdateFlow::install()
{
    // Set before anything can fail: from here on fail() shows its message even if the check was
    // the automatic one.
    m_accepted = true;
    m_installing = true;
    m_view->setUpdateInstalling(true);
    m_workspace->persistWorkspace();
    showProgress();
    // The connection is kept so that finish() can cut it; otherwise a second install would get
    // each progress event twice.
    m_listening = connect(m_view->host(), &editor::HostBridge::updateProgress, this, &UpdateFlow::onProgress);
    m_view->host()->callAsync(
        "install_update", host::Json(host::JsonObject {}), this, [this](const host::CommandResult& result) {
            if (!result.isOk()) {
                fail(text(result.error()));
                return;
            }
            installed();
        });
}

void UpdateFlow::showProgress()
{
    // open() returns at once, so the host's events and its reply keep arriving while the dialog is
    // shown. The label and the bar are its children and live no longer than it does.
    auto* dialog = new ProgressDialog(m_view->window());
    dialog->setObjectName(QStringLiteral("updateProgressDialog"));
    const QString title
        = Language::pick(QStringLiteral("Update wird installiert"), QStringLiteral("Installing update"));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("updateProgressTitle"));
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    m_progressText = new QLabel(progressText(QStringLiteral("downloading"), 0), dialog);
    m_progressText->setObjectName(QStringLiteral("updateProgressText"));
    layout->addWidget(m_progressText);
    m_progressBar = new QProgressBar(dialog);
    m_progressBar->setObjectName(QStringLiteral("updateProgressBar"));
    m_progressBar->setRange(0, 0); // indeterminate until a length is known
    m_progressBar->setTextVisible(false);
    m_progressBar->setMinimumWidth(360);
    layout->addWidget(m_progressBar);
    m_progress = dialog;
    dialog->open();
}

void UpdateFlow::onProgress(const QString& phase, quint64 downloaded, qint64 total)
{
    if (!m_progress)
        return;
    // Without a positive total the bar stays as it was, at first indeterminate, and just the text
    // counts on.
    if (total > 0) {
        m_progressBar->setRange(0, kBarSteps);
        // Multiplying before dividing keeps the fraction: 3,000,000,000 of 4,000,000,000 bytes
        // gives 750 of 1000. The count is capped at the total, so the result never passes 1000 and
        // fits an int.
        m_progressBar->setValue(int(std::min<quint64>(downloaded, quint64(total)) * kBarSteps / quint64(total)));
    }
    m_progressText->setText(progressText(phase, downloaded));
}

void UpdateFlow::installed()
{
    // The cast holds because showProgress() is the one place that sets m_progress, and it stores a
    // ProgressDialog. This just ends the dialog; finish() deletes it.
    if (m_progress)
        static_cast<ProgressDialog*>(m_progress.data())->finishNow();
    // The installed files are replaced already: however this closes, the restart follows.
    ChoiceDialog::ask(m_view->window(),
        Language::pick(QStringLiteral("Update installiert"), QStringLiteral("Update installed")),
        Language::pick(
            QStringLiteral("Die App wird jetzt neu gestartet."), QStringLiteral("The app will now restart.")),
        { { QStringLiteral("restart"), Language::pick(QStringLiteral("Neu starten"), QStringLiteral("Restart")) } },
        [this](const QString&) {
            // m_accepted is still true here, so a refused restart is shown to the user, and
            // finish() follows once that message is closed.
            auto result = m_view->host()->call("restart_application");
            if (!result.isOk()) {
                fail(text(result.error()));
                return;
            }
            finish();
        });
}

void UpdateFlow::fail(const QString& message)
{
    if (m_progress)
        static_cast<ProgressDialog*>(m_progress.data())->finishNow();
    // Stays quiet only when the user neither asked for the check nor accepted an offer.
    if (!m_interactive && !m_accepted) {
        qWarning("Update check: %s", qUtf8Printable(message));
        finish();
        return;
    }
    ChoiceDialog::ask(m_view->window(),
        Language::pick(QStringLiteral("Update fehlgeschlagen"), QStringLiteral("Update failed")), message,
        { { QStringLiteral("ok"), QStringLiteral("OK") } }, [this](const QString&) { finish(); });
}

void UpdateFlow::finish()
{
    // A flow that ended before install() has a default connection here, and disconnecting that
    // does nothing.
    disconnect(m_listening);
    if (m_progress)
        m_progress->deleteLater();
    // deleteLater() leaves the dialog alive until the event loop runs again, so the pointers are
    // cleared by hand. onProgress() tests m_progress before it touches the label and the bar.
    m_progress = nullptr;
    m_progressText = nullptr;
    m_progressBar = nullptr;
    m_running = false;
    m_installing = false;
    m_accepted = false;
    m_view->setUpdateInstalling(false);
}

} // namespace voxtrel::workspace
