/*
 * Holds the table of commands that the interface can call and runs them by name. The Host
 * constructor fills the table once, each row pairing a name and an argument list with a function;
 * call() finds the row, decodes the JSON arguments and turns errors and exceptions into failed
 * results. File and journal rows pass on to their own services, while the update, window and shell
 * rows are handled here. Checking for an update leaves a release in a shared slot, which
 * installing then empties, so the check has to come first. Rows that need the shell must allow for
 * its absence.
 */
#include "host/host.h"

#include "host/files/filecommands.h"
#include "host/journal/journalcommands.h"
#include "host/supportedfile.h"
#include "host/update/updater.h"
#include "host/windowstate.h"

#include "common/failure.h"

#include <sys/stat.h>

namespace voxtrel::host {

namespace {

    bool fileExists(const std::string& path)
    {
        struct stat st;
        // stat follows symbolic links and succeeds for directories too, so this tests that the
        // path leads to something, not that it is a regular file.
        return ::stat(path.c_str(), &st) == 0;
    }

    bool isStartupCandidate(const std::string& path)
    {
        // The file system is asked last, only for paths that passed both checks on the text
        // itself.
        return isValidUtf8(path) && isSupportedFile(path) && fileExists(path);
    }

    // The command line as the program defines it: one optional positional argument
    // "file" and no options. Anything else is a parse failure.
    std::optional<std::optional<std::string>> parseCommandLine(const std::vector<std::string>& arguments)
    {
        // The two optional layers differ: an empty outer one means the command line did not parse,
        // an empty inner one that no file was given. With only the program name the inner one is
        // empty; with two file names the outer one is.
        std::optional<std::string> file;
        for (size_t i = 1; i < arguments.size(); ++i) {
            const std::string& a = arguments[i];
            // A lone "-" counts as a file name; "-x" and "--" are taken for options and fail the
            // parse.
            if (a.size() > 1 && a.front() == '-')
                return std::nullopt;
            if (file || !isValidUtf8(a))
                return std::nullopt;
            file = a;
        }
        return file;
    }

    using A = ArgType;

    // The release found by a check waits in the update slot until install_update takes it.
    CommandResult checkForUpdate(Host& h)
    {
        UpdateState& state = h.stores().update;
        {
            // Emptied before the search, so that a check that fails or finds nothing leaves no
            // earlier release to install. The lock ends with this block and is not held during the
            // request, which may take long.
            std::lock_guard lock(state.mutex);
            state.pending.reset();
        }
        UpdaterRuntime runtime = updaterRuntime();
        // Points at the flag that Host::abortRequests() sets, so a request already running can see
        // it change.
        runtime.abort = &state.abort;
        auto found = checkForRelease(runtime);
        // The result has three forms: a string is an error, monostate means there is no release to
        // offer and is answered with JSON null, and otherwise it holds the release.
        if (auto* error = std::get_if<std::string>(&found))
            return CommandResult::fail(*error);
        if (std::holds_alternative<std::monostate>(found))
            return CommandResult::ok(Reply::json(Json()));
        const Release& r = std::get<Release>(found);
        const Json notes = r.notes ? Json(*r.notes) : Json();
        // The interface is told the versions and the notes; the download URL and the signature
        // stay in the slot for installUpdate.
        Json info(JsonObject {
            { "version", Json(r.version) }, { "current_version", Json(runtime.currentVersion) }, { "body", notes } });
        std::lock_guard lock(state.mutex);
        state.pending = Json(JsonObject { { "version", Json(r.version) }, { "notes", notes }, { "url", Json(r.url) },
            { "signature", Json(r.signature) } });
        return CommandResult::ok(Reply::json(std::move(info)));
    }

