// voxtrel-cli validate FILE SCHEMA [--format-assert] [--max-errors N]: checks a document
// against a JSON Schema (draft-07) with the validator and regular expressions the app uses.
// One line per error on stdout: instance path (JSON Pointer, empty for the root), keyword and
// message, separated by tabs; a summary on stderr. Exit status 0 when the document is valid,
// 1 when it is not, 2 for bad arguments, a file that cannot be read or a schema that cannot be
// used.

#include "cli/cliargs.h"
#include "cli/clicommand.h"
#include "cli/clidocument.h"

#include "interface/core/schema/validator.h"
#include "interface/editor/ui/model/qtregexservices.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace voxtrel::core;
using namespace voxtrel::cli;

constexpr const char* kUsage = "validate FILE SCHEMA [--format-assert] [--max-errors N]";

int runValidate(const std::vector<std::string>& args)
{
    const auto files = positional(args, { "--max-errors" });
    if (files.size() != 2)
        return usage(kUsage);
    ValidateOptions validate;
    if (const auto limit = option(args, "--max-errors")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(limit->c_str(), &end, 10);
        if (limit->empty() || *end || limit->front() == '-' || n == 0)
            return usage(kUsage);
        validate.maxErrors = static_cast<size_t>(n);
    }
    voxtrel::editor::QtRegexServices::install();

    SchemaOptions schemaOptions;
    schemaOptions.assertFormats = flag(args, "--format-assert");
    const SchemaCompilation schema = SchemaValidator::compileFile(files[1], schemaOptions);
    if (!schema) {
        const SchemaProblem& p = schema.problem;
        std::fprintf(stderr, "schema error%s%s: %s\n", p.schemaPath.empty() ? "" : " at ", p.schemaPath.c_str(),
            p.messageEn.c_str());
        exitNow(2);
    }
    std::string error;
    const auto data = load(files[0], error);
    if (!data) {
        std::fprintf(stderr, "%s\n", error.c_str());
        exitNow(2);
    }
    const ValidationResult result = schema.validator->validate(*data, validate);
    for (const SchemaViolation& e : result.errors)
        std::fprintf(stdout, "%s\t%s\t%s\n", e.instancePath.c_str(), e.keyword.c_str(), e.messageEn.c_str());
    if (result.valid()) {
        std::fprintf(stderr, "valid\n");
        exitNow(0);
    }
    std::fprintf(stderr, "invalid: %zu error%s%s\n", result.errors.size(), result.errors.size() == 1 ? "" : "s",
        result.truncated ? " (stopped at --max-errors)" : "");
    exitNow(1);
}

voxtrel::cli::CliRegistration reg("validate", kUsage, &runValidate);

} // namespace
