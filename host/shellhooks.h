#pragma once

#include "host/api/json.h"

#include <optional>
#include <string>

namespace voxtrel::host {

// What the host's commands need of the window shell. The Qt shell implements it; the
// command-line companion has a headless one.
class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    // Asks the application to exit with `code`; the exit happens after the command returns.
    virtual void exitApplication(int code) = 0;
    // Builds and installs the menu bar in `lang`; returns the menu facility's error text.
    virtual std::optional<std::string> setMenuLanguage(const std::string& lang) = 0;
    // Sends an event ("update-progress") to the interface; may come from any thread.
    virtual void emitEvent(const std::string& name, const Json& payload) { }
    // Starts the program again and ends this process; the reason when it cannot.
    virtual std::optional<std::string> restartApplication() { return std::string("Neustart nicht möglich"); }
};

} // namespace voxtrel::host
