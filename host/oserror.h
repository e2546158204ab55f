#pragma once

#include "common/strfmt.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace voxtrel::host {

// The operating system's description of a failure, as every host error text quotes it:
// "No such file or directory (os error 2)".
inline std::string osErrorText(int err = errno) { return strfmt("{} (os error {})", std::strerror(err), err); }

} // namespace voxtrel::host
