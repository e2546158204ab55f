/*
 * Parses a standard JSONPath query into a tree and evaluates that tree against a Value. The
 * recursive-descent Parser checks types while it reads, so evaluation may rely on what it has
 * refused, for instance that both sides of a comparison yield at most one value. walk() follows
 * the segments with an explicit stack; filters lead from it through test(), compare() and
 * operand() into nested walks that share one Context. Errors and cancellation travel as exceptions
 * and become Error results in parse() and run(). The last functions write the segments of
 * normalized paths.
 */
#include "interface/core/jsonpath/standardquery.h"

#include "interface/core/jsonpath/iregexp.h"
#include "interface/core/numbers.h"
#include "interface/core/path.h"
#include "interface/core/schema/regexservices.h"
#include "interface/core/utf.h"

#include "common/utf8.h"

#include <algorithm>
#include <unordered_map>

namespace voxtrel::core {

namespace jsonpath {

    // Declared ahead because the tree types form a cycle: a Selector owns an Expr, an Expr owns a
    // Query, and a Query holds Selectors. The owning pointers are what breaks the cycle for the
    // compiler.
    struct Expr;

    // `kind` says which fields count: `name` for Name, `index` for Index, `start`, `end` and
    // `step` for Slice, `filter` for Filter. The owned filter makes the type move-only.
    struct Selector {
        enum class Kind : uint8_t { Name, Wildcard, Index, Slice, Filter };
        Selector(Kind k) // NOLINT: {Kind} reads as the selector of that kind
            : kind(k)
        {
        }
        Kind kind;
        std::string name;
        int64_t index = 0;
        // A missing bound stays empty instead of getting a default here, because the default
        // depends on the sign of `step` and on the array's length; sliceIndices() settles it.
        std::optional<int64_t> start, end;
        int64_t step = 1;
        std::unique_ptr<Expr> filter;
    };

    // The selectors are applied one after the other to the same node and their results joined
    // without removing repeats, so "[0,0]" lists the first element twice.
    struct Segment {
        bool descendant = false;
        std::vector<Selector> selectors;
    };

    struct Query {
        bool absolute = true; // "$", else "@"
        std::vector<Segment> segments;

        // At most one node: child segments of one name or index selector each.
        bool singular() const
        {
            // No segments at all also passes: "@" or "$" alone is exactly one node. Inside filters
            // such queries go through singularNode() instead of walk().
            return std::all_of(segments.begin(), segments.end(), [](const Segment& s) {
                return !s.descendant && s.selectors.size() == 1
                    && (s.selectors[0].kind == Selector::Kind::Name || s.selectors[0].kind == Selector::Kind::Index);
            });
        }
    };

    enum class Fn : uint8_t { Length, Count, Match, Search, Value };
    enum class Type : uint8_t { Value, Logical, Nodes };
    enum class Op : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

    // One type for all nodes of a filter: `op` counts for Compare, `fn` for Call, `literal` for
    // Literal, `query` for Path, and `args` for calls and operators. A fresh Expr is the literal
    // null, which parseOperand() relies on.
    struct Expr {
        enum class Kind : uint8_t { Or, And, Not, Compare, Literal, Path, Call };
        Kind kind = Kind::Literal;
        Op op = Op::Eq;
        Fn fn = Fn::Length;
        // Parentheses make no node of their own; they only set this flag on what they enclose. It
        // keeps "(@.a) == 1" from passing as a comparison of values.
        bool parenthesised = false;
        // Byte position in the query for error messages: the operator of a comparison, "&&" or
        // "||", otherwise the start of the expression.
        size_t offset = 0;
        std::vector<std::unique_ptr<Expr>> args; // operands, or a call's arguments
        Value literal;
        std::unique_ptr<Query> query;
    };

} // namespace jsonpath

namespace {

    using namespace jsonpath;
    using SelKind = Selector::Kind;

    // The largest index or slice bound: I-JSON's exact integers.
    constexpr int64_t kMaxExactInteger = (int64_t(1) << 53) - 1;
    // Brackets, logical expressions and calls each take a level through Nest, so a short filter
    // can cost several: "[?(@.a)]" reaches level 3, for the bracket, the filter and the
    // parentheses.
    constexpr int kMaxNesting = 64;
    constexpr uint64_t kCheckInterval = 1 << 14;

    struct SyntaxError {
        size_t offset;
        std::string reason;
    };

    // A function's signature. The parser checks calls against it; what the function computes is
    // chosen by `fn` in operand() or, for match and search, in regexTest().
    struct Function {
        std::string_view name;
        Fn fn;
        Type result;
        std::vector<Type> parameters;
    };

    const std::vector<Function>& functions()
    {
        static const std::vector<Function> table {
            { "length", Fn::Length, Type::Value, { Type::Value } },
            { "count", Fn::Count, Type::Value, { Type::Nodes } },
            { "match", Fn::Match, Type::Logical, { Type::Value, Type::Value } },
            { "search", Fn::Search, Type::Logical, { Type::Value, Type::Value } },
            { "value", Fn::Value, Type::Value, { Type::Nodes } },
        };
        return table;
    }

    const Function& functionOf(Fn fn)
    {
        // Dereferences without testing for the end, so each Fn value must have a row in the table;
        // a new one needs that row before it is used.
        return *std::find_if(functions().begin(), functions().end(), [fn](const Function& f) { return f.fn == fn; });
    }

    bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // Reads the text from front to back, with `m_i` as the cursor. A method either leaves the
    // cursor just after what it has read or throws; a method that looks past blanks for an
    // optional part puts the cursor back when the part is missing. The text is only viewed, so it
    // must outlive the parser.
    class Parser {
    public:
        Parser(std::string_view text, bool impliedRoot)
            : m_s(text)
            , m_impliedRoot(impliedRoot)
        {
        }

        std::unique_ptr<Query> parseTop()
        {
            auto q = std::make_unique<Query>();
            // Only the "$" itself may be left out: ".a" and "[0]" read like "$.a" and "$[0]". A
            // bare "a" begins no segment and ends in the error for leftover text below.
            if (!(m_impliedRoot && (m_s.empty() || m_s[0] != '$')))
                expect('$', "Eine Abfrage beginnt mit \"$\"");
            parseSegments(*q);
            // parseSegments() stops quietly at what it cannot read, so leftovers show here. A
            // trailing blank is one of them: "$.a " fails unless the caller has trimmed it.
            if (m_i < m_s.size())
                fail(m_i, "Unerwartetes Zeichen " + shown());
            return q;
        }

