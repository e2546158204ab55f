/*
 * Checks the editor's search and replace by giving them JSON texts and comparing paths, counts and
 * messages with expected ones. A text is parsed to a core::Value, searchDocument turns it and a
 * query into a MatchList of paths, and that list, or one built by hand, goes on to the replace
 * functions, which return changes and leave the document as it was. Where a table of answers would
 * be too small, results are compared with a slow walk of the document, with QRegularExpression, or
 * with a full path look-up. The threaded search is held to the answers of the single-threaded one.
 */
#include "interface/core/loader.h"
#include "interface/core/numbers.h"
#include "interface/core/parser.h"
#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"
#include "interface/editor/search/model/search.h"
#include "tests/testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace voxtrel;
using editor::MatchList;
using editor::ReplaceResult;
using editor::SearchOptions;

namespace {

// A text that does not parse is recorded as a failure and the test goes on with a default Value.
// ASSERT_TRUE could not stand here, as gtest's fatal checks return from the function without a
// value.
core::Value parse(std::string_view text)
{
    auto r = core::parseJson(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : core::Value();
}

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Drops the error and the other result fields, so an invalid expression and a query without hits
// look alike here: both give an empty vector.
std::vector<std::string> paths(const core::Value& doc, const char* query, SearchOptions options = {})
{
    return editor::searchDocument(doc, q(query), options).matches.toVector();
}

// Builds lists a search would not return, such as one with the same node under two spellings. The
// paths are appended as given, without a document to check them against.
MatchList listOf(const std::vector<std::string>& paths)
{
    MatchList list;
    for (const auto& p : paths)
        list.append(p);
    return list;
}

// The flags are, in order, keys, values and expression. With neither of the first two set, both
// keys and values are searched: `regex` leaves them false and still finds root.n1 twice, once for
// its key and once for its value 10.
constexpr SearchOptions keysOnly { true, false, false };
constexpr SearchOptions valuesOnly { false, true, false };
constexpr SearchOptions regex { false, false, true };

} // namespace

// One row of the search table. `expected` is compared as a whole vector, so the order of the paths
// and their repeats count, and `name` is printed when a row fails.
struct SearchCase {
    const char* name;
    const char* doc;
    const char* query;
    SearchOptions options;
    std::vector<std::string> expected;
};

TEST(SearchDocument, FindsKeysAndValuesInMemberOrder)
{
    // Numbers are compared as text: 1e21 is found by "e+21", so its text has the plus sign the
    // input lacks, while 12345678901234567890 keeps all its digits, more than a double can hold. A
    // null value is passed over, but the string "null" and a member named null are ordinary text
    // and match.
    const std::vector<SearchCase> cases = {
        { "key and value both match: listed twice", R"({"name": "name"})", "name", {}, { "root.name", "root.name" } },
        { "member order, not display order", R"({"b": "x", "a": "x"})", "x", {}, { "root.b", "root.a" } },
        { "index names first, ascending", R"({"b": "x", "10": "x", "a": "x", "2": "x"})", "x", {},
            { R"(root["2"])", R"(root["10"])", "root.b", "root.a" } },
        { "trimmed, letter case ignored", R"(["bob", "BOB", "Robert", "b o b"])", " Bob ", {},
            { "root[0]", "root[1]" } },
        { "trimmed of every blank", R"(["bob"])",
            "\xC2\xA0"
            "bob\xE3\x80\x80",
            {}, { "root[0]" } },
        { "keys only", R"([1, {"1": 2}])", "1", keysOnly, { R"(root[1]["1"])" } },
        { "values only", R"([1, {"1": 2}])", "1", valuesOnly, { "root[0]" } },
        { "null never matches null", R"({"a": null, "b": "null", "null": 0})", "null", {}, { "root.b", "root.null" } },
        { "booleans as true/false", R"([true, false, "TRUE", "untrue"])", "true", {},
            { "root[0]", "root[2]", "root[3]" } },
        { "numbers in their written form", R"([1.50, 100, 1e21, 12345678901234567890, -0.0])", "e+21", {},
            { "root[2]" } },
        { "large integers as written", R"([12345678901234567890, 1.5])", "12345678901234567890", {}, { "root[0]" } },
        { "number digits", R"([1.50, 100, -0.0, 0.5])", "5", {}, { "root[0]", "root[3]" } },
        { "containers never match as values", R"({"a": [], "b": {}})", "[", {}, {} },
        { "paths of odd names", R"({"a b": {"x.y": ["hit"]}, "": "hit", "é": "hit"})", "HIT", {},
            { R"(root["a b"]["x.y"][0])", R"(root[""])", R"(root["é"])" } },
        { "scalar root", R"("hello")", "ELL", {}, { "root" } },
        { "blank query finds nothing", R"(["x"])", " \t ", {}, {} },
        { "non-ASCII letters ignore case", R"(["ÄÖÜ", "äöü", "aou"])", "äÖü", {}, { "root[0]", "root[1]" } },
        { "Kelvin sign lower-cases to k", R"(["\u212A", "K", "x"])", "k", {}, { "root[0]", "root[1]" } },
        { "capital I with dot lower-cases to i and a dot", R"(["İstanbul", "istanbul"])", "i̇stanbul", {},
            { "root[0]" } },
        { "expression, case ignored", R"(["ABC", "xabcx", "ab"])", "^a.c$", regex, { "root[0]" } },
        { "invalid expression finds nothing", R"(["[", "a"])", "[", regex, {} },
        { "expression over numbers and keys", R"({"n1": 10, "x": 7})", "^n?\\d+$", regex,
            { "root.n1", "root.n1", "root.x" } },
    };
    for (const auto& c : cases) {
        const core::Value doc = parse(c.doc);
        EXPECT_EQ(paths(doc, c.query, c.options), c.expected) << c.name;
    }
}

TEST(SearchDocument, ReportsTheQueryAndAnInvalidExpression)
{
    const core::Value doc = parse(R"(["a"])");
    auto bad = editor::searchDocument(doc, q("["), regex);
    EXPECT_FALSE(bad.error.isEmpty());
    EXPECT_TRUE(bad.matches.empty());
    // No matches makes firstMatchIndex return -1, and the text for that is the plain "no matches"
    // one. The expression's error is not part of this text; it is found in `error`.
    EXPECT_EQ(editor::searchInfoText(q("["), editor::firstMatchIndex(bad.matches.size()), bad.matches.size(), false),
        q("Keine Treffer"));
    // The result carries the query trimmed but with its letter case kept: "  A " comes back as
    // "A", although it matches "a".
    auto ok = editor::searchDocument(doc, q("  A "), {});
    EXPECT_EQ(ok.query, q("A"));
    EXPECT_TRUE(ok.error.isEmpty());
}

// A plain reference: full paths for every node, texts compared after QString lower-casing,
// expressions run directly. The engine must agree with it on real documents.
std::vector<std::string> referenceSearch(const core::Value& root, const QString& query, bool regex)
{
    // In this function `regex` is the bool parameter, which hides the option constant of the same
    // name.
    QRegularExpression re(query, QRegularExpression::CaseInsensitiveOption);
    // The needle is not trimmed, unlike in searchDocument. Plain queries given to both must
    // therefore have no blanks at their ends and must not be empty, since an empty needle is
    // contained in every text while a blank query finds nothing.
    const QString needle = query.toLower();
    // Goes through core::toUtf16 because QString::fromUtf8 would put replacement characters in
    // place of unpaired surrogates, which WTF-8 can hold.
    auto test = [&](std::string_view wtf8) {
        const std::u16string u = core::toUtf16(wtf8);
        QString text(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
        return regex ? re.match(text).hasMatch() : text.toLower().contains(needle);
    };
    // Expects a string, a boolean or a number; whatever is neither of the first two is read as a
    // number, so callers sort out null and containers before.
    auto valueText = [](const core::Value& v) -> std::string {
        if (v.isString())
            return std::string(v.str());
        if (v.isBool())
            return v.toBool() ? "true" : "false";
        // The exact text wins where there is one, so that a big integer is compared with all its
        // digits and not with those left after conversion to double.
        return v.exactText().empty() ? core::formatNumber(v.toNumber()) : std::string(v.exactText());
    };
    std::vector<std::string> out;
    // A frame of the walk: a container, its full path and the index of the child to visit next.
    struct Item {
        core::Value v;
        std::string path;
        size_t next;
    };
    std::vector<Item> stack;
    // A scalar root has no parent to list it, so it is tested here under the path "root". A null
    // root gives no match.
    if (!root.isContainer()) {
        if (!root.isNull() && test(valueText(root)))
            out.push_back("root");
        return out;
    }
    // An explicit stack gives the order of a recursive walk: the contents of a child container are
    // listed before the sibling after it.
    stack.push_back({ root, "root", 0 });
    while (!stack.empty()) {
        Item& top = stack.back();
        // Covers both a finished container and an empty one, which is popped on its first turn.
        // The loop must start over, as `top` no longer refers to a frame.
        if (top.next == top.v.size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before a child is pushed. The push may reallocate the stack and leave
        // `top` dangling, so nothing may use `top` after it.
        const uint32_t i = static_cast<uint32_t>(top.next++);
        std::string path
            = top.v.isObject() ? core::appendPath(top.path, top.v.keyAt(i).str()) : core::appendPath(top.path, i);
        // The key is tested before the value, so a member that matches twice gives its path twice
        // in a row, and a container's key comes ahead of the matches inside it.
        if (top.v.isObject() && test(top.v.keyAt(i).str()))
            out.push_back(path);
        core::Value child = top.v.at(i);
        if (child.isContainer())
            stack.push_back({ child, path, 0 });
        else if (!child.isNull() && test(valueText(child)))
            out.push_back(path);
    }
    return out;
}

// A file with the queries to run on it, as plain text and as expressions. The pointers refer to
// string literals, so copying the struct is cheap and nothing has to be kept alive.
struct ReferenceQueries {
    const char* file;
    std::vector<const char*> plain;
    std::vector<const char*> expressions;
};

// A failed ASSERT leaves this helper and not the test that calls it: a file that does not load is
// reported, and the caller's loop goes on to the next one.
void expectAgreesWithTheReference(const std::string& dir, const ReferenceQueries& f)
{
    auto loaded = core::loadDocument(dir + "/" + f.file);
    ASSERT_TRUE(loaded.ok()) << f.file;
    // `doc` refers into `loaded`, which has to live until both loops are done.
    const core::Value& doc = loaded.value().data;
    for (const char* query : f.plain)
        EXPECT_EQ(paths(doc, query), referenceSearch(doc, q(query), false)) << f.file << " " << query;
    for (const char* query : f.expressions)
        EXPECT_EQ(paths(doc, query, regex), referenceSearch(doc, q(query), true)) << f.file << " " << query;
}

TEST(SearchDocument, AgreesWithAPlainReferenceOnEveryStyle)
{
    // Scripts and case folding, escapes, literals as text, big numbers as written,
    // concatenated values, JSON Lines and text with replaced invalid UTF-8.
    const std::vector<const char*> common = { "e", "1", "null", "true", "\"", "\\", "/", "0" };
    const ReferenceQueries files[] = {
        { "styled-2space.json",
            { "ZÜRICH", "ΕΛΛΗΝΙΚΆ", "елка", "東京", "\xF0\x9F\xA6\x84", "say", "c:\\path", "e+23", "1e-07",
                "18446744073709551615", "-0", "line\xE2\x80\xA8sep", "tab\there" },
            { "^\\d+$", "^[a-z]+$", "\\p{Han}", "\\bhi\\b", "^$", "[\\x{1F600}-\\x{1F64F}]", "e[+-]?\\d" } },
        { "numbers.json", { "9007199254740993", "e-", "5", ".5", "-0", "1000" }, { "^-?\\d+$", "\\.\\d{2}$", "e" } },
        { "concatenated.json", { "example.org", "são", "glued" }, { "^user\\d@", "^t\\d$" } },
        { "records.jsonl", { "KRAKÓW", "line two", "0.14" }, { "^user1\\d@", "\\n" } },
        { "invalid-utf8.json", { "\xEF\xBF\xBD", "caf", "ok é" }, { "\\x{FFFD}{2}", "^n.me$" } },
    };
    // Each entry is copied, since the common queries are appended to it and the table is const.
    for (ReferenceQueries f : files) {
        f.plain.insert(f.plain.end(), common.begin(), common.end());
        expectAgreesWithTheReference(test::dataPath(), f);
    }
}

TEST(SearchDocument, AgreesWithAPlainReferenceOnTheCorpus)
{
    // Stands ahead of the loads, because a missing corpus file would otherwise fail the ASSERT in
    // the helper.
    VOXTREL_SKIP_WITHOUT_CORPUS();
    const ReferenceQueries files[] = {
        { "twitter.json", { "a", "the", "ñ", "\xE3\x81\x82", "http", "id", "1", "false", "e+" },
            { "^\\d+$", "t.e", "https?://", "(?:ab|cd)", "[a-z]{12}", "user\\.?s", "^$", "\\bRT\\b", "s\\w*" } },
        { "citm_catalog.json", { "1", "areanames", "e", "Ü", "-", "null" }, { "^1\\d{2}$", "^(name|id)", "\\s" } },
    };
    for (const auto& f : files)
        expectAgreesWithTheReference(test::corpusDir(), f);
}

TEST(SearchDocument, ExpressionShortcutsAgreeWithTheEngine)
{
    // The literal every match must contain is read from the pattern; whatever it reads, the
    // answer must be the engine's own.
    const std::vector<const char*> patterns = { "user[0-9]+@example\\.(org|jp)", "^[0-9]{5}$", "ab?c", "ab*c", "ab+c",
        "a{2}b", "(?:xy)+z", "x(?i)y", "(?x) a b", "a|b", "[abc]def", "[]x]yz", "\\Qa.b\\E", "\\d\\.\\d", "k", "s",
        "SK", "é", "a\\/b", "(a)(b)\\2", "[[:alpha:]]{3}q", "x{,2}y", "\\x41b", "a\\x{42}c", "\\p{Lu}b", "(\\Q)\\E)b",
        "(?#c)ab", "\\cAb", "a\\sb", "^", "" };
    // \xE2\x84\xAA is the Kelvin sign and \xC5\xBF the long s. Without regard to case they match k
    // and s, so a look-up of a literal by its ASCII letters alone would miss them. The empty text
    // is there for patterns such as "^", which match without any character.
    const std::vector<const char*> texts = { "user12@example.org", "USER1@EXAMPLE.JP", "12345", "123456", "ac", "abc",
        "abbc", "aab", "xyxyz", "xY", "ab", "adef", "]yz", "a.b", "1.5", "\xE2\x84\xAA", "\xC5\xBF", "\xC5\xBFK", "É",
        "a/b", "abb", "abcq", "y", "Ab", "a b", "" };
    for (const char* pattern : patterns) {
        editor::TextMatcher matcher(q(pattern), true);
        QRegularExpression re(q(pattern), QRegularExpression::CaseInsensitiveOption);
        // Both sides must first agree on whether the pattern is valid. For an invalid one
        // QRegularExpression reports no match, so the matcher has to answer false on every text
        // too.
        ASSERT_EQ(matcher.isValid(), re.isValid()) << pattern;
        for (const char* text : texts)
            EXPECT_EQ(matcher.matches(text), re.match(q(text)).hasMatch()) << pattern << " on " << text;
    }
}

TEST(SearchDocument, RandomExpressionsAgreeWithTheEngine)
{
    // Fragments and not whole expressions: joined at random they leave groups, classes and quotes
    // open, or change how what follows is read, as "(?x)" and "\\Q" do.
    const std::vector<std::string> tokens = { "a", "b", "k", "s", "A", " ", ".", "*", "+", "?", "(", ")", "(?:", "[",
        "]", "|", "\\", "\\.", "\\d", "{2}", "{", "}", "^", "$", "é", "-", "{2,}", "{,3}", "\\x41", "\\Q", "\\E",
        "(?i)", "(?x)", "#", "(?=", "\\b", "[^", "\\1", "*?", "\\p{L}" };
    const std::vector<std::string> letters
        = { "a", "b", "k", "s", "A", "B", " ", ".", "1", "é", "É", "\xE2\x84\xAA", "\xC5\xBF" };
    // A fixed start value makes every run produce the same patterns and texts, so a failure can be
    // repeated.
    uint64_t state = 12345;
    auto next = [&](size_t n) {
        // A linear congruential step that relies on unsigned overflow to work modulo 2^64. The low
        // bits of such a generator repeat after short periods, so the shift drops 33 of them; the
        // remainder then lies in 0 to n-1, and n must not be 0.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<size_t>((state >> 33) % n);
    };
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string pattern;
        // One to seven tokens: next(7) gives 0 to 6. The bound is drawn once, when the loop
        // starts.
        for (size_t k = 1 + next(7); k > 0; --k)
            pattern += tokens[next(tokens.size())];
        editor::TextMatcher matcher(q(pattern.c_str()), true);
        QRegularExpression re(q(pattern.c_str()), QRegularExpression::CaseInsensitiveOption);
        ASSERT_EQ(matcher.isValid(), re.isValid()) << pattern;
        // An invalid pattern has been compared for its validity, and that is all it is used for.
        if (!re.isValid())
            continue;
        for (int t = 0; t < 20; ++t) {
            std::string text;
            // Zero to eight letters, so empty texts are among those tried.
            for (size_t k = next(9); k > 0; --k)
                text += letters[next(letters.size())];
            ASSERT_EQ(matcher.matches(text), re.match(q(text.c_str())).hasMatch()) << pattern << " on " << text;
            ++compared;
        }
    }
    // Keeps the test from passing with hardly anything compared. At 20 texts a pattern, more than
    // 10000 comparisons need at least 501 valid patterns out of the 3000.
    EXPECT_GT(compared, 10000);
}

TEST(SearchDocument, DeepDocumentsAreWalkedWithoutRecursion)
{
    // Deep enough that one stack frame a level would be likely to overflow the call stack, in the
    // parser as much as in the search.
    const int depth = 100000;
    std::string text(depth, '[');
    text += "\"deep\"";
    text += std::string(depth, ']');
    const core::Value doc = parse(text);
    auto result = editor::searchDocument(doc, q("DEEP"), {});
    ASSERT_EQ(result.matches.size(), 1u);
    std::string expected = "root";
    for (int i = 0; i < depth; ++i)
        expected += "[0]";
    EXPECT_EQ(result.matches.path(0), expected);
    // Each array counts as a node, and so does the string inside the last one: 100000 + 1.
    EXPECT_EQ(result.visited, static_cast<uint64_t>(depth) + 1);
}

TEST(SearchDocument, ReportsProgressFirstMatchAndStopsWhenCancelled)
{
    std::string text = "[";
    for (int i = 0; i < 10000; ++i)
        text += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
    text += "]";
    core::Value doc = parse(text);

    std::vector<std::pair<uint64_t, uint64_t>> reports;
    std::vector<std::string> firsts;
    editor::SearchControl control;
    control.progress = [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); };
    control.firstMatch = [&](std::string_view path) { firsts.emplace_back(path); };
    auto result = editor::searchDocument(doc, q("v9"), {}, control);
    EXPECT_EQ(result.matches.size(), 1111u); // v9, v90..v99, v900..v999, v9000..v9999
    EXPECT_EQ(firsts, std::vector<std::string> { "root[9]" });
    // The array and its 10000 strings are 10001 nodes. Reports come at full intervals, with none
    // at the end for the nodes left over.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].first, editor::kSearchCheckInterval);
    EXPECT_EQ(reports[1].first, 2 * editor::kSearchCheckInterval);
    EXPECT_FALSE(result.cancelled);

    std::atomic<bool> cancel { true };
    // The control is used again with its callbacks, which go on filling `reports` and `firsts`;
    // both have been checked by now. It holds a pointer to the flag, so `cancel` must outlive the
    // search.
    control.cancel = &cancel;
    auto stopped = editor::searchDocument(doc, q("v"), {}, control);
    EXPECT_TRUE(stopped.cancelled);
    // The flag is set from the start but is looked at when the node count reaches the interval.
    // The root array is one of those nodes, and the element that completes the interval is no
    // longer tested, hence minus two.
    EXPECT_EQ(stopped.matches.size(), editor::kSearchCheckInterval - 2); // elements before the first check
}

TEST(SearchDocument, TwoThreadsFindWhatOneFinds)
{
    // Large enough to be split: the records sit one level down, below a member that holds
    // nearly all nodes, so the split happens inside it.
    std::string text = R"({"meta": {"name": "n-meta", "count": 1}, "data": [)";
    // Each record is eight nodes: the object, id, name, tags with its two elements, and o with its
    // null. That makes 400000, well above the 300000 asked for below.
    for (int i = 0; i < 50000; ++i) {
        text += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "name": "n)" + std::to_string(i)
            + R"(", "tags": ["a", "b5"], "o": {"x": null}})";
    }
    text += R"(], "tail": {"name": "n-tail"}})";
    core::Value doc = parse(text);
    core::computeSubtreeSizes(doc);
    ASSERT_GT(core::nodeSize(doc), 300000u);

