// The host's JSON reader and the compact text writer behind json.h.
//
// The reader keeps its own stack of open containers instead of recursing, so the depth of
// a document costs heap, not C++ stack; the nesting limit bounds that heap anyway.

#include "host/files/jsonreader.h"
#include "common/strfmt.h"
#include "common/utf8.h"
#include "host/api/json.h"
#include "host/files/jsonwriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace voxtrel::host {

namespace files {

    namespace {

        // These texts go to fail and failEof as the kind; describeJsonError puts the line and
        // column after them.
        const char* const kEofList = "EOF while parsing a list";
        const char* const kEofObject = "EOF while parsing an object";
        const char* const kEofString = "EOF while parsing a string";
        const char* const kEofValue = "EOF while parsing a value";
        const char* const kExpectedColon = "expected `:`";
        const char* const kExpectedListEnd = "expected `,` or `]`";
        const char* const kExpectedObjectEnd = "expected `,` or `}`";
        const char* const kExpectedIdent = "expected ident";
        const char* const kExpectedValue = "expected value";
        const char* const kInvalidEscape = "invalid escape";
        const char* const kInvalidNumber = "invalid number";
        const char* const kOutOfRange = "number out of range";
        const char* const kInvalidCodePoint = "invalid unicode code point";
        const char* const kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
        const char* const kKeyMustBeString = "key must be a string";
        const char* const kLoneSurrogate = "lone leading surrogate in hex escape";
        const char* const kShortHex = "unexpected end of hex escape";
        const char* const kTrailingComma = "trailing comma";
        const char* const kTrailingCharacters = "trailing characters";
        const char* const kRecursion = "recursion limit exceeded";

        // Objects look up repeated names linearly while small and through a hash set of
        // member indices once they grow, so that wide objects stay linear overall.
        constexpr size_t kIndexThreshold = 32;

        // Hashes a member index by the name found there at the time of the call, so the set needs
        // no copies of names. It reaches the name through the JsonObject, not through an element
        // address, so growth of the object does no harm. The object itself must stay where it is,
        // and the name of an indexed member must not change.
        struct MemberHash {
            const JsonObject* members;
            size_t operator()(uint32_t i) const { return std::hash<std::string_view> {}((*members)[i].first); }
        };
        // Two indices are equal when their names are, which is how inserting a new index reveals
        // an older member of the same name.
        struct MemberEqual {
            const JsonObject* members;
            bool operator()(uint32_t a, uint32_t b) const { return (*members)[a].first == (*members)[b].first; }
        };
        using MemberIndex = std::unordered_set<uint32_t, MemberHash, MemberEqual>;

        // One open container of readValue. isObject decides whether object or array is filled; the
        // other stays empty. Once index exists the frame must not move, because the hash and
        // equality inside it point at this frame's object.
        struct Frame {
            bool isObject = false;
            JsonArray array;
            JsonObject object;
            std::string key; // the name whose value is being read
            // Null until the object outgrows kIndexThreshold; from then on it holds the index of
            // each member kept.
            std::unique_ptr<MemberIndex> index;

            // A repeated name keeps its first position and takes the new value.
            void addMember(Json value)
            {
                // The new member is appended before the search because the index can look up only
                // what already has a position in the object.
                object.emplace_back(std::move(key), std::move(value));
                // A moved-from string has an unspecified content, and readString appends to its
                // target, so the key must be emptied here or the next name could start with
                // leftovers.
                key.clear();
                const uint32_t added = static_cast<uint32_t>(object.size() - 1);
                if (!index && object.size() <= kIndexThreshold) {
                    // With {"a":1,"b":2,"a":3} the third member has added = 2 and matches i = 0:
                    // slot 0 takes the 3, the last slot is dropped, and a:3, b:2 remains.
                    for (uint32_t i = 0; i < added; ++i) {
                        if (object[i].first == object[added].first) {
                            object[i].second = std::move(object[added].second);
                            object.pop_back();
                            return;
                        }
                    }
                    return;
                }
                // Reached first when a 33rd member is appended. If that one is a duplicate, the
                // object shrinks back to 32, but the index stays and serves the next member.
                if (!index) {
                    index = std::make_unique<MemberIndex>(
                        object.size() * 2, MemberHash { &object }, MemberEqual { &object });
                    // The earlier names are already distinct, so each goes in. The loop stops
                    // short of the new member, whose own insert below must be the one that shows a
                    // duplicate.
                    for (uint32_t i = 0; i < added; ++i)
                        index->insert(i);
                }
                auto [it, inserted] = index->insert(added);
                // A rejected index was not stored in the set, so dropping the last member leaves
                // no entry that points past the end.
                if (!inserted) {
                    object[*it].second = std::move(object[added].second);
                    object.pop_back();
                }
            }

