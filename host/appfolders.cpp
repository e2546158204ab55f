/*
 * Builds the path of the host's state folder from environment variables, without touching the file
 * system.
 */
#include "host/appfolders.h"

#include "host/config.h"
#include "host/supportedfile.h"

#include <cstdlib>
#include <filesystem>

namespace voxtrel::host {

namespace {

    std::string envOrEmpty(const char* name)
    {
        // getenv returns null for an unset variable, and a std::string cannot be built from null;
        // unset and empty look alike to the caller.
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    }

} // namespace

std::string appFolder(const char* xdgVariable, const char* xdgDefault)
{
    const std::string home = envOrEmpty("HOME");
    std::string base = home;
    if (home.empty() || !isValidUtf8(home)) {
        base = envOrEmpty("TMPDIR");
        if (base.empty())
            base = "/tmp";
    }
    std::filesystem::path folder;
#ifdef __APPLE__
    (void)xdgVariable;
    (void)xdgDefault;
    folder = std::filesystem::path(base) / "Library" / "Application Support";
#else
    const std::string xdg = envOrEmpty(xdgVariable);
    if (!xdg.empty() && xdg.front() == '/')
        folder = xdg;
    else
        folder = std::filesystem::path(base) / xdgDefault;
#endif
    return (folder / config::kStateFolderName).string();
}

} // namespace voxtrel::host
