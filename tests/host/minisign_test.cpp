// Update signatures: archives signed by Debian's minisign tool (prehashed and legacy forms)
// verify with our checker; tampered data, a changed trusted comment, another key and
// malformed texts are refused with their messages.

#include "host/update/minisign.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using voxtrel::host::verifyMinisign;

namespace {

// Binary mode keeps the bytes as they are on disk; a signature covers exactly those bytes.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The checker takes keys and signatures as the base64 of the whole minisign file, comment lines
// included, and not just the base64 line inside it.
std::string base64(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

// Gives each test its own temporary directory with two key pairs, "a" and "b", and an unsigned
// archive of 100003 bytes. Tests sign with one key and use the other as the wrong one.
class Minisign : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without the tool
        // reports a skip and not a failure.
        if (std::system("command -v minisign > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "the minisign tool is not installed (Debian package minisign)";
        for (const char* name : { "a", "b" }) {
            // -W makes a key without a password; otherwise the tool would stop and ask for one.
            const std::string cmd = "minisign -G -W -f -p " + path(name) + ".pub -s " + path(name) + ".key > /dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the tool opens the file.
        std::ofstream(path("archive.tar.gz"), std::ios::binary) << std::string(100000, 'x') << "end";
    }
    std::string path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // The base64 text of the signature file minisign writes for `file` with key `key`.
    std::string sign(const std::string& file, const char* key, bool legacy = false)
    {
        // The signature file has a fixed name beside the archive, so signing again replaces the
        // earlier one. The trusted comment is fixed because a later test searches for its text.
        const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + path(key) + ".key -m "
            + path(file) + " -x " + path(file) + ".minisig -t 'voxtrel test' > /dev/null";
        // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return base64(readFile(path(file) + ".minisig"));
    }
    std::string key(const char* name) { return base64(readFile(path(name) + ".pub")); }

    QTemporaryDir m_dir;
};

TEST_F(Minisign, SignaturesOfTheMinisignTool)
{
    const std::string data = readFile(path("archive.tar.gz"));
    // The legacy form "Ed" signs the data itself, the form "ED" signs its BLAKE2b hash. The
    // checker has to tell them apart from the signature text alone.
    for (bool legacy : { false, true }) {
        const std::string signature = sign("archive.tar.gz", "a", legacy);
        EXPECT_EQ(verifyMinisign(data, signature, key("a")), std::nullopt) << (legacy ? "Ed" : "ED");
        EXPECT_EQ(verifyMinisign(data + "!", signature, key("a")), "The signature verification failed");
        EXPECT_EQ(
            verifyMinisign(data.substr(0, data.size() - 1), signature, key("a")), "The signature verification failed")
            << "a truncated archive";
        // A signature carries the id of its key, so a wrong key gets a message of its own, unlike
        // changed data.
        EXPECT_EQ(verifyMinisign(data, signature, key("b")),
            "The signature was created with a different key than the one provided");
    }
}

TEST_F(Minisign, RefusesChangedCommentsAndMalformedTexts)
{
    const std::string data = readFile(path("archive.tar.gz"));
    sign("archive.tar.gz", "a");
    std::string file = readFile(path("archive.tar.gz") + ".minisig");
    std::string changed = file;
    // Both texts are 12 characters long, so only the wording of the trusted comment changes. The
    // signature over the data still fits; the second signature, which covers the comment, does
    // not.
    changed.replace(changed.find("voxtrel test"), 12, "voxtrel TEST");
    EXPECT_EQ(verifyMinisign(data, base64(changed), key("a")), "The signature verification failed");
    EXPECT_EQ(verifyMinisign(data, base64("not a signature file"), key("a")), "Invalid encoding in minisign data");
    EXPECT_EQ(verifyMinisign(data, "%%%", key("a")), "The signature could not be decoded as base64");
    EXPECT_EQ(verifyMinisign(data, base64(file), "%%%"), "The public key could not be decoded as base64");
    // A signature line naming another algorithm than "Ed" or "ED".
    const size_t line = file.find('\n') + 1;
    const size_t end = file.find('\n', line);
    // The second line of the file is the base64 of the signature record, which begins with two
    // algorithm letters. It is decoded, its second letter changed and the line put back with the
    // rest of the file untouched.
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(file.substr(line, end - line)));
    bytes[1] = 'x';
    std::string otherAlgorithm = file.substr(0, line) + bytes.toBase64().toStdString() + file.substr(end);
    EXPECT_EQ(verifyMinisign(data, base64(otherAlgorithm), key("a")), "Unexpected signature algorithm");
}

TEST_F(Minisign, OurSignaturesVerifyWithTheMinisignTool)
{
    // The opposite direction: keys and signature come from our code, and the tool is the judge.
    const auto keys = voxtrel::host::generateMinisignKeys();
    std::ofstream(path("ours.pub")) << keys.publicKeyFile;
    const std::string data = readFile(path("archive.tar.gz"));
    const auto signature = voxtrel::host::signMinisign(data, keys.secretKey, "timestamp:1 file:archive.tar.gz");
    // Has to stop the test on failure, because the optional is dereferenced from here on.
    ASSERT_TRUE(signature);
    EXPECT_EQ(verifyMinisign(data, *signature, keys.publicKey), std::nullopt);
    // signMinisign returns the file text as base64, while the tool expects the plain text in a
    // file named after the archive with .minisig added.
    std::ofstream(path("archive.tar.gz") + ".minisig")
        << QByteArray::fromBase64(QByteArray::fromStdString(*signature)).toStdString();
    const std::string cmd
        = "minisign -V -q -p " + path("ours.pub") + " -m " + path("archive.tar.gz") + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "the minisign tool accepts our signature";
    EXPECT_FALSE(voxtrel::host::signMinisign(data, "not a key", "c"));
    EXPECT_EQ(verifyMinisign(data, *signature, key("a")),
        "The signature was created with a different key than the one provided");
}

} // namespace