    private:
        [[noreturn]] void fail(size_t at, std::string reason) { throw SyntaxError { at, std::move(reason) }; }

        bool atEnd() const { return m_i >= m_s.size(); }
        // Gives a zero byte past the end, which spares callers a length test. A real zero byte in
        // the query looks the same, so the end itself is tested with atEnd().
        char peek(size_t k = 0) const { return m_i + k < m_s.size() ? m_s[m_i + k] : '\0'; }
        bool has(char c) const { return m_i < m_s.size() && m_s[m_i] == c; }
        void skipBlanks()
        {
            while (m_i < m_s.size() && isBlank(m_s[m_i]))
                ++m_i;
        }
        // The character at the position, quoted, for messages.
        std::string shown() const
        {
            if (atEnd())
                return "das Ende";
            const auto* p = reinterpret_cast<const unsigned char*>(m_s.data()) + m_i;
            uint32_t cp = 0;
            int bad = 0;
            const int n = decodeUtf8(p, reinterpret_cast<const unsigned char*>(m_s.data()) + m_s.size(), cp, bad);
            return "\"" + std::string(m_s.substr(m_i, n > 0 ? static_cast<size_t>(n) : 1)) + "\"";
        }
        void expect(char c, const char* reason)
        {
            if (!has(c))
                fail(m_i, reason);
            ++m_i;
        }

        // Counts a level for as long as it lives, so returns and exceptions alike give the level
        // back. If the constructor throws, the destructor does not run and the count stays one too
        // high; that has no effect, as the exception ends the parse.
        struct Nest {
            Parser& p;
            explicit Nest(Parser& parser, size_t at)
                : p(parser)
            {
                if (++p.m_depth > kMaxNesting)
                    p.fail(at, "Zu tief verschachtelt (höchstens 64 Ebenen)");
            }
            ~Nest() { --p.m_depth; }
        };

        // *(S segment): blanks before a segment belong to it, others are left.
        void parseSegments(Query& q)
        {
            for (;;) {
                // In "@.a == 1" the blank after "a" is skipped, "=" starts no segment, and the
                // cursor goes back before the blank; the caller decides what blanks there mean.
                const size_t save = m_i;
                skipBlanks();
                if (has('[')) {
                    q.segments.push_back({ false, parseBracketed() });
                } else if (has('.') && peek(1) == '.') {
                    // The double dot is tested before the single one, which would match its first
                    // character. Blanks are not skipped after the dots, so "$.. a" is an error.
                    m_i += 2;
                    Segment s { true, {} };
                    if (has('['))
                        s.selectors = parseBracketed();
                    else if (has('*')) {
                        ++m_i;
                        s.selectors.push_back({ SelKind::Wildcard });
                    } else if (auto name = memberName())
                        s.selectors.push_back(nameSelector(std::move(*name)));
                    else
                        fail(m_i, "Nach \"..\" folgt ein Name, \"*\" oder \"[\"");
                    q.segments.push_back(std::move(s));
                } else if (has('.')) {
                    ++m_i;
                    Segment s { false, {} };
                    if (has('*')) {
                        ++m_i;
                        s.selectors.push_back({ SelKind::Wildcard });
                    } else if (auto name = memberName())
                        s.selectors.push_back(nameSelector(std::move(*name)));
                    else
                        fail(m_i, "Nach \".\" folgt ein Name oder \"*\"");
                    q.segments.push_back(std::move(s));
                } else {
                    m_i = save;
                    return;
                }
            }
        }

        static Selector nameSelector(std::string name)
        {
            Selector s { SelKind::Name };
            s.name = std::move(name);
            return s;
        }

        // member-name-shorthand: (ALPHA / "_" / non-ASCII) *(that / DIGIT); nothing when the
        // text here does not begin one.
        std::optional<std::string> memberName()
        {
            const size_t start = m_i;
            while (!atEnd()) {
                const char c = m_s[m_i];
                // A digit counts only after the first character: "$.a1" is a name, "$.1a" is an
                // error. A "-" ends the name, so such keys need the quoted form "['a-b']".
                if (isAlpha(c) || c == '_' || (m_i > start && isDigit(static_cast<unsigned char>(c)))) {
                    ++m_i;
                    continue;
                }
                if (static_cast<unsigned char>(c) < 0x80)
                    break;
                uint32_t cp = 0;
                int bad = 0;
                const auto* p = reinterpret_cast<const unsigned char*>(m_s.data());
                const int n = decodeUtf8(p + m_i, p + m_s.size(), cp, bad);
                if (n == 0)
                    fail(m_i, "Ungültiges UTF-8");
                m_i += static_cast<size_t>(n);
            }
            if (m_i == start)
                return std::nullopt;
            return std::string(m_s.substr(start, m_i - start));
        }

        // "[" S selector *(S "," S selector) S "]"
        std::vector<Selector> parseBracketed()
        {
            Nest nest(*this, m_i);
            ++m_i;
            std::vector<Selector> selectors;
            for (;;) {
                skipBlanks();
                // Runs at least once and again after each comma, so "[]" and "[1,]" both fail in
                // parseSelector(), which finds "]" where a selector must begin.
                selectors.push_back(parseSelector());
                skipBlanks();
                if (has(',')) {
                    ++m_i;
                    continue;
                }
                if (has(']')) {
                    ++m_i;
                    return selectors;
                }
                fail(m_i, "\",\" oder \"]\" erwartet, nicht " + shown());
            }
        }

