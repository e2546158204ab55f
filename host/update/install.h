#pragma once

// Installing an update archive (a tar.gz of the installed files: bin/voxtrel, share/...) into
// the prefix the program runs from, the folder above its bin/. That folder may hold other
// programs too (~/.local, /opt), so it is never replaced as a whole: the update owns exactly
// the files it installed, listed with their SHA-256 in <prefix>/.voxtrel-manifest, and
// replaces exactly the files that list and the archive name. Nothing else in the prefix is
// moved or deleted; a file the archive brings where something of another program lies makes
// the update refuse. A file of the old release that the new one no longer has is removed
// only while it still holds what was installed; folders stay.
//
// An install made before the list existed is taken over only when its folder holds exactly
// the archive's paths; otherwise the update is refused with the way to update by hand.
//
// The archive is unpacked and checked in a folder inside the prefix (the same file system);
// any refusal before the first change leaves the prefix untouched. Then each file takes its
// place by a rename over the old one, so that every path holds the old or the new file at
// every moment, the program last; the old ones are kept as hard links until the end. From the
// first change until the last the list names the old and new files both, so that an update
// cut short still knows every file it may have placed. A failed step puts every old file and
// the old list back.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace voxtrel::host {

// The list of installed files in the prefix: a first line "voxtrel-manifest 1", then one line
// per file, "f <sha256 of the content> <path>" or "l <sha256 of the link's target> <path>",
// the path relative to the prefix. A path may have two lines while an update runs.
inline constexpr const char* kManifestName = ".voxtrel-manifest";

// For tests: asked before each file of the archive is moved into place (its path relative to
// the prefix); a message makes that step fail with it.
using InstallFault = std::function<std::optional<std::string>(const std::string& path)>;

// Nothing on success, else the installer's message: "failed to create temporary directory",
// "invalid updater binary format", "binary for the current target not found in the archive",
// a refusal ("Update abgelehnt: ... / Update refused: ..."), why a step failed (everything
// put back), or "failed to install the update and to restore the previous app, whose files
// were left at {path}". `binary` is the executable's path inside the archive ("bin/voxtrel").
std::optional<std::string> installArchive(
    const QByteArray& archive, const QString& installDir, const QString& binary, const InstallFault& fault = {});

} // namespace voxtrel::host
