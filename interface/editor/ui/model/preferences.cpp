/*
 * Holds the settings in a hash and mirrors them to one JSON file. The constructor reads the file
 * once, and from then on the hash is the authority: read() answers from it, while remove() and a
 * write() that changes something update it first and then save all of it.
 */
#include "interface/editor/ui/model/preferences.h"

#include "interface/editor/io/model/textfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace voxtrel::editor {

namespace {
    QString defaultFolder()
    {
#ifdef Q_OS_MACOS
        return QDir::homePath() + QStringLiteral("/Library/Application Support/com.voxtrel.app");
#else
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is treated as if it were unset; "/cfg" leads to
        // "/cfg/com.voxtrel.app".
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + QStringLiteral("/.config");
        return base + QStringLiteral("/com.voxtrel.app");
#endif
    }
} // namespace

Preferences::Preferences(QString folder)
{
    if (folder.isEmpty())
        folder = defaultFolder();
    m_path = folder + QStringLiteral("/preferences.json");
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Invalid JSON parses to a null document and so to an empty object: a damaged store loads as
    // empty.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            m_values.insert(it.key(), it.value().toString());
    }
    // Reached only when the file could be opened; otherwise the member keeps its default, true.
    m_startedEmpty = m_values.isEmpty();
}

std::optional<QString> Preferences::read(const QString& key) const
{
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool Preferences::write(const QString& key, const QString& value)
{
    // The store is rewritten (and flushed to disk) only when something changed: the
    // workspace writes its state after every edit and every few seconds.
    if (auto it = m_values.constFind(key); it != m_values.constEnd() && *it == value)
        return true;
    m_values.insert(key, value);
    return save();
}

bool Preferences::remove(const QString& key)
{
    // The result tells whether the save worked, not whether the key existed.
    m_values.remove(key);
    return save();
}

bool Preferences::save() const
{
    // The preferences name files and queries the user worked with: the user's alone.
    const QString folder = QFileInfo(m_path).absolutePath();
    // Only a folder created here is restricted to its owner; an existing one keeps its
    // permissions.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QJsonObject object;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        object.insert(it.key(), it.value());
    // The writer's result tests true on failure, hence the negation. Mode 0600 lets only the owner
    // read and write the file.
    return !writeFileAtomically(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented), 0600);
}

} // namespace voxtrel::editor
