/*
 * Cuts temporary files short while they are in use, once under a bare mapping and once from the
 * progress callback in the middle of a load.
 */
#include "interface/core/loader.h"
#include "interface/core/mappedtext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace voxtrel::core;

namespace {

// Writes the text to a new, uniquely named file and returns its path; the caller removes the file.
std::string tempFile(const std::string& text)
{
    char name[] = "/tmp/voxtrel-mapped-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return name;
}

} // namespace

// Another program cuts the file short while it is mapped: the pages past its new end read
// as zeros instead of ending the process, and the load says what happened.
TEST(MappedText, AFileCutShortWhileMappedReadsAsZerosAndFailsTheLoad)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::string path = tempFile(std::string(size_t(page) * 4, 'x'));
    {
        auto mapped = MappedText::open(path);
        ASSERT_TRUE(mapped.ok());
        EXPECT_EQ(mapped.value().text()[0], 'x');
        ASSERT_EQ(truncate(path.c_str(), 100), 0);
        // With 100 bytes left only the first page is still backed by the file; this offset lies in
        // the fourth.
        EXPECT_EQ(mapped.value().text()[size_t(page) * 3 + 5], '\0');
        EXPECT_TRUE(mapped.value().truncated());
    }

    std::string doc = "[";
    // About 30 bytes per element, over 1 MB in all, so a cut to 8192 bytes loses nearly
    // everything.
    for (int i = 0; i < 40000; ++i)
        doc += (i ? ",\n  " : "\n  ") + std::string("{\"id\": ") + std::to_string(i) + ", \"name\": \"n\"}";
    doc += "\n]";
    const std::string big = tempFile(doc);
    ParseOptions options;
    options.progressStep = 4096;
    bool cut = false;
    options.progress = [&](uint64_t, uint64_t) {
        // `cut` is set only once truncate succeeds, so a failed attempt is repeated at the next
        // call.
        if (!cut)
            cut = truncate(big.c_str(), 8192) == 0;
        return true;
    };
    auto loaded = loadDocument(big, options);
    ASSERT_FALSE(loaded.ok());
    // Zeros are no valid JSON either, so failure alone would not show that the cut was noticed.
    EXPECT_NE(loaded.error().message.find("gekürzt"), std::string::npos) << loaded.error().message;
    std::remove(path.c_str());
    std::remove(big.c_str());
}