    // The queries place their hits differently: "1" all over, "n-" in meta and tail but in no
    // record, "n49999" in the last record alone, and "zzz" nowhere, so that firstMatch has nothing
    // to report.
    const std::vector<std::pair<const char*, SearchOptions>> queries = { { "1", {} }, { "name", keysOnly },
        { "n4", valuesOnly }, { "n-", {} }, { "b5", {} }, { "^n\\d+5$", regex }, { "n49999", {} }, { "zzz", {} } };
    for (const auto& [query, options] : queries) {
        // Callbacks and controls are made anew for every query, so no first match or progress is
        // carried over from the one before.
        std::vector<std::string> firstOne, firstTwo;
        editor::SearchControl one;
        one.threads = 1;
        one.firstMatch = [&](std::string_view p) { firstOne.emplace_back(p); };
        editor::SearchControl two;
        two.threads = 2;
        two.firstMatch = [&](std::string_view p) { firstTwo.emplace_back(p); };
        uint64_t lastProgress = 0;
        two.progress = [&](uint64_t done, uint64_t total) {
            EXPECT_EQ(total, core::nodeSize(doc));
            lastProgress = done;
        };
        auto a = editor::searchDocument(doc, q(query), options, one);
        auto b = editor::searchDocument(doc, q(query), options, two);
        EXPECT_EQ(b.matches.toVector(), a.matches.toVector()) << query;
        // The first match reported must be the first in document order, even if the other thread
        // comes upon a later one sooner.
        EXPECT_EQ(firstTwo, firstOne) << query;
        EXPECT_EQ(a.visited, core::nodeSize(doc)) << query;
        EXPECT_EQ(b.visited, a.visited) << query;
        EXPECT_GT(lastProgress, 0u);
        EXPECT_LE(lastProgress, core::nodeSize(doc));
    }
    // A container that occurs twice: the split belongs to one place only.
    core::Value shared = doc.find("data") ? *doc.find("data") : core::Value();
    core::Value twice = core::Value::array();
    twice.push(shared);
    twice.push(shared);
    // The new outer array needs sizes of its own; those computed for `doc` do not cover it.
    core::computeSubtreeSizes(twice);
    editor::SearchControl one, two;
    one.threads = 1;
    two.threads = 2;
    // "n4999" is in eleven names, n4999 and n49990 to n49999, so each place gives eleven paths and
    // the whole list has 22.
    EXPECT_EQ(editor::searchDocument(twice, q("n4999"), {}, two).matches.toVector(),
        editor::searchDocument(twice, q("n4999"), {}, one).matches.toVector());

