/*
 * Bridges the core's UTF-8 text to Qt: each view is decoded into a QString, then compared or
 * lower-cased there.
 */
#include "interface/editor/ui/model/qttextservices.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace voxtrel::editor {

namespace {
    QString fromWtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
} // namespace

int QtTextServices::collate(std::string_view a, std::string_view b) const
{
    thread_local QCollator collator(QLocale::system());
    return collator.compare(fromWtf8(a), fromWtf8(b));
}

std::string QtTextServices::toLower(std::string_view text) const { return fromWtf8(text).toLower().toStdString(); }

void QtTextServices::install()
{
    // Static because the core is handed a bare address; later calls pass the same object again.
    static const QtTextServices services;
    core::installTextServices(&services);
}

} // namespace voxtrel::editor
