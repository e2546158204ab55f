// Fuzzes the host's JSON reader and everything built on it: the reader must never crash
// or overflow the stack, its error texts must have their form, what it reads must survive
// the compact and indented writers unchanged, and the compact parse's quick road must
// agree exactly with the reader's road whenever it takes a text.

#include "host/api/json.h"
#include "host/files/fastcompactor.h"
#include "host/files/filecommands.h"
#include "host/files/jsonwriter.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace voxtrel::host;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// "{kind} at line {n} column {n}"
bool wellFormedError(const std::string& error)
{
    const size_t at = error.rfind(" at line ");
    if (at == std::string::npos || at == 0)
        return false;
    const size_t column = error.find(" column ", at + 9);
    if (column == std::string::npos)
        return false;
    const std::string line = error.substr(at + 9, column - at - 9);
    const std::string col = error.substr(column + 8);
    auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; };
    return digits(line) && digits(col) && line != "0";
}

void roundTrip(const Json& value)
{
    const std::string compact = toJsonText(value);
    JsonParseResult again = parseJson(compact);
    check(again.value.has_value(), "compact text reads back");
    check(*again.value == value, "compact text reads back as the same value");
    check(toJsonText(*again.value) == compact, "compact text is stable");

    std::string indented;
    files::StringSink sink { indented };
    const std::string unit = "\t";
    files::writeJson(sink, value, &unit);
    JsonParseResult pretty = parseJson(indented);
    check(pretty.value.has_value() && *pretty.value == value, "indented text reads back as the same value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonParseResult parsed = parseJson(text);
    if (parsed.value)
        roundTrip(*parsed.value);
    else
        check(wellFormedError(parsed.error), "error text has its form");

    // The compact parse of a .json file: quick road against the reader's road.
    bool concatenated = false;
    std::string error;
    std::optional<Json> document = files::parseJsonDocument(text, concatenated, error);
    QByteArray content(text.data(), static_cast<qsizetype>(size));
    std::optional<files::FastCompactResult> fast = files::compactJsonFast(content);
    if (fast) {
        check(document.has_value(), "quick road takes only what the reader takes");
        check(fast->concatenated == concatenated, "same concatenation");
        check(fast->nodeCount == files::countJsonValue(*document), "same value count");
        check(fast->compact.toStdString() == toJsonText(*document), "same compact text");
    }
    if (document)
        roundTrip(*document);

    // The same text as JSON Lines.
    std::optional<Json> records = files::parseNdjsonBytes(text, error);
    QByteArray lines(text.data(), static_cast<qsizetype>(size));
    std::optional<files::FastCompactResult> fastLines = files::compactNdjsonFast(lines);
    if (fastLines) {
        check(records.has_value(), "quick road takes only JSON Lines the reader takes");
        check(fastLines->nodeCount == files::countJsonValue(*records), "same JSON Lines value count");
        check(fastLines->compact.toStdString() == toJsonText(*records), "same JSON Lines compact text");
    }

    // And as a document for the value counter of get_file_stats.
    if (std::optional<uint64_t> nodes = files::countJsonValuesFast(text)) {
        check(parsed.value.has_value(), "quick count takes only what the reader takes");
        check(*nodes == files::countJsonValue(*parsed.value), "same quick count");
    }
    return 0;
}
