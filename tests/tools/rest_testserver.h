#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for the REST client's tests. It
// records every connection and every request as it arrived, and hands each request to a
// handler that answers on the socket, late, partly or never. It also serves as an HTTP
// proxy: a request in absolute form ("GET http://host/path") is recorded like any other.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace voxtrel::test {

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const char* name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return std::nullopt;
    }
    int count(const char* name) const
    {
        int n = 0;
        for (const auto& header : headers)
            n += header.first.compare(name, Qt::CaseInsensitive) == 0;
        return n;
    }
};

class TestHttpServer {
public:
    using Handler = std::function<void(const HttpRequest& request, QTcpSocket* socket)>;

    TestHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
        m_handler = [](const HttpRequest&, QTcpSocket* socket) { respond(socket, 200, "OK", "[]"); };
    }
    ~TestHttpServer()
    {
        for (auto& [socket, buffer] : m_buffers) {
            QObject::disconnect(socket, nullptr, &m_server, nullptr);
            socket->abort();
        }
    }

    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromUtf8(path));
    }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    int connections() const { return m_connections; }
    int openConnections() const { return static_cast<int>(m_buffers.size()); }
    const std::vector<HttpRequest>& requests() const { return m_requests; }

    // A complete answer with its Content-Length (`declared` when given) and the body.
    static void respond(QTcpSocket* socket, int status, const char* reason, const QByteArray& body,
        std::optional<uint64_t> declared = std::nullopt, const QByteArray& headers = {})
    {
        socket->write(
            head(status, reason,
                "Content-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(static_cast<qulonglong>(declared.value_or(body.size()))) + "\r\n" + headers)
            + body);
    }
    // The body in chunks of `chunk` bytes, with no length declared.
    static void respondChunked(QTcpSocket* socket, const QByteArray& body, qsizetype chunk = 4096)
    {
        QByteArray out = head(200, "OK", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n");
        for (qsizetype at = 0; at < body.size(); at += chunk) {
            const QByteArray part = body.mid(at, chunk);
            out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        socket->write(out + "0\r\n\r\n");
    }
    // The body up to the closing of the connection, with no length declared.
    static void respondUntilClose(QTcpSocket* socket, const QByteArray& body)
    {
        socket->write(head(200, "OK", "Content-Type: application/json\r\nConnection: close\r\n") + body);
        socket->disconnectFromHost();
    }
    static QByteArray head(int status, const char* reason, const QByteArray& headers)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + headers + "\r\n";
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_buffers[socket];
            QObject::connect(socket, &QTcpSocket::readyRead, &m_server, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [this, socket] {
                m_buffers.erase(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            HttpRequest request;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                QByteArray name = lines[i].left(colon).trimmed();
                QByteArray value = lines[i].mid(colon + 1).trimmed();
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
                request.headers.emplace_back(std::move(name), std::move(value));
            }
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            m_requests.push_back(request);
            m_handler(m_requests.back(), socket);
            if (!m_buffers.count(socket))
                return;
        }
    }

    QTcpServer m_server;
    Handler m_handler;
    int m_connections = 0;
    std::vector<HttpRequest> m_requests;
    std::map<QTcpSocket*, QByteArray> m_buffers; // the open connections and what they sent
};

} // namespace voxtrel::test
