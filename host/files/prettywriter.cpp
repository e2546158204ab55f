// write_json_pretty: a JSON value from the call written to a file, compact, indented, or
// as concatenated indented values, streamed through a 64 KiB buffer without building the
// whole text in memory.

#include "host/files/bufferedfilewriter.h"
#include "host/files/crlfwriter.h"
#include "host/files/filecommands.h"
#include "host/files/jsonwriter.h"

#include "host/oserror.h"
#include "host/supportedfile.h"

#include "common/filehandle.h"

#include <fcntl.h>

using namespace voxtrel::files;

namespace voxtrel::host::files {

namespace {

    // Writes one value in the indented layout, converted to CR LF line breaks on request.
    void writeIndented(BufferedFileWriter& writer, const Json& value, const std::string& unit, bool crlf)
    {
        // writeJson breaks lines with a bare LF, so CR LF is made by a converter between it and
        // the buffered writer. The converter lives for one value only, while the writer carries on
        // across values.
        if (crlf) {
            CrlfWriter<BufferedFileWriter> converter(writer);
            writeJson(converter, value, &unit);
        } else {
            writeJson(writer, value, &unit);
        }
    }

} // namespace

CommandResult writeJsonPretty(const std::string& path, const Json& data, std::optional<bool> pretty,
    std::optional<bool> concatenated, const std::optional<std::string>& indent, std::optional<bool> crlf)
{
    // Must come before the open below, because O_TRUNC empties an existing file at once.
    if (!isSupportedFile(path))
        return CommandResult::fail(kNotWritable);
    FileHandle file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file.isOpen())
        return failOs("Fehler beim Erstellen: ");
    BufferedFileWriter writer(file.fd());
    // Two spaces per level unless the call names a unit. The unit has no effect on the compact
    // form.
    const std::string unit = indent.value_or("  ");
    const bool useCrlf = crlf.value_or(false);
    auto writeFailed = [&](const char* prefix) { return failOs(prefix, writer.error()); };

    // Only an array can be split into concatenated values: [1,2] becomes "1", a line break, "2"
    // and a line break. Any other value goes to the else branch.
    if (concatenated.value_or(false) && data.isArray()) {
        const char* lineBreak = useCrlf ? "\r\n" : "\n";
        const size_t lineBreakSize = useCrlf ? 2 : 1;
        const JsonArray& values = data.toArray();
        if (values.empty()) {
            // An empty array still yields one line break, so the file does not end up with zero
            // bytes.
            writer.append(lineBreak, lineBreakSize);
            if (writer.failed())
                return writeFailed("Schreibfehler: ");
        }
        for (const Json& value : values) {
            writeIndented(writer, value, unit, useCrlf);
            if (writer.failed())
                return writeFailed("Fehler beim Schreiben: ");
            // This goes to the writer directly, not through the converter, so lineBreak has to
            // bring its own CR.
            writer.append(lineBreak, lineBreakSize);
            if (writer.failed())
                return writeFailed("Schreibfehler: ");
        }
    } else {
        // A non-array with `concatenated` set is written indented even when `pretty` is off, and
        // without a final line break.
        if (concatenated.value_or(false) || pretty.value_or(false))
            writeIndented(writer, data, unit, useCrlf);
        else
            writeJson(writer, data);
        if (writer.failed())
            return writeFailed("Fehler beim Schreiben: ");
    }
    // Bytes may still sit in the buffer, so a full disk can show up only here; success is reported
    // after the flush.
    if (!writer.flush())
        return writeFailed("Flush-Fehler: ");
    return CommandResult::ok();
}

} // namespace voxtrel::host::files
