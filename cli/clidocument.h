#pragma once

// What the subcommands over one document share: reading the file as the app does, the
// indented output, and the messages on stderr.

#include "cli/cliargs.h"

#include "interface/core/loader.h"
#include "interface/core/writer.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace voxtrel::cli {

inline int fail(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

inline int usage(const char* text)
{
    std::fprintf(stderr, "usage: voxtrel-cli %s\n", text);
    return 2;
}

// The document in `path` (JSON, JSON Lines or concatenated JSON), or nothing with the
// message in `error`.
inline std::optional<core::Value> load(const std::string& path, std::string& error)
{
    auto doc = core::loadDocument(path);
    if (!doc) {
        error = doc.error().message;
        return std::nullopt;
    }
    return std::move(doc.value().data);
}

// Prints `v` indented with two spaces and ends the process.
[[noreturn]] inline void printAndExit(const core::Value& v)
{
    const std::function<bool(std::string_view)> sink
        = [](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size(); };
    const bool written = core::writeJson(v, "  ", sink);
    std::fputc('\n', stdout);
    exitNow(written ? 0 : 1);
}

} // namespace voxtrel::cli
