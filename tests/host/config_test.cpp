/*
 * Pins the product's fixed constants and checks that the built-in updater settings can be turned
 * into an update context. The second test takes those settings through buildContext and looks at
 * the parsed key; the third varies them and expects an error text for each variant.
 */
#include "host/config.h"

#include <gtest/gtest.h>

using namespace voxtrel::host::config;

TEST(Config, FixedValues)
{
    EXPECT_EQ(kProductName, "Voxtrel");
    EXPECT_EQ(kVersion, "1.5.3");
    EXPECT_EQ(kIdentifier, "com.voxtrel.editor");
    EXPECT_EQ(kMainWindow.label, "main");
    EXPECT_EQ(kMainWindow.title, "Voxtrel/Editor");
    EXPECT_EQ(kMainWindow.width, 1200);
    EXPECT_EQ(kMainWindow.height, 800);
    EXPECT_EQ(kMainWindow.minWidth, 600);
    EXPECT_EQ(kMainWindow.minHeight, 400);
    EXPECT_EQ(kFileArgument, "file");
}

TEST(Config, BuiltSettingsMakeAContext)
{
    auto settings = updaterSettings();
    ASSERT_EQ(settings.endpoints.size(), 1u);
    EXPECT_TRUE(settings.endpoints[0].ends_with("/releases/latest/download/latest.json"));
    EXPECT_EQ(settings.publicKey.size(), 152u);
    auto context = buildContext(settings);
    ASSERT_TRUE(context.ok) << context.error;
    // A minisign public key is a two-byte algorithm mark, an 8-byte key id and a 32-byte Ed25519
    // key; the context holds the last two separately.
    EXPECT_EQ(context.context.publicKeyId.size(), 8u);
    EXPECT_EQ(context.context.publicKey.size(), 32u);
}

TEST(Config, UnusableSettingsFailTheContext)
{
    const auto good = updaterSettings();
    struct Case {
        const char* name;
        UpdaterSettings settings;
    };
    // Each row keeps one half of the good settings, so the refusal comes from the other half.
    // Dropping 4 characters leaves 148, still whole base64 groups, and 152 times 'A' is valid
    // base64 too, so base64 decoding alone cannot refuse those two rows.
    const Case cases[] = {
        { "plain http", { { "http://x/releases/latest/download/latest.json" }, good.publicKey } },
        { "other feed file", { { "https://x/feed.json" }, good.publicKey } },
        { "two endpoints", { { good.endpoints[0], good.endpoints[0] }, good.publicKey } },
        { "short key", { good.endpoints, good.publicKey.substr(4) } },
        { "not base64", { good.endpoints, std::string(152, '*') } },
        { "base64 of something else", { good.endpoints, std::string(152, 'A') } },
    };
    for (const auto& c : cases) {
        auto context = buildContext(c.settings);
        EXPECT_FALSE(context.ok) << c.name;
        EXPECT_FALSE(context.error.empty()) << c.name;
    }
}