    std::atomic<bool> cancel { true };
    // `two` keeps its two threads, so this is the cancelled search in its threaded form.
    two.cancel = &cancel;
    EXPECT_TRUE(editor::searchDocument(doc, q("n"), {}, two).cancelled);
}

TEST(SearchCounter, TextsAndStepping)
{
    // The index counts from 0 and the text from 1. Without matches the index is -1 and the text
    // depends on the query: a blank one gives an empty string, any other the message. The last
    // argument chooses English over German.
    EXPECT_EQ(editor::searchInfoText(q("name"), 0, 2, false), q("1/2"));
    EXPECT_EQ(editor::searchInfoText(q("name"), 1, 2, true), q("2/2"));
    EXPECT_EQ(editor::searchInfoText(q("x"), -1, 0, false), q("Keine Treffer"));
    EXPECT_EQ(editor::searchInfoText(q("x"), -1, 0, true), q("No matches"));
    EXPECT_EQ(editor::searchInfoText(q("  "), -1, 0, false), QString());
    EXPECT_EQ(editor::searchInfoText(QString(), 0, 3, false), q("1/3")); // matches set by another tool

    // Stepping wraps at both ends: after 2 of 3 comes 0, and before 0 comes 2. With no matches the
    // index stays at -1.
    EXPECT_EQ(editor::nextMatchIndex(0, 3), 1);
    EXPECT_EQ(editor::nextMatchIndex(2, 3), 0);
    EXPECT_EQ(editor::prevMatchIndex(0, 3), 2);
    EXPECT_EQ(editor::prevMatchIndex(2, 3), 1);
    EXPECT_EQ(editor::nextMatchIndex(-1, 0), -1);
    EXPECT_EQ(editor::prevMatchIndex(-1, 0), -1);
    EXPECT_EQ(editor::firstMatchIndex(0), -1);
    EXPECT_EQ(editor::firstMatchIndex(5), 0);
}

