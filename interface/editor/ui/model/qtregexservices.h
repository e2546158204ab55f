#pragma once

// The core's regular expressions (schema `pattern`, `patternProperties`, the `regex`
// format) backed by QRegularExpression. Patterns are read as ECMA-262 with the `u` flag:
// the ECMA forms that PCRE spells differently are rewritten (`$` is the end of the text,
// `.` stops at every line terminator, `\s` includes the Unicode spaces, `\uXXXX`), and
// PCRE-only syntax (`\A`, `\Z`, `(?i)`, possessive quantifiers) is refused. `\d`, `\w` and
// `\b` stay ASCII, as in ECMA-262. Installed by the window and by voxtrel-cli validate.

#include "interface/core/schema/regexservices.h"

namespace voxtrel::editor {

class QtRegexServices final : public core::RegexServices {
public:
    std::unique_ptr<core::CompiledRegex> compile(std::string_view pattern, std::string* error) const override;

    // Installs one instance for the rest of the process (idempotent).
    static void install();
};

} // namespace voxtrel::editor
