// check_for_update and install_update end to end against an HTTPS server on 127.0.0.1: a
// feed and an archive signed by a key the test makes; the install replaces a test
// installation (and only its files, in a prefix shared with other programs) and reports its
// progress; every refusal leaves the installed tree byte for byte and the slot empty.

#include "host/config.h"
#include "host/host.h"
#include "host/update/feed.h"
#include "host/update/minisign.h"

#include "tests/host/updaterig.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace voxtrel;
using namespace voxtrel::host;

namespace {

// Ignores exit and language requests and keeps the events, each as one line of name and JSON text,
// so that a test can compare an event with a plain string.
class RecordingShell : public ShellHooks {
public:
    void exitApplication(int) override { }
    std::optional<std::string> setMenuLanguage(const std::string&) override { return std::nullopt; }
    void emitEvent(const std::string& name, const Json& payload) override
    {
        events.push_back(name + " " + toJsonText(payload));
    }
    std::vector<std::string> events;
};

// Each test gets a fresh rig with a server, an installation and a signed archive, and a fresh
// host, so an offer found by one test cannot reach another.
class UpdateCommands : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the application object exists before a rig
    // is prepared.
    static void SetUpTestSuite() { test::ensureApplication(); }
    void SetUp() override
    {
        // prepareRig gives the reason as text when it cannot set things up; an empty text means
        // the rig is ready.
        if (const std::string why = test::prepareRig(m_rig); !why.empty())
            GTEST_SKIP() << why;
        m_server = m_rig->server.get();
        m_install = m_rig->install;
        m_archive = m_rig->archive;
        m_signature = m_rig->signature;
    }
    void serve(const char* path, const QByteArray& body, const QByteArray& head = "200 OK")
    {
        m_rig->serve(path, body, head);
    }
    void feed(const char* version, const char* archivePath, const std::string& signature)
    {
        m_rig->feed(version, archivePath, signature);
    }
    // Folds the three outcomes into one string: "error: " with the message, the JSON text of a
    // reply, or "null" for other replies. Tests can then compare a whole call in one line.
    std::string call(const char* command)
    {
        auto r = m_host.call(command, Json(JsonObject {}));
        if (!r.isOk())
            return "error: " + r.error();
        return r.reply().kind() == Reply::Kind::Json ? toJsonText(r.reply().json()) : std::string("null");
    }

    // Declared first and so destroyed last: the host and the shell are gone before the rig and its
    // server.
    std::unique_ptr<test::UpdateRig> m_rig;
    test::TestServer* m_server = nullptr;
    QString m_install;
    QByteArray m_archive;
    std::string m_signature;
    RecordingShell m_shell;
    // Has to follow m_shell, whose address it takes, because members are built in the order of
    // their declaration.
    Host m_host { { "voxtrel" }, &m_shell };
};

TEST_F(UpdateCommands, CheckThenInstallReplacesTheInstallation)
{
    // Before a check there is no offer, so the install is refused.
    EXPECT_EQ(call("install_update"), "error: Bitte zuerst nach Updates suchen / Check for updates first");
    EXPECT_EQ(call("check_for_update"),
        R"({"version":"9.0.0","current_version":")" + std::string(config::kVersion) + R"(","body":"Neu"})");
    EXPECT_EQ(call("install_update"), "null");
    // The installed tree has to equal the tree of the new release, which also shows that no old
    // file is left over.
    EXPECT_EQ(test::snapshotTree(m_install), test::snapshotTree(m_rig->next));
    EXPECT_EQ(test::readFile(m_install + QStringLiteral("/.voxtrel-manifest")),
        test::manifestFor(m_rig->next,
            { QStringLiteral("bin/voxtrel"), QStringLiteral("share/applications/com.voxtrel.editor.desktop") }));
    // Guards the index size() - 2 below, which would wrap around with fewer than two events.
    ASSERT_GE(m_shell.events.size(), 2u);
    EXPECT_EQ(m_shell.events.back(), R"(update-progress {"phase":"installing","downloaded":0,"total":null})");
    // The last download report names the full archive size both as loaded and as total; the
    // installing report after it starts again at 0 with an unknown total.
    EXPECT_EQ(m_shell.events[m_shell.events.size() - 2],
        "update-progress {\"phase\":\"downloading\",\"downloaded\":" + std::to_string(m_archive.size())
            + ",\"total\":" + std::to_string(m_archive.size()) + "}");
    // Every install needs a check of its own.
    EXPECT_EQ(call("install_update"), "error: Bitte zuerst nach Updates suchen / Check for updates first");
}