        Selector parseSelector()
        {
            const char c = peek();
            if (c == '\'' || c == '"')
                return nameSelector(parseString());
            if (c == '*') {
                ++m_i;
                return { SelKind::Wildcard };
            }
            if (c == '?') {
                ++m_i;
                skipBlanks();
                Selector s { SelKind::Filter };
                s.filter = parseLogical();
                // The grammar methods let a lone literal through, so "[?1]" is refused only here.
                checkLogical(*s.filter);
                return s;
            }
            if (c == '-' || c == ':' || isDigit(static_cast<unsigned char>(c))) {
                std::optional<int64_t> start;
                if (c != ':') {
                    start = parseInteger();
                    skipBlanks();
                }
                if (!has(':')) {
                    Selector s { SelKind::Index };
                    // `start` is set here: it is skipped only when the selector begins with ":",
                    // and then the slice branch is taken.
                    s.index = *start;
                    return s;
                }
                ++m_i;
                Selector s { SelKind::Slice };
                s.start = start;
                skipBlanks();
                if (has('-') || isDigit(static_cast<unsigned char>(peek()))) {
                    s.end = parseInteger();
                    skipBlanks();
                }
                // Each part may be missing: "[::-1]" has only a step, "[1::]" only a start and
                // keeps step 1. A step of 0 is accepted here and selects nothing later.
                if (has(':')) {
                    ++m_i;
                    skipBlanks();
                    if (has('-') || isDigit(static_cast<unsigned char>(peek())))
                        s.step = parseInteger();
                }
                return s;
            }
            fail(m_i, "Ungültiger Selektor " + shown());
        }

        // int = "0" / ["-"] DIGIT1 *DIGIT, within ±(2^53 - 1)
        int64_t parseInteger()
        {
            const size_t start = m_i;
            const bool negative = has('-');
            if (negative)
                ++m_i;
            if (!isDigit(static_cast<unsigned char>(peek())))
                fail(m_i, "Ziffer erwartet");
            // One spelling per number: "0" is read, "-0" and "01" are not.
            if (peek() == '0' && (negative || isDigit(static_cast<unsigned char>(peek(1)))))
                fail(start, "Ganze Zahl mit führender Null");
            int64_t value = 0;
            while (isDigit(static_cast<unsigned char>(peek()))) {
                value = value * 10 + (peek() - '0');
                ++m_i;
                // Tested after each digit, so the value is at most 2^53 - 1 before it is
                // multiplied and the next step stays far inside int64_t.
                if (value > kMaxExactInteger)
                    fail(start, "Ganze Zahl außerhalb von ±(2^53 - 1)");
            }
            return negative ? -value : value;
        }

        // A string literal in single or double quotes with JSON's escapes (and "\'" in single
        // quotes); no control characters, no lone surrogates.
        std::string parseString()
        {
            const size_t start = m_i;
            const char quote = m_s[m_i++];
            std::string out;
            for (;;) {
                if (atEnd())
                    fail(start, "Zeichenkette ohne Ende");
                const auto c = static_cast<unsigned char>(m_s[m_i]);
                if (c == static_cast<unsigned char>(quote)) {
                    ++m_i;
                    return out;
                }
                if (c < 0x20)
                    fail(m_i, "Steuerzeichen in einer Zeichenkette");
                if (c == '\\') {
                    const size_t at = m_i++;
                    const char e = peek();
                    // Only the quote that encloses the string may be escaped: "\'" is valid in
                    // single quotes and an error in double quotes, and the reverse. The third
                    // branch names both quotes so that unescapeLetter() cannot let the other one
                    // through.
                    if (e == quote) {
                        out += e;
                        ++m_i;
                    } else if (e == 'u') {
                        ++m_i;
                        appendUtf8(out, parseHexChar(at));
                    } else if (e != '\'' && e != '"' && unescapeLetter(e)) {
                        out += unescapeLetter(e);
                        ++m_i;
                    } else {
                        fail(at, "Ungültige Escape-Sequenz");
                    }
                    continue;
                }
                uint32_t cp = 0;
                int bad = 0;
                const auto* p = reinterpret_cast<const unsigned char*>(m_s.data());
                const int n = decodeUtf8(p + m_i, p + m_s.size(), cp, bad);
                if (n == 0)
                    fail(m_i, "Ungültiges UTF-8");
                out.append(m_s.substr(m_i, static_cast<size_t>(n)));
                m_i += static_cast<size_t>(n);
            }
        }

        // After "\u": four hex digits, a surrogate pair written as two escapes.
        uint32_t parseHexChar(size_t escapeAt)
        {
            uint32_t high = 0;
            if (!readHex4(m_s.data() + m_i, m_s.data() + m_s.size(), high))
                fail(escapeAt, "\\u braucht vier Hexadezimalziffern");
            m_i += 4;
            // The low half is refused first because a pair must start with the high half; a value
            // outside both ranges is a complete character and returns at once.
            if (high >= 0xDC00 && high <= 0xDFFF)
                fail(escapeAt, "Einzelnes Surrogat in \\u");
            if (high < 0xD800 || high > 0xDBFF)
                return high;
            uint32_t low = 0;
            // The test order matters: the digits are read only after "\" and "u" are known to be
            // there, so the pointer never starts past the end of the text.
            if (peek() != '\\' || peek(1) != 'u' || !readHex4(m_s.data() + m_i + 2, m_s.data() + m_s.size(), low)
                || low < 0xDC00 || low > 0xDFFF)
                fail(escapeAt, "Einzelnes Surrogat in \\u");
            m_i += 6;
            return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        }

        // logical-or-expr; whether it may stand where it stands is checked by the caller.
        std::unique_ptr<Expr> parseLogical()
        {
            // Precedence comes from the call chain: this method joins with "||" what parseAnd()
            // joins with "&&", and parseBasic() reads the comparisons in between. "@.a || @.b &&
            // @.c" therefore groups as "@.a || (@.b && @.c)".
            Nest nest(*this, m_i);
            auto left = parseAnd();
            for (;;) {
                const size_t save = m_i;
                skipBlanks();
                if (!(has('|') && peek(1) == '|')) {
                    m_i = save;
                    return left;
                }
                const size_t at = m_i;
                m_i += 2;
                skipBlanks();
                auto right = parseAnd();
                // Checked only once an operator is there. Without one, a lone literal or value
                // function must get through, as parseCall() reads its arguments by this method too
                // and may want just that.
                checkLogical(*left);
                checkLogical(*right);
                left = combine(Expr::Kind::Or, std::move(left), std::move(right), at);
            }
        }

