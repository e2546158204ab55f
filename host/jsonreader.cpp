// Placeholder until the reader lands: fails every parse.
#include "json.h"
namespace voxtrel::host {
JsonParseResult parseJson(std::string_view) { return { std::nullopt, "EOF while parsing a value at line 1 column 0" }; }
std::string toJsonText(const Json&) { return "null"; }
}
