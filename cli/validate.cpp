// voxtrel-cli validate FILE SCHEMA [--format-assert] [--max-errors N] [--dialect D]
// [--map-uri PREFIX=DIR]...: checks a document against a JSON Schema with the validator and
// regular expressions the app uses. The dialect is the schema's $schema, else --dialect
// (2020-12, 2019-09, draft-07, draft-06, draft-04), else draft-07. Each --map-uri serves
// references (and meta-schemas) under PREFIX from the folder DIR; nothing is fetched from
// the network. One line per error on stdout: instance path (JSON Pointer, empty for the
// root), keyword and message, separated by tabs; a summary on stderr. Exit status 0 when the
// document is valid, 1 when it is not, 2 for bad arguments, a file that cannot be read or a
// schema that cannot be used.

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

constexpr const char* kUsage = "validate FILE SCHEMA [--format-assert] [--max-errors N] "
                               "[--dialect 2020-12|2019-09|draft-07|draft-06|draft-04] [--map-uri PREFIX=DIR]...";

int runValidate(const std::vector<std::string>& args)
{
    const auto files = positional(args, { "--max-errors", "--dialect", "--map-uri" });
    if (files.size() != 2)
        return usage(kUsage);
    SchemaOptions schemaOptions;
    if (const auto name = option(args, "--dialect")) {
        const auto dialect = dialectByName(*name);
        if (!dialect)
            return usage(kUsage);
        schemaOptions.dialect = *dialect;
    }
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--map-uri")
            continue;
        const std::string& mapping = args[++i];
        const size_t eq = mapping.find('=');
        if (eq == 0 || eq == std::string::npos || eq + 1 == mapping.size())
            return usage(kUsage);
        schemaOptions.catalog.push_back({ mapping.substr(0, eq), mapping.substr(eq + 1) });
    }
    ValidateOptions validate;
    if (const auto limit = option(args, "--max-errors")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(limit->c_str(), &end, 10);
        if (limit->empty() || *end || limit->front() == '-' || n == 0)
            return usage(kUsage);
        validate.maxErrors = static_cast<size_t>(n);
    }
    voxtrel::editor::QtRegexServices::install();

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
