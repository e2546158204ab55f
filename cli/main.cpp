#include "cli/clicommand.h"

#include "common/failure.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace voxtrel::cli {

namespace {
    struct Entry {
        std::string usage;
        CliMain run;
    };
    std::map<std::string, Entry>& registry()
    {
        static std::map<std::string, Entry> commands;
        return commands;
    }

    // The options a command's usage line names ("[--limit N]", "[--keys|--values]",
    // "--key FIELD"), each with whether a value follows it.
    std::map<std::string, bool> declaredOptions(const std::string& usage)
    {
        std::map<std::string, bool> options;
        for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
            size_t end = at + 2;
            while (end < usage.size() && (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-'))
                ++end;
            if (end == at + 2)
                continue;
            // A value follows when the name is followed by a space and a placeholder, not
            // by the end of its bracket, another alternative or the next bracket.
            const bool value = end + 1 < usage.size() && usage[end] == ' ' && usage[end + 1] != '['
                && usage[end + 1] != '-' && usage[end + 1] != ' ';
            options[usage.substr(at, end - at)] = value;
            at = end - 2;
        }
        return options;
    }

    // The first argument that looks like an option ("--name") and that the usage line does
    // not name; the values of named options are skipped.
    std::optional<std::string> unknownOption(const std::string& usage, const std::vector<std::string>& args)
    {
        const auto options = declaredOptions(usage);
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i].rfind("--", 0) != 0 || args[i].size() == 2)
                continue;
            auto it = options.find(args[i]);
            if (it == options.end())
                return args[i];
            if (it->second)
                ++i;
        }
        return std::nullopt;
    }

    int usage(FILE* out)
    {
        std::fprintf(out, "usage: voxtrel-cli COMMAND [ARGS...]\n\ncommands:\n");
        for (const auto& [name, entry] : registry())
            std::fprintf(out, "  %s\n", entry.usage.c_str());
        return out == stderr ? 2 : 0;
    }
} // namespace

CliRegistration::CliRegistration(const char* name, const char* usage, CliMain run)
{
    registry()[name] = { usage, run };
}

} // namespace voxtrel::cli

int main(int argc, char** argv)
{
    using namespace voxtrel::cli;
    if (argc < 2)
        return usage(stderr);
    std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help")
        return usage(stdout);
    auto it = registry().find(name);
    if (it == registry().end()) {
        std::fprintf(stderr, "voxtrel-cli: unknown command '%s'\n", name.c_str());
        return usage(stderr);
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    // A mistyped option would otherwise do something else in silence.
    if (auto unknown = unknownOption(it->second.usage, args)) {
        std::fprintf(stderr, "voxtrel-cli %s: unknown option '%s'\nusage: voxtrel-cli %s\n", name.c_str(),
            unknown->c_str(), it->second.usage.c_str());
        return 2;
    }
    // A failure the command itself did not catch (memory ran out) is reported, not an abort.
    try {
        return it->second.run(args);
    } catch (...) {
        std::fprintf(stderr, "%s\n", voxtrel::exceptionText(std::current_exception()).c_str());
        return 1;
    }
}
