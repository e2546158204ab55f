// The hand-over between launches: where its socket lives, who may speak to whom, and that
// a socket held by something else never stops a launch.

#include "app/instancechannel.h"
#include "app/shell.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using voxtrel::shell::InstanceChannel;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

mode_t modeOf(const QString& path)
{
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Runs a hand-over on another thread while this one serves the event loop.
bool handOverWhileServing(const QString& path, const QStringList& files, int timeoutMs = 2000)
{
    auto result = std::async(std::launch::async, [&] { return InstanceChannel::handOver(path, files, timeoutMs); });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return result.get();
}

// Forks a child that runs `body` as another user and returns its exit status.
template <class Body> int asOtherUser(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
        QTest::qWait(5);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connectTo(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

} // namespace

TEST(InstanceChannel, TheSocketLivesInAFolderOnlyThisUserCanReach)
{
    QTemporaryDir runtime, temp;
    const QString name = QStringLiteral("com.voxtrel.editor");
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    EXPECT_EQ(InstanceChannel::socketPath(name, runtime.path(), temp.path()), runtime.filePath(name));

    // A runtime folder that others may enter is passed over for a private folder of our own.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    const QString own = temp.filePath(QStringLiteral("%1-instance-%2").arg(name).arg(::geteuid()));
    EXPECT_EQ(InstanceChannel::socketPath(name, runtime.path(), temp.path()), own + QStringLiteral("/instance"));
    EXPECT_EQ(modeOf(own), 0700u);
    EXPECT_EQ(InstanceChannel::socketPath(name, QString(), temp.path()), own + QStringLiteral("/instance"));

    // What stands at the private folder's place and is not one: no channel at all.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    EXPECT_EQ(InstanceChannel::socketPath(name, QString(), temp.path()), std::nullopt);
    ASSERT_TRUE(QDir(own).removeRecursively());
    ASSERT_TRUE(QFile::link(runtime.path(), own));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    EXPECT_EQ(InstanceChannel::socketPath(name, QString(), temp.path()), std::nullopt) << "a link to a private folder";
    ASSERT_TRUE(QFile::remove(own));
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(InstanceChannel::socketPath(name, QString(), temp.path()), std::nullopt) << "another user's folder";
    }
}

TEST(InstanceChannel, ASecondLaunchHandsItsFilesToTheRunningInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    EXPECT_FALSE(InstanceChannel::handOver(path, { QStringLiteral("/a.json") })) << "nobody listens yet";

    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(path));
    QSignalSpy received(&channel, &InstanceChannel::filesReceived);
    const QStringList files = { QStringLiteral("/data/a.json"), QStringLiteral("/data/b ü.json") };
    EXPECT_TRUE(handOverWhileServing(path, files));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), files);
}

TEST(InstanceChannel, ASocketThatDoesNotAnswerNeverStopsALaunch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    // Something listens at the socket's place but never answers the hand-over.
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(path));
    EXPECT_FALSE(handOverWhileServing(path, { QStringLiteral("/a.json") }, 300));

    // The launch then becomes the running instance itself and takes the place over.
    voxtrel::shell::Shell shell({ "voxtrel" });
    EXPECT_TRUE(shell.becomePrimaryInstance(path));
    EXPECT_TRUE(handOverWhileServing(path, {}));
}

TEST(InstanceChannel, PathsAreExchangedOnlyBetweenProcessesOfOneUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: only root can run a process as another user";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0); // reachable by the other user
    const QString path = dir.filePath(QStringLiteral("instance"));

    // Another user's launch reaches our instance: it is dropped unheard and unanswered.
    {
        InstanceChannel channel;
        ASSERT_TRUE(channel.listen(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        QSignalSpy received(&channel, &InstanceChannel::filesReceived);
        const int status = asOtherUser([&] {
            const int fd = connectTo(path);
            if (fd < 0)
                return 2;
            const char message[] = "[\"/tmp/evil.json\"]\n";
            (void)!::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
            char answer[8] = {};
            return ::read(fd, answer, sizeof answer) > 0 ? 1 : 0; // 0: closed without an answer
        });
        EXPECT_EQ(status, 0);
        QTest::qWait(50);
        EXPECT_EQ(received.size(), 0);
    }

    // Another user's process listens where our instance would: it never gets our paths.
    QFile::remove(path);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(99);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
            ::_exit(98);
        ::chmod(encoded.constData(), 0777);
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        const ssize_t got = ::read(peer, buffer, sizeof buffer);
        (void)!::send(peer, "ok\n", 3, MSG_NOSIGNAL); // the other side may be gone already
        ::_exit(got > 0 ? 1 : 0); // 1: it heard paths
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(InstanceChannel::handOver(path, { QStringLiteral("/home/me/secret.json") }, 1000));
    int status = 0;
    ::waitpid(squatter, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's socket received paths";
    ::close(ready[0]);
    ::close(ready[1]);
}
