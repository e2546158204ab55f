#pragma once

// Where the host keeps its own files, by platform.

#include <string>

namespace voxtrel::host {

// The product's folder (config::kStateFolderName) below a platform folder: on macOS below
// "Library/Application Support" in HOME; elsewhere below $`xdgVariable` when it holds an
// absolute path, else below `xdgDefault` (relative to HOME). Without a usable HOME (unset,
// or not UTF-8) the system's temporary folder takes HOME's place. Nothing is created.
std::string appFolder(const char* xdgVariable, const char* xdgDefault);

} // namespace voxtrel::host
