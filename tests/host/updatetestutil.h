#pragma once

// What the updater's tests share: the application object their event loops need, writing
// and comparing installed trees file by file, and archives made member by member.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <vector>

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

// Every file below `dir` with its content, for comparing trees; the updater's list of
// installed files left out (the tests that need it read it themselves).
inline QStringList snapshotTree(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == dir + QStringLiteral("/.voxtrel-manifest"))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out << QDir(dir).relativeFilePath(path) + QStringLiteral("=") + QString::fromLatin1(f.readAll().toHex());
    }
    out.sort();
    return out;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The list of installed files for `paths` below `dir`, as the updater writes it.
inline QByteArray manifestFor(const QString& dir, QStringList paths)
{
    paths.sort();
    QByteArray out = "voxtrel-manifest 1\n";
    for (const QString& path : paths)
        out += "f "
            + QCryptographicHash::hash(readFile(dir + QLatin1Char('/') + path), QCryptographicHash::Sha256).toHex()
            + ' ' + path.toUtf8() + '\n';
    return out;
}

// The tar.gz of `dir`'s content, as the release packaging makes it.
inline QByteArray tarOf(const QString& dir)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"),
        { QStringLiteral("-czf"), QStringLiteral("-"), QStringLiteral("-C"), dir, QStringLiteral(".") });
    tar.waitForFinished();
    return tar.readAllStandardOutput();
}

// One member of a hand-made archive; `type` is the tar type flag: '0' file, '5' folder,
// '2' symbolic link, '1' hard link, '6' FIFO.
struct TarMember {
    QByteArray name;
    char type = '0';
    QByteArray body;
    QByteArray link;
};

// A tar.gz (ustar headers) with exactly these members, such as the tar tool will not write:
// absolute names, "..", links that point anywhere.
inline QByteArray tarGzOf(const std::vector<TarMember>& members)
{
    auto octal = [](char* field, size_t width, unsigned long long value) {
        std::snprintf(field, width, "%0*llo", int(width - 1), value);
    };
    QByteArray tar;
    for (const TarMember& m : members) {
        QByteArray header(512, '\0');
        char* h = header.data();
        std::copy_n(m.name.constData(), std::min<qsizetype>(m.name.size(), 100), h);
        octal(h + 100, 8, m.type == '5' ? 0755 : 0644);
        octal(h + 108, 8, 0);
        octal(h + 116, 8, 0);
        octal(h + 124, 12, m.type == '0' ? m.body.size() : 0);
        octal(h + 136, 12, 0);
        h[156] = m.type;
        std::copy_n(m.link.constData(), std::min<qsizetype>(m.link.size(), 100), h + 157);
        std::copy_n("ustar\0"
                    "00",
            8, h + 257);
        std::fill_n(h + 148, 8, ' ');
        unsigned sum = 0;
        for (char c : header)
            sum += static_cast<unsigned char>(c);
        octal(h + 148, 7, sum);
        tar += header;
        if (m.type == '0') {
            tar += m.body;
            tar += QByteArray((512 - m.body.size() % 512) % 512, '\0');
        }
    }
    tar += QByteArray(1024, '\0');
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-c") });
    gzip.write(tar);
    gzip.closeWriteChannel();
    gzip.waitForFinished();
    return gzip.readAllStandardOutput();
}

} // namespace voxtrel::test
