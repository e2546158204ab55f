#pragma once

#include "common/filehandle.h"

namespace voxtrel::host {

// Every host error text quotes the system's description of a failure this way.
using voxtrel::files::osErrorText;

} // namespace voxtrel::host
