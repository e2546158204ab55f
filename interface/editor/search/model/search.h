#pragma once

// Search and replace over a whole document, without widgets.
//
// The search walks the document in member order (the document's own order, not the sorted
// order of the tree, and whatever is expanded) and collects the paths of matching keys and
// values: a member whose key and value both match is listed twice under the same path.
// Plain queries are trimmed and compared ignoring letter case; expression queries run
// case-insensitively anywhere in the text. The walk is iterative, reports progress, can be
// cancelled and builds a path string only for the nodes that match, so it is meant to run
// on a worker thread over documents of millions of nodes.
//
// Replacements are computed, not applied: the result names the strings that change and
// their old and new values, so that the editor records its undo entry, writes the values
// through its document primitives and searches again.

#include "interface/core/value.h"

#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::editor {

struct SearchOptions {
    bool keysOnly = false; // never together with valuesOnly
    bool valuesOnly = false;
    bool regex = false;
};

// A list of match paths in the order found, stored front-coded: each path keeps only what
// differs from the path before it (matches of one walk share long prefixes), with a full
// path every 16 entries. A million matches therefore cost less than their path texts, with
// no allocation per match. Copyable and movable; not thread-safe for concurrent writers.
class MatchList {
public:
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The i-th path. Precondition: i < size(). Decodes at most 16 entries from the last
    // full path before it: O(path length).
    std::string path(size_t i) const;
    // True when entry i was found as a member name rather than as a value. Same cost.
    bool isKey(size_t i) const;
    // Calls fn(index, path, isKey) for every entry in order, O(total path bytes) with one
    // buffer. The view is valid during the call only.
    template <typename Fn> void forEach(Fn&& fn) const
    {
        std::string current;
        const unsigned char* p = m_bytes.data();
        for (size_t i = 0; i < m_count; ++i) {
            const bool key = decodeNext(p, current);
            fn(i, std::string_view(current), key);
        }
    }
    // The position of the first entry with this path, or -1. O(total path bytes).
    int64_t indexOf(std::string_view path) const;
    // Appends a path (JSONPath results and tests build lists this way). O(path).
    void append(std::string_view path, bool key = false);
    void clear();
    // Bytes held by the list (its buffers' capacities).
    size_t memoryBytes() const
    {
        return m_bytes.capacity() + m_blocks.capacity() * sizeof(uint64_t) + m_last.capacity();
    }
    // Releases the spare capacity left by growing.
    void shrinkToFit();
    std::vector<std::string> toVector() const;

    static constexpr size_t kBlock = 16;

private:
    // Reads one entry at p into `path` (which holds the previous entry) and advances p.
    static bool decodeNext(const unsigned char*& p, std::string& path);

    std::vector<unsigned char> m_bytes; // per entry: varint shared, varint (suffix length << 1 | key), suffix
    std::vector<uint64_t> m_blocks; // offset in m_bytes of entries 0, 16, 32, ...
    std::string m_last; // the last path appended
    size_t m_count = 0;
};

// Which paths a match list holds, for marking rows: one 64-bit hash per distinct path,
// sorted (8 bytes a match, no strings). Two different paths share a hash with probability
// about 2^-64 per pair, which at worst marks one row too many. Immutable after building;
// thread-safe to read.
class MatchPathSet {
public:
    MatchPathSet() = default;
    // O(n log n) over the list's paths.
    explicit MatchPathSet(const MatchList& matches);
    // O(log n) plus the path's length.
    bool contains(std::string_view path) const;
    size_t size() const { return m_hashes.size(); }

private:
    std::vector<uint64_t> m_hashes;
};

// The text test of one query: plain (contains the query, ignoring letter case) or a regular
// expression (found anywhere, ignoring letter case). Letter case is compared by the
// locale-free Unicode lower-case mapping of each character (U+0130 becomes "i̇"). Texts are
// WTF-8, as the document stores them; a text holding an unpaired surrogate is matched by
// expressions as if it were U+FFFD. Holds scratch buffers: one matcher per thread.
class TextMatcher {
public:
    // The query is used as given (search() trims it first). An invalid expression gives a
    // matcher that matches nothing and reports the expression's error.
    TextMatcher(const QString& query, bool regex);
    ~TextMatcher();
    TextMatcher(const TextMatcher&) = delete;
    TextMatcher& operator=(const TextMatcher&) = delete;

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    // True when the text matches. Plain ASCII queries run without allocation; O(text).
    bool matches(std::string_view wtf8) const;
    // Expression mode: false when the text lacks a run of characters every match contains,
    // i.e. it surely does not match; true otherwise (and always in plain mode). O(text).
    bool mayMatch(std::string_view wtf8) const;
    // Whether a number's text can match at all (plain queries made of other characters
    // skip formatting numbers).
    bool mayMatchNumbers() const { return m_mayMatchNumbers; }

private:
    bool matchesPlain(std::string_view wtf8) const;
    bool matchesRegex(std::string_view wtf8) const;
    void setFolding();

    bool m_regex;
    bool m_valid = true;
    QString m_error;
    bool m_mayMatchNumbers = true;
    // Plain: the lower-cased query; expression mode: a lower-cased ASCII run every match
    // contains (or empty). Per byte the case bit to fold into the text.
    std::string m_needle;
    std::vector<unsigned char> m_fold;
    bool m_asciiNeedle = true;
    bool m_needleHasI = false, m_needleHasK = false, m_needleHasS = false;
    mutable std::string m_lowered;
    // Expression mode.
    QRegularExpression m_re;
    mutable std::u16string m_subject;
};

