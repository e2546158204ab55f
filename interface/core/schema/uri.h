#pragma once

// URI references as schemas use them for `$id` and `$ref` (RFC 3986): splitting, resolving
// against a base, and the normal form the compiler keys its registry by. Internal to the
// schema validator.

#include <optional>
#include <string>
#include <string_view>

namespace voxtrel::core::schemauri {

struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

UriParts split(std::string_view uri);
std::string join(const UriParts& parts);

/// `reference` resolved against `base` (RFC 3986 section 5.2), with dot segments removed,
/// scheme and host lower-cased and an empty fragment dropped. An empty base leaves a
/// relative reference relative (normalised the same way).
std::string resolve(std::string_view base, std::string_view reference);

/// The URI without its fragment, and the fragment (still percent-encoded; empty when none).
std::string_view stripFragment(std::string_view uri, std::string_view* fragment = nullptr);

/// %XX sequences decoded; a malformed one is kept as it is.
std::string percentDecode(std::string_view text);

} // namespace voxtrel::core::schemauri
