#pragma once

#include "interface/core/value.h"

#include <QString>

namespace voxtrel::editor {

// How a row shows its value: "[3 Elemente]", "{1 Element}", a quoted string cut to 100
// UTF-16 code units plus "…", a number in its serialised form, true/false/null.
QString valueText(const core::Value& v);

// The colour role of a value (for the tree and the minimap).
enum class ValueRole { String, Number, Boolean, Null, Container };
ValueRole valueRole(const core::Value& v);

} // namespace voxtrel::editor
