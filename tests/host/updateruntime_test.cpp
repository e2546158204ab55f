// The updater's settings from the environment: VOXTREL_UPDATE_ENDPOINT, _PUBKEY, _CA and
// _INSTALL_DIR replace the built ones only where overrides are allowed (test builds); a
// release build never lets them choose the feed, the key, the trusted certificate or the
// folder an update replaces.

#include "host/config.h"
#include "host/update/updater.h"

#include "tests/host/updaterig.h"

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

TEST(UpdateRuntime, EnvironmentOverridesOnlyWhereAllowed)
{
    test::ensureApplication();
    test::ScopedEnv env;
    env.set("VOXTREL_UPDATE_ENDPOINT", std::string("https://attacker.invalid/releases/latest/download/latest.json"));
    env.set("VOXTREL_UPDATE_PUBKEY", std::string("QUJD"));
    env.set("VOXTREL_UPDATE_CA", std::string("/tmp/attacker-ca.pem"));
    env.set("VOXTREL_UPDATE_INSTALL_DIR", std::string("/tmp/attacker-dir"));
    const host::config::UpdaterSettings built = host::config::updaterSettings();

    const host::UpdaterRuntime release = host::updaterRuntime(false);
    EXPECT_EQ(release.endpoint, built.endpoints.front());
    EXPECT_EQ(release.publicKey, built.publicKey);
    EXPECT_EQ(release.caFile, QString());
    // The folder above the running program's bin/.
    EXPECT_EQ(release.installDir, QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath());

    const host::UpdaterRuntime test = host::updaterRuntime(true);
    EXPECT_EQ(test.endpoint, "https://attacker.invalid/releases/latest/download/latest.json");
    EXPECT_EQ(test.publicKey, "QUJD");
    EXPECT_EQ(test.caFile, QStringLiteral("/tmp/attacker-ca.pem"));
    EXPECT_EQ(test.installDir, QStringLiteral("/tmp/attacker-dir"));
}

} // namespace
