#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace voxtrel::editor {

class Preferences;

// Bookmarked paths per file, kept in the preference store under "voxtrel-bookmarks-v2" as
// a JSON object of file keys to path arrays. The file key is the document's path, or
// "__no_file__" for documents without one. The old single-list key "voxtrel-bookmarks"
// is migrated once into the entry "__migrated__" and removed.
class Bookmarks {
public:
    explicit Bookmarks(Preferences* store);

    static QString fileKey(const QString& filePath)
    {
        return filePath.isEmpty() ? QStringLiteral("__no_file__") : filePath;
    }

    // Makes the list of a file active (every load does this).
    void loadForFile(const QString& filePath);
    const QStringList& list() const { return m_list; }
    bool contains(const QString& path) const { return m_list.contains(path); }
    // Adds (false for an empty path or one already listed) or removes; each change writes
    // the whole map, under the active file's current key.
    bool add(const QString& path, const QString& filePath);
    bool remove(const QString& path, const QString& filePath);
    QHash<QString, QStringList> map() const { return m_map; }

private:
    // Writes the map, with the active list stored under `filePath`'s key when one is given.
    void save(const std::optional<QString>& filePath);

    Preferences* m_store;
    QHash<QString, QStringList> m_map;
    QStringList m_list;
};

} // namespace voxtrel::editor
