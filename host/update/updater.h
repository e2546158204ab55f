#pragma once

// The updater behind check_for_update and install_update: the feed fetched over HTTPS and
// read, the release compared with the running version, the archive downloaded with progress,
// its signature verified before anything is written, and the installed tree replaced. The
// settings are the build's. Only a build configured with VOXTREL_UPDATE_TEST_OVERRIDES (the
// test builds) lets VOXTREL_UPDATE_ENDPOINT, VOXTREL_UPDATE_PUBKEY, VOXTREL_UPDATE_CA and
// VOXTREL_UPDATE_INSTALL_DIR override them at run time; a release ignores those variables,
// so that whoever can set a user's environment cannot choose the feed, key or folder.

#include "host/update/feed.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace voxtrel::host {

struct UpdaterRuntime {
    std::string endpoint;
    std::string publicKey;
    QString caFile;
    QString installDir; // the tree a tarball install replaces
    bool packageManaged = false; // installed by the system package: not replaced here
    std::string currentVersion;
    std::vector<std::string> platformKeys;
    int checkTimeoutMs = 30000;
    int downloadTimeoutMs = 600000;
    const std::atomic<bool>* abort = nullptr; // set when the program ends
};
// Whether this build takes the overrides.
bool updateOverridesBuiltIn();
// The settings, with the overrides from the environment where `overridesAllowed`.
UpdaterRuntime updaterRuntime(bool overridesAllowed);
// updaterRuntime(updateOverridesBuiltIn()).
UpdaterRuntime updaterRuntime();

// The program a restart runs: the installed tree's, which an update has replaced.
QString installedProgram(const UpdaterRuntime& runtime);

// No release (the feed's is not newer, or the endpoint answered 204), the release, or why
// the check failed.
std::variant<std::monostate, Release, std::string> checkForRelease(const UpdaterRuntime& runtime);

// Downloads, verifies and installs `release`: the signature must hold and vouch for the
// offered version, newer than the running one, and for the downloaded file's name; `progress` gets the bytes so far and
// the declared total for every chunk, `downloaded` is called once the whole archive is there (before the signature
// check). Nothing on success, else the message.
std::optional<std::string> downloadAndInstall(const Release& release, const UpdaterRuntime& runtime,
    const std::function<void(qint64 received, std::optional<qint64> total)>& progress,
    const std::function<void()>& downloaded);

} // namespace voxtrel::host
