#include "interface/tools/tools.h"

#include "interface/editor/document/appview.h"
#include "interface/tools/bulk/bulkdialog.h"
#include "interface/tools/patch/patchexport.h"
#include "interface/tools/rest/restclient.h"

namespace voxtrel::tools {

Tools::Tools(editor::AppView* view)
    : QObject(view)
    , m_view(view)
    , m_patch(new PatchExport(view->editor()))
    , m_rest(new RestClient(view))
    , m_bulk(new BulkDialog(view))
{
    view->registerAction(QStringLiteral("showRestClient"), [this](const QString&) { m_rest->open(); });
    view->registerAction(QStringLiteral("showBulk"), [this](const QString&) { m_bulk->open(); });
}

} // namespace voxtrel::tools
