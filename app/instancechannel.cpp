#include "app/instancechannel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace voxtrel::shell {

namespace {

    // Messages are one line: the files as a JSON array, answered by "ok".
    constexpr qint64 kMaxMessage = 1 << 20;
    const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

    // A folder that is really a folder (not a link to one), belongs to us and is closed to
    // everyone else.
    bool isPrivateFolder(const QString& path)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    }

} // namespace

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent)
{
}

std::optional<QString> InstanceChannel::socketPath(
    const QString& name, const QString& runtimeDir, const QString& tempDir)
{
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && isPrivateFolder(runtimeDir))
        return QDir(runtimeDir).filePath(name);
    if (tempDir.isEmpty())
        return std::nullopt;
    const QString folder = QDir(tempDir).filePath(QStringLiteral("%1-instance-%2").arg(name).arg(::geteuid()));
    const QByteArray encoded = QFile::encodeName(folder);
    // mkdir never follows a link and fails on anything already there, which is then
    // accepted only as our own private folder.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(folder))
        return std::nullopt;
    return QDir(folder).filePath(QStringLiteral("instance"));
}

std::optional<QString> InstanceChannel::defaultSocketPath(const QString& name)
{
    return socketPath(name, qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
}

bool InstanceChannel::peerIsThisUser(qintptr socketDescriptor)
{
    const int fd = static_cast<int>(socketDescriptor);
    if (fd < 0)
        return false;
#if defined(SO_PEERCRED)
    struct ucred credentials { };
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#endif
}

bool InstanceChannel::handOver(const QString& path, const QStringList& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Paths go only to an instance of our own.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < kAcknowledgement.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            break;
        answer += socket.readAll();
    }
    socket.abort();
    return answer == kAcknowledgement;
}

bool InstanceChannel::listen(const QString& path)
{
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // Left behind by a crashed instance, or held by something that is not us: in our
        // private folder either way, so it is ours to replace.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing is not kept waiting for.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessage)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessage);
    QStringList files;
    const QJsonArray array = QJsonDocument::fromJson(line).array();
    for (const auto& value : array)
        if (value.isString())
            files.append(value.toString());
    socket->write(kAcknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT filesReceived(files);
}

} // namespace voxtrel::shell
