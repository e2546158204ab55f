// What an archive's signature vouches for: the trusted comment's version and file name are
// read strictly, and an archive is refused unless they are the offered version, newer than
// the running one, and the downloaded file.

#include "host/update/signedrelease.h"

#include <gtest/gtest.h>

using namespace voxtrel::host;

namespace {

TEST(UpdateSignedRelease, CommentMustVouchForTheOfferedNewerReleaseAndFile)
{
    constexpr const char* kUnnamed = "keine Version und keinen Dateinamen";
    constexpr const char* kOtherVersion = "signiert, angeboten wird";
    constexpr const char* kNotNewer = "nicht neuer als die laufende";
    constexpr const char* kOtherFile = "Signiert ist die Datei";
    struct Case {
        const char* comment;
        const char* offered;
        const char* current;
        const char* downloaded;
        const char* refusal; // nullptr: accepted
    };
    const Case cases[] = {
        { "timestamp:1\tfile:v.tar.gz\tversion:9.0.0", "9.0.0", "1.5.3", "v.tar.gz", nullptr },
        { "version:9.0.0-rc.1\tfile:v.tar.gz\thashed", "9.0.0-rc.1", "1.5.3", "v.tar.gz", nullptr },
        // Without a version or file, or not in the tab-separated form.
        { "timestamp:1\tfile:v.tar.gz", "9.0.0", "1.5.3", "v.tar.gz", kUnnamed },
        { "test", "9.0.0", "1.5.3", "v.tar.gz", kUnnamed },
        { "version:9.0.0 file:v.tar.gz", "9.0.0", "1.5.3", "v.tar.gz", kUnnamed },
        { "version:9.0\tfile:v.tar.gz", "9.0", "1.5.3", "v.tar.gz", kUnnamed },
        { "version:9.0.0\tfile:v.tar.gz\tversion:1.0.0", "9.0.0", "1.5.3", "v.tar.gz", kUnnamed },
        { "version:9.0.0\tfile:../v.tar.gz", "9.0.0", "1.5.3", "../v.tar.gz", kUnnamed },
        { "version:9.0.0\tfile:", "9.0.0", "1.5.3", "", kUnnamed },
        // An older release under a newer number, or the number spelled otherwise.
        { "version:1.0.0\tfile:v.tar.gz", "9.0.0", "1.5.3", "v.tar.gz", kOtherVersion },
        { "version:v9.0.0\tfile:v.tar.gz", "9.0.0", "1.5.3", "v.tar.gz", kOtherVersion },
        { "version:9.0.0+b\tfile:v.tar.gz", "9.0.0", "1.5.3", "v.tar.gz", kOtherVersion },
        // Offered and signed alike, but not newer than what runs.
        { "version:1.5.3\tfile:v.tar.gz", "1.5.3", "1.5.3", "v.tar.gz", kNotNewer },
        { "version:1.0.0\tfile:v.tar.gz", "1.0.0", "1.5.3", "v.tar.gz", kNotNewer },
        { "version:1.5.3-rc.1\tfile:v.tar.gz", "1.5.3-rc.1", "1.5.3", "v.tar.gz", kNotNewer },
        // Another release's archive.
        { "version:9.0.0\tfile:voxtrel-9.0.0.tar.gz", "9.0.0", "1.5.3", "voxtrel-8.0.0.tar.gz", kOtherFile },
    };
    for (const Case& c : cases) {
        const auto refusal = checkSignedRelease(c.comment, c.offered, c.current, c.downloaded);
        if (!c.refusal)
            EXPECT_EQ(refusal, std::nullopt) << c.comment;
        else
            EXPECT_NE(refusal.value_or("").find(c.refusal), std::string::npos)
                << c.comment << ": " << refusal.value_or("accepted");
    }
}

TEST(UpdateSignedRelease, WrittenCommentReadsBack)
{
    const auto comment = releaseComment("1.4.0", "voxtrel-1.4.0-linux-x86_64.tar.gz", 1718000000);
    ASSERT_EQ(comment, "timestamp:1718000000\tfile:voxtrel-1.4.0-linux-x86_64.tar.gz\tversion:1.4.0");
    const auto read = readReleaseComment(*comment);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, "1.4.0");
    EXPECT_EQ(read->file, "voxtrel-1.4.0-linux-x86_64.tar.gz");
    EXPECT_EQ(releaseComment("1.4", "a.tar.gz", 1), std::nullopt);
    EXPECT_EQ(releaseComment("1.4.0", "dir/a.tar.gz", 1), std::nullopt);
    EXPECT_EQ(releaseComment("1.4.0", "a\tversion:9.0.0", 1), std::nullopt);
}

} // namespace
