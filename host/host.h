#pragma once

// The command table and its dispatcher: the one way in which the interface reaches the
// host. call() looks the name up, decodes the arguments in table order and runs the
// command synchronously on the calling thread. Commands that share state use the stores,
// each of which is locked only around its own accesses, so calls may come from any thread.

#include "host/api/args.h"
#include "host/api/command.h"
#include "host/shellhooks.h"
#include "host/stores.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::host {

class Host;

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    std::function<CommandResult(Host&, const Args&)> run;
};

class Host {
public:
    // `arguments` is the process's raw argument list, program name first.
    Host(std::vector<std::string> arguments, ShellHooks* shell);

    // Runs one command. `args` is the call's JSON object; its strings are moved out.
    CommandResult call(std::string_view name, Json args);

    const std::vector<CommandSpec>& commands() const { return m_commands; }
    HostStores& stores() { return m_stores; }
    ShellHooks* shell() const { return m_shell; }
    const std::vector<std::string>& arguments() const { return m_arguments; }
    // The program ends: update requests still running give up at once.
    void abortRequests() { m_stores.update.abort = true; }

private:
    std::vector<std::string> m_arguments;
    ShellHooks* m_shell;
    HostStores m_stores;
    std::vector<CommandSpec> m_commands;
};

// The path of a supported, existing file named on the command line, or nothing. The
// positional argument "file" is taken when the arguments parse; otherwise the first
// raw argument (after the program) that is a supported, existing, UTF-8 path.
std::optional<std::string> startupFile(const std::vector<std::string>& arguments);

} // namespace voxtrel::host
