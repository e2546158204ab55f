#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace voxtrel::host {

struct WindowState {
    uint32_t width = 0; // inner size, logical units
    uint32_t height = 0;
    int32_t x = 0; // outer frame position, physical pixels (stored, never applied)
    int32_t y = 0;
    bool operator==(const WindowState&) const = default;
};

// "window_state.json" in the state folder: on macOS "Library/Application Support/
// com.voxtrel.app" below HOME; elsewhere "com.voxtrel.app" in $XDG_CONFIG_HOME, else in
// "~/.config". Without HOME the system's temporary folder takes its place.
std::string windowStatePath();

// The saved state, or nothing when the file is missing, unreadable or malformed. Members
// may come in any order (extra ones are ignored); an array of the four numbers is
// accepted too. Never reports an error.
std::optional<WindowState> readWindowState(const std::string& path);

// Writes the state as a two-space indented object; returns the operating system's
// description of a failure, or nothing on success.
std::optional<std::string> writeWindowState(const std::string& path, const WindowState& state);

// Whether a saved state is large enough to be restored (at least 800 x 600).
inline bool isRestorable(const WindowState& s) { return s.width >= 800 && s.height >= 600; }

} // namespace voxtrel::host
