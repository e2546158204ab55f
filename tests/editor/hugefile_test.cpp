// A file beyond 4 GiB opens, takes edits at its start and its end, and saves exactly: byte
// offsets, sizes and counts past 32 bits on the way through the loader, the edit and the
// chunked save. Generated in the test's temporary folder, removed after.
#include "host/host.h"
#include "interface/core/subtreesizes.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/io/model/saver.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

using namespace voxtrel;
using namespace voxtrel::editor;

namespace {

// 4 GiB plus 64 MiB, so the file ends well past the last offset that 32 bits can hold.
constexpr uint64_t kTarget = (uint64_t(4) << 30) + (uint64_t(64) << 20);
const std::string kFill(1000, 'x');

// `first` goes in as raw JSON and `text` unescaped between quotes, so neither may contain anything
// that needs escaping. An empty `first` means the record's own index.
std::string record(uint64_t i, std::string_view first, std::string_view text)
{
    return "{\"i\":" + std::string(first.empty() ? std::to_string(i) : std::string(first)) + ",\"s\":\""
        + std::string(text) + "\"}";
}

// The compact array of `count` records, the first record's "i" and the last one's "s" as
// given when not empty, handed to `sink` in blocks.
void writeRecords(uint64_t count, std::string_view firstI, std::string_view lastS,
    const std::function<void(const std::string&)>& sink)
{
    std::string block = "[";
    for (uint64_t i = 0; i < count; ++i) {
        if (i)
            block += ',';
        block += record(i, i == 0 ? firstI : "", i + 1 == count && !lastS.empty() ? lastS : kFill);
        // Blocks end after a whole record, at 8 MiB or slightly more, so the text never has to be
        // in memory at once. Equal arguments give equal blocks, which the comparison at the end
        // relies on.
        if (block.size() >= (size_t(8) << 20)) {
            sink(block);
            block.clear();
        }
    }
    block += ']';
    sink(block);
}

} // namespace

TEST(HugeFile, OpensEditsAndSavesAFileBeyondFourGiB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a 4 GiB document is too large for the sanitizer pass";
#else
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    if (memory < (uint64_t(12) << 30))
        GTEST_SKIP() << "needs 12 GiB of memory, the machine has " << (memory >> 20) << " MiB";
    // Source and saved file exist side by side until the source is removed after the save, hence
    // twice the target size and 1 GiB to spare.
    if (uint64_t(QStorageInfo(tmp.path()).bytesAvailable()) < 2 * kTarget + (uint64_t(1) << 30))
        GTEST_SKIP() << "needs " << ((2 * kTarget) >> 30) << " GiB of free disk below " << tmp.path().toStdString();

    // A record with a seven-digit index takes 1020 bytes, which gives 4276546 records. Lower
    // indices are shorter, but the commas between records more than make up for it.
    const uint64_t count = kTarget / record(1000000, "", kFill).size() + 1;
    const QString source = tmp.filePath(QStringLiteral("huge.json"));
    {
        // The inner scope closes the file, so everything is written out before its size is taken.
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        writeRecords(count, "", "", [&](const std::string& b) { out.write(b.data(), qint64(b.size())); });
    }
    const uint64_t size = uint64_t(QFile(source).size());
    ASSERT_GT(size, uint64_t(4) << 30);

    host::Host host({ "test" }, nullptr);
    HostCall call = [&host](std::string_view name, host::Json args) { return host.call(name, std::move(args)); };
    auto loaded = readAndParseFile(call, source);
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EXPECT_EQ(loaded.result.fileSize, size);
    EXPECT_EQ(loaded.result.indent, "");
    ASSERT_EQ(loaded.result.data.size(), count);
    // One node for the root, and three for each record: the object and its two values.
    EXPECT_EQ(core::nodeSize(loaded.result.data), 1 + 3 * count);

    EditDocument doc;
    doc.reset(std::move(loaded.result.data));
    const std::string last = "root[" + std::to_string(count - 1) + "]";
    ASSERT_EQ(doc.getValueAtPath(last + ".i")->toNumber(), double(count - 1));
    // The first edit swaps one digit for another and shifts nothing. The second turns 1000 bytes
    // into the 7 of "end ✓", so the saved file is 993 bytes shorter than the source.
    ASSERT_TRUE(doc.commitValueEdit("root[0].i", "7").changed);
    ASSERT_TRUE(doc.commitValueEdit(last + ".s", "end ✓").changed);

    const QString target = tmp.filePath(QStringLiteral("saved.json"));
    // Compact, with plain line feeds and not concatenated, as the source was; any other style
    // would break the byte comparison.
    SaveRequest request { *doc.root(), target, source, true, false, "", false, {} };
    request.expectedBytes = size;
    auto saved = saveDocument(call, request);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_FALSE(saved.copied);
    // The document and the request each hold the tree, so both are emptied before the comparison.
    doc.reset(core::Value());
    request.document = core::Value();
    QFile::remove(source);

    // The saved file is the generated text with the two edits, byte for byte.
    QFile in(target);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    uint64_t offset = 0;
    bool same = true;
    writeRecords(count, "7", "end ✓", [&](const std::string& expected) {
        // The sink cannot stop writeRecords, so after the first difference the remaining blocks
        // are passed over and only one failure is reported.
        if (!same)
            return;
        // A short read counts as a difference, which catches a truncated file; the atEnd() check
        // below catches extra bytes.
        const QByteArray got = in.read(qint64(expected.size()));
        if (got.size() != qint64(expected.size())
            || std::memcmp(got.constData(), expected.data(), expected.size()) != 0) {
            ADD_FAILURE() << "the saved file differs in the block at byte " << offset;
            same = false;
        }
        offset += expected.size();
    });
    EXPECT_TRUE(same);
    EXPECT_TRUE(in.atEnd()) << "the saved file is longer than expected";
#endif
}
