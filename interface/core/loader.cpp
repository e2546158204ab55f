#include "interface/core/loader.h"

#include "interface/core/mappedtext.h"

#include <cstring>

namespace voxtrel::core {

Result<LoadedDocument> parseByName(std::string_view path, std::string_view text, const ParseOptions& options)
{
    LoadedDocument doc;
    doc.fileSize = text.size();
    if (isJsonLinesName(path)) {
        auto parsed = parseNdjson(text, options, &doc.crlf, &doc.replacedSequences);
        if (!parsed)
            return parsed.error();
        doc.data = std::move(parsed.value());
        return doc;
    }
    auto parsed = parseDocument(text, options);
    if (!parsed)
        return parsed.error();
    doc.data = std::move(parsed.value().data);
    doc.wasConcatenated = parsed.value().wasConcatenated;
    doc.indent = std::move(parsed.value().indent);
    doc.crlf = parsed.value().crlf;
    doc.replacedSequences = parsed.value().replacedSequences;
    return doc;
}

Result<LoadedDocument> loadDocument(const std::string& path, const ParseOptions& options, bool* notMapped)
{
    auto mapped = MappedText::open(path);
    if (notMapped)
        *notMapped = !mapped || mapped.value().size() == 0;
    if (!mapped)
        return mapped.error();
    MappedText& text = mapped.value();
    ParseOptions opts = options;
    // Pages behind the parser go back to the system as it moves on (possibly two parsers, in
    // disjoint ranges); whoever set `consumed` still hears about them.
    opts.consumed = [&text, user = options.consumed](uint64_t from, uint64_t to) {
        text.release(from, to);
        if (user)
            user(from, to);
    };
    auto doc = parseByName(path, text.text(), opts);
    // Cut short while it was read: whatever the parse made of the zeros it found, the file
    // did not hold that.
    if (text.truncated())
        return Error { "Datei konnte nicht gelesen werden: " + path + "\nDie Datei wurde während des Lesens gekürzt" };
    if (doc)
        doc.value().source = text.takeFile();
    return doc;
}

} // namespace voxtrel::core
