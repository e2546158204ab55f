/*
 * Runs ECMA-262 patterns on QRegularExpression, whose engine is PCRE. compile() first passes the
 * pattern through translate(), which rewrites constructs the two dialects read differently and
 * refuses some that only PCRE knows; PCRE then judges the rest of the syntax. The result is a
 * QtCompiledRegex, whose search() converts UTF-8 text to UTF-16 before each match. install()
 * registers the service with the core, which has to happen before the core can compile through it.
 */
#include "interface/editor/ui/model/qtregexservices.h"

#include "interface/core/utf.h"

#include <QRegularExpression>
#include <QString>

#include <cstdio>

namespace voxtrel::editor {

namespace {
    // ECMA-262 white space and line terminators, as members of a character class.
    constexpr std::string_view kSpaces = "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
                                         "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

    // The value of one hexadecimal digit of either case, or -1 for any other character; hex4 below
    // relies on that -1 to detect a bad escape.
    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // ECMA-262 names of general categories that PCRE knows only by their short names.
    constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
        { "Letter", "L" },
        { "Cased_Letter", "L&" },
        { "Uppercase_Letter", "Lu" },
        { "Lowercase_Letter", "Ll" },
        { "Titlecase_Letter", "Lt" },
        { "Modifier_Letter", "Lm" },
        { "Other_Letter", "Lo" },
        { "Mark", "M" },
        { "Combining_Mark", "M" },
        { "Nonspacing_Mark", "Mn" },
        { "Spacing_Mark", "Mc" },
        { "Enclosing_Mark", "Me" },
        { "Number", "N" },
        { "Decimal_Number", "Nd" },
        { "digit", "Nd" },
        { "Letter_Number", "Nl" },
        { "Other_Number", "No" },
        { "Punctuation", "P" },
        { "punct", "P" },
        { "Connector_Punctuation", "Pc" },
        { "Dash_Punctuation", "Pd" },
        { "Open_Punctuation", "Ps" },
        { "Close_Punctuation", "Pe" },
        { "Initial_Punctuation", "Pi" },
        { "Final_Punctuation", "Pf" },
        { "Other_Punctuation", "Po" },
        { "Symbol", "S" },
        { "Math_Symbol", "Sm" },
        { "Currency_Symbol", "Sc" },
        { "Modifier_Symbol", "Sk" },
        { "Other_Symbol", "So" },
        { "Separator", "Z" },
        { "Space_Separator", "Zs" },
        { "Line_Separator", "Zl" },
        { "Paragraph_Separator", "Zp" },
        { "Other", "C" },
        { "Control", "Cc" },
        { "cntrl", "Cc" },
        { "Format", "Cf" },
        { "Surrogate", "Cs" },
        { "Private_Use", "Co" },
        { "Unassigned", "Cn" },
    };

    // The PCRE name of an ECMA-262 property (\p{...}): general categories by either name,
    // with or without "General_Category=" ("gc="), scripts with "Script=" ("sc=").
    std::string propertyName(std::string_view name)
    {
        // At most one prefix is removed: "gc=Letter" becomes "Letter" and then "L", "Script=Greek"
        // becomes "Greek".
        for (std::string_view prefix : { "General_Category=", "gc=", "Script=", "sc=" })
            if (name.starts_with(prefix)) {
                name.remove_prefix(prefix.size());
                break;
            }
        // The comparison is exact, including case. Names not in the table, such as "Lu" or a
        // script, pass through unchanged, and PCRE decides whether it knows them.
        for (const auto& [ecma, pcre] : kCategories)
            if (name == ecma)
                return std::string(pcre);
        return std::string(name);
    }

