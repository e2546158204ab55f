// The dialect a new query starts in: a new preference store starts on the standard, one from
// before the standard dialect keeps the built-in, and either choice sticks.

#include "interface/tools/jsonpath/model/jsonpathdialect.h"

#include "interface/editor/ui/model/preferences.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;

TEST(JsonPathDialect, DefaultByTheAgeOfTheStore)
{
    QTemporaryDir fresh;
    {
        editor::Preferences prefs(fresh.path());
        EXPECT_EQ(tools::defaultJsonPathDialect(prefs), core::JsonPathDialect::Standard);
        prefs.write(QStringLiteral("voxtrel-lang"), QStringLiteral("de"));
    }
    // The next start finds a store with more in it: the choice made at first stays.
    editor::Preferences again(fresh.path());
    EXPECT_FALSE(again.startedEmpty());
    EXPECT_EQ(tools::defaultJsonPathDialect(again), core::JsonPathDialect::Standard);

    QTemporaryDir old;
    std::ofstream(old.filePath(QStringLiteral("preferences.json")).toStdString()) << R"({"voxtrel-lang": "en"})";
    {
        editor::Preferences prefs(old.path());
        EXPECT_EQ(tools::defaultJsonPathDialect(prefs), core::JsonPathDialect::Builtin);
        EXPECT_EQ(prefs.read(QString::fromLatin1(tools::kJsonPathDialectKey)), QStringLiteral("builtin"));
        tools::rememberJsonPathDialect(prefs, core::JsonPathDialect::Standard);
    }
    editor::Preferences switched(old.path());
    EXPECT_EQ(tools::defaultJsonPathDialect(switched), core::JsonPathDialect::Standard);

    // A value that names no dialect counts as none.
    switched.write(QString::fromLatin1(tools::kJsonPathDialectKey), QStringLiteral("rfc"));
    EXPECT_EQ(tools::defaultJsonPathDialect(switched), core::JsonPathDialect::Builtin);
}
