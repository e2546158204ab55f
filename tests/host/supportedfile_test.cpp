/*
 * Fixes which paths count as supported files and what passes as UTF-8. The first test runs a table
 * of paths through isSupportedFile; the second gives isValidUtf8 one good text and three kinds of
 * broken bytes.
 */
#include "host/supportedfile.h"

#include <gtest/gtest.h>

using voxtrel::host::isSupportedFile;

TEST(SupportedFile, ExtensionRule)
{
    struct Case {
        const char* path;
        bool supported;
    };
    // Case does not matter, and only the last extension counts, so "x.json.gz" is refused. A name
    // such as ".json" is all name and has no extension.
    const Case cases[] = {
        { "/d/x.json", true },
        { "x.JSON", true },
        { "Data.JSON", true },
        { "x.NdJson", true },
        { "x.GeoJSON", true },
        { "x.Txt", true },
        { "x.jsonl", true },
        { "/a.b/c.ndjson", true },
        { "..json", true }, // a name with a leading dot and another one has an extension
        { "/d/x.json/", true }, // trailing separators do not hide the name
        { "x.json5", false },
        { "x.jsonc", false },
        { "x.json.gz", false },
        { "x.json.bak", false },
        { "x.yaml", false },
        { "README", false },
        { ".json", false },
        { "/d/.json", false },
        { "x.", false },
        { "/d.json/..", false },
        { "", false },
        { "x.csv", false },
        { "x.js\xffon", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSupportedFile(c.path), c.supported) << c.path;
}

TEST(SupportedFile, Utf8Validation)
{
    EXPECT_TRUE(voxtrel::host::isValidUtf8("gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"));
    EXPECT_FALSE(voxtrel::host::isValidUtf8("\xe4")); // Latin-1 byte
    // These bytes would decode to U+D800, which UTF-8 does not allow.
    EXPECT_FALSE(voxtrel::host::isValidUtf8("\xed\xa0\x80")); // encoded surrogate
    // Two bytes for '/', which has to be the single byte 2F.
    EXPECT_FALSE(voxtrel::host::isValidUtf8("\xc0\xaf")); // overlong
}
