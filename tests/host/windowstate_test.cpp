/*
 * Checks where the window's size and position are stored, how they are saved and read back, from
 * which size they are restored, and which command line argument becomes the startup file. The path
 * tests change environment variables through ScopedEnv objects. The save and startup tests build a
 * Host from an argument list and send it commands by name, so a failure arrives as an error text
 * in the result. Everything written goes into a temporary folder made for that test.
 */
#include "host/host.h"
#include "host/windowstate.h"
#include "tests/host/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::host;
using voxtrel::test::readText;
using voxtrel::test::ScopedEnv;
using voxtrel::test::writeText;

// Each case has its own block so that its ScopedEnv objects are destroyed before the next case
// sets the same variables.
TEST(WindowState, PathFollowsXdgThenHomeThenTemp)
{
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(windowStatePath(), "/cfg/com.voxtrel.app/window_state.json");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/u");
        // The home folder gets .config added, while XDG_CONFIG_HOME above is used as it stands.
        EXPECT_EQ(windowStatePath(), "/home/u/.config/com.voxtrel.app/window_state.json");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        ScopedEnv tmp("TMPDIR", "/var/tmp");
        EXPECT_EQ(windowStatePath(), "/var/tmp/.config/com.voxtrel.app/window_state.json");
    }
}

TEST(WindowState, SaveWritesTheIndentedObject)
{
    QTemporaryDir dir;
    // The fresh folder holds no com.voxtrel.app yet, so a save that succeeds has also created that
    // folder.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().toStdString().c_str());
    Host host({ "voxtrel" }, nullptr);
    auto r = host.call(
        "save_window_state", Json(JsonObject { { "width", 1280 }, { "height", 860 }, { "x", 144 }, { "y", -90 } }));
    ASSERT_TRUE(r.isOk()) << r.error();
    // The whole text is compared: two spaces of indentation, the order width, height, x, y, a
    // negative y kept, and no line break at the end.
    EXPECT_EQ(readText(windowStatePath()), "{\n  \"width\": 1280,\n  \"height\": 860,\n  \"x\": 144,\n  \"y\": -90\n}");

    auto state = host.call("get_window_state", Json(JsonObject {}));
    ASSERT_TRUE(state.isOk());
    EXPECT_EQ(toJsonText(state.reply().json()), R"({"width":1280,"height":860,"x":144,"y":-90})");
}

TEST(WindowState, SaveFailureReportsTheSystemsDescription)
{
    QTemporaryDir dir;
    // A path that leads through a regular file fails with ENOTDIR for root too, which a folder
    // without write permission would not guarantee.
    std::string blocker = dir.path().toStdString() + "/file";
    writeText(blocker, "x");
    ScopedEnv xdg("XDG_CONFIG_HOME", blocker.c_str()); // a file where the folder should be
    Host host({ "voxtrel" }, nullptr);
    auto r
        = host.call("save_window_state", Json(JsonObject { { "width", 1 }, { "height", 1 }, { "x", 0 }, { "y", 0 } }));
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

TEST(WindowState, Reading)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<WindowState> expected;
    };
    // An object is read by member name, an array by position as width, height, x, y. Position may
    // be negative but width may not, and one bad or missing value rejects the whole state instead
    // of filling in a default.
    const Case cases[] = {
        { "object", R"({"width": 1024, "height": 700, "x": 5, "y": -3})", WindowState { 1024, 700, 5, -3 } },
        { "any order and extra members", R"({"y":1,"maximized":true,"x":2,"height":700,"width":1024})",
            WindowState { 1024, 700, 2, 1 } },
        { "array in field order", "[1024, 700, 5, 6]", WindowState { 1024, 700, 5, 6 } },
        { "negative width", R"({"width": -1, "height": 700, "x": 0, "y": 0})", std::nullopt },
        { "missing y", R"({"width": 1024, "height": 700, "x": 0})", std::nullopt },
        { "fractional", R"({"width": 1024.5, "height": 700, "x": 0, "y": 0})", std::nullopt },
        { "malformed", R"({"width": 1024,)", std::nullopt },
        { "short array", "[1024, 700, 5]", std::nullopt },
        { "empty", "", std::nullopt },
    };
    QTemporaryDir dir;
    std::string path = dir.path().toStdString() + "/window_state.json";
    for (const auto& c : cases) {
        writeText(path, c.text);
        EXPECT_EQ(readWindowState(path), c.expected) << c.name;
    }
    // The "empty" case above had a file of zero bytes; here there is no file at all, and both read
    // as no state.
    EXPECT_EQ(readWindowState(dir.path().toStdString() + "/missing.json"), std::nullopt);
}

TEST(WindowState, RestoreNeedsAtLeast800By600)
{
    // One side that is too small is enough to refuse: 799 by 900 fails on width, 1000 by 599 on
    // height, while a height of exactly 600 passes.
    EXPECT_FALSE(isRestorable({ 799, 900, 0, 0 }));
    EXPECT_TRUE(isRestorable({ 1000, 600, 0, 0 }));
    EXPECT_FALSE(isRestorable({ 640, 900, 0, 0 }));
    EXPECT_FALSE(isRestorable({ 1000, 599, 0, 0 }));
}

TEST(StartupFile, ArgumentCases)
{
    QTemporaryDir dir;
    std::string data = dir.path().toStdString() + "/data.json";
    std::string notes = dir.path().toStdString() + "/notes.md";
    // The upper case ending shows that the file type is recognised whatever its letter case.
    std::string other = dir.path().toStdString() + "/other.JSON";
    writeText(data, "{}");
    writeText(notes, "#");
    writeText(other, "[]");
    std::string missing = dir.path().toStdString() + "/missing.json";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    // The first entry is the program's own name. After it, the first argument that exists and has
    // a supported ending wins: for missing, other, data the answer is other, although data
    // qualifies as well.
    const std::vector<Case> cases = {
        { "no argument", { "voxtrel" }, std::nullopt },
        { "one supported file", { "voxtrel", data }, data },
        { "missing file", { "voxtrel", missing }, std::nullopt },
        { "unsupported then supported", { "voxtrel", notes, data }, data },
        { "two files: the first that qualifies", { "voxtrel", missing, other, data }, other },
        { "unknown option does not hide the file", { "voxtrel", "--verbose", data }, data },
        { "invalid UTF-8 is skipped", { "voxtrel", dir.path().toStdString() + "/\xff.json", data }, data },
        { "existing unsupported only", { "voxtrel", notes }, std::nullopt },
    };
    for (const auto& c : cases) {
        // The arguments are handed over at construction, so each case needs a Host of its own.
        Host host(c.args, nullptr);
        auto r = host.call("get_startup_file", Json(JsonObject {}));
        ASSERT_TRUE(r.isOk()) << c.name;
        const Json& reply = r.reply().json();
        if (c.expected) {
            ASSERT_TRUE(reply.isString()) << c.name;
            EXPECT_EQ(reply.toString(), *c.expected) << c.name;
        } else {
            // Having no startup file is a successful call with a null reply, not an error.
            EXPECT_TRUE(reply.isNull()) << c.name;
        }
    }
}
