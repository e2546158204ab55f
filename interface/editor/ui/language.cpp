#include "interface/editor/ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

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

bool installQtTranslations(const QString& code)
{
    static std::unique_ptr<QTranslator> installed;
    static QCoreApplication* installedIn = nullptr;
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    const bool english = code == QLatin1String("en");
    // Every change makes Qt tell each widget: nothing to do when the catalogs are as asked.
    if (installedIn == app && english == !installed)
        return installed != nullptr;
    if (installed && installedIn == app)
        QCoreApplication::removeTranslator(installed.get());
    installed.reset();
    installedIn = app;
    // Qt's texts are English in the source, so English needs no catalog.
    if (english)
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // "qtbase" holds the widgets' texts; older layouts ship only the collection "qt".
    for (const char* catalog : { "qtbase", "qt" }) {
        if (translator->load(QLocale(QLocale::German, QLocale::Germany), QString::fromLatin1(catalog),
                QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator.get());
            installed = std::move(translator);
            return true;
        }
    }
    return false;
}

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
