#pragma once

// Where tests find their input files: the project's own small files in tests/data, and the
// external corpus of real-world JSON, which a checkout need not have beside it. Tests over
// the corpus start with VOXTREL_SKIP_WITHOUT_CORPUS() and are reported as skipped, with the
// reason, when it is absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::test {

// tests/data/NAME in this source tree; the folder itself for an empty name.
inline std::string dataPath(std::string_view name = {})
{
    std::string path = std::string(VOXTREL_SOURCE_DIR) + "/tests/data";
    if (!name.empty())
        path.append("/").append(name);
    return path;
}

// The corpus folder, named by $VOXTREL_CORPUS_DIR; empty when it is not set.
inline std::string corpusDir()
{
    const char* env = std::getenv("VOXTREL_CORPUS_DIR");
    return env && *env ? std::filesystem::path(env).lexically_normal().string() : std::string();
}

// Why the corpus tests cannot run, or empty when the corpus is there.
inline std::string corpusMissing()
{
    const std::string dir = corpusDir();
    if (dir.empty())
        return "no corpus: set VOXTREL_CORPUS_DIR to a folder of real-world JSON files to run this test";
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return {};
    return "corpus not found at " + dir + ": set VOXTREL_CORPUS_DIR";
}

// The document files (.json, .jsonl, .ndjson) in a folder, or in its whole tree, sorted.
inline std::vector<std::string> documentFiles(const std::string& dir, bool recursive = false)
{
    std::vector<std::string> files;
    auto take = [&files](const std::filesystem::directory_entry& entry) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".json" || ext == ".jsonl" || ext == ".ndjson"))
            files.push_back(entry.path().string());
    };
    if (recursive) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            take(entry);
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            take(entry);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace voxtrel::test

// Ends the current test as skipped, saying where the corpus was looked for, when it is absent.
#define VOXTREL_SKIP_WITHOUT_CORPUS()                                                                                  \
    do {                                                                                                               \
        if (const std::string voxtrelCorpusMissing = ::voxtrel::test::corpusMissing(); !voxtrelCorpusMissing.empty())  \
            GTEST_SKIP() << voxtrelCorpusMissing;                                                                      \
    } while (0)