// Run from ~/.local/bin: the prefix holds other programs, which an update never touches.
TEST_F(UpdateCommands, AnUpdateInASharedPrefixLeavesTheOtherProgramsAlone)
{
    // The files that belong to the product; they make up the manifest and are the ones compared at
    // the end.
    const QStringList ours
        = { QStringLiteral("bin/voxtrel"), QStringLiteral("share/applications/com.voxtrel.editor.desktop") };
    test::writeFile(m_install + QStringLiteral("/bin/other-tool"), "another program");
    test::writeFile(m_install + QStringLiteral("/share/other-app/data.txt"), "another program's data");
    // Taken after the foreign files were added, so the comparison after the refusal covers them
    // too.
    const QStringList before = test::snapshotTree(m_install);
    // Without a list of installed files it is refused, and says how to update by hand.
    ASSERT_EQ(call("check_for_update").substr(0, 12), R"({"version":")");
    const std::string refused = call("install_update");
    // rfind with position 0 matches only at the start, so this is a prefix test. The rest of the
    // message is not fixed here.
    EXPECT_EQ(refused.rfind("error: Update abgelehnt: ", 0), 0u) << refused;
    EXPECT_NE(refused.find("Bitte von Hand aktualisieren: "), std::string::npos) << refused;
    EXPECT_EQ(test::snapshotTree(m_install), before);

    // With the list an earlier update wrote, only the listed files are replaced.
    test::writeFile(m_install + QStringLiteral("/.voxtrel-manifest"), test::manifestFor(m_install, ours));
    // The refused install used up its offer, so a new check is needed. The first 12 characters,
    // {"version":", are enough to tell an offer from "null" or an error.
    ASSERT_EQ(call("check_for_update").substr(0, 12), R"({"version":")");
    EXPECT_EQ(call("install_update"), "null");
    EXPECT_EQ(test::readFile(m_install + QStringLiteral("/bin/other-tool")), "another program");
    EXPECT_EQ(test::readFile(m_install + QStringLiteral("/share/other-app/data.txt")), "another program's data");
    // The product's own files must now have the contents of the new release, while the two files
    // checked above kept theirs.
    for (const QString& file : ours)
        EXPECT_EQ(
            test::readFile(m_install + QLatin1Char('/') + file), test::readFile(m_rig->next + QLatin1Char('/') + file));
    EXPECT_EQ(test::readFile(m_install + QStringLiteral("/.voxtrel-manifest")), test::manifestFor(m_rig->next, ours));
}

TEST_F(UpdateCommands, NoUpdateForAnEqualVersionOr204)
{
    // The feed is valid and names a signed archive, but its version equals the running one, so
    // there is nothing to offer.
    feed(config::kVersion.data(), "/a.tar.gz", m_signature);
    EXPECT_EQ(call("check_for_update"), "null");
    m_server->routes["/latest.json"] = { "204 No Content\r\nContent-Length: 0", {} };
    EXPECT_EQ(call("check_for_update"), "null");
    // A check that finds nothing leaves no offer behind, so an install afterwards is refused as if
    // no check had been made.
    EXPECT_EQ(call("install_update"), "error: Bitte zuerst nach Updates suchen / Check for updates first");
}

