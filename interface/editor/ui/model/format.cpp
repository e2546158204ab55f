/*
 * Stateless helpers that turn byte sizes, paths and counts into text for display.
 */
#include "interface/editor/ui/model/format.h"

#include <QLocale>

namespace voxtrel::editor {

QString formatSize(uint64_t bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1));
    // The largest unit, so 3 GiB reads "3072.0 MB". QString::number() writes a decimal point in
    // every locale.
    return QStringLiteral("%1 MB").arg(QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1));
}

QString fileNameOf(const QString& path)
{
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = normalised.lastIndexOf(QLatin1Char('/'));
    const QString tail = slash < 0 ? normalised : normalised.mid(slash + 1);
    // "data/" has an empty tail and comes back whole, with its original slashes.
    return tail.isEmpty() ? path : tail;
}

QString groupedNumber(uint64_t n) { return QLocale::system().toString(static_cast<qulonglong>(n)); }

} // namespace voxtrel::editor
