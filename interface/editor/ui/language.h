#pragma once

#include <QString>

namespace voxtrel::editor {

// The interface language: English when the code is "en", German otherwise. Every text
// the interface shows is resolved here, so that it can follow the language.
class Language {
public:
    static QString current();
    static void setCurrent(const QString& code);
    static bool isEnglish() { return current() == QLatin1String("en"); }

    // A bilingual pair resolved for the current language.
    static QString pick(const QString& german, const QString& english) { return isEnglish() ? english : german; }
    // The same for UTF-8 literals.
    static QString pick(const char* german, const char* english)
    {
        return QString::fromUtf8(isEnglish() ? english : german);
    }
};

// Shortcut labels for the platform: on macOS unchanged; elsewhere "⇧⌘" and "⌘⇧" become
// "Ctrl+Shift+", then "⌘" becomes "Ctrl+" and "⇧" becomes "Shift+".
bool isMacPlatform();
QString platformShortcutLabel(QString text, bool mac = isMacPlatform());

} // namespace voxtrel::editor
