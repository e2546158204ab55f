#pragma once

// The fixed configuration, compiled into the program. The updater's endpoint and public
// key are build settings (CMake cache variables VOXTREL_UPDATE_ENDPOINT and
// VOXTREL_UPDATE_PUBKEY) whose defaults are the product's own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::host::config {

inline constexpr std::string_view kProductName = "Voxtrel";
// The project's version from the build (CMake's project version), so that the program, its
// packages and the update check agree.
#ifndef VOXTREL_VERSION
#define VOXTREL_VERSION "0.0.0"
#endif
inline constexpr std::string_view kVersion = VOXTREL_VERSION;
inline constexpr std::string_view kIdentifier = "com.voxtrel.editor";
inline constexpr std::string_view kDescription = "A fast, cross-platform viewer and editor for JSON documents.";
inline constexpr std::string_view kAuthor = "The Voxtrel developers";

struct WindowDefinition {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    int minWidth;
    int minHeight;
};
inline constexpr WindowDefinition kMainWindow { "main", "Voxtrel/Editor", 1200, 800, 600, 400 };

// The application icon by role, as resources of the window shell: 32 x 32, 128 x 128 and
// the same at double density. The installed desktop entry names it by the identifier.
inline constexpr std::string_view kIcons[] { ":/icons/32x32.png", ":/icons/128x128.png", ":/icons/128x128@2x.png" };

// The one positional command-line argument.
inline constexpr std::string_view kFileArgument = "file";

// Folder name of the host's own state below the platform's configuration folder.
inline constexpr std::string_view kStateFolderName = "com.voxtrel.app";

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string publicKey; // base64 of a minisign public-key file, 152 characters
};

// The updater's settings as built.
UpdaterSettings updaterSettings();

// The configuration context, built once at start-up. Fails (with a one-line reason) when
// the build settings are unusable: no https endpoint ending in the feed's file name, or a
// public key that is not a minisign Ed25519 key.
struct Context {
    UpdaterSettings updater;
    std::vector<uint8_t> publicKeyId; // 8 bytes
    std::vector<uint8_t> publicKey; // 32 bytes
};
struct ContextResult {
    bool ok = false;
    Context context;
    std::string error;
};
ContextResult buildContext(const UpdaterSettings& settings = updaterSettings());

} // namespace voxtrel::host::config
