#pragma once

#include "host/api/command.h"

#include <functional>
#include <string_view>

namespace voxtrel::host {

// How a caller runs a host command: by name, with a JSON object of arguments. The host's
// dispatcher has this shape; the interface holds one of these, never the host itself.
using HostCall = std::function<CommandResult(std::string_view, Json)>;

} // namespace voxtrel::host

namespace voxtrel::editor {
using host::HostCall;
} // namespace voxtrel::editor
