#pragma once

// An HTTPS server on 127.0.0.1 for the updater's tests, with a certificate made by openssl
// for the test (trusted by the client only through its test setting).

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

#include <map>
#include <utility>

namespace voxtrel::test {

// Answers each request by its path: /feed 200 with a body, /big a declared length over the
// limit, /stream an undeclared long body, /short a declared length it does not send, /slow
// nothing at all.
class TestServer : public QObject {
public:
    explicit TestServer(const QString& dir)
    {
        const QString key = dir + QStringLiteral("/key.pem");
        m_cert = dir + QStringLiteral("/cert.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), m_cert,
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1") });
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return;
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate::fromPath(m_cert).value(0));
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        ssl.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        m_server.setSslConfiguration(ssl);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                ++connections;
                connect(socket, &QSslSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
        m_ok = m_server.listen(QHostAddress::LocalHost);
    }
    bool ok() const { return m_ok; }
    QString cert() const { return m_cert; }
    QUrl url(const char* path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(path)));
    }
    int connections = 0;
    // Answers of their own: path -> (status line and headers, body).
    std::map<QByteArray, std::pair<QByteArray, QByteArray>> routes;

private:
    void answer(QSslSocket* socket)
    {
        const QByteArray request = socket->readAll();
        const QByteArray path = request.split(' ').value(1);
        auto send = [socket](const QByteArray& head, const QByteArray& body) {
            socket->write("HTTP/1.1 " + head + "\r\nConnection: close\r\n\r\n" + body);
            socket->flush();
            socket->disconnectFromHost();
        };
        if (auto it = routes.find(path); it != routes.end())
            send(it->second.first, it->second.second);
        else if (path == "/feed")
            send("200 OK\r\nContent-Length: 9", "{\"a\": 1}\n");
        else if (path == "/big")
            send("200 OK\r\nContent-Length: 5000", QByteArray(5000, 'x'));
        else if (path == "/stream")
            send("200 OK", QByteArray(5000, 'y'));
        else if (path == "/short")
            send("200 OK\r\nContent-Length: 100", QByteArray(10, 'z'));
        else if (path == "/missing")
            send("404 Not Found\r\nContent-Length: 0", {});
        // /slow: no answer
    }

    QSslServer m_server;
    QString m_cert;
    bool m_ok = false;
};

} // namespace voxtrel::test
