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

} // namespace voxtrel::core
