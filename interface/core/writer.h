#pragma once

// Serialisation of document values: the compact form (no white space) and the indented
// form, with the product's exact string escaping and number forms. Numbers that keep their
// literal text are written as that text. Iterative: any nesting depth is fine (mind that
// the indented form of a very deep document grows with the square of its depth).
// All functions are reentrant; a value must not be mutated while it is written.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

/// Appends the serialised form of `v`. An empty `indent` gives the compact form; otherwise
/// `indent` (one tab or one to ten spaces) is the indentation unit. O(output).
void writeJson(const Value& v, std::string_view indent, std::string& out);

/// The serialised form as a new string.
std::string toJson(const Value& v, std::string_view indent = {});

/// Streams the serialised form to `sink` in pieces of about `chunkBytes` (the last piece
/// may be shorter). Returns false as soon as `sink` returns false (the caller's cancel).
/// With `threads` above 1, the elements of a large root array are serialised by that many
/// helper threads, in batches of a few hundred kilobytes, and handed to `sink` in order from the
/// calling thread: the same bytes, sooner.
bool writeJson(const Value& v, std::string_view indent, const std::function<bool(std::string_view)>& sink,
    size_t chunkBytes = 1 << 20, unsigned threads = 1);

/// The serialised form in which the value of every object member named in `names` is
/// written as `replacement` (its contents are never visited, and no unmasked text is
/// made); array elements and the root itself are never replaced. `replaced` receives how
/// many members were.
/// `cancel` is asked after every piece of about 1 MiB; a cancelled write returns what was
/// written so far and sets `cancelled`.
std::string toJsonMasked(const Value& v, std::string_view indent, const std::vector<std::string>& names,
    const Value& replacement, uint64_t& replaced, const std::atomic<bool>* cancel = nullptr, bool* cancelled = nullptr);

/// Appends a string in double quotes with JSON escaping: `\"`, `\\`, `\b`, `\t`, `\n`,
/// `\f`, `\r`, other code units below U+0020 and unpaired surrogates as `\u` with four
/// lower-case hex digits; everything else as it is.
void appendQuoted(std::string& out, std::string_view wtf8);

/// Each element of `array` in the form `indent` gives, followed by a line feed, streamed to
/// `sink` (nothing for an empty array). Small elements are gathered into pieces of about
/// 1 MiB; a large one streams on its own. False as soon as `sink` returns false.
/// `threads` as for writeJson.
bool writeElementLines(const Value& array, std::string_view indent, const std::function<bool(std::string_view)>& sink,
    unsigned threads = 1);

/// One compact line per element of an array root, or one line for any other value; each
/// line ends with a line feed. `data` null means absent: "Keine Daten zum Exportieren".
Result<std::string> jsonToJsonl(const Value* data);

/// parseNdjson, then the indented form of the resulting array (errors pass through).
Result<std::string> jsonlToJson(std::string_view text, std::string_view indent = "  ");

} // namespace voxtrel::core