// How a caller follows and stops a search. Every callback runs on the searching thread.
struct SearchControl {
    // Checked every kSearchCheckInterval nodes; when it reads true the search stops and
    // reports `cancelled`.
    const std::atomic<bool>* cancel = nullptr;
    // (nodes visited, nodes in the document or 0 when unknown), every kSearchCheckInterval nodes.
    std::function<void(uint64_t visited, uint64_t total)> progress;
    // Called once with the first match's path as soon as it is found, so that a caller can
    // show it before the walk ends.
    std::function<void(std::string_view path)> firstMatch;
    // Threads for documents of 200,000 nodes or more (with size annotations): 0 for as many
    // as the machine has (at most two are used), 1 for a walk on the calling thread only.
    unsigned threads = 0;
};

inline constexpr uint64_t kSearchCheckInterval = 4096;

struct SearchResult {
    MatchList matches;
    QString query; // the trimmed query that was searched; empty: nothing was searched
    QString error; // the expression's error when it is invalid (then there are no matches)
    bool cancelled = false; // matches are then incomplete
    uint64_t visited = 0; // nodes looked at
};

// `search()`: every match of the query in the document, in member order. Scalars are
// tested as their text (strings unchanged, numbers in their written form, booleans as
// "true"/"false") unless keysOnly; null and containers never match as values; a member's
// name is tested before its value unless valuesOnly. An empty (or blank) query finds
// nothing. O(nodes + text); memory O(depth + matched paths). A large document is walked in
// two halves on two threads (see SearchControl::threads); the order of the matches is the
// same. The document must not change while the search runs; any thread.
SearchResult searchDocument(
    const core::Value& root, const QString& query, const SearchOptions& options, const SearchControl& control = {});

// `currentMatchIndex` after a search: 0 with matches, else -1.
inline int64_t firstMatchIndex(size_t count) { return count > 0 ? 0 : -1; }
// `nextMatch()` / `prevMatch()`: the index after stepping forward or back with wrap-around;
// without matches the index stays as it is.
int64_t nextMatchIndex(int64_t index, size_t count);
int64_t prevMatchIndex(int64_t index, size_t count);

// `updateSearchInfo()`'s counter: "<current + 1>/<count>" with matches, "Keine Treffer" /
// "No matches" for a non-blank query without matches, empty for a blank query.
QString searchInfoText(const QString& query, int64_t currentIndex, size_t count, bool english);

// `escapeRegex`: a backslash before each of . * + ? ^ $ { } ( ) | [ ] \.
QString escapeRegex(const QString& text);

// Replaces every occurrence of an expression in one text, ignoring letter case. The
// replacement inserts the match for "$&", group n for "$1" … "$9" (empty when the group did
// not take part; "$n" stays as written when the expression has fewer groups) and "$" for "$$";
// any other "$" is literal. An empty expression matches between every two characters.
class Replacer {
public:
    // `term` as typed: escaped in plain mode, an expression in expression mode.
    Replacer(const QString& term, const QString& replacement, bool regex);
    bool isValid() const { return m_re.isValid(); }
    QString errorString() const { return m_re.errorString(); }
    // The text with every occurrence replaced; `count` gets the number of occurrences.
    // Unpaired surrogates outside the occurrences are kept. O(text + output).
    QString apply(const QString& text, int* count = nullptr) const;
    // The same over a document string (WTF-8).
    core::Value apply(const core::Value& text, int* count = nullptr) const;

private:
    QRegularExpression m_re;
    QString m_replacement;
    std::shared_ptr<const TextMatcher> m_quick; // rejects texts without the term's literal run
};

// One string value a replacement changes.
struct ValueChange {
    std::string path;
    core::Value before;
    core::Value after;
};

// What a replace did (nothing is written to the document).
struct ReplaceResult {
    enum class Status {
        Nothing, // no current match, or no matches
        NotString, // replace-current on a value that is not a string: nothing changes
        InvalidExpression, // replace-current with an invalid expression: nothing changes
        Replaced, // changes below; the caller records the undo entry, writes and searches again
    };
    Status status = Status::Nothing;
    // The container the undo entry snapshots: the match's parent for replace-current,
    // "root" (the whole document) for replace-all.
    std::string undoPath;
    // In match order, each path once; only strings whose text differs are listed.
    std::vector<ValueChange> changes;
    // String values replaced, for the notification (replace-all counts a string even when
    // the term does not occur in it, e.g. when only its key matched).
    size_t count = 0;
    QString error; // the expression's error for InvalidExpression
};

// `replaceCurrentMatch()` over the match at `currentIndex`. O(depth + text).
ReplaceResult replaceCurrentMatch(const core::Value& root, const MatchList& matches, int64_t currentIndex,
    const QString& term, const QString& replacement, bool regex);
// `replaceAllMatches()`: every distinct path of the list, in order; non-strings skipped; an
// invalid expression skips every value (status Replaced with count 0).
// O(matches * depth + text).
ReplaceResult replaceAllMatches(
    const core::Value& root, const MatchList& matches, const QString& term, const QString& replacement, bool regex);

// The notification of a replace: (text, type) with type "info", "warning" or "error";
// an empty text for Status::Nothing.
std::pair<QString, QString> replaceMessage(const ReplaceResult& result, bool all, bool english);

} // namespace voxtrel::editor
