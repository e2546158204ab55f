#include "interface/tools/rest/restclient.h"

#include "interface/editor/document/appview.h"

namespace voxtrel::tools {

RestClient::RestClient(editor::AppView* view)
    : OverlayPanel(view, { "restOverlay", "restModal", "btnRestClose" }, QSize(600, 700))
    , m_view(view)
{
}

void RestClient::open() { showPanel(); }

} // namespace voxtrel::tools
