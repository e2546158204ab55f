#pragma once

// The checks behind `format` when it asserts. Internal to the schema validator.

#include <cstdint>
#include <optional>
#include <string_view>

namespace voxtrel::core {

class RegexServices;

namespace schemaformat {

    enum class Format : uint8_t {
        DateTime,
        Date,
        Time,
        Email,
        Hostname,
        Ipv4,
        Ipv6,
        Uri,
        UriReference,
        JsonPointer,
        RelativeJsonPointer,
        Regex,
        Uuid,
    };

    /// The format a `format` value names, when it is one that asserts.
    std::optional<Format> byName(std::string_view name);
    std::string_view name(Format format);

    /// Whether `text` has the format. `regex` checks the `regex` format (no services: passes).
    bool check(Format format, std::string_view text, const RegexServices* regex);

} // namespace schemaformat
} // namespace voxtrel::core
