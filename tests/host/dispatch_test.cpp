/*
 * Drives the host through its one entry point, call(command name, JSON arguments), and checks the
 * command table, the decoding of arguments and the commands that go to the shell. A call finds the
 * command, decodes its arguments and then runs the body; a failure comes back as an error text in
 * the result. The hosts get either a recording shell, which notes what reaches it, or a null
 * pointer for a host without a shell.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include <optional>

using namespace voxtrel::host;

namespace {

// Stands in for the real shell, so that exit_application leaves the test process running and the
// tests can look at what was asked for. Returning nullopt from setMenuLanguage reports success; a
// string there would be an error text.
class RecordingShell : public ShellHooks {
public:
    void exitApplication(int code) override { exitCode = code; }
    std::optional<std::string> setMenuLanguage(const std::string& lang) override
    {
        languages.push_back(lang);
        return std::nullopt;
    }
    // Optional, so that "exit was not requested" stays distinct from "exit was requested with code
    // 0".
    std::optional<int> exitCode;
    std::vector<std::string> languages;
};

// Names the type once: a braced member list passed here is built as a JsonObject, so obj({}) is an
// empty object and not null or an array.
Json obj(JsonObject members) { return Json(std::move(members)); }

} // namespace

TEST(Dispatch, TableHoldsItsCommandsInOrder)
{
    Host host({ "voxtrel" }, nullptr);
    std::vector<std::string> names;
    for (const auto& c : host.commands())
        names.emplace_back(c.name);
    // The comparison covers names, number and order, so adding, renaming or moving a command means
    // changing this list as well.
    const std::vector<std::string> expected = { "get_file_size", "read_file_raw", "read_file_fast", "read_file_chunk",
        "get_file_stats", "save_file_start", "save_file_chunk", "save_file_copy_range", "save_file_finish",
        "save_file_cancel", "write_file_fast", "copy_file", "validate_export_path", "parse_json_compact",
        "get_compact_bytes", "write_json_pretty", "get_window_state", "save_window_state", "get_startup_file",
        "exit_application", "set_menu_language", "check_for_update", "install_update", "restart_application",
        "journal_begin", "journal_continue", "journal_append", "journal_flush", "journal_rewrite", "journal_remove",
        "journal_find", "journal_read", "journal_source", "journal_set_aside", "journal_pending" };
    EXPECT_EQ(names, expected);
}

TEST(Dispatch, UnknownCommandIsRejected)
{
    Host host({ "voxtrel" }, nullptr);
    auto r = host.call("nope", obj({}));
    // ASSERT and not EXPECT, because error() is read next and has a meaning only for a failed
    // result.
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.error(), "Command nope not found");
    EXPECT_FALSE(host.call("Get_File_Size", obj({ { "path", "a.json" } })).isOk());
}

// Decoding failures never reach the command body: every case here would touch a file or
// the shell if it did.
TEST(Dispatch, ArgumentDecodingErrors)
{
    struct Case {
        const char* name;
        const char* command;
        Json args;
        const char* error;
    };
    // The expected texts are compared whole, so they fix the wording too. A value of the wrong
    // JSON type gives "invalid type", a number out of range gives "invalid value": 5000000000 is
    // above the u32 limit 4294967295, and -3000000000 is below the i32 limit -2147483648. The
    // float 2.0 is refused although it is a whole number. Arguments are decoded in the command's
    // own order, so a missing path is reported before a bad offset. An array in place of the
    // object counts as an object without the key. For a required JSON value null is accepted, and
    // only its absence is an error.
    const Case cases[] = {
        { "fractional offset", "read_file_chunk", obj({ { "path", "a.json" }, { "offset", 1.5 }, { "length", 10 } }),
            "invalid args `offset` for command `read_file_chunk`: invalid type: floating point `1.5`, expected u64" },
        { "negative offset", "read_file_chunk",
            obj({ { "path", "a.json" }, { "offset", int64_t(-1) }, { "length", 10 } }),
            "invalid args `offset` for command `read_file_chunk`: invalid value: integer `-1`, expected u64" },
        { "integral float", "read_file_chunk", obj({ { "path", "a.json" }, { "offset", 2.0 }, { "length", 10 } }),
            "invalid args `offset` for command `read_file_chunk`: invalid type: floating point `2.0`, expected u64" },
        { "offset as string", "read_file_chunk", obj({ { "path", "a.json" }, { "offset", "12" }, { "length", 10 } }),
            "invalid args `offset` for command `read_file_chunk`: invalid type: string \"12\", expected u64" },
        { "first failing key wins", "read_file_chunk", obj({ { "offset", -1 } }),
            "invalid args `path` for command `read_file_chunk`: command read_file_chunk missing required key path" },
        { "filePath instead of path", "get_file_size", obj({ { "filePath", "x.json" } }),
            "invalid args `path` for command `get_file_size`: command get_file_size missing required key path" },
        { "path not a string", "get_file_size", obj({ { "path", Json(JsonArray {}) } }),
            "invalid args `path` for command `get_file_size`: invalid type: sequence, expected a string" },
        { "args not an object", "get_file_size", Json(JsonArray { "x.json" }),
            "invalid args `path` for command `get_file_size`: command get_file_size missing required key path" },
        { "u32 too large", "save_window_state",
            obj({ { "width", uint64_t(5000000000) }, { "height", 1 }, { "x", 0 }, { "y", 0 } }),
            "invalid args `width` for command `save_window_state`: invalid value: integer `5000000000`, expected u32" },
        { "negative width", "save_window_state", obj({ { "width", -5 }, { "height", 1 }, { "x", 0 }, { "y", 0 } }),
            "invalid args `width` for command `save_window_state`: invalid value: integer `-5`, expected u32" },
        { "i32 too small", "save_window_state",
            obj({ { "width", 1 }, { "height", 1 }, { "x", int64_t(-3000000000) }, { "y", 0 } }),
            "invalid args `x` for command `save_window_state`: invalid value: integer `-3000000000`, expected i32" },
        { "i32 as bool", "save_window_state", obj({ { "width", 1 }, { "height", 1 }, { "x", 0 }, { "y", true } }),
            "invalid args `y` for command `save_window_state`: invalid type: boolean `true`, expected i32" },
        { "text list with a number", "validate_export_path",
            obj({ { "path", "a.json" }, { "sources", Json(JsonArray { "b.json", 3 }) } }),
            "invalid args `sources` for command `validate_export_path`: invalid type: integer `3`, expected a string" },
        { "text list as map", "validate_export_path", obj({ { "path", "a.json" }, { "sources", obj({}) } }),
            "invalid args `sources` for command `validate_export_path`: invalid type: map, expected a sequence" },
        { "optional boolean as string", "save_file_chunk",
            obj({ { "path", "a.json" }, { "content", "" }, { "crlf", "yes" } }),
            "invalid args `crlf` for command `save_file_chunk`: invalid type: string \"yes\", expected a boolean" },
        { "optional text as number", "write_json_pretty",
            obj({ { "path", "a.json" }, { "data", nullptr }, { "indent", 2 } }),
            "invalid args `indent` for command `write_json_pretty`: invalid type: integer `2`, expected a string" },
        { "missing JSON value", "write_json_pretty", obj({ { "path", "a.json" } }),
            "invalid args `data` for command `write_json_pretty`: command write_json_pretty missing required key "
            "data" },
        { "lang null", "set_menu_language", obj({ { "lang", nullptr } }),
            "invalid args `lang` for command `set_menu_language`: invalid type: null, expected a string" },
    };
    // Declared before the host, which is given its address, so that it is destroyed after the
    // host.
    RecordingShell shell;
    Host host({ "voxtrel" }, &shell);
    // One host serves the whole table; a refused call leaves it usable for the next row.
    for (const auto& c : cases) {
        auto r = host.call(c.command, c.args);
        ASSERT_FALSE(r.isOk()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // The last row calls set_menu_language with null; an empty list shows that the shell was not
    // reached.
    EXPECT_TRUE(shell.languages.empty());
}

TEST(Dispatch, OptionalArgumentsAcceptNullAndAbsence)
{
    // Decoding succeeds, so the call reaches the body (whose own answer is not the point here):
    // the error, if any, is not a decoding error.
    Host host({ "voxtrel" }, nullptr);
    // Covers the three accepted forms of a present optional boolean: null, true and false. The
    // call after the loop covers the fourth form, the key left out.
    for (Json crlf : { Json(), Json(true), Json(false) }) {
        // Built anew in each round, because the call at the end of the round moves the object
        // away.
        JsonObject args { { "path", "/nonexistent/a.json" }, { "content", "x" } };
        args.emplace_back("crlf", crlf);
        auto r = host.call("save_file_chunk", Json(std::move(args)));
        // Either outcome of the body is accepted. Only an error containing "invalid args", the
        // mark of a decoding failure, breaks the test.
        EXPECT_TRUE(r.isOk() || r.error().find("invalid args") == std::string::npos) << r.error();
    }
    auto r = host.call("save_file_chunk", obj({ { "path", "/nonexistent/a.json" }, { "content", "x" } }));
    EXPECT_TRUE(r.isOk() || r.error().find("invalid args") == std::string::npos) << r.error();
}

TEST(Dispatch, ShellCommands)
{
    RecordingShell shell;
    Host host({ "voxtrel" }, &shell);
    auto r = host.call("exit_application", obj({}));
    ASSERT_TRUE(r.isOk());
    // A command without a result still answers with a reply, whose kind is Null.
    EXPECT_EQ(r.reply().kind(), Reply::Kind::Null);
    // Comparing the optional with 0 also fails when exitApplication was not called, since an empty
    // optional is not equal to 0.
    EXPECT_EQ(shell.exitCode, 0);

    ASSERT_TRUE(host.call("set_menu_language", obj({ { "lang", "en" } })).isOk());
    EXPECT_EQ(shell.languages, std::vector<std::string> { "en" });
}

TEST(Dispatch, InstallNeedsACheckAndRestartAShell)
{
    // check_for_update is tested against a local server only (updatecommands_test.cpp): here
    // it would ask the product's own address.
    Host host({ "voxtrel" }, nullptr);
    // This host has made no check, so there is no offered update to install. The message is in
    // both languages, whatever the menu language is.
    auto install = host.call("install_update", obj({}));
    ASSERT_FALSE(install.isOk());
    EXPECT_EQ(install.error(), "Bitte zuerst nach Updates suchen / Check for updates first");
    // A restart has to go through the shell; with a null shell the command answers with an error
    // text and does not crash.
    auto restart = host.call("restart_application", obj({}));
    ASSERT_FALSE(restart.isOk());
    EXPECT_EQ(restart.error(), "Neustart nicht möglich");
}
