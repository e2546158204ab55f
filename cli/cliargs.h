#pragma once

// Argument reading and the quick exit that the subcommands share.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace voxtrel::cli {

// The value after `--name`, if given.
inline std::optional<std::string> option(const std::vector<std::string>& args, const char* name)
{
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name)
            return args[i + 1];
    return std::nullopt;
}

inline bool flag(const std::vector<std::string>& args, const char* name)
{
    return std::find(args.begin(), args.end(), name) != args.end();
}

// The arguments that are neither options nor the values of the options in `withValue`.
inline std::vector<std::string> positional(
    const std::vector<std::string>& args, const std::vector<std::string>& withValue)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (std::find(withValue.begin(), withValue.end(), args[i]) != withValue.end()) {
            ++i;
            continue;
        }
        if (args[i].rfind("--", 0) == 0)
            continue;
        out.push_back(args[i]);
    }
    return out;
}

// Ends a tool that holds whole documents. Freeing them node by node would cost a good part
// of the run, for memory the system takes back at once: the output is flushed (a failed
// flush turns success into status 1) and the process ends without it.
[[noreturn]] inline void exitNow(int status)
{
    if (std::fflush(stdout) != 0 && status == 0)
        status = 1;
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace voxtrel::cli