TEST(SearchMatchList, KeepsPathsAndKindsCompactly)
{
    MatchList list;
    std::vector<std::string> expected;
    std::vector<bool> keys;
    for (int i = 0; i < 1000; ++i) {
        // Three neighbours in a row share their first index, so paths have long beginnings in
        // common, as in a real result. Every fiftieth is the bare "root", which breaks such a run
        // with a much shorter path.
        std::string p = "root[" + std::to_string(i / 3) + "].friends[" + std::to_string(i % 7) + "].name";
        if (i % 50 == 0)
            p = "root";
        expected.push_back(p);
        keys.push_back(i % 3 == 0);
        list.append(p, i % 3 == 0);
    }
    list.shrinkToFit();
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.toVector(), expected);
    size_t bytes = 0;
    // Reads single entries at a distance from each other, where toVector goes through the list
    // from start to end.
    for (size_t i = 0; i < expected.size(); i += 7) {
        EXPECT_EQ(list.path(i), expected[i]) << i;
        EXPECT_EQ(list.isKey(i), keys[i]) << i;
    }
    for (const auto& p : expected)
        bytes += p.size();
    // The list must take less memory than the characters of its paths alone, so storing each path
    // in full would fail. It is shrunk before, as spare capacity might otherwise count.
    EXPECT_LT(list.memoryBytes(), bytes);
    // Entry 3 has 3 / 3 = 1 and 3 % 7 = 3 as its indices, and no other entry has the same pair.
    EXPECT_EQ(list.indexOf("root[1].friends[3].name"), 3);
    const editor::MatchPathSet set(list);
    for (const auto& p : expected)
        EXPECT_TRUE(set.contains(p)) << p;
    // The beginning of a stored path is not itself a member of the set.
    EXPECT_FALSE(set.contains("root[1].friends[3].nam"));
    EXPECT_FALSE(set.contains("root.x"));
    EXPECT_EQ(list.indexOf("root.nope"), -1);
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(SearchReplace, SubstitutionsInOneText)
{
    // "$&" stands for the match, "$$" for a dollar sign and "$1" for a group, and the first two
    // work for plain terms too. A group that took no part gives nothing, while "$2" without a
    // second group, "$0" and a lone "$" stay as written. "x*" matches the empty text at all four
    // positions of "abc", hence "-a-b-c-" and a count of 4.
    const struct {
        const char* term;
        const char* replacement;
        bool regex;
        const char* text;
        const char* expected;
        int count;
    } cases[] = {
        { "o", "0", false, "Foo", "F00", 2 },
        { "o", "[$&]", false, "Foo", "F[o][o]", 2 },
        { "O", "0", false, "fOo", "f00", 2 },
        { "a.b", "x", false, "a.b axb", "x axb", 1 },
        { "(", "$$", false, "f(x)", "f$x)", 1 },
        { "(\\w)(\\d)", "$2$1", true, "a1 b2", "1a 2b", 2 },
        { "(\\w)", "$2|$1|$0|$", true, "ab", "$2|a|$0|$$2|b|$0|$", 2 },
        { "(x)?y", "[$1]", true, "y xy", "[] [x]", 2 },
        { "x*", "-", true, "abc", "-a-b-c-", 4 },
        { "b", "B", true, "abc", "aBc", 1 },
        { "z", "!", false, "abc", "abc", 0 },
        { "ü", "ue", false, "MÜLLER", "MueLLER", 1 },
    };
    for (const auto& c : cases) {
        editor::Replacer replacer(q(c.term), q(c.replacement), c.regex);
        // Starts at -1 so that the row without a match shows that apply writes the 0 itself.
        int count = -1;
        EXPECT_EQ(replacer.apply(q(c.text), &count), q(c.expected)) << c.term << " / " << c.replacement;
        EXPECT_EQ(count, c.count) << c.term;
    }
    // Unpaired surrogates outside the occurrences stay.
    const core::Value lone = parse(R"("\ud800 ab")");
    const core::Value replaced = editor::Replacer(q("a"), q("x"), false).apply(lone);
    EXPECT_EQ(core::toJson(replaced), R"("\ud800 xb")");
    // Every character with a meaning in expressions gets a backslash, the backslash included; the
    // hyphen stays as it is.
    EXPECT_EQ(editor::escapeRegex(q(".*+?^${}()|[]\\-")), q("\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\-"));
}

