#include "interface/editor/ui/language.h"

namespace voxtrel::editor {

namespace {
    QString& languageCode()
    {
        static QString code = QStringLiteral("de");
        return code;
    }
} // namespace

QString Language::current() { return languageCode(); }

void Language::setCurrent(const QString& code) { languageCode() = code; }

bool isMacPlatform()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QString platformShortcutLabel(QString text, bool mac)
{
    if (mac)
        return text;
    text.replace(QStringLiteral("⇧⌘"), QStringLiteral("Ctrl+Shift+"));
    text.replace(QStringLiteral("⌘⇧"), QStringLiteral("Ctrl+Shift+"));
    text.replace(QStringLiteral("⌘"), QStringLiteral("Ctrl+"));
    text.replace(QStringLiteral("⇧"), QStringLiteral("Shift+"));
    return text;
}

} // namespace voxtrel::editor
