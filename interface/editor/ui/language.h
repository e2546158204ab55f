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

// Qt's own texts (standard dialog buttons, the file and colour dialogs, the context menus
// of text fields) in the interface language, from Qt's translation catalogs: German for
// every code but "en", Qt's built-in English for "en". Returns whether German catalogs are
// in place; false for English, without an application object, or when the system has no
// German catalogs of Qt (the dialogs then stay English).
bool installQtTranslations(const QString& code);

// Shortcut labels for the platform: on macOS unchanged; elsewhere "⇧⌘" and "⌘⇧" become
// "Ctrl+Shift+", then "⌘" becomes "Ctrl+" and "⇧" becomes "Shift+".
bool isMacPlatform();
QString platformShortcutLabel(QString text, bool mac = isMacPlatform());

} // namespace voxtrel::editor
