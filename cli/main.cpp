#include "cli/clicommand.h"

#include "common/failure.h"

#include <cstdio>
#include <map>
#include <string>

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
    // A failure the command itself did not catch (memory ran out) is reported, not an abort.
    try {
        return it->second.run(args);
    } catch (...) {
        std::fprintf(stderr, "%s\n", voxtrel::exceptionText(std::current_exception()).c_str());
        return 1;
    }
}
