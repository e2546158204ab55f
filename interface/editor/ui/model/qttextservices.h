#pragma once

// The core's locale services backed by Qt: collation by the system locale (QCollator, one
// per thread, as a collator is not to be shared between threads) and lower-casing by
// Unicode's default mapping (no locale rules). Installed once by the first AppView, and by
// the command-line tools that sort or filter as the window does.

#include "interface/core/textservices.h"

namespace voxtrel::editor {

class QtTextServices final : public core::TextServices {
public:
    int collate(std::string_view a, std::string_view b) const override;
    std::string toLower(std::string_view text) const override;

    // Installs one instance for the rest of the process (idempotent).
    static void install();
};

} // namespace voxtrel::editor