TEST_F(UpdateCommands, RefusalsLeaveTheInstallationAlone)
{
    const QStringList before = test::snapshotTree(m_install);
    QByteArray tampered = m_archive;
    // Flips the lowest bit of the middle byte. The length stays the same, so only the signature
    // can show the change.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
    serve("/tampered.tar.gz", tampered);
    const MinisignKeyPair other = generateMinisignKeys();
    // A well-formed signature over the right bytes, made with a key the host does not expect.
    const std::string foreign = *signMinisign(m_archive.toStdString(), other.secretKey, "x");
    // The same bytes under another name: the signature over the data fits, but its trusted comment
    // names a.tar.gz.
    serve("/copy.tar.gz", m_archive);
    // A release signed before: an older version, or a comment without version and file.
    const std::string older = m_rig->sign(m_archive, "timestamp:1\tfile:a.tar.gz\tversion:0.0.1");
    const std::string unnamed = m_rig->sign(m_archive, "timestamp:1\tfile:a.tar.gz");
    // Declares the full length but sends half of the archive, after which the server closes the
    // connection.
    m_server->routes["/cut.tar.gz"]
        = { "200 OK\r\nContent-Length: " + QByteArray::number(m_archive.size()), m_archive.left(m_archive.size() / 2) };
    QUrl plain = m_server->url("/a.tar.gz");
    plain.setScheme(QStringLiteral("http"));

    struct Case {
        const char* archive;
        std::string signature;
        std::string message;
    };
    // In these rows the feed itself is in order, and the fault lies in the archive or its
    // signature. The message is compared whole, so each row has to fail for its own reason and not
    // for an earlier one.
    const Case cases[] = {
        { "/tampered.tar.gz", m_signature, "The signature verification failed" },
        { "/a.tar.gz", foreign, "The signature was created with a different key than the one provided" },
        { "/a.tar.gz", "bm90IGEgc2lnbmF0dXJl", "Invalid encoding in minisign data" },
        { "/cut.tar.gz", m_signature, "The download was cut short" },
        // An older signed archive offered under a newer number.
        { "/a.tar.gz", older,
            "Update abgelehnt: Das Archiv ist für Version 0.0.1 signiert, angeboten wird 9.0.0. / Update refused: "
            "the archive is signed for version 0.0.1, the feed offers 9.0.0." },
        { "/a.tar.gz", unnamed,
            "Update abgelehnt: Die Signatur nennt keine Version und keinen Dateinamen. / Update refused: the "
            "signature names no version and file name." },
        // The right release under another file name.
        { "/copy.tar.gz", m_signature,
            "Update abgelehnt: Signiert ist die Datei a.tar.gz, geladen wurde copy.tar.gz. / Update refused: the "
            "signature is for the file a.tar.gz, the download is copy.tar.gz." },
    };
    // Each round makes its own check, because an install uses up the offer even when it fails.
    for (const Case& c : cases) {
        feed("9.0.0", c.archive, c.signature);
        // The check has to succeed here: it does not look at the archive, so the refusal belongs
        // to the install.
        ASSERT_EQ(call("check_for_update").substr(0, 12), R"({"version":")") << c.archive;
        EXPECT_EQ(call("install_update"), "error: " + c.message) << c.archive;
        // Compared after each row, so a change to the tree is reported with the archive that
        // caused it.
        EXPECT_EQ(test::snapshotTree(m_install), before) << c.archive;
    }
    // An archive over plain HTTP is never fetched.
    serve("/latest.json",
        QStringLiteral(R"({"version": "9.0.0", "url": "%1", "signature": "%2"})")
            .arg(plain.toString(), QString::fromStdString(m_signature))
            .toUtf8());
    // The feed is accepted although its archive address is plain HTTP; the address is refused when
    // the install wants to load it.
    ASSERT_EQ(call("check_for_update").substr(0, 12), R"({"version":")");
    EXPECT_EQ(call("install_update").rfind("error: The update address must use HTTPS: ", 0), 0u);
    // A feed over 1 MiB, and a feed over plain HTTP.
    serve("/latest.json", QByteArray(kMaxFeedBytes + 1, ' '));
    // The body is one byte over the limit: 1048577 against 1048576.
    EXPECT_EQ(call("check_for_update"), "error: The answer is larger than 1048576 bytes");
    QUrl plainFeed = m_server->url("/latest.json");
    plainFeed.setScheme(QStringLiteral("http"));
    // Points the host at another feed address through the environment; the next check already uses
    // it.
    m_rig->env.set("VOXTREL_UPDATE_ENDPOINT", plainFeed.toString());
    EXPECT_EQ(call("check_for_update").rfind("error: The update address must use HTTPS: ", 0), 0u);
    // An untrusted certificate.
    m_rig->env.set("VOXTREL_UPDATE_ENDPOINT", m_server->url("/latest.json").toString());
    // The address is back to HTTPS, so the only thing wrong now is that the server's own
    // certificate is no longer accepted.
    m_rig->env.unset("VOXTREL_UPDATE_CA");
    // Only the prefix is compared here, which leaves the wording of the TLS error open.
    EXPECT_EQ(call("check_for_update").rfind("error: ", 0), 0u);
    // Covers the refusals after the loop, which made no comparison of their own.
    EXPECT_EQ(test::snapshotTree(m_install), before);
}

} // namespace
