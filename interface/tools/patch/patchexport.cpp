/*
 * Adds an export entry to the editor's menu and carries out the export in two stages. The first
 * reads the saved file again and diffs it against the root captured at the start; the second saves
 * the finished text and is reached only if there is at least one operation. A shared `Made` record
 * carries the count and the error from the worker to the endings. Refusals show a message and end
 * in `finished` with an empty path and zero operations.
 */
#include "interface/tools/patch/patchexport.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/exportflow.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"
#include "interface/tools/patch/model/patchexport.h"
#include "interface/window/appview.h"

#include <QPointer>

#include <memory>

namespace voxtrel::tools {

using editor::Language;

PatchExport::PatchExport(window::AppView* view)
    : QObject(view)
    , m_view(view)
{
    view->editor()->addExportMenuEntry(QStringLiteral("patchExport"),
        QStringLiteral("Änderungen als JSON Patch exportieren (patch.json)"), [this] { exportPatch(); });
}

void PatchExport::exportPatch()
{
    if (!m_view->session()->hasDocument())
        return;
    const editor::FileFacts file = m_view->session()->file();
    auto refuse = [this](const QString& text) {
        m_view->notices().notify(text, QStringLiteral("error"), 5000);
        Q_EMIT finished(QString(), 0);
    };
    if (file.path.isEmpty()) {
        refuse(Language::pick("Kein gespeicherter Stand: Bitte das Dokument zuerst speichern.",
            "No saved state: save the document first."));
        return;
    }
    // `fileStamp` gives nothing for a file that is gone, and nothing never equals a stamp, so a
    // deleted file is refused here too, just like one recorded with 1200 bytes that now has 1201.
    if (fileStamp(file.path) != FileStamp { file.diskSize, file.diskModified }) {
        refuse(Language::pick("Die Datei wurde seit dem Laden oder Speichern verändert; ein Patch wäre ungültig.",
            "The file changed since it was loaded or saved; a patch would not apply to it."));
        return;
    }
    // The file read again gives the baseline; the patch is made and written on the worker.
    struct Made {
        size_t operations = 0;
        QString error;
    };
    auto made = std::make_shared<Made>();
    // Taken before the operation is queued, along with the path and the host call, so the worker
    // needs neither the session nor the view.
    const core::Value current = *m_view->session()->root();
    const editor::HostCall call = m_view->flowServices().hostCall();
    const QString path = file.path;
    auto makeText = [call, path, current, made]() -> std::string {
        editor::LoadOutcome baseline = editor::readAndParseFile(call, path);
        if (!baseline.ok) {
            // The empty return is no result by itself; the ending looks at `made->error`.
            made->error = baseline.error;
            return {};
        }
        PatchText patch = patchText(baseline.result.data, current);
        made->operations = patch.operations;
        return std::move(patch.text);
    };
    // Nothing is written for an empty patch: the text is made first, on the queue.
    auto text = std::make_shared<std::string>();
    // The patch is of this document: it is written for it even if another tab is shown by then.
    QPointer<editor::DocumentSession> source(m_view->session());
    m_view->queue()->run(
        this, source, QStringLiteral("patch"),
        [makeText, text](editor::OperationQueue::Context&) { *text = makeText(); },
        [this, source, made, text, refuse](const editor::OperationQueue::Ending& ending) {
            // A cancelled run that also failed falls through to the failure message below, which
            // carries the error text.
            if (ending.cancelled && !ending.failed()) {
                refuse(editor::t("documentGone"));
                return;
            }
            if (ending.failed() || !made->error.isEmpty()) {
                refuse(QStringLiteral("Export-Fehler: ") + (ending.failed() ? ending.error : made->error));
                return;
            }
            // Equal documents end here without a file; `finished` still reports, with zero
            // operations.
            if (made->operations == 0) {
                m_view->notices().notify(Language::pick("Keine Änderungen zum Exportieren", "No changes to export"));
                Q_EMIT finished(QString(), 0);
                return;
            }
            // The text already exists, so this callback only hands out a copy.
            m_view->exportFlow()->downloadText(
                source, [text] { return *text; }, QString::fromLatin1(kPatchFileName),
                [self = QPointer<PatchExport>(this), made, refuse](
                    const editor::SaveOutcome& outcome, const QString& written) {
                    // Must come before `refuse`, which holds a plain `this`.
                    if (!self)
                        return;
                    if (!outcome.ok) {
                        refuse(QStringLiteral("Export-Fehler: ") + outcome.error);
                        return;
                    }
                    self->m_view->notices().notify(
                        QStringLiteral("%1 Patch-Operationen exportiert").arg(made->operations));
                    Q_EMIT self->finished(written, made->operations);
                });
        });
}

} // namespace voxtrel::tools
