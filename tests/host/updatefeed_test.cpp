// The release feed: version precedence, platform keys, and what a feed offers or why not.

#include "host/update/feed.h"

#include <gtest/gtest.h>

using namespace voxtrel::host;

namespace {

// The expected values are exact, so the result must be -1, 0 or 1 and not just any number with the
// right sign. For malformed text it must convert to false.
TEST(UpdateFeed, VersionPrecedence)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Numbers compare as numbers, not as text: 1.10.0 is above 1.9.9 and beta.11 above beta.2. A
    // pre-release ranks below its release, a number below a word, and alpha below alpha.1 because
    // the longer list wins when the shared part is equal. Build metadata and a leading v change
    // nothing.
    const Case cases[] = {
        { "1.0.0", "1.0.0", 0 },
        { "1.0.1", "1.0.0", 1 },
        { "1.10.0", "1.9.9", 1 },
        { "2.0.0", "10.0.0", -1 },
        { "1.0.0-alpha", "1.0.0", -1 },
        { "1.0.0-alpha", "1.0.0-alpha.1", -1 },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta", -1 },
        { "1.0.0-beta.2", "1.0.0-beta.11", -1 },
        { "1.0.0-rc.1", "1.0.0", -1 },
        { "1.0.0+build.5", "1.0.0", 0 },
        { "v1.2.3", "1.2.3", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    for (const char* bad : { "1.0", "1.0.0.0", "01.0.0", "1.x.0", "1.0.0-", "" })
        EXPECT_FALSE(compareVersions(bad, "1.0.0")) << bad;
}

TEST(UpdateFeed, ReleasesAndTheirFailures)
{
    // The key with the package kind comes before the plain one. The feed below has only the plain
    // key, so an offer shows that the second key is tried when the first is missing.
    const auto keys = platformKeys("linux", "x86_64", "tarball");
    ASSERT_EQ(keys, (std::vector<std::string> { "linux-x86_64-tarball", "linux-x86_64" }));
    const auto offered = readFeed(
        R"({"version": "1.2.0", "notes": "n", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"darwin-aarch64": {"url": "x", "signature": "y"},
                          "linux-x86_64": {"url": "https://h/a.tar.gz", "signature": "c2ln"}}})",
        keys);
    ASSERT_TRUE(std::holds_alternative<Release>(offered));
    EXPECT_EQ(std::get<Release>(offered).url, "https://h/a.tar.gz");
    EXPECT_EQ(std::get<Release>(offered).notes, "n");
    // Without a `platforms` object the url and signature are read from the top level, and `name`
    // serves as the version.
    const auto single = readFeed(R"({"name": "2.0.0", "url": "https://h/b", "signature": "s"})", keys);
    ASSERT_TRUE(std::holds_alternative<Release>(single));
    EXPECT_EQ(std::get<Release>(single).version, "2.0.0");
    EXPECT_FALSE(std::get<Release>(single).notes);

    struct Failure {
        std::string feed;
        const char* message;
    };
    // The version, date and field rows break one thing each and keep the other fields they need
    // valid, so each message has a single cause.
    const Failure failures[] = {
        { "[]", "Could not fetch a valid release JSON from the remote" },
        { std::string(kMaxFeedBytes + 1, ' '), "Could not fetch a valid release JSON from the remote" },
        { R"({"version": "1.0", "url": "u", "signature": "s"})",
            "the `version` field was not set or is not a semantic version" },
        { R"({"version": "1.0.0", "pub_date": "yesterday", "url": "u", "signature": "s"})",
            "invalid value for `pub_date`: yesterday" },
        { R"({"version": "1.0.0", "signature": "s"})", "the `url` field was not set on the updater response" },
        { R"({"version": "1.0.0", "url": "u"})", "the `signature` field was not set on the updater response" },
        { R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
            "None of the fallback platforms `[linux-x86_64-tarball, linux-x86_64]` were found in the response "
            "`platforms` object" },
    };
    for (const Failure& f : failures) {
        const auto r = readFeed(f.feed, keys);
        // The oversized feed is cut to 80 characters in the failure output.
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << f.feed.substr(0, 80);
        EXPECT_EQ(std::get<std::string>(r), f.message);
    }
    // An empty package kind gives a single key, and the message then names that platform instead
    // of a list of fallbacks.
    const auto one = readFeed(R"({"version": "1.0.0", "platforms": {}})", platformKeys("linux", "x86_64", ""));
    EXPECT_EQ(
        std::get<std::string>(one), "the platform `linux-x86_64` was not found in the response `platforms` object");
}

} // namespace
