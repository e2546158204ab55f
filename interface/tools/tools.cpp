/*
 * Builds the inspection tools over one window and connects each action name to the tool that
 * carries it out. The view's toolbar, shortcuts and menu run these names, so control reaches a
 * tool through the view's action table. Registering a name again replaces its entry, which is how
 * the tools take over from the view's "not available yet" notes.
 */
#include "interface/tools/tools.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/tools/bulk/bulkdialog.h"
#include "interface/tools/bulk/model/bulkoperations.h"
#include "interface/tools/dupes/dupesdialog.h"
#include "interface/tools/jsonpath/jsonpathbar.h"
#include "interface/tools/patch/patchexport.h"
#include "interface/tools/raw/rawview.h"
#include "interface/tools/schema/schemacheck.h"
#include "interface/tools/schema/schemadialog.h"
#include "interface/window/appview.h"

#include "interface/tools/rest/restclient.h"
#include <QLineEdit>

namespace voxtrel::tools {

// SchemaDialog is handed m_check, so m_check must stay declared before m_schema in the class:
// members are initialized in declaration order, not in the order of this list.
Tools::Tools(window::AppView* view)
    : QObject(view)
    , m_view(view)
    , m_patch(new PatchExport(view))
    , m_rest(new RestClient(view))
    , m_bulk(new BulkDialog(view))
    , m_jsonPath(new JsonPathBar(view))
    , m_check(new SchemaCheck(view))
    , m_schema(new SchemaDialog(view, m_check))
    , m_raw(new RawView(view))
    , m_dupes(new DupesDialog(view))
{
    registerBulkReplay();
    view->registerAction(QStringLiteral("showSchema"), [this](const QString&) { m_schema->open(); });
    view->registerAction(QStringLiteral("validateSchema"), [this](const QString&) { m_check->validate(); });
    view->registerAction(QStringLiteral("showRawView"), [this](const QString&) { m_raw->open(); });
    view->registerAction(QStringLiteral("showDuplicates"), [this](const QString&) { m_dupes->open(); });
    view->registerAction(QStringLiteral("showJsonPath"), [this](const QString&) { m_jsonPath->toggle(); });
    // The query in the dialect the document holds for it (a saved view sets that first).
    view->registerAction(QStringLiteral("runJsonPath"), [this](const QString& query) {
        m_jsonPath->input()->setText(query);
        // Without a document there is no session to keep the query in, and the bar's current
        // dialect stays. With one, a session that holds no dialect falls back to the bar's
        // default.
        if (m_view->session()->hasDocument()) {
            m_view->session()->pathQuery() = query;
            m_jsonPath->setDialect(m_view->session()->pathDialect().value_or(m_jsonPath->defaultDialect()), false);
        }
        m_jsonPath->execute();
    });
    view->registerAction(QStringLiteral("showRestClient"), [this](const QString&) { m_rest->open(); });
    view->registerAction(QStringLiteral("showBulk"), [this](const QString&) { m_bulk->open(); });
}

} // namespace voxtrel::tools
