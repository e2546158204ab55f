// The interface's own file writes: only inside the granted folders, links and ".."
// resolved, and all or nothing.

#include "interface/editor/io/model/textfilewriter.h"
#include "interface/editor/ui/model/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using voxtrel::editor::WriteScope;
using voxtrel::editor::writeTextFile;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TextFileWriter : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_base.path()).mkpath(QStringLiteral("granted/sub")));
        ASSERT_TRUE(QDir(m_base.path()).mkpath(QStringLiteral("outside")));
        WriteScope::setForTesting(WriteScope({ at("granted") }));
    }
    void TearDown() override { WriteScope::setForTesting(std::nullopt); }
    QString at(const char* relative) const { return m_base.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir m_base;
};

} // namespace

TEST_F(TextFileWriter, OnlyBelowTheGrantedFolders)
{
    ASSERT_TRUE(QFile::link(at("outside"), at("granted/exit")));
    ASSERT_TRUE(QFile::link(at("outside/x.csv"), at("granted/dangling.csv")));
    struct Case {
        const char* path;
        bool allowed;
    };
    const Case cases[] = {
        { "granted/report.csv", true }, { "granted/sub/report.csv", true }, { "granted/sub/../report.csv", true },
        { "granted", false }, // the folder itself is not a file below it
        { "outside/report.csv", false }, { "granted/../outside/report.csv", false },
        { "granted/exit/report.csv", false }, // a link out of the scope
        { "granted/dangling.csv", false }, // a link to nothing, outside
        { "granted/missing/report.csv", false }, // no such folder
        { "grantedness/report.csv", false }, // a sibling whose name only starts alike
    };
    const WriteScope scope = WriteScope::current();
    for (const Case& c : cases)
        EXPECT_EQ(scope.allows(at(c.path)), c.allowed) << c.path;

    EXPECT_EQ(writeTextFile(at("outside/report.csv"), "a;b\n"),
        QStringLiteral("Zugriff verweigert: %1 liegt außerhalb der erlaubten Ordner. / Access denied: %1 is outside "
                       "the permitted folders.")
            .arg(at("outside/report.csv")));
    EXPECT_FALSE(QFile::exists(at("outside/report.csv")));
}

TEST_F(TextFileWriter, WritesWholeOrNotAtAll)
{
    const QString target = at("granted/report.csv");
    EXPECT_EQ(writeTextFile(target, "old\n"), std::nullopt);
    EXPECT_EQ(writeTextFile(target, "new\n"), std::nullopt);
    EXPECT_EQ(contents(target), "new\n");

    // A write that cannot complete (the disk is full, here: a file-size limit) keeps the
    // old file whole.
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto error = writeTextFile(target, QByteArray(5000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_NE(error, std::nullopt);
    EXPECT_EQ(contents(target), "new\n");
    EXPECT_EQ(QDir(at("granted")).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("report.csv") });
}

TEST(WriteScope, TheStandardScopeIsTheUsersOwnFolders)
{
    const WriteScope scope = WriteScope::standard();
    EXPECT_TRUE(scope.allows(QDir::home().filePath(QStringLiteral("export.csv"))));
    EXPECT_FALSE(scope.allows(QDir::homePath()));
    EXPECT_FALSE(scope.allows(QStringLiteral("/etc/export.csv")));
    EXPECT_FALSE(scope.allows(QStringLiteral("/export.csv")));
}

// The preferences name the files and queries the user worked with: written for the user
// alone, in a folder of the user's alone, whatever the umask lets others read.
TEST(PreferencesFile, IsTheUsersAlone)
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("config/com.voxtrel.app"));
    const mode_t before = ::umask(022);
    voxtrel::editor::Preferences prefs(folder);
    prefs.write(QStringLiteral("lastQuery"), QStringLiteral("$..password"));
    ::umask(before);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/preferences.json")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