TEST(SearchReplace, CurrentMatch)
{
    const core::Value doc = parse(R"({"a": {"name": "Foo"}, "n": 5})");
    const MatchList matches = listOf({ "root.a.name", "root.n" });

    auto r = editor::replaceCurrentMatch(doc, matches, 0, q("o"), q("[$&]"), false);
    ASSERT_EQ(r.status, ReplaceResult::Status::Replaced);
    // The undo path is the parent of the changed value, not the value itself.
    EXPECT_EQ(r.undoPath, "root.a");
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].path, "root.a.name");
    EXPECT_EQ(r.changes[0].before.str(), "Foo");
    EXPECT_EQ(r.changes[0].after.str(), "F[o][o]");
    EXPECT_EQ(core::toJson(doc), R"({"a":{"name":"Foo"},"n":5})"); // computed, not applied
    EXPECT_EQ(editor::replaceMessage(r, false, false), std::make_pair(q("1 ersetzt"), q("info")));

    auto number = editor::replaceCurrentMatch(doc, matches, 1, q("5"), q("6"), false);
    EXPECT_EQ(number.status, ReplaceResult::Status::NotString);
    EXPECT_TRUE(number.changes.empty());
    EXPECT_EQ(editor::replaceMessage(number, false, false),
        std::make_pair(q("Nur String-Werte werden ersetzt"), q("warning")));
    EXPECT_EQ(editor::replaceMessage(number, false, true).first, q("Only string values are replaced"));

    // An expression that does not compile has a status of its own here. Replacing all matches with
    // the same "(" reports Replaced with a count of 0 instead.
    auto bad = editor::replaceCurrentMatch(doc, matches, 0, q("("), q("x"), true);
    EXPECT_EQ(bad.status, ReplaceResult::Status::InvalidExpression);
    EXPECT_TRUE(editor::replaceMessage(bad, false, false).first.startsWith(q("RegEx Fehler: ")));
    EXPECT_EQ(editor::replaceMessage(bad, false, false).second, q("error"));

    // Index -1 means that no match is selected; it gives the same status as an empty list.
    EXPECT_EQ(
        editor::replaceCurrentMatch(doc, matches, -1, q("o"), q("x"), false).status, ReplaceResult::Status::Nothing);
    EXPECT_EQ(editor::replaceCurrentMatch(doc, {}, 0, q("o"), q("x"), false).status, ReplaceResult::Status::Nothing);
}