            // Moves the contents out and leaves the frame spent, so readValue pops it right after.
            // The returned value has to be taken before that pop.
            Json finish()
            {
                // The index describes object by position, so it goes before the members are moved
                // away from under it.
                index.reset();
                if (isObject)
                    return Json(std::move(object));
                return Json(std::move(array));
            }
        };

    } // namespace

    std::string describeJsonError(std::string_view text, const char* kind, size_t consumed)
    {
        // Keeps the newline search inside the text when a caller passes a count beyond its end.
        consumed = std::min(consumed, text.size());
        size_t line = 1;
        size_t lineStart = 0;
        const char* base = text.data();
        const char* p = base;
        const char* end = base + consumed;
        // Looks only at consumed bytes; if the last of them is a newline, the result is the next
        // line with column 0.
        while (const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
            ++line;
            p = static_cast<const char*>(nl) + 1;
            lineStart = static_cast<size_t>(p - base);
        }
        return strfmt("{} at line {} column {}", kind, line, consumed - lineStart);
    }

    // Always returns false, so that a reading method can record the error and leave in one
    // statement. consumed includes the offending byte: callers that have not yet stepped over it
    // pass m_pos + 1, those that have pass m_pos.
    bool JsonReader::fail(const char* kind, size_t consumed)
    {
        m_error = describeJsonError(m_text, kind, consumed);
        return false;
    }

