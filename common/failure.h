#pragma once

// What the user reads when work fails with an exception at one of the program's
// boundaries (a host command, a document operation, a command-line tool): nothing that
// fails there ends the process.

#include <exception>
#include <string>
#include <string_view>

namespace voxtrel {

// Reading or parsing a file did not fit in memory.
inline constexpr std::string_view kFileTooLargeText
    = "Nicht genug Arbeitsspeicher: Die Datei ist zu groß. / Not enough memory: the file is too large.";

// Any other work did not fit in memory.
inline constexpr std::string_view kOutOfMemoryText
    = "Nicht genug Arbeitsspeicher für diesen Vorgang. / Not enough memory for this operation.";

// The message for a caught exception: `outOfMemory` for std::bad_alloc (and its kin), the
// exception's own text for other standard exceptions, a general text otherwise.
std::string exceptionText(std::exception_ptr error, std::string_view outOfMemory = kOutOfMemoryText);

} // namespace voxtrel