    // The PCRE spelling of an ECMA-262 pattern, or false with a reason.
    bool translate(std::string_view in, std::string& out, std::string& error)
    {
        // Whether the scan is between '[' and its ']', where most characters lose their special
        // meaning. The scan goes byte by byte; the bytes of a multi-byte UTF-8 sequence never
        // equal an ASCII syntax character, so they are copied unchanged. On failure out may hold a
        // partial translation, which the caller must not use.
        bool inClass = false;
        for (size_t i = 0; i < in.size(); ++i) {
            const char c = in[i];
            if (c == '\\') {
                if (i + 1 >= in.size()) {
                    error = "\\ at end of pattern";
                    return false;
                }
                // Consuming the escaped character here keeps "\]" from closing a class and "\$"
                // from being rewritten as an anchor.
                const char e = in[++i];
                switch (e) {
                case 's':
                    // Inside a class the members are spliced in without brackets, because a second
                    // '[' would not open a nested class there.
                    out += inClass ? std::string(kSpaces) : "[" + std::string(kSpaces) + "]";
                    break;
                case 'S':
                    out += inClass ? std::string("\\S") : "[^" + std::string(kSpaces) + "]";
                    break;
                case 'v':
                    // In PCRE "\v" stands for every vertical white space; in ECMA-262 it is U+000B
                    // alone.
                    out += "\\x{0B}";
                    break;
                case 'u': {
                    // \uXXXX (a surrogate pair written as two of them is one code point) or \u{X...}.
                    if (i + 1 < in.size() && in[i + 1] == '{') {
                        const size_t close = in.find('}', i + 2);
                        if (close == std::string_view::npos) {
                            error = "unterminated \\u{";
                            return false;
                        }
                        out += "\\x" + std::string(in.substr(i + 1, close - i));
                        i = close;
                        break;
                    }
                    // Reads exactly four hexadecimal digits starting at the given index, and fails
                    // when the pattern ends sooner or another character turns up: "00e9" gives
                    // 0xE9.
                    auto hex4 = [&](size_t at, unsigned& v) {
                        if (at + 4 > in.size())
                            return false;
                        v = 0;
                        for (size_t k = at; k < at + 4; ++k) {
                            const int h = hexValue(in[k]);
                            if (h < 0)
                                return false;
                            v = v * 16 + static_cast<unsigned>(h);
                        }
                        return true;
                    };
                    unsigned v = 0, low = 0;
                    if (!hex4(i + 1, v)) {
                        error = "invalid \\u escape";
                        return false;
                    }
                    i += 4;
                    if (v >= 0xD800 && v < 0xDC00 && i + 2 < in.size() && in[i + 1] == '\\' && in[i + 2] == 'u'
                        && hex4(i + 3, low) && low >= 0xDC00 && low < 0xE000) {
                        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                    // The longest result, "\x{10FFFF}", takes 10 characters and the terminator, so
                    // 16 are enough.
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\x{%X}", v);
                    out += buf;
                    break;
                }
                case 'p':
                case 'P': {
                    // The brace must follow directly; without it, or without a closing one, close
                    // is npos and the pattern is refused. PCRE would accept the short form "\pL".
                    const size_t close
                        = i + 1 < in.size() && in[i + 1] == '{' ? in.find('}', i + 2) : std::string_view::npos;
                    if (close == std::string_view::npos) {
                        error = "\\";
                        error += e;
                        error += " without {property}";
                        return false;
                    }
                    out += '\\';
                    // Keeping the letter preserves the negation: "\P{Letter}" becomes "\P{L}".
                    out += e;
                    out += '{' + propertyName(in.substr(i + 2, close - i - 2)) + '}';
                    i = close;
                    break;
                }
                default:
                    if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) {
                        // Letters such as 'A', 'Q' or 'K' have a meaning of their own in PCRE, so
                        // passing them on would silently change the pattern. Digits and
                        // punctuation skip this test, which keeps back-references like "\1" and
                        // escaped operators.
                        if (std::string_view("dDwWbBfnrtcxk").find(e) == std::string_view::npos) {
                            error = std::string("\\") + e + " is no escape of ECMA-262";
                            return false;
                        }
                    }
                    out += '\\';
                    out += e;
                    break;
                }
                continue;
            }
            if (inClass) {
                if (c == ']')
                    inClass = false;
                else if (c == '[') {
                    // A bare '[' is an ordinary member in ECMA-262, but PCRE may read "[:" inside
                    // a class as the start of a POSIX class name. "[[a]" therefore becomes
                    // "[\[a]".
                    out += "\\[";
                    continue;
                }
                out += c;
                continue;
            }
            switch (c) {
            case '[':
                // ECMA-262 reads "[^]" as any character, line breaks included, and "[]" as a class
                // that matches nothing; "(?!)" is a lookahead that always fails. Both are consumed
                // whole, so inClass stays false. substr() stops at the end of the pattern, so a
                // final '[' takes the last branch and is reported as unterminated after the loop.
                if (in.substr(i, 3) == "[^]") {
                    out += "[\\s\\S]";
                    i += 2;
                } else if (in.substr(i, 2) == "[]") {
                    out += "(?!)";
                    i += 1;
                } else {
                    inClass = true;
                    out += c;
                    // A ']' right after '[' or '[^' closes the class in ECMA-262 (handled
                    // above); PCRE would read it as a member, so nothing else to do.
                }
                break;
            case '$':
                // PCRE's "$" also matches before a final line break, "\z" only at the very end:
                // "a$" must not find anything in "a\n".
                out += "\\z";
                break;
            case '.':
                // In ECMA-262 the dot excludes four line terminators, which the class spells out
                // so that the result does not depend on PCRE's newline setting.
                out += "[^\\n\\r\\x{2028}\\x{2029}]";
                break;
            case '(':
                if (i + 1 < in.size() && in[i + 1] == '?') {
                    const std::string_view rest = in.substr(i + 2);
                    // Admits "(?:", the lookaheads "(?=" and "(?!", the lookbehinds "(?<=" and
                    // "(?<!", and named groups "(?<name>". PCRE extras such as the atomic "(?>" or
                    // the inline option "(?i)" are refused. The name itself is left for PCRE to
                    // check.
                    const bool ecma = rest.starts_with(":") || rest.starts_with("=") || rest.starts_with("!")
                        || rest.starts_with("<=") || rest.starts_with("<!")
                        || (rest.starts_with("<") && rest.size() > 1 && rest[1] != '=' && rest[1] != '!');
                    if (!ecma) {
                        error = "group syntax (?" + std::string(rest.substr(0, 1)) + " is not ECMA-262";
                        return false;
                    }
                }
                out += c;
                break;
            case '*':
            case '+':
            case '?':
            case '}':
                out += c;
                // PCRE takes "a++" as a possessive quantifier that never gives characters back,
                // whereas ECMA-262 calls it a syntax error.
                if (c != '}' && i + 1 < in.size() && in[i + 1] == '+' && !(c == '?' && i > 0 && in[i - 1] == '(')) {
                    error = "possessive quantifiers are not ECMA-262";
                    return false;
                }
                break;
            default:
                out += c;
                break;
            }
        }
        // Only an open class is noticed here; unbalanced parentheses surface when compile() asks
        // isValid().
        if (inClass) {
            error = "unterminated character class";
            return false;
        }
        return true;
    }

