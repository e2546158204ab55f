#pragma once

// The one way the interface writes files of its own (CSV exports, exported search results,
// reports): only inside the folders it is granted, and atomically, so that a failed write
// leaves the old file whole. Documents themselves are saved through the host.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace voxtrel::editor {

// The folders below which the interface may write files.
class WriteScope {
public:
    explicit WriteScope(QStringList roots);

    // The application's own configuration, data, local-data, cache and log folders, and the
    // user's home, documents, downloads and desktop folders.
    static WriteScope standard();
    // The scope in force: the standard one, unless a test set another.
    static WriteScope current();
    static void setForTesting(std::optional<WriteScope> scope);

    // Whether `path` lies below one of the roots once links and ".." are resolved: a link
    // below the home folder that leads out of it leads out of the scope.
    bool allows(const QString& path) const;
    const QStringList& roots() const { return m_roots; }

private:
    QStringList m_roots; // canonical, each ending in '/'
};

// Writes `bytes` to `path` in full or not at all. Returns the error text on failure: a
// path outside the current scope is refused before anything is written. The file gets
// `mode` when given, else the permissions of the file it replaces (a new one the default).
std::optional<QString> writeTextFile(
    const QString& path, const QByteArray& bytes, std::optional<unsigned> mode = std::nullopt);

// The same write without the scope check, for the application's own files at places it
// chose itself (its preference store).
std::optional<QString> writeFileAtomically(
    const QString& path, const QByteArray& bytes, std::optional<unsigned> mode = std::nullopt);

} // namespace voxtrel::editor