TEST(SearchReplace, AllMatches)
{
    // "ab" matches as a key and as a value: its value is replaced once. "key"'s value does not
    // hold the term but counts, as its key matched; numbers and containers are skipped.
    const core::Value doc = parse(R"({"ab": "ab", "list": ["xab", 3, {"ab": 1}], "key": "zz", "abc": {}})");
    // Five matches but two strings to replace: root.ab is listed for its key and its value, and
    // the last two matched by key, their values being a number and an object.
    auto search = editor::searchDocument(doc, q("ab"), {});
    EXPECT_EQ(search.matches.toVector(),
        (std::vector<std::string> { "root.ab", "root.ab", "root.list[0]", "root.list[2].ab", "root.abc" }));
    auto r = editor::replaceAllMatches(doc, search.matches, q("ab"), q("[$&]"), false);
    ASSERT_EQ(r.status, ReplaceResult::Status::Replaced);
    EXPECT_EQ(r.undoPath, "root");
    EXPECT_EQ(r.count, 2u);
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[0].path, "root.ab");
    EXPECT_EQ(r.changes[0].after.str(), "[ab]");
    EXPECT_EQ(r.changes[1].path, "root.list[0]");
    EXPECT_EQ(r.changes[1].after.str(), "x[ab]");
    EXPECT_EQ(editor::replaceMessage(r, true, false).first, q("2 Treffer ersetzt"));
    EXPECT_EQ(editor::replaceMessage(r, true, true).first, q("2 matches replaced"));

    // The count is of distinct string values reached, not of changes: the path is listed twice and
    // counts once, and "zz" does not hold "key", so nothing changes.
    auto keyOnly = editor::replaceAllMatches(doc, listOf({ "root.key", "root.key" }), q("key"), q("X"), false);
    EXPECT_EQ(keyOnly.count, 1u);
    EXPECT_TRUE(keyOnly.changes.empty());

    // Two spellings of one node are one value.
    auto spelled = editor::replaceAllMatches(doc, listOf({ R"(root["ab"])", "root.ab" }), q("a"), q("A"), false);
    EXPECT_EQ(spelled.count, 1u);

    auto invalid = editor::replaceAllMatches(doc, search.matches, q("("), q("x"), true);
    EXPECT_EQ(invalid.status, ReplaceResult::Status::Replaced);
    EXPECT_EQ(invalid.count, 0u);
    EXPECT_TRUE(invalid.changes.empty());
    EXPECT_EQ(editor::replaceAllMatches(doc, {}, q("a"), q("b"), false).status, ReplaceResult::Status::Nothing);
}

