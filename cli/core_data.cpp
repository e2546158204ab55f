// The data tools over a file: flatten, unflatten, pipeline, diff, profile, mask and bulk.
// Each prints the resulting document (indented with two spaces) or its report, or the
// message on stderr with exit status 1. They run the same core operations as the app.

#include "cli/cliargs.h"
#include "cli/clicommand.h"
#include "cli/clidocument.h"

#include "interface/core/bulk/bulkedit.h"
#include "interface/core/compare/compare.h"
#include "interface/core/filter/filters.h"
#include "interface/core/flatten/flatten.h"
#include "interface/core/loader.h"
#include "interface/core/pipeline/pipeline.h"
#include "interface/core/profile/profile.h"
#include "interface/core/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace voxtrel::core;
using namespace voxtrel::cli;

// The entries of "a,b,c" as they stand.
std::vector<std::string> commaSeparated(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes list.size(), so the text after the last comma is an entry too, even when
    // it is empty. For "a,b", the first comma is at 1 and gives "a"; the next search finds none,
    // is cut to the length 3 and gives "b"; start becomes 4 and the loop ends. An empty list gives
    // one empty entry.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Both directions share the reading of arguments, the error handling and the output. There is no
// return at the end because printAndExit ends the process.
int runFlatten(bool unflatten, const std::vector<std::string>& args)
{
    // Options that take a value have to be named here, or their values would be counted as files.
    const auto files = positional(args, { "--sep", "--arrays" });
    if (files.size() != 1)
        return usage(
            unflatten ? "unflatten FILE [--sep .|_|/]" : "flatten FILE [--sep .|_|/] [--arrays preserve|indices]");
    std::string error;
    const auto data = load(files[0], error);
    if (!data)
        return fail(error);
    // An option that is absent, or stands last without a value, gets its default. The texts are
    // handed on unchecked; an error from the core operation ends up on stderr below.
    FlattenOptions options;
    options.separator = option(args, "--sep").value_or(".");
    options.arrays = option(args, "--arrays").value_or("preserve");
    auto result = unflatten ? unflattenData(*data, options) : flattenData(*data, options);
    if (!result)
        return fail(result.error().message);
    printAndExit(result.value());
}

// CliMain is a plain function pointer that takes only the arguments, so each direction needs a
// function of its own to fix the flag.
int runFlattenCommand(const std::vector<std::string>& args) { return runFlatten(false, args); }
int runUnflattenCommand(const std::vector<std::string>& args) { return runFlatten(true, args); }

int runPipelineCommand(const std::vector<std::string>& args)
{
    const auto files = positional(args, {});
    if (files.size() != 2)
        return usage("pipeline FILE STEPS.json");
    std::string error;
    const auto data = load(files[0], error);
    if (!data)
        return fail(error);
    const auto stepsDoc = load(files[1], error);
    if (!stepsDoc)
        return fail(error);
    // The steps are an ordinary JSON document until validateSteps turns them into what runPipeline
    // takes, so a bad step list is reported before the data is touched.
    auto steps = validateSteps(&*stepsDoc);
    if (!steps)
        return fail(steps.error().message);
    auto result = runPipeline(*data, steps.value());
    if (!result)
        return fail(result.error().message);
    printAndExit(result.value());
}

int runDiff(const std::vector<std::string>& args)
{
    // --all takes no value and so is not listed: "A B --key id --all" still leaves just A and B.
    const auto files = positional(args, { "--key", "--ignore" });
    const auto key = option(args, "--key");
    if (files.size() != 2 || !key)
        return usage("diff A B --key FIELD [--ignore a,b] [--all]");
    std::string error;
    const auto left = load(files[0], error);
    if (!left)
        return fail(error);
    const auto right = load(files[1], error);
    if (!right)
        return fail(error);
    const std::vector<std::string> ignored = commaSeparated(option(args, "--ignore").value_or(""));
    // A root array is compared as it stands; for another root the record array found inside it is
    // used. Without one the side counts as empty instead of failing, so the comparison still runs.
    auto rowsOf = [](const Value& doc) {
        if (doc.isArray())
            return doc;
        auto found = findRecordArray(doc);
        return found ? found->rows : Value::array();
    };
    const Comparison c = keyedCompare(rowsOf(*left), rowsOf(*right), *key, ignored);
    Value out = Value::object();
    Value records = Value::array();
    // A record that one side lacks has no index there, which is written as null so that both
    // members are present in each record.
    auto index = [](std::optional<uint32_t> i) { return i ? Value::number(*i) : Value::null(); };
    // Unchanged records are only counted unless all are asked for.
    const bool all = flag(args, "--all");
    uint64_t unchanged = 0;
    // Of five records with three unchanged, the output lists two and reports "unchanged" as 3;
    // with --all it lists all five and still reports 3.
    for (const RecordResult& r : c.records) {
        if (r.status == "unchanged") {
            ++unchanged;
            if (!all)
                continue;
        }
        Value record = Value::object();
        record.define("key", r.key);
        record.define("status", Value::string(r.status));
        record.define("leftIndex", index(r.leftIndex));
        record.define("rightIndex", index(r.rightIndex));
        Value changes = Value::array();
        for (const RecordChange& ch : r.changes) {
            Value change = Value::object();
            change.define("path", Value::string(ch.path));
            change.define("type", Value::string(ch.type));
            // Unlike the indices above, a side without a value is left out, which keeps it apart
            // from a side whose value is JSON null.
            if (ch.left)
                change.define("left", *ch.left);
            if (ch.right)
                change.define("right", *ch.right);
            changes.push(std::move(change));
        }
        record.define("changes", std::move(changes));
        records.push(std::move(record));
    }
    out.define("records", std::move(records));
    // Numbers are passed as doubles, which hold counts exactly up to 2^53.
    out.define("unchanged", Value::number(static_cast<double>(unchanged)));
    Value duplicates = Value::array();
    for (const Value& d : c.duplicates)
        duplicates.push(d);
    out.define("duplicates", std::move(duplicates));
    Value missing = Value::object();
    // The pairs hold pointers because the elements of a braced list are copied; this way the lists
    // in c are not. The result has the form {"left": [...], "right": [...]}, with the indices in
    // each.
    for (const auto& [name, list] : { std::pair { "left", &c.missingLeft }, std::pair { "right", &c.missingRight } }) {
        Value items = Value::array();
        for (uint32_t i : *list)
            items.push(Value::number(i));
        missing.define(name, std::move(items));
    }
    out.define("missing", std::move(missing));
    printAndExit(out);
}

int runProfile(const std::vector<std::string>& args)
{
    const auto files = positional(args, { "--max-records", "--lang" });
    if (files.size() != 1)
        return usage("profile FILE [--csv] [--nested] [--max-records N|all] [--lang de|en]");
    std::string error;
    const auto data = load(files[0], error);
    if (!data)
        return fail(error);
    ProfileOptions options;
    options.nested = flag(args, "--nested");
    // Three cases: without the option the default of ProfileOptions stays, "all" removes the
    // limit, and anything else has to be a number.
    if (const auto limit = option(args, "--max-records")) {
        if (*limit == "all")
            options.maxRecords.reset();
        else {
            char* end = nullptr;
            options.maxRecords = std::strtod(limit->c_str(), &end);
            // strtod stops at the first character it cannot use, so the whole text must have been
            // consumed: "100" passes, "10x" stops at the x and fails, and a text without any
            // number leaves end at its start.
            if (end == limit->c_str() || *end)
                return fail("Invalid record limit");
        }
    }
    auto report = profileData(*data, options);
    if (!report)
        return fail(report.error().message);
    // profileData sees only the data, so the file's name is filled in here, before either output
    // is made.
    report.value().file = files[0];
    if (flag(args, "--csv")) {
        // The language applies to the CSV only; the JSON report below does not use it.
        const std::string csv = profileCsv(report.value(), option(args, "--lang").value_or("de"));
        // Written by length, exactly as built and without an added newline. exitNow flushes it and
        // turns a failed flush into status 1.
        std::fwrite(csv.data(), 1, csv.size(), stdout);
        exitNow(0);
    }
    printAndExit(profileReportValue(report.value()));
}

int runMask(const std::vector<std::string>& args)
{
    const auto files = positional(args, { "--fields", "--with" });
    const auto fields = option(args, "--fields");
    if (files.size() != 1 || !fields)
        return usage("mask FILE --fields a,b [--with TEXT]");
    std::string error;
    const auto data = load(files[0], error);
    if (!data)
        return fail(error);
    const MaskedText masked
        = serializeMasked(*data, commaSeparated(*fields), option(args, "--with").value_or("[MASKIERT]"));
    // The masked document goes to stdout and the count to stderr, so that redirected output holds
    // nothing but the document.
    std::fwrite(masked.text.data(), 1, masked.text.size(), stdout);
    std::fputc('\n', stdout);
    std::fprintf(stderr, "%llu replaced\n", static_cast<unsigned long long>(masked.count));
    exitNow(0);
}

int runBulk(const std::vector<std::string>& args)
{
    // The arguments are taken by position and not through positional(), which would drop a key or
    // value that begins with "--".
    if (args.size() < 3 || args.size() > 5)
        return usage("bulk FILE renameKey|deleteKey|replaceValue|addKey FROM [TO] [VALUE]");
    std::string error;
    // Not const, unlike in the other commands: bulkEdit changes the document in place and returns
    // the number of changes, and the same document is printed at the end.
    auto data = load(args[0], error);
    if (!data)
        return fail(error);
    const std::string& op = args[1];
    // addKey takes FROM and VALUE; the others FROM, TO and VALUE in that order.
    const std::string to = op == "addKey" ? std::string() : (args.size() > 3 ? args[3] : std::string());
    // "addKey note x" gives the key "note" and the value "x", with TO empty; "replaceValue a b c"
    // gives FROM "a", TO "b" and VALUE "c". Arguments left out become empty strings.
    const std::string value
        = op == "addKey" ? (args.size() > 3 ? args[3] : std::string()) : (args.size() > 4 ? args[4] : std::string());
    auto changes = bulkEdit(*data, op, args[2], to, value);
    if (!changes)
        return fail(changes.error().message);
    std::fprintf(stderr, "%llu Änderungen angewendet\n", static_cast<unsigned long long>(changes.value()));
    printAndExit(*data);
}

// These usage texts are separate from the ones the functions print for wrong arguments, so a new
// option has to be added in both places.
voxtrel::cli::CliRegistration flattenReg(
    "flatten", "flatten FILE [--sep .|_|/] [--arrays preserve|indices]", &runFlattenCommand);
voxtrel::cli::CliRegistration unflattenReg("unflatten", "unflatten FILE [--sep .|_|/]", &runUnflattenCommand);
voxtrel::cli::CliRegistration pipelineReg("pipeline", "pipeline FILE STEPS.json", &runPipelineCommand);
voxtrel::cli::CliRegistration diffReg("diff", "diff A B --key FIELD [--ignore a,b] [--all]", &runDiff);
voxtrel::cli::CliRegistration profileReg(
    "profile", "profile FILE [--csv] [--nested] [--max-records N|all] [--lang de|en]", &runProfile);
voxtrel::cli::CliRegistration maskReg("mask", "mask FILE --fields a,b [--with TEXT]", &runMask);
voxtrel::cli::CliRegistration bulkReg("bulk", "bulk FILE OP FROM [TO] [VALUE]", &runBulk);

} // namespace
