/*
 * Builds and checks the checksummed lines of a journal. appendFramedLine() hashes the JSON and
 * writes digits, space, JSON and feed; readFramedLines() cuts a text at its feeds, passes each
 * line through verifiedJson() and then checks the header's opening or the entry's number. The
 * checksum covers the JSON bytes alone, not the digits, space or feed. The views handed back point
 * into the caller's text, which must outlive them.
 */
#include "common/journalframe.h"

#include <charconv>

namespace voxtrel::journal {

namespace {

    constexpr size_t kDigits = 16;
    constexpr size_t kPrefix = kDigits + 1; // digits and the space

    // Fills the buffer from its last digit backwards, so small values get leading zeros: 0x2a ends
    // in "2a" after fourteen zeros.
    void appendHex(std::string& out, uint64_t v)
    {
        static constexpr char digits[] = "0123456789abcdef";
        char buf[kDigits];
        for (size_t i = kDigits; i-- > 0; v >>= 4)
            buf[i] = digits[v & 15];
        out.append(buf, kDigits);
    }

    std::optional<uint64_t> parseHex(std::string_view text)
    {
        // Exactly sixteen digits of four bits fill the 64-bit value, so the shifts below lose
        // nothing.
        if (text.size() != kDigits)
            return std::nullopt;
        uint64_t v = 0;
        for (char c : text) {
            unsigned d;
            if (c >= '0' && c <= '9')
                d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = unsigned(c - 'a' + 10);
            else
                return std::nullopt;
            v = (v << 4) | d;
        }
        return v;
    }

    // The JSON of one line without its feed, when its checksum matches.
    std::optional<std::string_view> verifiedJson(std::string_view line)
    {
        // The shortest JSON object, "{}", has two bytes; the length test also keeps line[kDigits]
        // in range.
        if (line.size() < kPrefix + 2 || line[kDigits] != ' ')
            return std::nullopt;
        const auto sum = parseHex(line.substr(0, kDigits));
        const std::string_view json = line.substr(kPrefix);
        if (!sum || *sum != lineChecksum(json))
            return std::nullopt;
        return json;
    }

} // namespace

uint64_t continueLineChecksum(uint64_t sum, std::string_view bytes)
{
    // Bytes are taken unsigned: a signed char of 0x80 or more would sign-extend and disturb the
    // upper bits of the sum.
    for (unsigned char c : bytes) {
        sum ^= c;
        sum *= 1099511628211ull;
    }
    return sum;
}

uint64_t lineChecksum(std::string_view json) { return continueLineChecksum(kLineChecksumStart, json); }

void appendFramedLine(std::string& out, std::string_view json)
{
    out.reserve(out.size() + kPrefix + json.size() + 1);
    appendHex(out, lineChecksum(json));
    out += ' ';
    out.append(json);
    out += '\n';
}

std::string framedLine(std::string_view json)
{
    std::string out;
    appendFramedLine(out, json);
    return out;
}

bool isFramedLine(std::string_view line)
{
    if (line.empty() || line.back() != '\n')
        return false;
    line.remove_suffix(1);
    // An inner feed would make a reader see two lines where one was appended.
    return line.find('\n') == std::string_view::npos && verifiedJson(line).has_value();
}

std::optional<uint64_t> leadingSeq(std::string_view json)
{
    static constexpr std::string_view key = "{\"seq\":";
    if (!json.starts_with(key))
        return std::nullopt;
    const char* begin = json.data() + key.size();
    const char* end = json.data() + json.size();
    // JSON allows no leading zeros, so "0" passes and "01" does not.
    if (begin == end || (*begin == '0' && begin + 1 != end && begin[1] >= '0' && begin[1] <= '9'))
        return std::nullopt;
    uint64_t seq = 0;
    auto [ptr, ec] = std::from_chars(begin, end, seq);
    // from_chars reports numbers beyond 64 bits through ec. Requiring ',' or '}' next refuses 1.5
    // and 1e3, of which it would read only the 1.
    if (ec != std::errc() || ptr == begin || ptr == end || (*ptr != ',' && *ptr != '}'))
        return std::nullopt;
    return seq;
}

std::optional<FrameError> readFramedLines(std::string_view text, FramedLines& out)
{
    // Clears what an earlier call left. On an error, `out` holds the lines accepted before the bad
    // one.
    out = FramedLines {};
    size_t start = 0;
    size_t number = 0;
    std::optional<uint64_t> lastSeq;
    while (start < text.size()) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            out.torn = true; // cut short by a crash mid-append
            break;
        }
        ++number;
        const auto json = verifiedJson(text.substr(start, feed - start));
        if (!json)
            return FrameError { number, "Prüfsumme falsch" };
        if (number == 1) {
            const std::string header = "{\"" + std::string(kJournalFormatKey) + "\":";
            if (!json->starts_with(header))
                return FrameError { number, "Keine Journal-Kopfzeile" };
        } else {
            const auto seq = leadingSeq(*json);
            if (!seq)
                return FrameError { number, "Eintrag ohne Nummer" };
            // Gaps are accepted: 3 then 7 passes, 7 then 7 fails. The first entry has no
            // predecessor to exceed.
            if (lastSeq && *seq <= *lastSeq)
                return FrameError { number, "Eintragsnummer nicht aufsteigend" };
            if (*seq > kMaxJournalSeq)
                return FrameError { number, "Eintragsnummer zu groß" };
            lastSeq = seq;
        }
        out.json.push_back(*json);
        start = feed + 1;
        // Stays at the end of the last accepted line, so with a torn tail it marks where that tail
        // begins.
        out.completeBytes = start;
    }
    // Reached for an empty text and for one whose only line is torn, since neither holds a
    // complete header.
    if (out.json.empty())
        return FrameError { 0, "Keine Journal-Kopfzeile" };
    return std::nullopt;
}

} // namespace voxtrel::journal
