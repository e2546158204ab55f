#include "interface/tools/bulk/bulkdialog.h"

#include "interface/editor/document/appview.h"

namespace voxtrel::tools {

BulkDialog::BulkDialog(editor::AppView* view)
    : OverlayPanel(view, { "bulkOverlay", "bulkModal", "btnBulkClose" }, QSize(600, 700))
    , m_view(view)
{
}

void BulkDialog::open() { showPanel(); }

} // namespace voxtrel::tools
