/*
 * Collects the updater's settings, asks the feed for a newer release and installs a chosen one. An
 * UpdaterRuntime from updaterRuntime carries the settings through both steps, and checkForRelease
 * yields the Release that downloadAndInstall takes. The archive stays in memory while its status,
 * signature and signed comment are checked in turn, and only then goes to installArchive. Failures
 * come back as message text, while having nothing newer is a result of its own.
 */
#include "host/update/updater.h"

#include "host/config.h"
#include "host/update/fetch.h"
#include "host/update/install.h"
#include "host/update/minisign.h"
#include "host/update/signedrelease.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <cstdlib>

namespace voxtrel::host {

namespace {

#ifdef VOXTREL_UPDATE_TEST_OVERRIDES
    constexpr bool kOverridesBuiltIn = true;
#else
    constexpr bool kOverridesBuiltIn = false;
#endif

    // The variable's value where this build takes overrides, else nothing.
    std::optional<std::string> fromEnvironment(const char* name, bool allowed)
    {
        if (!allowed)
            return std::nullopt;
        const char* v = std::getenv(name);
        // A variable set to the empty string counts as unset, so the built-in value stays in
        // force.
        return v && *v ? std::optional<std::string>(v) : std::nullopt;
    }

    // 2 GiB, or 2147483648 bytes. The cast comes before the shift because the value does not fit a
    // 32-bit int.
    constexpr qint64 kMaxArchiveBytes = qint64(1) << 31;
    constexpr const char* kProgramInTree = "bin/voxtrel";

} // namespace

bool updateOverridesBuiltIn() { return kOverridesBuiltIn; }

UpdaterRuntime updaterRuntime() { return updaterRuntime(kOverridesBuiltIn); }

UpdaterRuntime updaterRuntime(bool overridesAllowed)
{
    UpdaterRuntime r;
    const config::UpdaterSettings built = config::updaterSettings();
    // Only the first configured endpoint is used; with none configured the endpoint is empty.
    r.endpoint = fromEnvironment("VOXTREL_UPDATE_ENDPOINT", overridesAllowed)
                     .value_or(built.endpoints.empty() ? "" : built.endpoints.front());
    r.publicKey = fromEnvironment("VOXTREL_UPDATE_PUBKEY", overridesAllowed).value_or(built.publicKey);
    r.caFile = QString::fromStdString(fromEnvironment("VOXTREL_UPDATE_CA", overridesAllowed).value_or(""));
    r.currentVersion = std::string(config::kVersion);
    // A folder from the environment leaves packageManaged false, even for one under /usr. Without
    // it and without a QCoreApplication, installDir stays empty.
    if (const auto dir = fromEnvironment("VOXTREL_UPDATE_INSTALL_DIR", overridesAllowed)) {
        r.installDir = QString::fromStdString(*dir);
    } else if (QCoreApplication::instance()) {
        // The program lives in <tree>/bin; a tree under /usr belongs to the package manager.
        r.installDir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
        // The slash in "/usr/" keeps a sibling such as /usrdata from matching, while /usr/local
        // does match. canonicalPath has already resolved links and "..", so /usr/bin/.. arrives
        // here as /usr.
        r.packageManaged = r.installDir == QLatin1String("/usr") || r.installDir.startsWith(QLatin1String("/usr/"));
    }
    // Must follow the installDir branch, which decides packageManaged and with it the kind of
    // package looked up in the feed.
    r.platformKeys = platformKeys("linux", "x86_64", r.packageManaged ? "deb" : "tarball");
    return r;
}

QString installedProgram(const UpdaterRuntime& runtime)
{
    // With no known tree, the running executable itself is the one to start again.
    if (runtime.installDir.isEmpty())
        return QCoreApplication::applicationFilePath();
    return runtime.installDir + QLatin1Char('/') + QString::fromLatin1(kProgramInTree);
}

std::variant<std::monostate, Release, std::string> checkForRelease(const UpdaterRuntime& runtime)
{
    FetchOptions options;
    options.timeoutMs = runtime.checkTimeoutMs;
    options.maxBytes = kMaxFeedBytes;
    options.caFile = runtime.caFile;
    options.abort = runtime.abort;
    auto fetched = fetchHttps(QUrl(QString::fromStdString(runtime.endpoint)), options);
    if (auto* error = std::get_if<std::string>(&fetched))
        return *error;
    const Fetched& answer = std::get<Fetched>(fetched);
    // 204 also lies within 200 to 299, so it has to be handled before the range test; otherwise
    // its empty body would be read as a feed.
    if (answer.status == 204)
        return std::monostate {};
    if (answer.status < 200 || answer.status > 299)
        return std::string("Could not fetch a valid release JSON from the remote");
    auto release
        = readFeed(std::string_view(answer.body.constData(), size_t(answer.body.size())), runtime.platformKeys);
    if (auto* error = std::get_if<std::string>(&release))
        return *error;
    const Release& offered = std::get<Release>(release);
    // An offer whose version cannot be compared with the running one is reported as no release,
    // not as an error.
    const auto order = compareVersions(offered.version, runtime.currentVersion);
    if (!order || *order <= 0)
        return std::monostate {};
    return offered;
}

std::optional<std::string> downloadAndInstall(const Release& release, const UpdaterRuntime& runtime,
    const std::function<void(qint64 received, std::optional<qint64> total)>& progress,
    const std::function<void()>& downloaded)
{
    // Checked before the download, so a package-managed install costs no transfer.
    if (runtime.packageManaged)
        return std::string("Voxtrel wurde über den Paketmanager installiert; bitte dort aktualisieren (apt). / "
                           "Voxtrel was installed by the package manager; update it there (apt).");
    FetchOptions options;
    options.timeoutMs = runtime.downloadTimeoutMs;
    options.maxBytes = kMaxArchiveBytes;
    options.caFile = runtime.caFile;
    options.abort = runtime.abort;
    options.progress = progress;
    auto fetched = fetchHttps(QUrl(QString::fromStdString(release.url)), options);
    if (auto* error = std::get_if<std::string>(&fetched))
        return *error;
    const Fetched& archive = std::get<Fetched>(fetched);
    if (archive.status < 200 || archive.status > 299)
        return "Download request failed with status: " + std::to_string(archive.status);
    // An empty std::function throws when called, so the callback is optional only because of this
    // test.
    if (downloaded)
        downloaded();
    // Nothing is written before the signature holds and vouches for this release and file.
    std::string trustedComment;
    // The signature covers the raw bytes as downloaded, before any unpacking. trustedComment is
    // used below only once this check has passed.
    if (auto bad = verifyMinisign(std::string_view(archive.body.constData(), size_t(archive.body.size())),
            release.signature, runtime.publicKey, &trustedComment))
        return bad;
    // fileName gives the last path segment without the query: a path ending in /v2/app.tar.gz?x=1
    // yields app.tar.gz, which must equal the signed name.
    const QString file = QUrl(QString::fromStdString(release.url)).fileName();
    // A valid signature shows that the key signed these bytes, not that they are the offered
    // release. This step ties them to the version and name, and compares with the running version
    // again.
    if (auto refused = checkSignedRelease(trustedComment, release.version, runtime.currentVersion, file.toStdString()))
        return refused;
    return installArchive(archive.body, runtime.installDir, QString::fromLatin1(kProgramInTree));
}

} // namespace voxtrel::host
