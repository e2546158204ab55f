#include "interface/tools/tools.h"

#include "interface/editor/document/appview.h"
#include "interface/tools/patch/patchexport.h"

namespace voxtrel::tools {

Tools::Tools(editor::AppView* view)
    : QObject(view)
    , m_view(view)
    , m_patch(new PatchExport(view->editor()))
{
}

} // namespace voxtrel::tools