        std::unique_ptr<Expr> parseAnd()
        {
            auto left = parseBasic();
            for (;;) {
                const size_t save = m_i;
                skipBlanks();
                if (!(has('&') && peek(1) == '&')) {
                    m_i = save;
                    return left;
                }
                const size_t at = m_i;
                m_i += 2;
                skipBlanks();
                auto right = parseBasic();
                checkLogical(*left);
                checkLogical(*right);
                left = combine(Expr::Kind::And, std::move(left), std::move(right), at);
            }
        }

        static std::unique_ptr<Expr> combine(
            Expr::Kind kind, std::unique_ptr<Expr> a, std::unique_ptr<Expr> b, size_t offset)
        {
            auto e = std::make_unique<Expr>();
            e->kind = kind;
            e->offset = offset;
            e->args.push_back(std::move(a));
            e->args.push_back(std::move(b));
            return e;
        }

        // A comparison operator here, consumed; nothing (and nothing consumed) otherwise.
        std::optional<Op> comparisonOperator()
        {
            const char c = peek();
            const bool eq = peek(1) == '=';
            std::optional<Op> op;
            if (c == '=' && eq)
                op = Op::Eq;
            else if (c == '!' && eq)
                op = Op::Ne;
            else if (c == '<')
                op = eq ? Op::Le : Op::Lt;
            else if (c == '>')
                op = eq ? Op::Ge : Op::Gt;
            // A single "=" or "!" yields no operator and stays unread, so "@.a = 1" fails in the
            // caller, which expects something else there.
            if (op)
                m_i += (eq ? 2 : 1);
            return op;
        }

        // paren-expr, a negated test, a comparison, or a lone operand (literal, query, call)
        // left for the caller to place.
        std::unique_ptr<Expr> parseBasic()
        {
            const size_t at = m_i;
            std::unique_ptr<Expr> e;
            if (has('!') && peek(1) != '=') {
                ++m_i;
                skipBlanks();
                auto operand = has('(') ? parseParenthesised() : parseOperand();
                checkLogical(*operand);
                e = std::make_unique<Expr>();
                e->kind = Expr::Kind::Not;
                e->offset = at;
                e->args.push_back(std::move(operand));
            } else if (has('(')) {
                e = parseParenthesised();
            } else {
                e = parseOperand();
            }
            const size_t save = m_i;
            skipBlanks();
            const size_t opAt = m_i;
            const auto op = comparisonOperator();
            if (!op) {
                m_i = save;
                return e;
            }
            // A negation takes in a single operand, so "!@.a == 1" would compare a truth value and
            // is refused; "!(@.a == 1)" is accepted.
            if (e->kind == Expr::Kind::Not || e->parenthesised)
                fail(opAt, "Nur Werte lassen sich vergleichen, keine logischen Ausdrücke");
            checkComparable(*e);
            skipBlanks();
            // An operand, not a nested expression: "1 == (2)" fails at the parenthesis, and in "1
            // < 2 < 3" the second "<" is left unread and refused by the caller.
            auto right = parseOperand();
            checkComparable(*right);
            auto cmp = combine(Expr::Kind::Compare, std::move(e), std::move(right), opAt);
            cmp->op = *op;
            return cmp;
        }

        std::unique_ptr<Expr> parseParenthesised()
        {
            const size_t at = m_i;
            ++m_i;
            skipBlanks();
            auto inner = parseLogical();
            checkLogical(*inner);
            skipBlanks();
            if (!has(')'))
                fail(m_i, "\")\" erwartet, nicht " + shown());
            ++m_i;
            inner->parenthesised = true;
            (void)at;
            return inner;
        }

        // A literal, a query from "@" or "$", or a function call.
        std::unique_ptr<Expr> parseOperand()
        {
            auto e = std::make_unique<Expr>();
            e->offset = m_i;
            const char c = peek();
            if (c == '@' || c == '$') {
                ++m_i;
                e->kind = Expr::Kind::Path;
                e->query = std::make_unique<Query>();
                e->query->absolute = c == '$';
                parseSegments(*e->query);
                return e;
            }
            e->kind = Expr::Kind::Literal;
            if (c == '\'' || c == '"') {
                e->literal = Value::string(parseString());
                return e;
            }
            if (c == '-' || isDigit(static_cast<unsigned char>(c))) {
                e->literal = parseNumber();
                return e;
            }
            if (c >= 'a' && c <= 'z') {
                const size_t start = m_i;
                // Read as a word first, since literals and function names begin alike. The "("
                // must follow directly: "length (@.a)" ends as an unknown word.
                while (!atEnd()
                    && ((peek() >= 'a' && peek() <= 'z') || peek() == '_'
                        || isDigit(static_cast<unsigned char>(peek()))))
                    ++m_i;
                const std::string_view word = m_s.substr(start, m_i - start);
                if (has('('))
                    return parseCall(word, start);
                if (word == "true" || word == "false") {
                    e->literal = Value::boolean(word == "true");
                    return e;
                }
                if (word == "null")
                    return e;
                fail(start, "Unbekanntes Wort \"" + std::string(word) + "\"");
            }
            fail(m_i, "Wert, Abfrage oder Funktion erwartet, nicht " + shown());
        }

        // number = (int / "-0") [ "." 1*DIGIT ] [ ("e" / "E") [ "-" / "+" ] 1*DIGIT ]
        Value parseNumber()
        {
            const size_t start = m_i;
            if (has('-'))
                ++m_i;
            if (!isDigit(static_cast<unsigned char>(peek())))
                fail(m_i, "Ziffer erwartet");
            if (peek() == '0' && isDigit(static_cast<unsigned char>(peek(1))))
                fail(start, "Zahl mit führender Null");
            while (isDigit(static_cast<unsigned char>(peek())))
                ++m_i;
            if (has('.')) {
                ++m_i;
                if (!isDigit(static_cast<unsigned char>(peek())))
                    fail(m_i, "Ziffer nach \".\" erwartet");
                while (isDigit(static_cast<unsigned char>(peek())))
                    ++m_i;
            }
            if (has('e') || has('E')) {
                ++m_i;
                if (has('+') || has('-'))
                    ++m_i;
                if (!isDigit(static_cast<unsigned char>(peek())))
                    fail(m_i, "Ziffer im Exponenten erwartet");
                while (isDigit(static_cast<unsigned char>(peek())))
                    ++m_i;
            }
            const std::string_view literal = m_s.substr(start, m_i - start);
            bool keepText = false;
            const double d = readNumberLiteral(literal, keepText);
            return keepText ? Value::exactNumber(d, literal) : Value::number(d);
        }