    void JsonReader::skipWhitespace()
    {
        while (m_pos < m_text.size() && isJsonSpace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }

    // Moves m_pos past white space as a side effect, so when it returns false m_pos stands on the
    // first surplus byte, which is what failTrailing reports.
    bool JsonReader::atEnd()
    {
        skipWhitespace();
        return m_pos == m_text.size();
    }

    void JsonReader::failTrailing() { fail(kTrailingCharacters, m_pos + 1); }

    // Looks at the byte after a scalar without consuming it. The end of the text passes, as does a
    // byte that endsScalar accepts.
    bool JsonReader::checkValueEnd()
    {
        if (m_pos == m_text.size())
            return true;
        if (endsScalar(static_cast<unsigned char>(m_text[m_pos])))
            return true;
        return fail(kTrailingCharacters, m_pos + 1);
    }

    // Expects m_pos on the first letter, which the caller has already matched, and compares the
    // remaining ones. What follows the word is not examined: in "[truex]" the word is accepted and
    // the x fails in readValue as a missing comma or bracket.
    bool JsonReader::readIdent(const char* rest, size_t restLength)
    {
        ++m_pos;
        for (size_t i = 0; i < restLength; ++i) {
            if (m_pos == m_text.size())
                return failEof(kEofValue);
            if (m_text[m_pos++] != rest[i])
                return fail(kExpectedIdent, m_pos);
        }
        return true;
    }

    // Reads exactly four hex digits, most significant first: 00e9 gives 14 * 16 + 9 = 233. On
    // failure value holds a partial result and must not be used.
    bool JsonReader::readHex4(unsigned& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_pos == m_text.size())
                return failEof(kEofString);
            int digit = hexValue(static_cast<unsigned char>(m_text[m_pos++]));
            if (digit < 0)
                return fail(kShortHex, m_pos);
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    // Called with m_pos just past "\u".
    bool JsonReader::readUnicodeEscape(std::string& out)
    {
        unsigned first;
        if (!readHex4(first))
            return false;
        // A low surrogate has no meaning without a high one before it.
        if (first >= 0xDC00 && first <= 0xDFFF)
            return fail(kInvalidCodePoint, m_pos);
        // Outside the surrogate range the four digits are the whole code point.
        if (first < 0xD800 || first > 0xDBFF) {
            appendUtf8(out, first);
            return true;
        }
        // A high surrogate must be followed at once by the escape of a low one.
        for (char expected : { '\\', 'u' }) {
            if (m_pos == m_text.size())
                return failEof(kEofString);
            if (m_text[m_pos++] != expected)
                return fail(kLoneSurrogate, m_pos);
        }
        unsigned second;
        if (!readHex4(second))
            return false;
        if (second < 0xDC00 || second > 0xDFFF)
            return fail(kLoneSurrogate, m_pos);
        appendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return true;
    }

    // Called with m_pos on the opening quote.
    bool JsonReader::readString(std::string& out)
    {
        const size_t size = m_text.size();
        const char* data = m_text.data();
        ++m_pos;
        // Start of the bytes not yet copied to out. Plain text is appended in one piece when a
        // quote or backslash ends the run, so stepping m_pos forward is enough to keep a byte.
        size_t run = m_pos;
        for (;;) {
            // Skip the bytes that need no attention, eight at a time where possible.
            while (size - m_pos >= 8) {
                uint64_t w;
                // Copying into a word allows any alignment. Byte order does not matter, since the
                // test only asks whether some byte in the word needs attention.
                std::memcpy(&w, data + m_pos, 8);
                constexpr uint64_t ones = 0x0101010101010101ull;
                constexpr uint64_t highs = 0x8080808080808080ull;
                uint64_t quote = w ^ (ones * '"');
                uint64_t slash = w ^ (ones * '\\');
                // Sets the high bit of a byte that is below 0x20, a quote, a backslash or
                // non-ASCII. For the first test, 0x1F - 0x20 wraps to 0xFF and is flagged, while
                // 0x20 - 0x20 gives 0 and is not. The XORs turn a quote or backslash into 0, which
                // the subtraction of 1 then flags the same way.
                uint64_t hit = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | w;
                // A borrow can also flag a byte above a real hit, but not without one, so the
                // break is never needless. The code below then goes byte by byte up to the hit and
                // decides exactly.
                if (hit & highs)
                    break;
                m_pos += 8;
            }
            if (m_pos == size)
                return failEof(kEofString);
            const unsigned char c = static_cast<unsigned char>(data[m_pos]);
            if (c == '"') {
                out.append(data + run, m_pos - run);
                ++m_pos;
                return true;
            }
            if (c == '\\') {
                // Flushes the text before the backslash; the decoded character is appended after
                // it, and the run restarts behind the escape.
                out.append(data + run, m_pos - run);
                if (++m_pos == size)
                    return failEof(kEofString);
                const char e = data[m_pos++];
                if (e == 'u') {
                    if (!readUnicodeEscape(out))
                        return false;
                } else if (const char byte = unescapeLetter(e)) {
                    out.push_back(byte);
                } else {
                    return fail(kInvalidEscape, m_pos);
                }
                run = m_pos;
                continue;
            }
            if (c < 0x20)
                return fail(kControlCharacter, m_pos + 1);
            if (c < 0x80) {
                ++m_pos;
                continue;
            }
            // A multi-byte UTF-8 sequence: no overlong forms, no surrogates, nothing above
            // U+10FFFF. The error counts the offending byte, or ends the text.
            const auto* at = reinterpret_cast<const unsigned char*>(data + m_pos);
            uint32_t cp;
            int bad;
            const int length = decodeUtf8(at, reinterpret_cast<const unsigned char*>(data + size), cp, bad);
            if (!length) {
                // Here the first byte itself is the wrong one. Otherwise bad is the offset from it
                // to the byte that broke the sequence.
                if (!utf8Lead(c))
                    return fail(kInvalidCodePoint, m_pos + 1);
                // The sequence was cut off by the end of the text, not broken by a wrong byte.
                if (m_pos + static_cast<size_t>(bad) == size)
                    return failEof(kEofString);
                return fail(kInvalidCodePoint, m_pos + static_cast<size_t>(bad) + 1);
            }
            // The sequence is only checked, not converted; its bytes stay in the run and are
            // copied as they are.
            m_pos += static_cast<size_t>(length);
        }
    }

    // Called with m_pos on '-' or a digit.
    bool JsonReader::readNumber(Json& out)
    {
        const size_t size = m_text.size();
        const char* data = m_text.data();
        const size_t start = m_pos;
        const bool negative = data[m_pos] == '-';
        if (negative)
            ++m_pos;
        if (m_pos == size)
            return failEof(kEofValue);
        const unsigned char first = static_cast<unsigned char>(data[m_pos++]);
        // A leading zero must stand alone before the fraction or exponent: "0", "0.5" and "0e1"
        // pass, "01" fails at the 1.
        if (first == '0') {
            if (m_pos < size && isDigit(static_cast<unsigned char>(data[m_pos])))
                return fail(kInvalidNumber, m_pos + 1);
        } else if (first >= '1' && first <= '9') {
            while (m_pos < size && isDigit(static_cast<unsigned char>(data[m_pos])))
                ++m_pos;
        } else {
            return fail(kInvalidNumber, m_pos);
        }
        // Marks the end of the integer digits, needed both to parse integers and to find the
        // decimal magnitude further down.
        const size_t integerEnd = m_pos;
        bool integral = true;
        if (m_pos < size && data[m_pos] == '.') {
            integral = false;
            ++m_pos;
            if (m_pos == size)
                return failEof(kEofValue);
            if (!isDigit(static_cast<unsigned char>(data[m_pos])))
                return fail(kInvalidNumber, m_pos + 1);
            while (m_pos < size && isDigit(static_cast<unsigned char>(data[m_pos])))
                ++m_pos;
        }
        int64_t exponent = 0;
        if (m_pos < size && (data[m_pos] == 'e' || data[m_pos] == 'E')) {
            integral = false;
            ++m_pos;
            bool negativeExponent = false;
            if (m_pos < size && (data[m_pos] == '+' || data[m_pos] == '-'))
                negativeExponent = data[m_pos++] == '-';
            if (m_pos == size)
                return failEof(kEofValue);
            // The digit is consumed by the test itself, hence m_pos - 1 when its value is taken.
            if (!isDigit(static_cast<unsigned char>(data[m_pos++])))
                return fail(kInvalidNumber, m_pos);
            exponent = data[m_pos - 1] - '0';
            while (m_pos < size && isDigit(static_cast<unsigned char>(data[m_pos]))) {
                // Saturates: only the sign of the decimal magnitude matters beyond this.
                exponent = std::min<int64_t>(exponent * 10 + (data[m_pos] - '0'), 1'000'000'000);
                ++m_pos;
            }
            if (negativeExponent)
                exponent = -exponent;
        }

        // Integers stay exact where 64 bits hold them. One that does not fit, such as
        // 18446744073709551616, makes from_chars report a range error and is then read as a
        // double.
        if (integral) {
            const char* digits = data + start + (negative ? 1 : 0);
            uint64_t magnitude = 0;
            auto [ptr, ec] = std::from_chars(digits, data + integerEnd, magnitude);
            if (ec == std::errc()) {
                if (!negative) {
                    out = Json(magnitude);
                    return true;
                }
                // The limit is 2^63 because that magnitude is still a valid int64_t when negative.
                // The subtraction is done unsigned, so it wraps instead of overflowing: 5 becomes
                // 2^64 - 5, which converts to -5.
                if (magnitude != 0 && magnitude <= (uint64_t(1) << 63)) {
                    out = Json(static_cast<int64_t>(0 - magnitude));
                    return true;
                }
                // "-0" is the binary64 negative zero; larger magnitudes fall through.
            }
        }
        double value = 0;
        auto [ptr, ec] = std::from_chars(data + start, data + m_pos, value);
        if (ec == std::errc::result_out_of_range) {
            // Too large or too small for binary64: the decimal exponent of the first
            // significant digit tells which.
            int64_t magnitude = exponent;
            size_t i = start + (negative ? 1 : 0);
            while (i < m_pos && (data[i] == '0' || data[i] == '.'))
                ++i;
            if (i < integerEnd)
                magnitude += static_cast<int64_t>(integerEnd - i);
            else
                magnitude -= static_cast<int64_t>(i - integerEnd - 1);
            if (magnitude > 0)
                return fail(kOutOfRange, m_pos);
            // Underflow is not an error, and the sign survives in the zero.
            value = negative ? -0.0 : 0.0;
        } else if (ec != std::errc()) {
            return fail(kInvalidNumber, m_pos);
        }
        out = Json(value);
        return true;
    }

    // Runs a loop of three steps. Value reads a scalar or opens a frame, Key reads a name and its
    // colon, AfterValue stores the finished value in the innermost frame or returns it when none
    // is open. For {"a":[1]} the 1 is stored in the list, the bracket turns the list into the
    // current value, the next round stores it under a, and the brace does the same for the object.
    // Failures return nullopt with the error recorded. Text after the value is left for the caller
    // to check.
    std::optional<Json> JsonReader::readValue()
    {
        const size_t size = m_text.size();
        std::vector<Frame> frames;
        Json value;

        enum class Step { Value, AfterValue, Key };
        Step step = Step::Value;
        for (;;) {
            if (step == Step::Value) {
                skipWhitespace();
                if (m_pos == size) {
                    failEof(kEofValue);
                    return std::nullopt;
                }
                const char c = m_text[m_pos];
                if (c == '[' || c == '{') {
                    // Tested before the push, so the number of frames never exceeds the capacity
                    // reserved below.
                    if (frames.size() == kMaxJsonDepth) {
                        fail(kRecursion, m_pos + 1);
                        return std::nullopt;
                    }
                    ++m_pos;
                    // Reserved in full once, so never reallocated: member indices point
                    // at the objects inside the frames.
                    if (frames.capacity() == 0)
                        frames.reserve(kMaxJsonDepth);
                    Frame& frame = frames.emplace_back();
                    frame.isObject = c == '{';
                    // An empty container is settled here, so a closing bracket met later by the
                    // Value step is an error. It also puts m_pos on the first byte of a name, as
                    // the Key step requires.
                    skipWhitespace();
                    if (m_pos == size) {
                        failEof(frame.isObject ? kEofObject : kEofList);
                        return std::nullopt;
                    }
                    if (m_text[m_pos] == (frame.isObject ? '}' : ']')) {
                        ++m_pos;
                        // The container becomes the current value, and AfterValue hands it to its
                        // parent, now the innermost frame.
                        value = frame.finish();
                        frames.pop_back();
                        step = Step::AfterValue;
                    } else {
                        step = frame.isObject ? Step::Key : Step::Value;
                    }
                    continue;
                }
                bool ok;
                switch (c) {
                case '"': {
                    std::string text;
                    ok = readString(text);
                    value = Json(std::move(text));
                    break;
                }
                case 't':
                    ok = readIdent("rue", 3);
                    value = Json(true);
                    break;
                case 'f':
                    ok = readIdent("alse", 4);
                    value = Json(false);
                    break;
                case 'n':
                    ok = readIdent("ull", 3);
                    value = Json();
                    break;
                default:
                    if (c == '-' || isDigit(static_cast<unsigned char>(c)))
                        ok = readNumber(value);
                    else
                        ok = fail(kExpectedValue, m_pos + 1);
                    break;
                }
                // On failure value may already have been set above, but it is dropped with the
                // return.
                if (!ok)
                    return std::nullopt;
                step = Step::AfterValue;
                continue;
            }

            if (step == Step::Key) {
                // At a member name, white space already skipped, not at the end.
                Frame& frame = frames.back();
                if (m_text[m_pos] != '"') {
                    fail(kKeyMustBeString, m_pos + 1);
                    return std::nullopt;
                }
                // Appends to the key, which is empty here because the frame is new or addMember
                // has cleared it.
                if (!readString(frame.key))
                    return std::nullopt;
                skipWhitespace();
                if (m_pos == size) {
                    failEof(kEofObject);
                    return std::nullopt;
                }
                if (m_text[m_pos] != ':') {
                    fail(kExpectedColon, m_pos + 1);
                    return std::nullopt;
                }
                ++m_pos;
                step = Step::Value;
                continue;
            }

            // Step::AfterValue: `value` is complete.
            if (frames.empty())
                return std::optional<Json>(std::move(value));
            Frame& frame = frames.back();
            if (frame.isObject)
                frame.addMember(std::move(value));
            else
                frame.array.push_back(std::move(value));
            skipWhitespace();
            if (m_pos == size) {
                failEof(frame.isObject ? kEofObject : kEofList);
                return std::nullopt;
            }
            const char c = m_text[m_pos];
            const char close = frame.isObject ? '}' : ']';
            if (c == close) {
                ++m_pos;
                // The step remains AfterValue, so several closing brackets in a row each hand
                // their container one level up.
                value = frame.finish();
                frames.pop_back();
                continue;
            }
            if (c != ',') {
                fail(frame.isObject ? kExpectedObjectEnd : kExpectedListEnd, m_pos + 1);
                return std::nullopt;
            }
            // A comma promises another element. The end of the text is therefore reported as a
            // missing value, in objects too, and a closing bracket as a trailing comma.
            ++m_pos;
            skipWhitespace();
            if (m_pos == size) {
                failEof(kEofValue);
                return std::nullopt;
            }
            if (m_text[m_pos] == close) {
                fail(kTrailingComma, m_pos + 1);
                return std::nullopt;
            }
            step = frame.isObject ? Step::Key : Step::Value;
        }
    }

} // namespace files

// Accepts one value with nothing but white space around it. The result carries either a value or
// an error text, not both.
JsonParseResult parseJson(std::string_view text)
{
    files::JsonReader reader(text);
    JsonParseResult result;
    result.value = reader.readValue();
    if (!result.value) {
        result.error = reader.error();
        return result;
    }
    if (!reader.atEnd()) {
        reader.failTrailing();
        // The value itself was read successfully, but a document with surplus text must not be
        // reported as parsed.
        result.value.reset();
        result.error = reader.error();
    }
    return result;
}

std::string toJsonText(const Json& value)
{
    std::string out;
    // The sink writes into out, so out has to outlive it and is complete once writeJson returns.
    files::StringSink sink { out };
    files::writeJson(sink, value);
    return out;
}

} // namespace voxtrel::host
