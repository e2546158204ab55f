#pragma once

// Installing an update archive (a tar.gz of the installed tree) over a tree installed in a
// folder the user can write: the archive is unpacked beside the installed tree, on the same
// file system, checked, and swapped in by two renames. Any failure before the swap leaves the
// installed tree untouched; a failed swap puts the old tree back.

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace voxtrel::host {

// Nothing on success, else the installer's message: "failed to create temporary directory",
// "invalid updater binary format", "binary for the current target not found in the archive",
// "failed to install the update and to restore the previous app, which was left at {path}",
// or why the swap failed. `binary` is the executable's path inside the tree ("bin/voxtrel").
std::optional<std::string> installArchive(const QByteArray& archive, const QString& installDir, const QString& binary);

} // namespace voxtrel::host