        std::unique_ptr<Expr> parseCall(std::string_view name, size_t at)
        {
            Nest nest(*this, at);
            const auto& table = functions();
            const auto it
                = std::find_if(table.begin(), table.end(), [name](const Function& f) { return f.name == name; });
            if (it == table.end())
                fail(at, "Unbekannte Funktion " + std::string(name) + "()");
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::Call;
            e->fn = it->fn;
            e->offset = at;
            ++m_i; // "("
            skipBlanks();
            if (!has(')')) {
                for (;;) {
                    const size_t argAt = m_i;
                    // Arguments are read as full logical expressions, wider than the functions
                    // take, and checked against the parameter type afterwards. That way a wrong
                    // argument gets a message about its type.
                    auto arg = parseLogical();
                    // Must come before checkArgument(): it keeps the index into `parameters` in
                    // range, and the error points at the surplus argument.
                    if (e->args.size() >= it->parameters.size())
                        fail(argAt,
                            std::string(name) + "() nimmt " + std::to_string(it->parameters.size()) + " Argument"
                                + (it->parameters.size() == 1 ? "" : "e"));
                    checkArgument(*arg, it->parameters[e->args.size()], *it, e->args.size() + 1);
                    e->args.push_back(std::move(arg));
                    skipBlanks();
                    if (has(',')) {
                        ++m_i;
                        skipBlanks();
                        continue;
                    }
                    break;
                }
            }
            if (!has(')'))
                fail(m_i, "\",\" oder \")\" erwartet, nicht " + shown());
            if (e->args.size() != it->parameters.size())
                fail(m_i,
                    std::string(name) + "() nimmt " + std::to_string(it->parameters.size()) + " Argument"
                        + (it->parameters.size() == 1 ? "" : "e"));
            ++m_i;
            return e;
        }

        static bool isOperand(const Expr& e)
        {
            return !e.parenthesised
                && (e.kind == Expr::Kind::Literal || e.kind == Expr::Kind::Path || e.kind == Expr::Kind::Call);
        }

        // Where a value is wanted (a comparison's side, a ValueType argument): a literal, a
        // query of at most one node, or a function of ValueType.
        bool isValue(const Expr& e) const
        {
            // Parentheses turn a value into a logical expression, so "length((@.a))" is refused.
            if (!isOperand(e))
                return false;
            if (e.kind == Expr::Kind::Path)
                return e.query->singular();
            if (e.kind == Expr::Kind::Call)
                return functionOf(e.fn).result == Type::Value;
            return true;
        }

        void checkComparable(const Expr& e)
        {
            if (isValue(e))
                return;
            if (e.kind == Expr::Kind::Path)
                fail(e.offset, "Im Vergleich steht eine Abfrage, die mehr als einen Knoten liefern kann");
            if (e.kind == Expr::Kind::Call)
                fail(e.offset, std::string(functionOf(e.fn).name) + "() liefert keinen Wert zum Vergleichen");
            fail(e.offset, "Nur Werte lassen sich vergleichen, keine logischen Ausdrücke");
        }

        // Where a condition is wanted: a logical expression, a query (its existence), or a
        // function of LogicalType or NodesType; not a literal or a function of ValueType.
        void checkLogical(const Expr& e)
        {
            if (e.kind == Expr::Kind::Literal)
                fail(e.offset, "Ein Wert allein ist keine Bedingung: vergleichen Sie ihn");
            if (e.kind == Expr::Kind::Call && functionOf(e.fn).result == Type::Value)
                fail(e.offset,
                    std::string(functionOf(e.fn).name) + "() liefert einen Wert, keine Bedingung: vergleichen Sie ihn");
        }

        void checkArgument(const Expr& arg, Type type, const Function& f, size_t n)
        {
            const std::string which = "Argument " + std::to_string(n) + " von " + std::string(f.name) + "()";
            switch (type) {
            case Type::Value:
                if (!isValue(arg))
                    fail(arg.offset, which + " muss ein Wert sein (Literal, Abfrage eines Knotens oder Wertfunktion)");
                break;
            case Type::Nodes:
                // Any query will do, with one node or many. operand() depends on this check, as it
                // reads `args[0]->query` without testing it.
                if (!isOperand(arg) || arg.kind != Expr::Kind::Path)
                    fail(arg.offset, which + " muss eine Abfrage sein");
                break;
            case Type::Logical:
                checkLogical(arg);
                break;
            }
        }

        std::string_view m_s;
        bool m_impliedRoot;
        size_t m_i = 0;
        int m_depth = 0;
    };

    // --- Evaluation

    struct Cancelled { };
    // Ends a run with its own message. regexTest() throws it when there is no regular-expression
    // service, and run() turns it into an Error.
    struct EvaluationError {
        std::string message;
    };

    // The state of one run, shared by the outer walk and the walks inside filters. It holds
    // references, so the root and the options must outlive it.
    struct Context {
        Context(const Value& rootNode, const JsonPathOptions& runOptions)
            : root(rootNode)
            , options(runOptions)
        {
        }
        const Value& root;
        const JsonPathOptions& options;
        uint64_t visited = 0;
        // Compiled patterns by their function and text; nullptr for no I-Regexp.
        std::unordered_map<std::string, std::shared_ptr<const CompiledRegex>> patterns;

        void tick()
        {
            // Only each 16,384th stack item asks for cancellation and reports progress. Items of
            // walks inside filters count too, but nodes that singularNode() reaches do not.
            // Cancelling throws, which also ends the outer walk from inside a filter.
            if (++visited % kCheckInterval != 0)
                return;
            if (options.cancel && options.cancel->load(std::memory_order_relaxed))
                throw Cancelled {};
            if (options.progress)
                options.progress(visited);
        }
    };

