#pragma once

// Locale-dependent text operations that later core parts (filters, search, comparison) need
// but the core cannot provide without a locale library: the editor installs an
// implementation backed by Qt. Until then a locale-free fallback answers (UTF-16 code unit
// order, ASCII-only lower-casing). Strings are WTF-8, as everywhere in the core.

#include <string>
#include <string_view>

namespace voxtrel::core {

class TextServices {
public:
    virtual ~TextServices() = default;
    /// Locale collation: <0, 0 or >0.
    virtual int collate(std::string_view a, std::string_view b) const = 0;
    /// Locale lower-casing.
    virtual std::string toLower(std::string_view text) const = 0;
};

/// The installed services (never null). Thread-safe to read; install once at start-up,
/// before any worker thread runs. The caller keeps ownership of what it installs.
const TextServices& textServices();
void installTextServices(const TextServices* services);

} // namespace voxtrel::core
