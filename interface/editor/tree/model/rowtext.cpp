/*
 * Turns a value into the one-line text a tree row shows and into the role that picks its colour.
 * Both functions switch on the value's kind and keep no state. A kind without a case of its own
 * gives empty text but the Container role.
 */
#include "interface/editor/tree/model/rowtext.h"

#include "interface/core/writer.h"

namespace voxtrel::editor {

QString valueText(const core::Value& v)
{
    switch (v.kind()) {
    case core::Kind::Null:
        return QStringLiteral("null");
    case core::Kind::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case core::Kind::Number:
        return QString::fromStdString(core::toJson(v));
    case core::Kind::String: {
        // Decoding to UTF-16 comes before the cut, so the cut cannot fall inside a UTF-8 sequence.
        // Escaping comes after it, so the limit counts raw text: 100 line breaks pass uncut and
        // show as 200 characters.
        std::string_view s = v.str();
        QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        if (text.size() > 100)
            text = text.left(100) + QStringLiteral("…");
        // Line breaks and tabs would break the one-line row; show them as their escapes.
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        return QStringLiteral("\"") + text + QStringLiteral("\"");
    }
    case core::Kind::Array:
    case core::Kind::Object: {
        // Zero takes the plural too: an empty array shows as "[0 Elemente]".
        const bool array = v.isArray();
        return QStringLiteral("%1%2 %3%4")
            .arg(array ? QLatin1Char('[') : QLatin1Char('{'))
            .arg(v.size())
            .arg(v.size() == 1 ? QStringLiteral("Element") : QStringLiteral("Elemente"))
            .arg(array ? QLatin1Char(']') : QLatin1Char('}'));
    }
    }
    return {};
}

ValueRole valueRole(const core::Value& v)
{
    switch (v.kind()) {
    case core::Kind::String:
        return ValueRole::String;
    case core::Kind::Number:
        return ValueRole::Number;
    case core::Kind::Bool:
        return ValueRole::Boolean;
    case core::Kind::Null:
        return ValueRole::Null;
    default:
        return ValueRole::Container;
    }
}

} // namespace voxtrel::editor