    // The nodes a slice selects from an array of `length`, in order (RFC 9535 2.3.4.2.2).
    template <typename Visit> void sliceIndices(const Selector& s, int64_t length, Visit&& visit)
    {
        const int64_t step = s.step;
        // A step of 0 selects nothing, and without this return the loop below would never advance.
        if (step == 0)
            return;
        auto normal = [length](int64_t i) { return i >= 0 ? i : length + i; };
        if (step > 0) {
            const int64_t start = s.start ? normal(*s.start) : 0;
            const int64_t end = s.end ? normal(*s.end) : length;
            // Clamping comes after the negative bounds are resolved. "[-3:10]" on 5 elements:
            // start 2, end 10 cut to 5, so 2, 3, 4.
            const int64_t lower = std::min(std::max(start, int64_t(0)), length);
            const int64_t upper = std::min(std::max(end, int64_t(0)), length);
            for (int64_t i = lower; i < upper; i += step)
                visit(i);
        } else {
            const int64_t start = s.start ? normal(*s.start) : length - 1;
            // The default end is not passed through normal(): -length - 1 clamps to -1, the place
            // before the first element. "[::-1]" on 3 elements runs from 2 down to 0. A written -1
            // means the last element instead, so "[:-1:-1]" is empty.
            const int64_t end = s.end ? normal(*s.end) : -length - 1;
            const int64_t upper = std::min(std::max(start, int64_t(-1)), length - 1);
            const int64_t lower = std::min(std::max(end, int64_t(-1)), length - 1);
            for (int64_t i = upper; lower < i; i += step)
                visit(i);
        }
    }

    // Needed ahead of walk(), as the two call each other: a filter is tested inside a walk, and a
    // query in the filter may start another walk.
    bool test(Context& cx, const Expr& e, const Value& current);

    // The node of a singular query, or nullptr.
    const Value* singularNode(const Query& q, const Value& current, const Value& root)
    {
        const Value* node = q.absolute ? &root : &current;
        for (const Segment& s : q.segments) {
            // Relies on Query::singular(): each segment has exactly one selector, a name or an
            // index, so whatever is not a name is an index.
            const Selector& sel = s.selectors[0];
            if (sel.kind == SelKind::Name) {
                node = node->isObject() ? node->find(sel.name) : nullptr;
            } else {
                if (!node->isArray())
                    return nullptr;
                const int64_t n = node->size();
                // Negative indices count from the end: with 3 elements -1 is 2, while -4 gives -1
                // and is out of range.
                const int64_t i = sel.index < 0 ? n + sel.index : sel.index;
                node = i >= 0 && i < n ? &node->at(static_cast<uint32_t>(i)) : nullptr;
            }
            if (!node)
                return nullptr;
        }
        return node;
    }

    // How a path grows at a stack item: not at all (the same node again), by an index or
    // by a member's name.
    enum class Step : uint8_t { Same, Index, Name };

    struct Item {
        const Value* node;
        const Value* parent;
        uint32_t segment;
        uint32_t index; // Index: the position; Name: the member's position
        uint32_t parentLength;
        Step step;
    };

