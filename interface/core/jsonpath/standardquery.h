#pragma once

// The standard JSONPath syntax of RFC 9535 beside the bar's own dialect (jsonpath.h): name,
// index (negative too), slice, wildcard and filter selectors, child and descendant
// segments, filter expressions with comparisons, "&&", "||", "!" and existence tests, and
// the functions length(), count(), match(), search() and value() with the RFC's type rules.
// A query that does not follow the grammar, or calls a function with arguments of the wrong
// type, is refused with the position of the fault.
//
// Numbers compare by exact decimal value (a literal kept beyond binary64 with all its
// digits; 1 equals 1.0); strings by code points. match() and search() read their pattern
// as I-Regexp (iregexp.h) through the installed regular-expression service.
//
// Evaluation walks explicit stacks: no recursion over the document's depth (the recursion
// over nested filters is bounded by the query, which may nest at most 64 levels). Results
// come in the RFC's order: a descendant segment visits a node before its descendants, an
// object's members in member order.

#include "interface/core/jsonpath/jsonpath.h"

#include <memory>

namespace voxtrel::core {

namespace jsonpath {
    struct Query;
}

class StandardQuery {
public:
    /// Parses `query`. With `impliedRoot` a query that does not begin with "$" is read as if
    /// it did ("..id", ".a[0]": the bar shows the "$" in front of what the user types);
    /// positions still count in `query` as given. The error's message reads
    /// "Ungültiger JSONPath an Position {column}: {reason}" with `column` (1-based, UTF-16
    /// units) and `offset` (bytes) set. O(length).
    static Result<StandardQuery> parse(std::string_view query, bool impliedRoot = false);

    /// The nodes the query selects in `root`, with the built-in dialect's options: the result
    /// limit (a branch is not followed once more than `limit` results were found, results of
    /// the last segment all kept), cancellation ("Abfrage abgebrochen"), progress, results
    /// streamed to `onMatch`, paths in the editor's form or normalized. Also fails when
    /// match() or search() is evaluated and no regular-expression service is installed.
    /// Thread-safe for concurrent runs of one parsed query.
    Result<std::vector<JsonPathMatch>> run(const Value& root, const JsonPathOptions& options = {}) const;

private:
    std::shared_ptr<const jsonpath::Query> m_query;
};

/// parse, then run.
Result<std::vector<JsonPathMatch>> standardJsonPathQuery(
    const Value& root, std::string_view query, const JsonPathOptions& options = {}, bool impliedRoot = false);

/// The writers of normalized paths ("$['a'][0]"): a member name in single quotes with
/// "'", "\" and control characters escaped (\b \f \n \r \t, else \u00xx), an index in
/// brackets.
void appendNormalizedName(std::string& path, std::string_view name);
void appendNormalizedIndex(std::string& path, uint64_t index);

} // namespace voxtrel::core
