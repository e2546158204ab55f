// The inspection tools over a file: query (JSONPath), schema, dups, and JSON Patch: patch
// applies one, makepatch writes the one the app's patch export would write between two
// states of a document. Each prints its result indented with
// two spaces, or the message on stderr with exit status 1, through the same core operations
// as the app.

#include "cli/cliargs.h"
#include "cli/clicommand.h"
#include "cli/clidocument.h"

#include "interface/core/inspect/duplicates.h"
#include "interface/core/jsonpath/jsonpath.h"
#include "interface/core/jsonpath/standardquery.h"
#include "interface/core/patch/jsonpatch.h"
#include "interface/core/schema/schema.h"
#include "interface/editor/ui/model/qtregexservices.h"

#include <cstdlib>
#include <optional>

namespace {

using namespace voxtrel::core;
using namespace voxtrel::cli;

constexpr const char* kQueryUsage = "query FILE 'JSONPATH' [--limit N] [--paths] [--standard]";

// What the query bar's export writes: the one result itself, else the array of results
// (`--paths`: the results' paths, one per line). `--standard`: the query is RFC 9535
// JSONPath as it stands (beginning with "$"), the values always an array (a node list), the
// paths normalized.
int runQuery(const std::vector<std::string>& args)
{
    const auto files = positional(args, { "--limit" });
    if (files.size() != 2)
        return usage(kQueryUsage);
    JsonPathOptions options;
    if (const auto limit = option(args, "--limit")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(limit->c_str(), &end, 10);
        if (limit->empty() || *end || limit->front() == '-')
            return fail("Invalid limit");
        options.limit = static_cast<size_t>(n);
    }
    const bool standard = flag(args, "--standard");
    std::optional<StandardQuery> parsed;
    if (standard) {
        // Refused before the file is read.
        auto q = StandardQuery::parse(files[1]);
        if (!q)
            return fail(q.error().message);
        parsed = std::move(q.value());
        voxtrel::editor::QtRegexServices::install();
        options.normalizedPaths = true;
    }
    std::string error;
    const auto data = load(files[0], error);
    if (!data)
        return fail(error);
    // Results go straight to the output (paths) or into the exported list (values).
    const bool paths = flag(args, "--paths");
    options.withPaths = paths;
    Value values = Value::array();
    Value first;
    size_t count = 0;
    options.onMatch = [&](std::string_view path, const Value& value) {
        if (paths) {
            std::fwrite(path.data(), 1, path.size(), stdout);
            std::fputc('\n', stdout);
        } else {
            if (count == 0)
                first = value;
            values.push(value);
        }
        ++count;
    };
    auto matches = parsed ? parsed->run(*data, options) : jsonPathQuery(*data, files[1], options);
    if (!matches)
        return fail(matches.error().message);
    std::fprintf(stderr, "%zu Treffer\n", count);
    if (options.limit != 0 && count > options.limit)
        std::fprintf(stderr, "%s\n", jsonPathLimitText(options.limit).c_str());
    if (paths)
        exitNow(0);
    printAndExit(count == 1 && !standard ? first : values);
}

// The schema tree as the schema dialog shows it.
int runSchema(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usage("schema FILE");
    std::string error;
    const auto data = load(args[0], error);
    if (!data)
        return fail(error);
    const std::string text = schemaText(renderSchemaTree(inferSchema(*data)));
    std::fprintf(stdout, "%s\n", text.c_str());
    exitNow(0);
}

// The duplicate groups as the duplicate finder lists them: "{n}× identisch: {preview}",
// then the paths, indented.
int runDups(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usage("dups FILE");
    std::string error;
    const auto data = load(args[0], error);
    if (!data)
        return fail(error);
    auto found = findDuplicates(*data);
    if (!found)
        return fail(found.error().message);
    for (const DuplicateGroup& g : found.value().groups) {
        std::fprintf(stdout, "%zu× identisch: %s\n", g.paths.size(), g.preview.c_str());
        for (const std::string& path : g.paths)
            std::fprintf(stdout, "  %s\n", path.c_str());
    }
    std::fprintf(stderr, "%zu Duplikat-Gruppen gefunden\n", found.value().groups.size());
    if (const std::string cut = duplicateLimitText(found.value()); !cut.empty())
        std::fprintf(stderr, "%s\n", cut.c_str());
    exitNow(0);
}

// FILE with the RFC 6902 patch applied (test operations included), or the failure.
int runPatch(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return usage("patch FILE PATCH.json");
    std::string error;
    const auto data = load(args[0], error);
    if (!data)
        return fail(error);
    const auto patch = load(args[1], error);
    if (!patch)
        return fail(error);
    auto patched = applyPatch(*data, *patch);
    if (!patched)
        return fail(patched.error().message);
    printAndExit(patched.value());
}

// The patch from BEFORE to AFTER, as "patch.json" holds it.
int runMakePatch(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return usage("makepatch BEFORE AFTER");
    std::string error;
    const auto before = load(args[0], error);
    if (!before)
        return fail(error);
    const auto after = load(args[1], error);
    if (!after)
        return fail(error);
    const Value ops = diffPatch(*before, *after);
    std::fprintf(stderr, "%u Patch-Operationen\n", ops.size());
    printAndExit(ops);
}

CliRegistration patchReg("patch", "patch FILE PATCH.json", &runPatch);
CliRegistration makePatchReg("makepatch", "makepatch BEFORE AFTER", &runMakePatch);
CliRegistration dupsReg("dups", "dups FILE", &runDups);
CliRegistration schemaReg("schema", "schema FILE", &runSchema);
CliRegistration queryReg("query", kQueryUsage, &runQuery);

} // namespace
