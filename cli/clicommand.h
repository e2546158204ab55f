#pragma once

// Subcommands of voxtrel-cli register themselves with a static CliRegistration in their
// own source file, so that adding one touches no other file:
//
//   static voxtrel::cli::CliRegistration reg("parse", "parse FILE [--strict]", &runParse);
//
// The function gets the arguments after the subcommand's name and returns the exit status.

#include <string>
#include <vector>

namespace voxtrel::cli {

using CliMain = int (*)(const std::vector<std::string>& args);

struct CliRegistration {
    CliRegistration(const char* name, const char* usage, CliMain run);
};

} // namespace voxtrel::cli
