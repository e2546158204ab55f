/*
 * Settles the dialect new documents start in by reading the preference store and, where it holds
 * no usable name, deciding once and writing the decision back.
 */
#include "interface/tools/jsonpath/model/jsonpathdialect.h"

#include "interface/editor/ui/model/preferences.h"

namespace voxtrel::tools {

core::JsonPathDialect defaultJsonPathDialect(editor::Preferences& preferences)
{
    const QString key = QString::fromLatin1(kJsonPathDialectKey);
    // A stored name that isn't recognised is treated like a missing one and overwritten below.
    if (const auto stored = preferences.read(key))
        if (const auto dialect = core::jsonPathDialectFromName(stored->toStdString()))
            return *dialect;
    const auto dialect = preferences.startedEmpty() ? core::JsonPathDialect::Standard : core::JsonPathDialect::Builtin;
    rememberJsonPathDialect(preferences, dialect);
    return dialect;
}

void rememberJsonPathDialect(editor::Preferences& preferences, core::JsonPathDialect dialect)
{
    const std::string_view name = core::jsonPathDialectName(dialect);
    preferences.write(QString::fromLatin1(kJsonPathDialectKey), QString::fromLatin1(name.data(), name.size()));
}

} // namespace voxtrel::tools
