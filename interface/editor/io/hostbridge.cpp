#include "interface/editor/io/hostbridge.h"

namespace voxtrel::editor {

HostBridge::HostBridge(CallFunction call, QObject* parent)
    : QObject(parent)
    , m_call(std::move(call))
{
}

host::CommandResult HostBridge::call(std::string_view command, host::Json args) const
{
    return m_call(command, std::move(args));
}

} // namespace voxtrel::editor
