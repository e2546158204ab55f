/*
 * Keeps a list of bookmarked paths for each file in m_map and a working copy for the active file
 * in m_list. loadForFile copies a list out of the map; add and remove change that copy and then
 * call save, which puts it back under the key of the path they were given and writes the whole map
 * to the store.
 */
#include "interface/editor/tree/model/bookmarks.h"

#include "interface/editor/ui/model/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace voxtrel::editor {

namespace {
    const QString currentKey = QStringLiteral("voxtrel-bookmarks-v2");
    const QString oldKey = QStringLiteral("voxtrel-bookmarks");

    // toArray yields an empty array for other JSON types, so a malformed entry becomes an empty
    // list; items that are not strings are dropped.
    QStringList pathsOf(const QJsonValue& v)
    {
        QStringList out;
        const auto array = v.toArray();
        for (const auto& item : array) {
            if (item.isString())
                out << item.toString();
        }
        return out;
    }
} // namespace

Bookmarks::Bookmarks(Preferences* store)
    : m_store(store)
{
    const QJsonObject object
        = QJsonDocument::fromJson(m_store->read(currentKey, QString()).toUtf8()).object(); // unreadable: empty
    for (auto it = object.begin(); it != object.end(); ++it)
        m_map.insert(it.key(), pathsOf(it.value()));
    if (auto old = m_store->read(oldKey)) {
        const QJsonDocument doc = QJsonDocument::fromJson(old->toUtf8());
        if (doc.isArray() && !doc.array().isEmpty()) {
            m_map.insert(QStringLiteral("__migrated__"), pathsOf(doc.array()));
            // No file is active yet, so std::nullopt keeps the empty m_list out of the map. Saving
            // comes before the old key is removed, so the paths are written under the new key
            // first.
            save(std::nullopt);
        }
        m_store->remove(oldKey);
    }
}

void Bookmarks::loadForFile(const QString& filePath) { m_list = m_map.value(fileKey(filePath)); }

bool Bookmarks::add(const QString& path, const QString& filePath)
{
    if (path.isEmpty() || m_list.contains(path))
        return false;
    m_list << path;
    save(filePath);
    return true;
}

bool Bookmarks::remove(const QString& path, const QString& filePath)
{
    if (!m_list.removeOne(path))
        return false;
    save(filePath);
    return true;
}

void Bookmarks::save(const std::optional<QString>& filePath)
{
    if (filePath)
        m_map.insert(fileKey(*filePath), m_list);
    QJsonObject object;
    for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it)
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    m_store->write(currentKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace voxtrel::editor
