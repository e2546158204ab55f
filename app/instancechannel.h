#pragma once

// The hand-over between launches of the program on systems without an open-file event:
// a second launch passes its file arguments to the running instance and ends.
//
// The channel is a local socket in a folder only this user can reach (the private
// runtime folder, else a 0700 folder of our own in the temporary folder), and each side
// checks that the other runs as the same user. A second launch that meets no answer in
// time (a socket held by something that does not speak the hand-over) starts normally,
// and one whose folder is not safe does not take part at all.

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace voxtrel::shell {

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);

    // The socket's path for this user, named `name`: in `runtimeDir` when that is a folder
    // of ours that no one else may enter, else in `<tempDir>/<name>-instance-<uid>`, which is
    // created with mode 0700 or, when it exists, used only while it is a real folder of
    // ours closed to others. Nothing when no safe folder is found.
    static std::optional<QString> socketPath(const QString& name, const QString& runtimeDir, const QString& tempDir);
    // The path from the environment: $XDG_RUNTIME_DIR and the system's temporary folder.
    static std::optional<QString> defaultSocketPath(const QString& name);

    // Second launch: hands `files` to the instance listening at `path`. True only when an
    // instance of this user took them and said so within `timeoutMs`.
    static bool handOver(const QString& path, const QStringList& files, int timeoutMs = 2000);

    // First launch: listens at `path` (a socket file left by a crashed instance is
    // replaced). False when it cannot listen; the program then runs without the channel.
    bool listen(const QString& path);

    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsThisUser(qintptr socketDescriptor);

Q_SIGNALS:
    // A launch of this user handed over these files.
    void filesReceived(const QStringList& files);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};

} // namespace voxtrel::shell
