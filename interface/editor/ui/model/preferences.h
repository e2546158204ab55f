#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace voxtrel::editor {

// The interface's persistent preference store: string values by key ("voxtrel-lang",
// "voxtrel-bookmarks-v2", ...), most of them JSON texts. Kept as one JSON object in
// "preferences.json" in the application's configuration folder and rewritten atomically
// (a temporary file renamed over the old one) on every change, so a crash never leaves a
// half-written store. A store that cannot be read counts as empty; a failed write is
// ignored (the setting is then simply not remembered). UI thread only.
class Preferences {
public:
    // `folder` empty: $XDG_CONFIG_HOME/com.voxtrel.app (else ~/.config/...), or the
    // platform's application-support folder on macOS.
    explicit Preferences(QString folder = {});

    std::optional<QString> read(const QString& key) const;
    QString read(const QString& key, const QString& fallback) const { return read(key).value_or(fallback); }
    // Returns whether the store could be written.
    bool write(const QString& key, const QString& value);
    bool remove(const QString& key);

    QString filePath() const { return m_path; }
    // Whether the store held nothing when it was read (no file yet, or one that could not be
    // read): a new store, whose defaults may differ from those an older store keeps.
    bool startedEmpty() const { return m_startedEmpty; }

private:
    bool save() const;

    QString m_path;
    QHash<QString, QString> m_values;
    bool m_startedEmpty = true;
};

} // namespace voxtrel::editor