    CommandResult installUpdate(Host& h)
    {
        UpdateState& state = h.stores().update;
        std::optional<Json> pending;
        {
            std::lock_guard lock(state.mutex);
            // Taking and emptying the slot under one lock means that two simultaneous calls cannot
            // both get the same release. It also means that after a failed installation a new
            // check is needed.
            pending = std::exchange(state.pending, std::nullopt);
        }
        if (!pending)
            return CommandResult::fail("Bitte zuerst nach Updates suchen / Check for updates first");
        Release release;
        // The results of find() are used without a test, which relies on checkForUpdate storing
        // these keys in every pending release. Renaming a key there means renaming it here.
        release.version = pending->find("version")->toString();
        release.url = pending->find("url")->toString();
        release.signature = pending->find("signature")->toString();
        ShellHooks* shell = h.shell();
        // Without a shell the installation still runs, only without progress events. An unknown
        // total is sent as null, as is the one in the "installing" event.
        auto emit = [shell](const char* phase, uint64_t downloaded, std::optional<qint64> total) {
            if (!shell)
                return;
            shell->emitEvent("update-progress",
                Json(JsonObject { { "phase", Json(phase) }, { "downloaded", Json(downloaded) },
                    { "total", total ? Json(uint64_t(*total)) : Json() } }));
        };
        UpdaterRuntime runtime = updaterRuntime();
        runtime.abort = &state.abort;
        if (auto error = downloadAndInstall(
                release, runtime,
                [&](qint64 received, std::optional<qint64> total) { emit("downloading", uint64_t(received), total); },
                [&] { emit("installing", 0, std::nullopt); }))
            return CommandResult::fail(*error);
        return CommandResult::ok();
    }

} // namespace

std::optional<std::string> startupFile(const std::vector<std::string>& arguments)
{
    // The parsed argument has precedence. If parsing fails, as for "-x" followed by a file, or the
    // parsed path does not qualify, the loop below tries each raw argument in order and takes the
    // first that does.
    if (auto parsed = parseCommandLine(arguments); parsed && *parsed && isStartupCandidate(**parsed))
        return **parsed;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (isStartupCandidate(arguments[i]))
            return arguments[i];
    }
    return std::nullopt;
}

