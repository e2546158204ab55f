// voxtrel-cli search FILE QUERY [--keys|--values] [--regex]: the editor's search without a
// window. Loads FILE as the application does and prints the path of every match, one per
// line, in the application's order (a member whose name and value both match is printed
// twice). Exit status 0; 1 with the load error on stderr; 2 for a bad expression (its
// message on stderr) or bad arguments.

#include "cli/clicommand.h"

#include "host/host.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/search/model/search.h"

#include <cstdio>
#include <string>

namespace voxtrel::cli {

namespace {

    constexpr const char* kUsage = "usage: voxtrel-cli search FILE QUERY [--keys|--values] [--regex]\n";

    int runSearch(const std::vector<std::string>& args)
    {
        std::vector<std::string> positional;
        editor::SearchOptions options;
        for (const std::string& a : args) {
            if (a == "--keys")
                options.keysOnly = true;
            else if (a == "--values")
                options.valuesOnly = true;
            else if (a == "--regex")
                options.regex = true;
            else
                positional.push_back(a);
        }
        if (positional.size() != 2 || (options.keysOnly && options.valuesOnly)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        const QString query
            = QString::fromLocal8Bit(positional[1].data(), static_cast<qsizetype>(positional[1].size()));
        if (options.regex) {
            // Checked before the load so that a typo costs no read of a large file.
            editor::TextMatcher matcher(query, true);
            if (!matcher.isValid()) {
                std::fprintf(stderr, "%s\n", matcher.errorString().toLocal8Bit().constData());
                return 2;
            }
        }

        host::Host host({ "voxtrel-cli" }, nullptr);
        editor::HostCall call = [&host](std::string_view name, host::Json a) { return host.call(name, std::move(a)); };
        const QString path = QString::fromLocal8Bit(positional[0].data(), static_cast<qsizetype>(positional[0].size()));
        editor::LoadOutcome loaded = editor::readAndParseFile(call, path);
        if (!loaded.ok) {
            std::fprintf(stderr, "%s\n", loaded.error.toLocal8Bit().constData());
            return 1;
        }

        editor::SearchResult result = editor::searchDocument(loaded.result.data, query, options);
        if (!result.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", result.error.toLocal8Bit().constData());
            return 2;
        }
        std::string out;
        out.reserve(1 << 16);
        result.matches.forEach([&out](size_t, std::string_view path, bool) {
            out.append(path);
            out.push_back('\n');
            if (out.size() >= (1 << 16)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        });
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return 0;
    }

    CliRegistration registration(
        "search", "search FILE QUERY [--keys|--values] [--regex]   print the path of every match", &runSearch);

} // namespace

} // namespace voxtrel::cli
