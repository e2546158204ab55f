/*
 * Gives flows a callable for reaching the host and a way to commit open inline edits, each
 * tolerating a null pointer.
 */
#include "interface/editor/document/flowservices.h"

#include "interface/editor/io/hostbridge.h"
#include "interface/editor/tree/treeview.h"

#include <QPointer>

namespace voxtrel::editor {

HostCall FlowServices::hostCall() const
{
    // The QPointer turns null once the bridge is destroyed, so a late call gets a failed result.
    return [host = QPointer<HostBridge>(this->host)](std::string_view name, host::Json args) {
        if (!host)
            return host::CommandResult::fail("Host nicht verfügbar");
        return host->call(name, std::move(args));
    };
}

void FlowServices::commitTyping() const
{
    if (tree)
        tree->commitInlineEditor();
}

} // namespace voxtrel::editor