Host::Host(std::vector<std::string> arguments, ShellHooks* shell)
    : m_arguments(std::move(arguments))
    , m_shell(shell)
{
    using namespace files;
    // The rows capture this reference, so the stores must outlive the table and the Host must stay
    // at its address. The numbers passed to a.text(), a.u64() and the like are positions in the
    // row's argument list; reordering a list means renumbering them.
    auto& s = m_stores;
    m_commands = {
        { "get_file_size", { { "path", A::Text } }, [](Host&, const Args& a) { return getFileSize(a.text(0)); } },
        { "read_file_raw", { { "path", A::Text } }, [](Host&, const Args& a) { return readFileRaw(a.text(0)); } },
        { "read_file_fast", { { "path", A::Text } }, [](Host&, const Args& a) { return readFileFast(a.text(0)); } },
        { "read_file_chunk", { { "path", A::Text }, { "offset", A::U64 }, { "length", A::U64 } },
            [](Host&, const Args& a) { return readFileChunk(a.text(0), a.u64(1), a.u64(2)); } },
        { "get_file_stats", { { "path", A::Text } }, [](Host&, const Args& a) { return getFileStats(a.text(0)); } },
        { "save_file_start", { { "path", A::Text } },
            [&s](Host&, const Args& a) { return saveFileStart(s.chunkedSave, a.text(0)); } },
        { "save_file_chunk", { { "path", A::Text }, { "content", A::Text }, { "crlf", A::OptionalBool } },
            [&s](Host&, const Args& a) {
                return saveFileChunk(s.chunkedSave, a.text(0), a.text(1), a.optionalBool(2));
            } },
        { "save_file_copy_range",
            { { "path", A::Text }, { "source", A::Text }, { "offset", A::U64 }, { "length", A::U64 } },
            [&s](Host&, const Args& a) {
                return saveFileCopyRange(s.chunkedSave, a.text(0), a.text(1), a.u64(2), a.u64(3));
            } },
        { "save_file_finish", { { "path", A::Text } },
            [&s](Host&, const Args& a) { return saveFileFinish(s.chunkedSave, a.text(0)); } },
        { "save_file_cancel", { { "path", A::Text } },
            [&s](Host&, const Args& a) { return saveFileCancel(s.chunkedSave, a.text(0)); } },
        { "write_file_fast", { { "path", A::Text }, { "content", A::Text } },
            [](Host&, const Args& a) { return writeFileFast(a.text(0), a.text(1)); } },
        { "copy_file", { { "source", A::Text }, { "dest", A::Text } },
            [](Host&, const Args& a) { return copyFile(a.text(0), a.text(1)); } },
        { "validate_export_path", { { "path", A::Text }, { "sources", A::TextList } },
            [](Host&, const Args& a) { return validateExportPath(a.text(0), a.textList(1)); } },
        { "parse_json_compact", { { "path", A::Text } },
            [&s](Host&, const Args& a) { return parseJsonCompact(s.compact, a.text(0)); } },
        { "get_compact_bytes", {}, [&s](Host&, const Args&) { return getCompactBytes(s.compact); } },
        { "write_json_pretty",
            { { "path", A::Text }, { "data", A::Value }, { "pretty", A::OptionalBool },
                { "concatenated", A::OptionalBool }, { "indent", A::OptionalText }, { "crlf", A::OptionalBool } },
            [](Host&, const Args& a) {
                return writeJsonPretty(
                    a.text(0), a.value(1), a.optionalBool(2), a.optionalBool(3), a.optionalText(4), a.optionalBool(5));
            } },
        { "get_window_state", {},
            [](Host&, const Args&) {
                auto state = readWindowState(windowStatePath());
                // No readable state is not an error: the caller gets null and can tell it from a
                // stored size.
                if (!state)
                    return CommandResult::ok(Reply::json(Json()));
                return CommandResult::ok(Reply::json(Json(JsonObject {
                    { "width", Json(uint64_t(state->width)) },
                    { "height", Json(uint64_t(state->height)) },
                    { "x", Json(int64_t(state->x)) },
                    { "y", Json(int64_t(state->y)) },
                })));
            } },
        { "save_window_state", { { "width", A::U32 }, { "height", A::U32 }, { "x", A::I32 }, { "y", A::I32 } },
            [](Host&, const Args& a) {
                // The braces fill the state by position, so the order width, height, x, y must
                // match its fields. Only x and y are signed, as a window may lie left of or above
                // the origin.
                if (auto error = writeWindowState(windowStatePath(), { a.u32(0), a.u32(1), a.i32(2), a.i32(3) }))
                    return CommandResult::fail(*error);
                return CommandResult::ok();
            } },
        { "get_startup_file", {},
            [](Host& h, const Args&) {
                auto file = startupFile(h.arguments());
                return CommandResult::ok(Reply::json(file ? Json(*file) : Json()));
            } },
        { "exit_application", {},
            [](Host& h, const Args&) {
                // With no shell there is nothing to end and the call still succeeds, whereas the
                // menu and restart commands report an error in that case.
                if (h.shell())
                    h.shell()->exitApplication(0);
                return CommandResult::ok();
            } },
        { "set_menu_language", { { "lang", A::Text } },
            [](Host& h, const Args& a) {
                if (!h.shell())
                    return CommandResult::fail("Kein Menü vorhanden");
                if (auto error = h.shell()->setMenuLanguage(a.text(0)))
                    return CommandResult::fail(*error);
                return CommandResult::ok();
            } },
        { "check_for_update", {}, [](Host& h, const Args&) { return checkForUpdate(h); } },
        { "install_update", {}, [](Host& h, const Args&) { return installUpdate(h); } },
        { "restart_application", {},
            [](Host& h, const Args&) {
                if (!h.shell())
                    return CommandResult::fail("Neustart nicht möglich");
                if (auto error = h.shell()->restartApplication())
                    return CommandResult::fail(*error);
                return CommandResult::ok();
            } },
    };
    // The journal rows go into the same table, bound to this Host's journal store, and are moved
    // out of the temporary list.
    for (CommandSpec& row : journal::journalCommands(s.journal))
        m_commands.push_back(std::move(row));
}

CommandResult Host::call(std::string_view name, Json args)
{
    // Rows are searched in order and the first match decides, so a second row with the same name
    // would never run.
    for (const auto& command : m_commands) {
        if (command.name != name)
            continue;
        // Arguments that do not fit the row's list end the call here, before the command has had
        // any effect.
        auto decoded = decodeArgs(name, command.args, args);
        if (!decoded.args)
            return CommandResult::fail(std::move(decoded.error));
        // Nothing a command throws ends the program: it becomes this call's error. The
        // commands work on files, and a file too large for memory is what runs short.
        try {
            return command.run(*this, *decoded.args);
        } catch (...) {
            return CommandResult::fail(exceptionText(std::current_exception(), kFileTooLargeText));
        }
    }
    return CommandResult::fail("Command " + std::string(name) + " not found");
}

} // namespace voxtrel::host