// Sibling paths reuse the parent found before; every spelling and order must still reach
// the node that a full look-up reaches. `doc` has a root.statuses array of objects with a
// text member and a root.search_metadata object.
void expectReplaceAllResolvesAsALookUp(const core::Value& doc)
{
    std::vector<std::string> list = editor::searchDocument(doc, q("e"), {}).matches.toVector();
    // Taken before the list grows, so the loop below ends and draws its repeats from the search's
    // own matches alone.
    const size_t n = list.size();
    ASSERT_GT(n, 1000u);
    for (size_t i = 0; i < n; i += 3)
        list.push_back(list[(i * 7919) % n]); // out of order, repeated
    // Other spellings of nodes already listed, next to containers, a missing member, an index out
    // of range and an unfinished bracket. What each one reaches is left to the look-up below, so
    // no answer is written down here.
    list.insert(list.end(),
        { "root.statuses.0.text", R"(root["statuses"][0]["text"])", "root.statuses[00].text", "root", "root.nope",
            "root.statuses[99999].text", "root[", R"(root.search_metadata["query"])" });

    auto r = editor::replaceAllMatches(doc, listOf(list), q("e"), q("E"), false);
    // Nodes are told apart by address. That works because `doc` is not modified, so two spellings
    // of one node lead to the same pointer.
    std::vector<const core::Value*> seen;
    size_t count = 0;
    std::vector<std::string> changed;
    for (const auto& p : list) {
        auto segments = core::parsePath(p);
        const core::Value* v = segments ? core::findAtPath(doc, segments.value()) : nullptr;
        if (!v || !v->isString() || std::find(seen.begin(), seen.end(), v) != seen.end())
            continue;
        seen.push_back(v);
        // Counted before the text is looked at, since a value that stays the same belongs in the
        // count but not among the changes.
        ++count;
        if (v->str().find('e') != std::string_view::npos) // "E" for "E" changes nothing
            changed.push_back(p);
    }
    EXPECT_EQ(r.count, count);
    std::vector<std::string> got;
    for (const auto& c : r.changes) {
        got.push_back(c.path);
        EXPECT_EQ(c.before.str(), core::getAtPath(doc, c.path)->str());
    }
    // The order is compared as well, and the spelling: a node listed more than once must appear at
    // its first place, under the path used there.
    EXPECT_EQ(got, changed);
}

