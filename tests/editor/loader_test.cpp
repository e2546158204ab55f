// Loading a document file as the editor does: mapped and parsed in place, invalid UTF-8
// replaced and counted, and the host's read path for what cannot be mapped.
#include "host/host.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/io/model/utf8repair.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace voxtrel;
using namespace voxtrel::editor;

namespace {

class Loader : public ::testing::Test {
protected:
    host::Host m_host { { "test" }, nullptr };
    HostCall m_call = [this](std::string_view name, host::Json args) { return m_host.call(name, std::move(args)); };
    QTemporaryDir m_dir;

    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    LoadOutcome load(
        const QString& path, const ProgressFunction& progress = {}, const std::atomic<bool>* cancel = nullptr)
    {
        return readAndParseFile(m_call, path, progress, cancel);
    }
};

// A root array of `records` objects, each with one invalid byte in a string, larger than
// the size above which two threads share the parse; as JSON Lines with `lines`.
QByteArray manyRecords(int records, bool lines)
{
    QByteArray text = lines ? QByteArray() : QByteArray("[\n");
    for (int i = 0; i < records; ++i) {
        const QByteArray record
            = "{\"id\": " + QByteArray::number(i) + ", \"name\": \"caf\xe9 " + QByteArray::number(i) + "\"}";
        text += lines ? record + "\n" : "  " + record + (i + 1 < records ? ",\n" : "\n");
    }
    if (!lines)
        text += "]\n";
    return text;
}

constexpr int kManyRecords = 300000; // about 12 MB

} // namespace

TEST_F(Loader, ReadsEveryKindOfFile)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* json; // the document, compact
        const char* indent;
        bool crlf;
        bool concatenated;
        size_t replaced;
    } cases[] = {
        { "valid.json", "{\n  \"a\": [1, 2],\n  \"b\": \"\xc3\xa4\"\n}\n", "{\"a\":[1,2],\"b\":\"\xc3\xa4\"}", "  ",
            false, false, 0 },
        { "bom.json", "\xef\xbb\xbf[1]", "[1]", "", false, false, 0 },
        // Latin-1, an encoded surrogate (three parts), an invalid byte in a name, a cut sequence.
        { "invalid.json", "[\"Gr\xe4tz\", \"\xed\xa0\x80\", {\"k\xff\": \"\xe2\x82\"}]",
            "[\"Gr\xef\xbf\xbdtz\",\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",{\"k\xef\xbf\xbd\":\"\xef\xbf\xbd\"}]", "",
            false, false, 6 },
        { "crlf.json", "{\r\n    \"a\": 1\r\n}\r\n", "{\"a\":1}", "    ", true, false, 0 },
        // The same lines are JSON Lines or concatenated values by the file's name alone.
        { "records.jsonl", "{\"a\":1}\n\n{\"a\":2}\n", "[{\"a\":1},{\"a\":2}]", "", false, false, 0 },
        { "records.json", "{\"a\":1}\n\n{\"a\":2}\n", "[{\"a\":1},{\"a\":2}]", "", false, true, 0 },
        { "records.NDJSON", "{\"a\":1}\r\n{\"a\":\"\xff\"}\r\n", "[{\"a\":1},{\"a\":\"\xef\xbf\xbd\"}]", "", true,
            false, 1 },
        // The whole-text parse fails on the second value and the values are read again: each
        // invalid sequence still counts once.
        { "concatenated.json", "{\"a\":\"\xff\"} {\"b\":\"\xfe\"}",
            "[{\"a\":\"\xef\xbf\xbd\"},{\"b\":\"\xef\xbf\xbd\"}]", "", false, true, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, c.bytes);
        LoadOutcome outcome = load(path);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        const LoadResult& r = outcome.result;
        EXPECT_EQ(core::toJson(r.data), c.json);
        EXPECT_EQ(r.indent, c.indent);
        EXPECT_EQ(r.crlf, c.crlf);
        EXPECT_EQ(r.wasConcatenated, c.concatenated);
        EXPECT_EQ(r.replacedSequences, c.replaced);
        EXPECT_EQ(r.fileSize, uint64_t(c.bytes.size()));
        EXPECT_TRUE(core::hasNodeSize(r.data));
    }
}

