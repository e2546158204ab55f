// voxtrel-cli host: runs host commands through the application's own command table.
//
//   voxtrel-cli host COMMAND ['JSON-ARGS']   one call; JSON reply on stdout, raw bytes
//                                            unchanged, an error on stderr with status 1
//   voxtrel-cli host --batch                 one {"cmd": NAME, "args": {...}} per input
//                                            line, one {"ok"|"bytes"|"error": ...} per
//                                            output line, all in one process so that
//                                            calls share the host's stores

#include "cli/clicommand.h"

#include "host/host.h"
#include "host/menumodel.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace voxtrel::cli {

namespace {

    using host::Json;
    using host::JsonObject;

    // Without a window: exits are remembered and carried out once the reply is out, and
    // the menu bar is built as data only.
    class HeadlessShell : public host::ShellHooks {
    public:
        // Runs host commands without a window, either one call per process or one call per line of
        // stdin. Both ways build a host on top of a shell that only records a requested exit, pass
        // it the parsed JSON arguments and turn the reply into output. The recorded code becomes
        // the process status after the reply has been written. A single call reports errors on
        // stderr, while a batch answers them as JSON on stdout and goes on with the next line.
        void exitApplication(int code) override { exitCode = code; }
        std::optional<std::string> setMenuLanguage(const std::string& lang) override
        {
            host::buildMenuModel(lang);
            return std::nullopt;
        }
        // Stays empty until a command asks to exit, which keeps a requested exit with code 0 apart
        // from no request at all; the batch loop depends on that difference.
        std::optional<int> exitCode;
    };

    void writeStdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

    int runOne(const std::string& command, const std::string& argsText)
    {
        auto parsed = host::parseJson(argsText);
        if (!parsed.value) {
            std::fprintf(stderr, "invalid JSON arguments: %s\n", parsed.error.c_str());
            return 1;
        }
        // Declared before the host, which gets a pointer to it, so that it is destroyed after the
        // host.
        HeadlessShell shell;
        host::Host host({ "voxtrel-cli" }, &shell);
        auto result = host.call(command, std::move(*parsed.value));
        if (!result.isOk()) {
            std::fprintf(stderr, "%s\n", result.error().c_str());
            return 1;
        }
        const auto& reply = result.reply();
        switch (reply.kind()) {
        case host::Reply::Kind::Null:
            writeStdout("null\n");
            break;
        case host::Reply::Kind::Json:
            writeStdout(host::toJsonText(reply.json()) + "\n");
            break;
        // Written with its explicit length and no added newline, so zero bytes survive and the
        // output can be redirected to a file as it is.
        case host::Reply::Kind::Bytes:
            std::fwrite(reply.bytes().constData(), 1, static_cast<size_t>(reply.bytes().size()), stdout);
            break;
        }
        std::fflush(stdout);
        // A command that asked to exit with 3 gives status 3, and one that never asked gives 0. A
        // failed call has already returned 1 above, whatever code was recorded.
        return shell.exitCode.value_or(0);
    }

    // Turns one input line into one reply object. Bad JSON, a missing or non-string "cmd" and a
    // failed call all come back as an "error" member, so none of them ends the batch.
    Json answerLine(host::Host& host, const std::string& line)
    {
        auto parsed = host::parseJson(line);
        if (!parsed.value)
            return Json(JsonObject { { "error", Json("invalid request: " + parsed.error) } });
        Json& request = *parsed.value;
        const Json* cmd = request.find("cmd");
        if (!cmd || !cmd->isString())
            return Json(JsonObject { { "error", Json("invalid request: missing \"cmd\"") } });
        std::string name = cmd->toString();
        // A request without "args" is called with an empty object, the same default that runHost
        // gives a single call.
        Json args = JsonObject {};
        if (request.isObject()) {
            for (auto& member : request.toObject()) {
                if (member.first == "args")
                    args = std::move(member.second);
            }
        }
        auto result = host.call(name, std::move(args));
        if (!result.isOk())
            return Json(JsonObject { { "error", Json(result.error()) } });
        auto& reply = result.reply();
        switch (reply.kind()) {
        case host::Reply::Kind::Null:
            return Json(JsonObject { { "ok", Json() } });
        case host::Reply::Kind::Json:
            return Json(JsonObject { { "ok", std::move(reply.json()) } });
        case host::Reply::Kind::Bytes:
            // Raw bytes can't stand in a line of JSON, so they travel as base64 under their own
            // key, which tells the reader to decode them.
            return Json(JsonObject { { "bytes", Json(reply.bytes().toBase64().toStdString()) } });
        }
        return Json();
    }

    int runBatch()
    {
        HeadlessShell shell;
        host::Host host({ "voxtrel-cli" }, &shell);
        std::string line;
        while (std::getline(std::cin, line)) {
            // Blank lines, including the lone \r of a CRLF file, get no reply, so replies pair up
            // with the non-blank lines only.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            writeStdout(host::toJsonText(answerLine(host, line)) + "\n");
            // Flushed after each reply so that a program driving this through pipes can wait for
            // an answer before it sends the next request.
            std::fflush(stdout);
            // Tested after the reply is out, so the command that asked to exit is still answered;
            // the input lines after it are not run.
            if (shell.exitCode)
                return *shell.exitCode;
        }
        return 0;
    }

    int runHost(const std::vector<std::string>& args)
    {
        if (args.size() == 1 && args[0] == "--batch")
            return runBatch();
        if (args.empty() || args.size() > 2) {
            std::fprintf(stderr, "usage: voxtrel-cli host COMMAND ['JSON-ARGS'] | voxtrel-cli host --batch\n");
            return 2;
        }
        return runOne(args[0], args.size() == 2 ? args[1] : std::string("{}"));
    }

    CliRegistration registration("host", "host COMMAND ['JSON-ARGS'] | host --batch", &runHost);

} // namespace

} // namespace voxtrel::cli
