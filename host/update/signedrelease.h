#pragma once

// What the signature of an update archive vouches for. The feed that offers a release is not
// signed, so the version and the archive's file name travel in the signature's trusted
// comment: tab-separated name:value fields, among them exactly one `version` (the release's
// semantic version) and one `file` (the archive's file name, no folder), as
// `voxtrel-cli update-sign` writes them:
//
//   timestamp:1718000000<TAB>file:voxtrel-1.4.0-linux-x86_64.tar.gz<TAB>version:1.4.0
//
// Other fields are allowed and ignored. An archive is installed only when its signed
// version is the one offered and newer than the running one, and its signed file name is the
// one downloaded, so that neither an older signed archive nor another release's archive can
// be passed off under a newer number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voxtrel::host {

struct SignedRelease {
    std::string version;
    std::string file;
};

// The trusted comment for a release archive; nothing when the version is not a semantic
// version or the file name is empty, holds a '/' or a line break or tab.
std::optional<std::string> releaseComment(std::string_view version, std::string_view file, int64_t timestamp);

// The version and file a trusted comment names; nothing unless it names each exactly once,
// the version as a semantic version and the file as a plain file name.
std::optional<SignedRelease> readReleaseComment(std::string_view comment);

// Nothing when the trusted comment vouches for the offered version, newer than the running
// one, and for the downloaded file; else the refusal (German / English).
std::optional<std::string> checkSignedRelease(std::string_view trustedComment, std::string_view offeredVersion,
    std::string_view currentVersion, std::string_view downloadedFile);

} // namespace voxtrel::host