    // Walks `q` from `start` depth first, children in document order, and hands each
    // selected node to `sink(node)`, which returns false to stop. With `path`, the path of
    // each node is kept there (editor form or normalized) and `found`/`limit` apply.
    template <typename Sink>
    void walk(Context& cx, const Query& q, const Value& start, Sink&& sink, std::string* path = nullptr,
        bool normalized = false, size_t limit = 0, const size_t* found = nullptr)
    {
        // On entry `path` must hold the path of `start`, and a nonzero `limit` needs `found`.
        // Walks inside filters pass none of these, so the limit on results never cuts a condition
        // short.
        std::vector<Item> stack;
        stack.push_back({ &start, nullptr, 0, 0, 0, Step::Same });
        const auto segments = static_cast<uint32_t>(q.segments.size());
        auto pushSelected = [&](const Value& node, uint32_t next, const Selector& sel, uint32_t length) {
            auto pushIndex = [&](uint32_t i) {
                stack.push_back({ &node.elements()[i], &node, next, i, length, Step::Index });
            };
            auto pushMember = [&](uint32_t i) {
                stack.push_back({ &node.members()[i].value, &node, next, i, length, Step::Name });
            };
            switch (sel.kind) {
            case SelKind::Name:
                if (node.isObject())
                    if (const auto i = node.indexOf(sel.name))
                        pushMember(*i);
                break;
            case SelKind::Wildcard:
                if (node.isArray())
                    for (uint32_t i = 0; i < node.size(); ++i)
                        pushIndex(i);
                else if (node.isObject())
                    for (uint32_t i = 0; i < node.size(); ++i)
                        pushMember(i);
                break;
            case SelKind::Index:
                if (node.isArray()) {
                    const int64_t n = node.size();
                    const int64_t i = sel.index < 0 ? n + sel.index : sel.index;
                    if (i >= 0 && i < n)
                        pushIndex(static_cast<uint32_t>(i));
                }
                break;
            // A negative step pushes from the end to the start, and the results keep that order
            // rather than document order.
            case SelKind::Slice:
                if (node.isArray())
                    sliceIndices(sel, node.size(), [&](int64_t i) { pushIndex(static_cast<uint32_t>(i)); });
                break;
            case SelKind::Filter:
                if (node.isArray()) {
                    // All children are tested before the first of them is followed. "@" is the
                    // element or, in an object, the member's value; its name cannot be seen by the
                    // filter.
                    for (uint32_t i = 0; i < node.size(); ++i)
                        if (test(cx, *sel.filter, node.elements()[i]))
                            pushIndex(i);
                } else if (node.isObject()) {
                    for (uint32_t i = 0; i < node.size(); ++i)
                        if (test(cx, *sel.filter, node.members()[i].value))
                            pushMember(i);
                }
                break;
            }
        };
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            cx.tick();
            if (path && item.step != Step::Same) {
                // Enough because whatever came off since the parent lies in the parent's subtree,
                // so the first parentLength characters are still the parent's path.
                path->resize(item.parentLength);
                if (item.step == Step::Index)
                    normalized ? appendNormalizedIndex(*path, item.index) : appendIndexSegment(*path, item.index);
                else if (normalized)
                    appendNormalizedName(*path, item.parent->members()[item.index].key.str());
                else
                    appendNameSegment(*path, item.parent->members()[item.index].key.str());
            }
            const Value& node = *item.node;
            // Comes before the limit and container tests: scalars may be results, and results
            // already on the stack still count after the limit is passed. The number found can
            // therefore exceed it by more than one.
            if (item.segment == segments) {
                if (!sink(node))
                    return;
                continue;
            }
            if (limit && *found > limit)
                continue;
            if (!node.isContainer())
                continue; // no selector selects anything from a scalar
            const Segment& segment = q.segments[item.segment];
            const auto length = path ? static_cast<uint32_t>(path->size()) : 0;
            // Pushed in document order, then reversed: the selected nodes come off first,
            // then (for a descendant segment) the same segment in each child container.
            const size_t before = stack.size();
            for (const Selector& sel : segment.selectors)
                pushSelected(node, item.segment + 1, sel, length);
            // The same segment is pushed again for child containers, which gives the descent
            // without recursion. "$..*" on {"a":[1]} lists root.a, then root.a[0]. Scalar children
            // are left out, as no selector finds anything in them.
            if (segment.descendant) {
                if (node.isArray()) {
                    for (uint32_t i = 0; i < node.size(); ++i)
                        if (node.elements()[i].isContainer())
                            stack.push_back({ &node.elements()[i], &node, item.segment, i, length, Step::Index });
                } else {
                    for (uint32_t i = 0; i < node.size(); ++i)
                        if (node.members()[i].value.isContainer())
                            stack.push_back({ &node.members()[i].value, &node, item.segment, i, length, Step::Name });
                }
            }
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(before), stack.end());
        }
    }

    // A value for a comparison or a ValueType argument: a node, a literal, a computed number,
    // or Nothing (v == nullptr).
    struct Operand {
        // Borrowed from the document or from the literal in the query tree, both of which last for
        // the whole run.
        const Value* ref = nullptr;
        Value owned;
        // A flag rather than a `ref` to `owned`, since such a pointer would go wrong when the
        // Operand is moved or copied. What get() returns may point into this object, so callers
        // keep the Operand in a variable while they use it.
        bool computed = false;

        const Value* get() const { return computed ? &owned : ref; }
        void set(Value computedValue)
        {
            owned = std::move(computedValue);
            computed = true;
        }
    };

    Operand operand(Context& cx, const Expr& e, const Value& current);

    // The one node of a NodesType argument, for value(): nothing unless exactly one.
    const Value* onlyNode(Context& cx, const Query& q, const Value& current)
    {
        if (q.singular())
            return singularNode(q, current, cx.root);
        const Value* first = nullptr;
        size_t count = 0;
        walk(cx, q, q.absolute ? cx.root : current, [&](const Value& node) {
            first = &node;
            // Stops at the second node, which settles it. Repeats count as nodes:
            // value(@['a','a']) is Nothing even when "a" exists.
            return ++count < 2;
        });
        return count == 1 ? first : nullptr;
    }

    bool exists(Context& cx, const Query& q, const Value& current)
    {
        if (q.singular())
            return singularNode(q, current, cx.root) != nullptr;
        bool any = false;
        walk(cx, q, q.absolute ? cx.root : current, [&](const Value&) {
            any = true;
            // The first node settles it. Only existence counts, so a member whose value is false
            // or null also passes.
            return false;
        });
        return any;
    }

    // Code points: the bytes that begin one.
    size_t codePoints(std::string_view s)
    {
        size_t n = 0;
        // Continuation bytes have the form 10xxxxxx and are passed over: "é" is C3 A9 and counts
        // as 1.
        for (char c : s)
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    }

    bool regexTest(Context& cx, const Expr& call, const Value& current)
    {
        const Operand textOperand = operand(cx, *call.args[0], current);
        const Operand patternOperand = operand(cx, *call.args[1], current);
        const Value* text = textOperand.get();
        const Value* pattern = patternOperand.get();
        // Nothing, or a value that is not a string, makes the test false, not an error.
        if (!text || !pattern || !text->isString() || !pattern->isString())
            return false;
        const bool anchored = call.fn == Fn::Match;
        // match() and search() compile the same text differently, anchored or not, so the letter
        // keeps their cache entries apart.
        std::string key(anchored ? "m" : "s");
        key += pattern->str();
        auto it = cx.patterns.find(key);
        if (it == cx.patterns.end()) {
            const RegexServices* services = cx.options.regex ? cx.options.regex : regexServices();
            // Tested only when a pattern has to be compiled, so queries without match() or
            // search() run without any service.
            if (!services)
                throw EvaluationError { "Für match() und search() sind keine regulären Ausdrücke verfügbar" };
            std::shared_ptr<const CompiledRegex> compiled;
            // A text that is no I-Regexp is cached as a null pointer, which makes the test false
            // and spares checking the text again for the next node.
            if (const auto ecma = iRegexpToEcma(pattern->str(), anchored))
                compiled = services->compile(*ecma, nullptr);
            // Patterns read from the document may differ per node: the cache stays bounded.
            if (cx.patterns.size() > 1000)
                cx.patterns.clear();
            it = cx.patterns.emplace(std::move(key), std::move(compiled)).first;
        }
        return it->second && it->second->search(text->str());
    }

    Operand operand(Context& cx, const Expr& e, const Value& current)
    {
        Operand out;
        switch (e.kind) {
        case Expr::Kind::Literal:
            out.ref = &e.literal;
            break;
        case Expr::Kind::Path:
            out.ref = singularNode(*e.query, current, cx.root);
            break;
        case Expr::Kind::Call:
            switch (e.fn) {
            case Fn::Length: {
                const Operand argument = operand(cx, *e.args[0], current);
                const Value* arg = argument.get();
                // Strings count by code points, arrays by elements, objects by members. For
                // anything else the result stays Nothing, so length(5) equals no number.
                if (arg && arg->isString())
                    out.set(Value::number(static_cast<double>(codePoints(arg->str()))));
                else if (arg && arg->isContainer())
                    out.set(Value::number(arg->size()));
                break;
            }
            case Fn::Count: {
                const Query& q = *e.args[0]->query;
                uint64_t n = 0;
                if (q.singular())
                    n = singularNode(q, current, cx.root) ? 1 : 0;
                else
                    walk(cx, q, q.absolute ? cx.root : current, [&](const Value&) {
                        ++n;
                        return true;
                    });
                // No nodes gives the number 0, not Nothing, so "count(@.*) == 0" holds for an
                // empty or scalar node.
                out.set(Value::number(static_cast<double>(n)));
                break;
            }
            case Fn::Value:
                out.ref = onlyNode(cx, *e.args[0]->query, current);
                break;
            case Fn::Match:
            case Fn::Search:
                break; // not a value: refused by the parser
            }
            break;
        default:
            break;
        }
        return out;
    }

    bool less(const Value* a, const Value* b)
    {
        // Only two numbers or two strings have an order. For other pairs both "<" and ">" are
        // false.
        if (!a || !b)
            return false;
        if (a->isNumber() && b->isNumber())
            return compareNumberValues(*a, *b) < 0;
        if (a->isString() && b->isString())
            return a->str() < b->str(); // UTF-8 bytes order as code points do
        return false;
    }

    bool equal(const Value* a, const Value* b)
    {
        // Two Nothings are equal, so "@.x == @.y" holds for a node that has neither member.
        if (!a || !b)
            return !a && !b;
        return equalByDecimalValue(*a, *b);
    }

    bool compare(Context& cx, const Expr& e, const Value& current)
    {
        const Operand left = operand(cx, *e.args[0], current);
        const Operand right = operand(cx, *e.args[1], current);
        const Value* a = left.get();
        const Value* b = right.get();
        switch (e.op) {
        case Op::Eq:
            return equal(a, b);
        case Op::Ne:
            return !equal(a, b);
        case Op::Lt:
            return less(a, b);
        // Equality is asked for separately, so "<=" and ">=" also hold for equal operands without
        // an order, such as two Nothings.
        case Op::Le:
            return less(a, b) || equal(a, b);
        case Op::Gt:
            return less(b, a);
        case Op::Ge:
            return less(b, a) || equal(a, b);
        }
        return false;
    }

    bool test(Context& cx, const Expr& e, const Value& current)
    {
        switch (e.kind) {
        case Expr::Kind::Or:
            return test(cx, *e.args[0], current) || test(cx, *e.args[1], current);
        case Expr::Kind::And:
            return test(cx, *e.args[0], current) && test(cx, *e.args[1], current);
        case Expr::Kind::Not:
            return !test(cx, *e.args[0], current);
        case Expr::Kind::Compare:
            return compare(cx, e, current);
        case Expr::Kind::Path:
            return exists(cx, *e.query, current);
        case Expr::Kind::Call:
            // Only match() and search() get here, since checkLogical() refuses functions that
            // yield a value.
            return regexTest(cx, e, current);
        case Expr::Kind::Literal:
            return false; // refused by the parser
        }
        return false;
    }

} // namespace

