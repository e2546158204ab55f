#pragma once

// What the updater's tests share: the application object their event loops need, and
// writing and comparing installed trees file by file.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace voxtrel::test {

// The requests wait in event loops, which need an application object.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "host_tests";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Every file below `dir` with its content, for comparing trees.
inline QStringList snapshotTree(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out << QDir(dir).relativeFilePath(path) + QStringLiteral("=") + QString::fromLatin1(f.readAll().toHex());
    }
    out.sort();
    return out;
}

} // namespace voxtrel::test
