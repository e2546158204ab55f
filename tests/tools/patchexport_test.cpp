// The patch export's text and the file stamps that guard its baseline.

#include "interface/tools/patch/model/patchexport.h"

#include "interface/core/parser.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;

namespace {

// Compares two small documents as a JSON Patch text, then stamps a temporary file before and after
// a rewrite.
core::Value parsed(std::string_view text) { return core::parseJson(text).value(); }

TEST(PatchExport, TextAndCount)
{
    // The slash in the name a/b is written as ~1 in the path, and the grown array gives an add at
    // index 1.
    const auto patch = tools::patchText(parsed(R"({"a/b": 1, "k": [1]})"), parsed(R"({"a/b": 2, "k": [1, 2]})"));
    EXPECT_EQ(patch.operations, 2u);
    EXPECT_EQ(patch.text,
        "[\n  {\n    \"op\": \"add\",\n    \"path\": \"/k/1\",\n    \"value\": 2\n  },\n  {\n    \"op\": \"replace\",\n"
        "    \"path\": \"/a~1b\",\n    \"value\": 2\n  }\n]");
    EXPECT_EQ(tools::patchText(parsed("[1]"), parsed("[1]")).operations, 0u);
}

TEST(PatchExport, StampsTellAChangedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.json"));
    EXPECT_FALSE(tools::fileStamp(path));
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // stamp is taken.
    std::ofstream(path.toStdString()) << "[1]";
    const auto before = tools::fileStamp(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 3u);
    // Six bytes replace three, so the stamps differ even if both writes get the same time.
    std::ofstream(path.toStdString()) << "[1, 2]";
    EXPECT_NE(tools::fileStamp(path), before);
}

} // namespace
