#pragma once

// The query bar's JSONPath dialect: root "$", member names, recursive descent "..",
// wildcards "*" and "[*]", and plain array indices "[n]". Everything else other dialects
// know (quoted names, slices, unions, filters) is read by fixed tokenising rules and so
// selects fewer or other nodes, never an error. Results come in document order, depth
// first, a descent listing a node before its descendants.

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

class RegexServices;

struct JsonPathStep {
    enum class Kind { Descent, Name, Index, Wildcard, BracketWildcard };
    Kind kind = Kind::Wildcard;
    std::string name; // Name
    std::optional<int64_t> index; // Index: nothing when the bracket held no number
};

// The steps of a query (already trimmed): a leading "$" is dropped; ".." is a descent, a
// lone "." nothing; "[" up to the first "]" is "[*]" or an index read as a decimal integer
// prefix ("[1:3]" is 1, "['a']" no number), and without a "]" the reading stops; "*" is a
// wildcard; anything else is a name running to the next "." or "[".
std::vector<JsonPathStep> parseJsonPathSegments(std::string_view query);

struct JsonPathMatch {
    std::string path; // the node's path ("root", "root.users[0].name")
    Value value;
};

// A branch is not followed once more than this many results were found.
inline constexpr size_t kJsonPathResultLimit = 10000;

struct JsonPathOptions {
    size_t limit = kJsonPathResultLimit; // 0: no limit
    const std::atomic<bool>* cancel = nullptr; // asked every few thousand nodes
    std::function<void(uint64_t visited)> progress; // now and then
    // When set, each result goes here as it is found (the path is valid during the call)
    // and the returned list stays empty: no path string is kept per result.
    std::function<void(std::string_view path, const Value& value)> onMatch;
    // Paths as RFC 9535's normalized paths ("$['users'][0]") instead of the editor's form.
    bool normalizedPaths = false;
    // The standard dialect can leave the paths out (`onMatch` then gets an empty one): a
    // caller that wants the values alone saves building a path per node.
    bool withPaths = true;
    // The regular expressions of the standard dialect's match() and search(); nullptr: the
    // installed ones (regexservices.h).
    const RegexServices* regex = nullptr;
};

// The nodes `query` selects in `root`. The query is trimmed first. Fails only when
// cancelled ("Abfrage abgebrochen"). Iterative: any depth.
Result<std::vector<JsonPathMatch>> jsonPathQuery(
    const Value& root, std::string_view query, const JsonPathOptions& options = {});

// Whether a run with `limit` stopped early: it found more results than the limit.
inline bool jsonPathLimitReached(size_t results, size_t limit) { return limit != 0 && results > limit; }
// The sentence that says so: "Grenze von 10.000 Treffern erreicht: weitere wurden nicht gesucht."
std::string jsonPathLimitText(size_t limit);

// What the export writes: the one result's value itself, else an array of the values.
Value jsonPathExportValue(const std::vector<JsonPathMatch>& matches);

// The two dialects the bar speaks: its own (above) and the standard of RFC 9535
// (standardquery.h). Stored as "builtin" and "standard".
enum class JsonPathDialect : uint8_t { Builtin, Standard };
std::string_view jsonPathDialectName(JsonPathDialect dialect);
// Nothing for any other text.
std::optional<JsonPathDialect> jsonPathDialectFromName(std::string_view name);

// The query run in `dialect`, as the bar runs it: trimmed first, and in the standard dialect
// a query without its leading "$" reads as if it had one (positions of errors still count
// in the trimmed text).
Result<std::vector<JsonPathMatch>> jsonPathQueryIn(
    JsonPathDialect dialect, const Value& root, std::string_view query, const JsonPathOptions& options = {});

// Whether `query` fails in its dialect but reads in the other: the standard dialect refuses
// it while the built-in one reads every step as written (no bracket it would cut short, no
// quotes, parentheses, filters or blanks in names), or the built-in one would have to fall
// back on its tokenising rules while the standard dialect accepts it.
bool jsonPathOtherDialectFits(JsonPathDialect dialect, std::string_view query);

} // namespace voxtrel::core
