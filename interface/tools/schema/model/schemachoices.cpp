#include "interface/tools/schema/model/schemachoices.h"

#include "interface/editor/ui/model/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace voxtrel::tools {

namespace {

    QJsonArray storedChoices(const editor::Preferences& store)
    {
        return QJsonDocument::fromJson(store.read(QString::fromLatin1(kSchemaChoicesKey), QString()).toUtf8()).array();
    }

} // namespace

SchemaChoices::SchemaChoices(editor::Preferences* store)
    : m_store(store)
{
}

std::optional<QString> SchemaChoices::schemaFor(const QString& documentPath) const
{
    if (documentPath.isEmpty())
        return std::nullopt;
    const QJsonArray choices = storedChoices(*m_store);
    for (const QJsonValue& entry : choices) {
        const QJsonObject choice = entry.toObject();
        if (choice.value(QStringLiteral("file")).toString() != documentPath)
            continue;
        const QString schema = choice.value(QStringLiteral("schema")).toString();
        if (schema.isEmpty())
            return std::nullopt;
        return schema;
    }
    return std::nullopt;
}

void SchemaChoices::remember(const QString& documentPath, const QString& schemaPath)
{
    if (documentPath.isEmpty() || schemaPath.isEmpty())
        return;
    QJsonArray kept { QJsonObject {
        { QStringLiteral("file"), documentPath }, { QStringLiteral("schema"), schemaPath } } };
    const QJsonArray choices = storedChoices(*m_store);
    for (const QJsonValue& entry : choices) {
        if (kept.size() >= kMaxSchemaChoices)
            break;
        const QJsonObject choice = entry.toObject();
        const QString file = choice.value(QStringLiteral("file")).toString();
        if (!file.isEmpty() && file != documentPath)
            kept.append(choice);
    }
    m_store->write(
        QString::fromLatin1(kSchemaChoicesKey), QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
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
