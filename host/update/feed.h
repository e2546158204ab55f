#pragma once

// The release feed of the updater: which release it offers, whether that is newer than the
// running one (semantic-version precedence), and which archive and signature belong to this
// platform. Pure functions over the feed text; the network and the install are elsewhere.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace voxtrel::host {

// A feed larger than this is refused before it is read.
inline constexpr size_t kMaxFeedBytes = 1024 * 1024;

// Compares two semantic versions ("1.2.3", "1.2.3-beta.2+build"): negative, 0 or positive.
// Nothing when either is not a semantic version.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// The platform keys tried in order: the key with the installer kind ("linux-x86_64-tarball",
// "darwin-aarch64-app") first when the kind is known, then the plain key.
std::vector<std::string> platformKeys(std::string_view os, std::string_view arch, std::string_view kind);

// The release a feed offers for the keys, or the reader's message: a feed that is not an
// object, a missing or invalid `version`, an invalid `pub_date`, no entry for the platform,
// no `url` or `signature`.
std::variant<Release, std::string> readFeed(std::string_view text, const std::vector<std::string>& keys);

} // namespace voxtrel::host
