/*
 * Checks that bookmarks are kept per file in the preferences and outlive the objects that made
 * them. Each test builds Preferences on a temporary folder and Bookmarks on top, then looks at
 * both the lists and the stored JSON. Restarts are played by destroying both objects and making
 * new ones on the same folder.
 */
#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/ui/model/preferences.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace voxtrel::editor;

TEST(Bookmarks, PerFileListsSurviveARestart)
{
    // Declared outside the block, so the folder outlives the first pair of objects.
    QTemporaryDir dir;
    {
        Preferences prefs(dir.path());
        Bookmarks marks(&prefs);
        marks.loadForFile(QStringLiteral("/d/a.json"));
        EXPECT_TRUE(marks.add(QStringLiteral("root.x"), QStringLiteral("/d/a.json")));
        EXPECT_FALSE(marks.add(QStringLiteral("root.x"), QStringLiteral("/d/a.json"))); // already there
        EXPECT_FALSE(marks.add(QString(), QStringLiteral("/d/a.json")));
        marks.loadForFile(QString()); // documents without a file share one list
        EXPECT_TRUE(marks.list().isEmpty());
        EXPECT_TRUE(marks.add(QStringLiteral("root[0]"), QString()));
    }
    Preferences prefs(dir.path());
    Bookmarks marks(&prefs);
    marks.loadForFile(QStringLiteral("/d/b.json"));
    EXPECT_TRUE(marks.list().isEmpty());
    marks.loadForFile(QStringLiteral("/d/a.json"));
    EXPECT_EQ(marks.list(), QStringList { QStringLiteral("root.x") });
    marks.loadForFile(QString());
    EXPECT_EQ(marks.list(), QStringList { QStringLiteral("root[0]") });
    EXPECT_TRUE(marks.remove(QStringLiteral("root[0]"), QString()));
    // Removing the last bookmark leaves an empty list under its key, and the empty file name is
    // stored as "__no_file__".
    EXPECT_EQ(prefs.read(QStringLiteral("voxtrel-bookmarks-v2")).value(),
        QStringLiteral(R"({"/d/a.json":["root.x"],"__no_file__":[]})"));
}

TEST(Bookmarks, OldKeyIsMigratedOnceAndRemoved)
{
    QTemporaryDir dir;
    {
        Preferences prefs(dir.path());
        prefs.write(QStringLiteral("voxtrel-bookmarks-v2"), QStringLiteral(R"({"/d/a.json":["root.b"]})"));
        prefs.write(QStringLiteral("voxtrel-bookmarks"), QStringLiteral(R"(["root.a"])"));
        // The constructor migrates, so both keys have to be written before it. The old list gets
        // an entry of its own and the lists per file stay as they were.
        Bookmarks marks(&prefs);
        EXPECT_FALSE(prefs.read(QStringLiteral("voxtrel-bookmarks")).has_value());
        EXPECT_EQ(prefs.read(QStringLiteral("voxtrel-bookmarks-v2")).value(),
            QStringLiteral(R"({"/d/a.json":["root.b"],"__migrated__":["root.a"]})"));
    }
    {
        Preferences prefs(dir.path());
        prefs.write(QStringLiteral("voxtrel-bookmarks"), QStringLiteral("not json"));
        prefs.write(QStringLiteral("voxtrel-bookmarks-v2"), QStringLiteral("{broken"));
        Bookmarks marks(&prefs); // both unreadable: an empty map, the old key still goes
        EXPECT_FALSE(prefs.read(QStringLiteral("voxtrel-bookmarks")).has_value());
        EXPECT_TRUE(marks.map().isEmpty());
    }
}
