#include "interface/tools/schema/model/schemachoices.h"

#include "interface/editor/ui/model/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace voxtrel::tools {

namespace {

    QJsonArray storedList(const editor::Preferences& store, const char* key)
    {
        return QJsonDocument::fromJson(store.read(QString::fromLatin1(key), QString()).toUtf8()).array();
    }

    // The value of `field` in the first entry whose `keyField` is `key`.
    QString lookUp(const editor::Preferences& store, const char* list, const QString& keyField, const QString& key,
        const QString& field)
    {
        if (key.isEmpty())
            return {};
        for (const QJsonValue& entry : storedList(store, list)) {
            const QJsonObject object = entry.toObject();
            if (object.value(keyField).toString() == key)
                return object.value(field).toString();
        }
        return {};
    }

    // Puts {keyField: key, field: value} first in the list, dropping an older entry of the
    // key and the oldest beyond the limit.
    void putFirst(editor::Preferences& store, const char* list, const QString& keyField, const QString& key,
        const QString& field, const QString& value)
    {
        QJsonArray kept { QJsonObject { { keyField, key }, { field, value } } };
        for (const QJsonValue& entry : storedList(store, list)) {
            if (kept.size() >= kMaxSchemaChoices)
                break;
            const QJsonObject object = entry.toObject();
            const QString other = object.value(keyField).toString();
            if (!other.isEmpty() && other != key)
                kept.append(object);
        }
        store.write(QString::fromLatin1(list), QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
    }

} // namespace

SchemaChoices::SchemaChoices(editor::Preferences* store)
    : m_store(store)
{
}

std::optional<QString> SchemaChoices::schemaFor(const QString& documentPath) const
{
    const QString schema
        = lookUp(*m_store, kSchemaChoicesKey, QStringLiteral("file"), documentPath, QStringLiteral("schema"));
    if (schema.isEmpty())
        return std::nullopt;
    return schema;
}

void SchemaChoices::remember(const QString& documentPath, const QString& schemaPath)
{
    if (documentPath.isEmpty() || schemaPath.isEmpty())
        return;
    putFirst(*m_store, kSchemaChoicesKey, QStringLiteral("file"), documentPath, QStringLiteral("schema"), schemaPath);
}

std::optional<core::SchemaDialect> SchemaChoices::dialectFor(const QString& schemaPath) const
{
    const QString name
        = lookUp(*m_store, kSchemaDialectsKey, QStringLiteral("schema"), schemaPath, QStringLiteral("dialect"));
    return core::dialectByName(name.toStdString());
}

void SchemaChoices::rememberDialect(const QString& schemaPath, core::SchemaDialect dialect)
{
    if (schemaPath.isEmpty())
        return;
    const std::string_view name = core::dialectName(dialect);
    putFirst(*m_store, kSchemaDialectsKey, QStringLiteral("schema"), schemaPath, QStringLiteral("dialect"),
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

std::vector<core::UriMapping> SchemaChoices::catalog() const
{
    std::vector<core::UriMapping> out;
    for (const QJsonValue& entry : storedList(*m_store, kSchemaCatalogKey)) {
        const QJsonObject object = entry.toObject();
        const QString prefix = object.value(QStringLiteral("prefix")).toString();
        const QString folder = object.value(QStringLiteral("folder")).toString();
        if (!prefix.isEmpty() && !folder.isEmpty())
            out.push_back({ prefix.toStdString(), QFile::encodeName(folder).toStdString() });
    }
    return out;
}

void SchemaChoices::setCatalog(const std::vector<core::UriMapping>& catalog)
{
    QJsonArray list;
    for (const core::UriMapping& m : catalog)
        if (!m.prefix.empty() && !m.folder.empty())
            list.append(QJsonObject { { QStringLiteral("prefix"), QString::fromStdString(m.prefix) },
                { QStringLiteral("folder"), QFile::decodeName(m.folder.c_str()) } });
    m_store->write(
        QString::fromLatin1(kSchemaCatalogKey), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

std::optional<QString> schemaNamedByDocument(const core::Value& root, const QString& documentPath)
{
    const core::Value* member = root.isObject() ? root.find("$schema") : nullptr;
    if (!member || !member->isString() || member->str().empty())
        return std::nullopt;
    const QString text = QString::fromUtf8(member->str().data(), static_cast<qsizetype>(member->str().size()));
    QString path;
    const QUrl url(text);
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (!url.scheme().isEmpty())
        return std::nullopt;
    else {
        const qsizetype fragment = text.indexOf(QLatin1Char('#'));
        path = fragment < 0 ? text : text.left(fragment);
        if (QFileInfo(path).isRelative()) {
            if (documentPath.isEmpty())
                return std::nullopt;
            path = QFileInfo(documentPath).absoluteDir().filePath(path);
        }
    }
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return std::nullopt;
    return QDir::cleanPath(file.absoluteFilePath());
}

} // namespace voxtrel::tools