    // Owns one valid, already optimized expression and answers whether it matches anywhere in a
    // text; positions and captures are not reported.
    class QtCompiledRegex final : public core::CompiledRegex {
    public:
        explicit QtCompiledRegex(QRegularExpression re)
            : m_re(std::move(re))
        {
        }

        bool search(std::string_view text) const override
        {
            // The text as UTF-16 in a per-thread buffer: no allocation once it is large
            // enough. An unpaired surrogate reads as U+FFFD, which keeps the subject valid.
            thread_local std::u16string buffer;
            buffer.clear();
            const char* p = text.data();
            const char* end = p + text.size();
            while (p < end) {
                const unsigned char b = static_cast<unsigned char>(*p);
                if (b < 0x80) {
                    buffer.push_back(b);
                    ++p;
                    continue;
                }
                const uint32_t cp = core::nextCodePoint(p, end);
                // Code points beyond the 16-bit range become a surrogate pair: for 0x1F600 the
                // remainder 0xF600 splits into 0x3D and 0x200, giving 0xD83D and 0xDE00.
                if (cp >= 0x10000) {
                    buffer.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                    buffer.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                } else if (cp >= 0xD800 && cp < 0xE000)
                    buffer.push_back(0xFFFD);
                else
                    buffer.push_back(static_cast<char16_t>(cp));
            }
            // The view borrows the buffer without copying, so it must not be used after the next
            // search on this thread refills it. Only the boolean leaves this method.
            const QStringView subject(buffer.data(), static_cast<qsizetype>(buffer.size()));
            return m_re.match(subject).hasMatch();
        }

    private:
        QRegularExpression m_re;
    };
} // namespace

// Returns null when either the translation or PCRE refuses the pattern, and stores the reason if
// error is not null. PCRE's message refers to the translated pattern, which can differ from the
// one passed in.
std::unique_ptr<core::CompiledRegex> QtRegexServices::compile(std::string_view pattern, std::string* error) const
{
    std::string translated, reason;
    if (!translate(pattern, translated, reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    QRegularExpression re(QString::fromUtf8(translated.data(), static_cast<qsizetype>(translated.size())));
    if (!re.isValid()) {
        if (error)
            *error = re.errorString().toStdString();
        return nullptr;
    }
    // Compiles the pattern now, with JIT where enabled, instead of leaving that work to later
    // matches.
    re.optimize();
    return std::make_unique<QtCompiledRegex>(std::move(re));
}

void QtRegexServices::install()
{
    // The core receives a pointer, so the object is static and lives until the program ends;
    // calling install() again registers the same object.
    static const QtRegexServices services;
    core::installRegexServices(&services);
}

} // namespace voxtrel::editor
