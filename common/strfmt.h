#pragma once

// Fills "{}" placeholders in order, the way the product's message templates are written
// ("Fehler beim Lesen: {}"). A small stand-in for std::format, which this toolchain's
// standard library does not ship yet. Unused arguments are dropped; missing ones leave
// the "{}" in place.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace voxtrel {

namespace detail {
    inline void appendArg(std::string& out, std::string_view s) { out.append(s); }
    inline void appendArg(std::string& out, const std::string& s) { out.append(s); }
    inline void appendArg(std::string& out, const char* s) { out.append(s); }
    inline void appendArg(std::string& out, char c) { out.push_back(c); }
    inline void appendArg(std::string& out, bool b) { out.append(b ? "true" : "false"); }
    template <typename T>
    requires std::is_arithmetic_v<T>
    void appendArg(std::string& out, T value)
    {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, res.ptr);
    }
} // namespace detail

template <typename... Args> std::string strfmt(std::string_view tmpl, const Args&... args)
{
    std::string out;
    out.reserve(tmpl.size() + 16 * sizeof...(Args));
    size_t pos = 0;
    auto next = [&](const auto& arg) {
        size_t at = tmpl.find("{}", pos);
        if (at == std::string_view::npos)
            return;
        out.append(tmpl.substr(pos, at - pos));
        detail::appendArg(out, arg);
        pos = at + 2;
    };
    (next(args), ...);
    out.append(tmpl.substr(pos));
    return out;
}

} // namespace voxtrel
