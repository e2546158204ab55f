#pragma once

#include "host/command.h"

#include <functional>
#include <string_view>

namespace voxtrel::editor {

// How the interface runs a host command: by name, with a JSON object of arguments.
using HostCall = std::function<host::CommandResult(std::string_view, host::Json)>;

} // namespace voxtrel::editor
