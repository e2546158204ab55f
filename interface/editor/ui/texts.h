#pragma once

#include <QString>

#include <string_view>

namespace voxtrel::editor {

// The editor's keyed texts in the current language; a key missing from the English table
// falls back to German, a key missing from both to the key itself.
QString t(std::string_view key);

// The same look-up for an explicit language ("en" or anything else for German).
QString textFor(std::string_view key, const QString& lang);

} // namespace voxtrel::editor