TEST_F(Loader, ReplacesInvalidSequencesAsTheReadRepairDoes)
{
    const QByteArray inputs[] = { "\xc3\xa4\xe2\x82\xac", "a\xe4z", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf",
        "\xf0\x9f\x98", "\xff\xfe", "\x80\x80x", "\xf4\x90\x80\x80", "\xe0\x80\xaf", "\xc3" };
    for (const QByteArray& in : inputs) {
        SCOPED_TRACE(in.toHex().toStdString());
        QByteArray repaired = in;
        const size_t count = repairUtf8(repaired);
        LoadOutcome outcome = load(write("s.json", "[\"" + in + "\"]"));
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.result.data.at(0).str(), repaired.toStdString());
        EXPECT_EQ(outcome.result.replacedSequences, count);
    }
}

TEST_F(Loader, LargeFilesCountReplacementsOfBothParseThreads)
{
    for (bool lines : { false, true }) {
        SCOPED_TRACE(lines ? "JSON Lines" : "array");
        const QByteArray text = manyRecords(kManyRecords, lines);
        LoadOutcome outcome = load(write(lines ? "many.jsonl" : "many.json", text));
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.result.data.size(), uint32_t(kManyRecords));
        EXPECT_EQ(outcome.result.replacedSequences, size_t(kManyRecords));
        EXPECT_EQ(outcome.result.data.at(kManyRecords - 1).at(1).str(),
            "caf\xef\xbf\xbd " + std::to_string(kManyRecords - 1));
    }
}

TEST_F(Loader, FailuresNameTheirCause)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.json"));
    const QString empty = write("empty.json", QByteArray());
    const struct {
        QString path;
        QString error; // the whole text, or its start when it ends in "…"
    } cases[] = {
        { write("bad.json", "{\"a\": }"), QStringLiteral("Unerwartetes Zeichen '}' in Zeile 1, Spalte 7") },
        // Files the host refuses or cannot read fail with the host's words.
        { write("data.csv", "[1]"),
            QStringLiteral("Datei konnte nicht gelesen werden: %1\nDateigröße laut Metadaten: 0 Bytes\n"
                           "Nur JSON/TXT-Dateien können gelesen werden")
                .arg(m_dir.filePath(QStringLiteral("data.csv"))) },
        { missing,
            QStringLiteral("Datei konnte nicht gelesen werden: %1\nDateigröße laut Metadaten: 0 Bytes\n…")
                .arg(missing) },
        { empty,
            QStringLiteral("Datei konnte nicht gelesen werden: %1\nDateigröße laut Metadaten: 0 Bytes\n"
                           "Alle Lesemethoden haben leere Daten zurückgegeben.")
                .arg(empty) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        LoadOutcome outcome = load(c.path);
        ASSERT_FALSE(outcome.ok);
        if (c.error.endsWith(QChar(u'…')))
            EXPECT_TRUE(outcome.error.startsWith(c.error.chopped(1))) << outcome.error.toStdString();
        else
            EXPECT_EQ(outcome.error, c.error);
    }
}

TEST_F(Loader, PipesAreReadThroughTheHost)
{
    const QString path = m_dir.filePath(QStringLiteral("pipe.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
    const QByteArray text = "{\n  \"from\": \"pipe\",\n  \"n\": [1, 2, 3]\n}\n";
    std::atomic<bool> written { false };
    // The writer waits (at most ten seconds) for a reader instead of blocking, so that a
    // load that never reads the pipe fails the test rather than hanging it.
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int fd = -1;
        while ((fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
        ::close(fd);
    });
    LoadOutcome outcome = load(path);
    writer.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(core::toJson(outcome.result.data), "{\"from\":\"pipe\",\"n\":[1,2,3]}");
    EXPECT_EQ(outcome.result.indent, "  ");
    EXPECT_EQ(outcome.result.fileSize, uint64_t(text.size())); // size unknown: the text's length
    EXPECT_TRUE(core::hasNodeSize(outcome.result.data));
}

TEST_F(Loader, CancelStopsTheLoad)
{
    {
        // Cancelled from the first progress report of a large parse.
        std::atomic<bool> cancel { false };
        int reports = 0;
        LoadOutcome outcome = load(
            write("many.json", manyRecords(kManyRecords, false)),
            [&](const QString& text, int percent) {
                ++reports;
                EXPECT_TRUE(text.endsWith(QStringLiteral(" - Parsen..."))) << text.toStdString();
                EXPECT_LT(percent, 100);
                cancel = true;
            },
            &cancel);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, QStringLiteral("Abgebrochen"));
        EXPECT_EQ(reports, 1);
    }
    {
        // Cancelled before a small file's parse reports anything.
        std::atomic<bool> cancel { true };
        LoadOutcome outcome = load(write("small.json", "[1, 2]"), {}, &cancel);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, QStringLiteral("Abgebrochen"));
    }
}
