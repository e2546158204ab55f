/*
 * Writes bytes to a file by way of a temporary sibling that is renamed over the target, and
 * refuses targets outside a set of permitted folders. writeTextFile asks the current WriteScope
 * first and then hands over to writeFileAtomically, which checks no scope itself. Both return
 * nullopt on success and the error text otherwise. A scope compares link-resolved paths by prefix,
 * and a mutex guards the one override that can stand in for the standard folders.
 */
#include "interface/editor/io/model/textfilewriter.h"

#include "common/filehandle.h"
#include "common/fileplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace voxtrel::editor {

namespace {

    std::mutex g_overrideLock;
    std::optional<WriteScope> g_override;

    // The path with every link resolved: the file's own when it exists, else its folder's
    // followed by its name. Empty when not even the folder exists, or for a link to nothing.
    QString resolved(const QString& path)
    {
        const QFileInfo info(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
        if (info.exists())
            return info.canonicalFilePath();
        // exists() follows links, so a link to nothing gets this far. Without this check it would
        // be judged by the folder it sits in, not by where it points.
        if (info.isSymLink())
            return QString();
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return QString();
        return QDir(folder).filePath(info.fileName());
    }

} // namespace

WriteScope::WriteScope(QStringList roots)
{
    for (const QString& root : roots) {
        if (root.isEmpty())
            continue;
        QString canonical = QFileInfo(root).canonicalFilePath();
        if (canonical.isEmpty()) // not there yet (a data folder before its first use)
            canonical = QDir::cleanPath(QDir::current().absoluteFilePath(root));
        // The closing slash ends the prefix test in allows() at a folder boundary: "/home/a/" does
        // not admit "/home/ab/x".
        if (!canonical.endsWith(QLatin1Char('/')))
            canonical += QLatin1Char('/');
        m_roots.append(canonical);
    }
}

WriteScope WriteScope::standard()
{
    using P = QStandardPaths;
    const QString localData = P::writableLocation(P::AppLocalDataLocation);
    // With no local data location, appending would make "/logs" a root of its own; the empty
    // string is skipped by the constructor instead.
    return WriteScope({ P::writableLocation(P::AppConfigLocation), P::writableLocation(P::AppDataLocation), localData,
        P::writableLocation(P::CacheLocation), localData.isEmpty() ? QString() : localData + QStringLiteral("/logs"),
        QDir::homePath(), P::writableLocation(P::DocumentsLocation), P::writableLocation(P::DownloadLocation),
        P::writableLocation(P::DesktopLocation) });
}

WriteScope WriteScope::current()
{
    {
        std::lock_guard lock(g_overrideLock);
        if (g_override)
            return *g_override;
    }
    return standard();
}

// Passing nullopt brings the standard folders back.
void WriteScope::setForTesting(std::optional<WriteScope> scope)
{
    std::lock_guard lock(g_overrideLock);
    g_override = std::move(scope);
}

bool WriteScope::allows(const QString& path) const
{
    const QString target = resolved(path);
    if (target.isEmpty())
        return false;
    for (const QString& root : m_roots)
        if (target.startsWith(root) && target.size() > root.size())
            return true;
    return false;
}

std::optional<QString> writeTextFile(const QString& path, const QByteArray& bytes, std::optional<unsigned> mode)
{
    if (!WriteScope::current().allows(path))
        return QStringLiteral("Zugriff verweigert: %1 liegt außerhalb der erlaubten Ordner. / Access denied: %1 is "
                              "outside the permitted folders.")
            .arg(QDir::toNativeSeparators(path));
    return writeFileAtomically(path, bytes, mode);
}

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes, std::optional<unsigned> mode)
{
    // A private sibling takes the text; it replaces the target only once complete and on
    // stable storage. (QSaveFile is not used: it reports a write cut short by a full disk
    // as success.)
    auto failure = [](int err) { return QString::fromStdString(files::osErrorText(err)); };
    const std::string target = QFile::encodeName(path).toStdString();
    const files::PathParts parts = files::splitPath(target);
    if (!parts.hasFileName)
        return failure(EISDIR);
    const auto nanos
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::string temporary = files::temporarySibling(parts, nanos.count());
    // O_EXCL fails on a name already taken instead of opening that file, and 0600 keeps other
    // users out until the final permissions are set.
    files::FileHandle out = files::openFile(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!out.isOpen())
        return failure(errno);
    // The error number comes in by value because closing and unlinking may change errno before the
    // text is made.
    auto abandon = [&](int err) {
        out.reset();
        ::unlink(temporary.c_str());
        return failure(err);
    };
    // The chain stops at the first failing step, so errno is still that step's. Of a given mode
    // only the permission bits count: 0100644 sets 0644.
    if (!files::writeAll(out.fd(), bytes.constData(), static_cast<size_t>(bytes.size()))
        || !(mode ? ::fchmod(out.fd(), static_cast<mode_t>(*mode & 0777)) == 0
                  : files::adoptPermissions(out.fd(), target))
        || !files::syncToStorage(out.fd()))
        return abandon(errno);
    out.reset();
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return abandon(errno);
    // The rename used up the temporary name, so there is nothing to abandon; an error here is
    // returned with the new content already in place.
    if (!files::syncDirectory(parts.directory))
        return failure(errno);
    return std::nullopt;
}

} // namespace voxtrel::editor