TEST(SearchReplace, AllMatchesResolvePathsAsAFullLookUpDoes)
{
    // A feed shaped like a search API's answer: 400 statuses, each with text, a user and
    // hashtags; most strings hold an "e", some only an "E" (matched, left unchanged).
    std::string text = R"({"search_metadata": {"query": "e", "count": 400}, "statuses": [)";
    // Each status gives nine matches for "e": the keys text, user, name, description and entities,
    // and the values of text, name and description along with "eee". That is 3600 in all, above
    // the 1000 the helper asks for.
    for (int i = 0; i < 400; ++i) {
        text += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(1000 + i) + R"(, "text": "tweet )"
            + std::to_string(i) + (i % 5 ? " here" : "") + R"(", "user": {"name": "Renée )" + std::to_string(i % 17)
            + R"(", "description": ")" + (i % 3 ? "see the feed" : "SEE THE FEED")
            + R"("}, "entities": {"hashtags": ["tag)" + std::to_string(i % 9) + R"(", "eee"]}})";
    }
    text += "]}";
    expectReplaceAllResolvesAsALookUp(parse(text));
}

TEST(SearchReplace, AllMatchesResolvePathsAsAFullLookUpDoesOnTheCorpus)
{
    VOXTREL_SKIP_WITHOUT_CORPUS();
    auto loaded = core::loadDocument(test::corpusDir() + "/twitter.json");
    ASSERT_TRUE(loaded.ok());
    expectReplaceAllResolvesAsALookUp(loaded.value().data);
}