Result<StandardQuery> StandardQuery::parse(std::string_view query, bool impliedRoot)
{
    try {
        Parser parser(query, impliedRoot);
        StandardQuery out;
        out.m_query = parser.parseTop();
        return out;
    } catch (const SyntaxError& e) {
        const size_t offset = std::min(e.offset, query.size());
        // The column counts UTF-16 units from 1, while the parser counts bytes from 0. In "$.ä-b"
        // the "-" is at byte offset 4 and in column 4, since "ä" is two bytes but one unit.
        const size_t column = utf16Length(query.substr(0, offset)) + 1;
        return Error { "Ungültiger JSONPath an Position " + std::to_string(column) + ": " + e.reason, 1, column,
            offset };
    }
}

Result<std::vector<JsonPathMatch>> StandardQuery::run(const Value& root, const JsonPathOptions& options) const
{
    Context cx { root, options };
    std::vector<JsonPathMatch> results;
    // The root's own path, which walk() expects to find on entry. Without paths it stays empty,
    // and that is what results and onMatch get.
    std::string path = !options.withPaths ? "" : options.normalizedPaths ? "$" : "root";
    size_t found = 0;
    try {
        walk(
            cx, *m_query, root,
            [&](const Value& node) {
                ++found;
                if (options.onMatch)
                    options.onMatch(path, node);
                else
                    results.push_back({ path, node });
                // Never stops the walk itself; the limit acts inside walk(), which reads `found`
                // through the pointer.
                return true;
            },
            options.withPaths ? &path : nullptr, options.normalizedPaths, options.limit, &found);
    } catch (const Cancelled&) {
        // The collected results are dropped here, but matches already handed to onMatch are not
        // taken back.
        return Error { "Abfrage abgebrochen" };
    } catch (const EvaluationError& e) {
        return Error { e.message };
    }
    return results;
}

Result<std::vector<JsonPathMatch>> standardJsonPathQuery(
    const Value& root, std::string_view query, const JsonPathOptions& options, bool impliedRoot)
{
    auto parsed = StandardQuery::parse(query, impliedRoot);
    if (!parsed)
        return parsed.error();
    return parsed.value().run(root, options);
}

void appendNormalizedName(std::string& path, std::string_view name)
{
    path += "['";
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\'' || c == '\\') {
            path += '\\';
            path += static_cast<char>(c);
        } else if (c < 0x20) {
            const char letter = escapeLetter(c);
            path += '\\';
            if (letter) {
                path += letter;
            } else {
                path += "u00";
                path += kHexDigits[c >> 4];
                path += kHexDigits[c & 15];
            }
        } else if (c == 0xED && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0xA0) {
            // A lone surrogate kept from the file: written as its escape.
            const uint32_t unit = 0xD000 | ((static_cast<unsigned char>(name[i + 1]) & 0x3F) << 6)
                | (static_cast<unsigned char>(name[i + 2]) & 0x3F);
            // The bytes ED A0 80 give 0xD000 | 0x800 | 0 = 0xD800, written from the highest hex
            // digit down. A second byte below A0 belongs to an ordinary character and is copied as
            // it is.
            path += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                path += kHexDigits[(unit >> shift) & 15];
            i += 2;
        } else {
            path += static_cast<char>(c);
        }
    }
    path += "']";
}

void appendNormalizedIndex(std::string& path, uint64_t index)
{
    // The index counts from the start even if the query wrote a negative one, as walk() stores the
    // resolved position.
    path += '[';
    path += std::to_string(index);
    path += ']';
}

} // namespace voxtrel::core
