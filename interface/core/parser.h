#pragma once

// Parsing text into document values: the strict RFC 8259 parser and the two parse modes
// that turn file text into a document (whole-or-concatenated JSON, and JSON Lines).
//
// Input is UTF-8 bytes. The parsers copy what they keep (strings, member names, literal
// text of exact numbers) into the document, so the input may be released right after a
// parse returns; they read it strictly front to back, once for ordinary documents, which
// lets a caller map a file and drop the pages already read (see MappedText).
// All functions are reentrant: independent calls may run on different threads.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace voxtrel::core {

enum class Utf8Policy {
    /// Invalid UTF-8 sequences read as U+FFFD, as the file loader decodes text.
    Replace,
    /// Invalid UTF-8 is an error.
    Reject,
};

struct ParseOptions {
    Utf8Policy invalidUtf8 = Utf8Policy::Replace;
    /// Deepest nesting accepted; deeper documents fail with the parser's error.
    uint32_t maxDepth = 1000000;
    /// Annotate every container with nodeSize and nodeDepths while parsing (as
    /// computeSubtreeSizes would, at almost no extra cost: the children are still in cache).
    bool computeSizes = true;
    /// Bytes of input between two progress calls.
    size_t progressStep = size_t(4) << 20;
    /// Called about every progressStep bytes of input with the bytes read so far and the total; returning
    /// false cancels the parse (the error text is "Abgebrochen"). Always called on the
    /// calling thread.
    std::function<bool(uint64_t done, uint64_t total)> progress;
    /// Called as the parse leaves text behind: bytes [from, to) of the input were read and
    /// will not be read again (a caller can give their pages back). Each byte is reported
    /// at most once. May be called from a helper thread, for disjoint ranges.
    std::function<void(uint64_t from, uint64_t to)> consumed;
    /// Large inputs whose root is an array (and JSON Lines) are parsed by this many threads:
    /// the second one starts at a guessed element boundary near the middle, which the first
    /// one verifies when it gets there (a wrong guess costs only the second thread's work).
    unsigned threads = 2;
    /// Root objects are split too. Off by default: joining the halves settles every member
    /// name once more on one thread, which measured here cost about what the split saved.
    bool splitObjects = false;
    /// Inputs smaller than this are parsed by one thread.
    size_t parallelMinBytes = size_t(8) << 20;
};

/// The strict parser: exactly one JSON value with only space, tab, line feed and carriage
/// return around it. Errors name line and column (UTF-16 code units, 1-based) of `text`.
/// O(n) time; memory is the resulting document plus a small stack.
Result<Value> parseJson(std::string_view text, const ParseOptions& options = {});

/// The record parseDocument returns.
struct ParsedDocument {
    Value data;
    bool wasConcatenated = false;
    /// One tab, one to ten spaces, or empty.
    std::string indent;
    bool crlf = false;
    /// Invalid UTF-8 sequences read as U+FFFD (Utf8Policy::Replace).
    size_t replacedSequences = 0;
};

/// Whole text as one JSON value, else as two or more concatenated values (then `data` is
/// their array). Leading U+FEFF and surrounding blanks are ignored. Indent and CR LF come
/// from the first 32768 UTF-16 code units of the trimmed text.
/// Errors: "Die JSON-Datei ist leer"; otherwise the strict parser's error for the whole
/// text, or for the first bracketed value of a concatenation that does not parse.
Result<ParsedDocument> parseDocument(std::string_view text, const ParseOptions& options = {});

/// JSON Lines: one value per non-empty line (lines end at LF or CR LF), as an array.
/// Errors: "Ungültige JSON-Zeile <n>: <parser message>", "Die JSONL-Datei enthält keine
/// Datensätze".
/// `sawCrlf`, when given, is set when a line ends with CR LF; `replaced`, when given, gets the
/// count of invalid UTF-8 sequences read as U+FFFD.
Result<Value> parseNdjson(
    std::string_view text, const ParseOptions& options = {}, bool* sawCrlf = nullptr, size_t* replaced = nullptr);

} // namespace voxtrel::core
