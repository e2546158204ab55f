#pragma once

// A release set up for the updater's tests: an HTTPS server on 127.0.0.1 with a certificate
// made for the test, a signing key made for the test, a test installation in a folder of its
// own (the files of the next release, no list of installed files yet), an archive of the
// next release signed with that key, and a feed offering it. While the rig lives, the
// updater's run-time settings point at all of this; they are put back afterwards.

#include "host/update/minisign.h"
#include "host/update/updater.h"

#include "tests/host/httpsserver.h"
#include "tests/host/updatetestutil.h"

#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace voxtrel::test {

// Sets environment variables, and puts back what they were when it goes.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (const auto& [name, old] : m_saved) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const char* name, const QString& value) { set(name, value.toUtf8().toStdString()); }
    void set(const char* name, const std::string& value)
    {
        save(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name)
    {
        save(name);
        ::unsetenv(name);
    }

private:
    void save(const char* name)
    {
        if (m_saved.count(name))
            return;
        const char* old = std::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

class UpdateRig {
public:
    // `nextProgram` is the content of bin/voxtrel in the offered release, whose archive is
    // signed for `version` and the file name a.tar.gz.
    explicit UpdateRig(const QByteArray& nextProgram = "new program", const std::string& version = "9.0.0")
    {
        server = std::make_unique<TestServer>(dir.path());
        if (!server->ok())
            return;
        keys = host::generateMinisignKeys();
        install = dir.filePath(QStringLiteral("install"));
        writeFile(install + QStringLiteral("/bin/voxtrel"), "old program");
        writeFile(install + QStringLiteral("/share/applications/com.voxtrel.editor.desktop"), "[Desktop Entry]");
        next = dir.filePath(QStringLiteral("next"));
        writeFile(next + QStringLiteral("/bin/voxtrel"), nextProgram);
        writeFile(next + QStringLiteral("/share/applications/com.voxtrel.editor.desktop"), "[Desktop Entry]\nName=9");
        QFile(next + QStringLiteral("/bin/voxtrel"))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess tar;
        tar.start(QStringLiteral("tar"),
            { QStringLiteral("-czf"), QStringLiteral("-"), QStringLiteral("-C"), next, QStringLiteral(".") });
        tar.waitForFinished();
        archive = tar.readAllStandardOutput();
        signature = sign(archive, "timestamp:1\tfile:a.tar.gz\tversion:" + version);
        serve("/a.tar.gz", archive);
        feed("9.0.0", "/a.tar.gz", signature);
        env.set("VOXTREL_UPDATE_ENDPOINT", server->url("/latest.json").toString());
        env.set("VOXTREL_UPDATE_PUBKEY", keys.publicKey);
        env.set("VOXTREL_UPDATE_CA", server->cert());
        env.set("VOXTREL_UPDATE_INSTALL_DIR", install);
        m_ok = true;
    }
    bool ok() const { return m_ok; }

    // The feed's signature of `data` with the rig's key and `trustedComment`.
    std::string sign(const QByteArray& data, const std::string& trustedComment) const
    {
        return host::signMinisign(data.toStdString(), keys.secretKey, trustedComment).value_or("");
    }
    // Serves `body` at `path` with its declared length.
    void serve(const char* path, const QByteArray& body, const QByteArray& head = "200 OK")
    {
        server->routes[path] = { head + "\r\nContent-Length: " + QByteArray::number(body.size()), body };
    }
    // The feed offers `version` with the archive at `archivePath`.
    void feed(const char* version, const char* archivePath, const std::string& sig)
    {
        serve("/latest.json",
            QStringLiteral(
                R"({"version": "%1", "notes": "Neu", "platforms": {"linux-x86_64": {"url": "%2", "signature": "%3"}}})")
                .arg(QString::fromLatin1(version), server->url(archivePath).toString(), QString::fromStdString(sig))
                .toUtf8());
    }

    QTemporaryDir dir;
    std::unique_ptr<TestServer> server;
    host::MinisignKeyPair keys;
    QString install;
    QString next;
    QByteArray archive;
    std::string signature;
    ScopedEnv env;

private:
    bool m_ok = false;
};

// Makes `rig`; returns why an update rig cannot run here (a build without the overrides, no
// TLS backend, no test certificate), empty when it is ready.
inline std::string prepareRig(std::unique_ptr<UpdateRig>& rig)
{
    if (!host::updateOverridesBuiltIn())
        return "built without VOXTREL_UPDATE_TEST_OVERRIDES: the environment cannot point the updater here";
    if (!QSslSocket::supportsSsl())
        return "no TLS backend";
    rig = std::make_unique<UpdateRig>();
    return rig->ok() ? std::string() : "openssl could not make a test certificate";
}

} // namespace voxtrel::test
