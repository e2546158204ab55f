/*
 * Loads and saves the window's size and position as a small JSON file. Reading turns both accepted
 * layouts into the same four field pointers and then converts each through integerField, so one
 * bad value discards the whole state. Writing reports the first operating system error it meets.
 */
#include "host/windowstate.h"

#include "common/strfmt.h"
#include "host/api/args.h"
#include "host/api/json.h"
#include "host/appfolders.h"
#include "host/oserror.h"
#include "host/supportedfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace voxtrel::host {

namespace {

    // Wraps the value as the sole argument "v" of a made-up call and lets decodeArgs convert it,
    // so the number rules are those of command arguments. T's signedness picks I32 or U32; a value
    // the decoder rejects gives nothing.
    template <typename T> std::optional<T> integerField(const Json& v)
    {
        std::string error;
        Json copy = v;
        std::vector<ArgSpec> spec { { "v", std::is_signed_v<T> ? ArgType::I32 : ArgType::U32 } };
        Json call(JsonObject { { "v", std::move(copy) } });
        auto decoded = decodeArgs("", spec, call);
        if (!decoded.args)
            return std::nullopt;
        if constexpr (std::is_signed_v<T>)
            return decoded.args->i32(0);
        else
            return decoded.args->u32(0);
    }

} // namespace

std::string windowStatePath()
{
    return (std::filesystem::path(appFolder("XDG_CONFIG_HOME", ".config")) / "window_state.json").string();
}

std::optional<WindowState> readWindowState(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (!isValidUtf8(text))
        return std::nullopt;
    auto parsed = parseJson(text);
    if (!parsed.value)
        return std::nullopt;
    const Json& doc = *parsed.value;
    // Both layouts fill this in the order width, height, x, y, which the conversions below rely
    // on.
    const Json* fields[4] = { nullptr, nullptr, nullptr, nullptr };
    if (doc.isObject()) {
        static constexpr const char* names[4] = { "width", "height", "x", "y" };
        for (int i = 0; i < 4; ++i)
            fields[i] = doc.find(names[i]);
    } else if (doc.isArray() && doc.toArray().size() == 4) {
        for (int i = 0; i < 4; ++i)
            fields[i] = &doc.toArray()[i];
    } else {
        return std::nullopt;
    }
    // A name missing from the object leaves a null pointer, which must be caught before the
    // dereferences below.
    for (auto* f : fields) {
        if (!f)
            return std::nullopt;
    }
    auto w = integerField<uint32_t>(*fields[0]);
    auto h = integerField<uint32_t>(*fields[1]);
    auto x = integerField<int32_t>(*fields[2]);
    auto y = integerField<int32_t>(*fields[3]);
    if (!w || !h || !x || !y)
        return std::nullopt;
    return WindowState { *w, *h, *x, *y };
}

std::optional<std::string> writeWindowState(const std::string& path, const WindowState& state)
{
    std::error_code ec;
    // The error code is deliberately not examined: if the folder could not be made, fopen fails
    // and reports why.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string text = strfmt("{\n  \"width\": {},\n  \"height\": {},\n  \"x\": {},\n  \"y\": {}\n}", state.width,
        state.height, state.x, state.y);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return osErrorText(errno);
    size_t written = std::fwrite(text.data(), 1, text.size(), f);
    // errno is saved at once because fclose may overwrite it.
    int writeErr = written == text.size() ? 0 : errno;
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here. An
    // earlier write error takes precedence, and the file is closed in either case.
    if (std::fclose(f) != 0 && writeErr == 0)
        writeErr = errno;
    if (writeErr != 0)
        return osErrorText(writeErr);
    return std::nullopt;
}

} // namespace voxtrel::host
