#pragma once

// Regular expressions for the schema validator (`pattern`, `patternProperties`, the `regex`
// format). The core has no regex engine of its own that follows ECMA-262, so the editor
// installs one backed by Qt (QRegularExpression); command-line tools install the same one.
// Until something is installed none is available, and a schema that needs one is refused
// with a clear message. Strings are WTF-8, as everywhere in the core.

#include <memory>
#include <string>
#include <string_view>

namespace voxtrel::core {

/// One compiled expression. `search` must be safe to call from several threads at once.
class CompiledRegex {
public:
    virtual ~CompiledRegex() = default;
    /// Whether the expression matches anywhere in `text` (ECMA-262 `RegExp.prototype.test`
    /// without flags other than `u`: nothing is anchored unless the pattern says so).
    virtual bool search(std::string_view text) const = 0;
};

class RegexServices {
public:
    virtual ~RegexServices() = default;
    /// The compiled pattern, or nullptr with a reason in `error` (when given) for a pattern
    /// that is not a valid expression.
    virtual std::unique_ptr<CompiledRegex> compile(std::string_view pattern, std::string* error) const = 0;
};

/// The installed services, or nullptr when none is. Thread-safe to read; install once at
/// start-up, before any worker thread runs. The caller keeps ownership of what it installs.
const RegexServices* regexServices();
void installRegexServices(const RegexServices* services);

} // namespace voxtrel::core
