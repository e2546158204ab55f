/*
 * Decides whether a string has one of the formats a schema can name. byName turns the name into a
 * Format, and check sends the text to the matching predicate, which scans it by hand without
 * allocating or keeping state; only the regex format is handed to outside services. Larger formats
 * are built from smaller ones: a date-time from date and time, an e-mail domain from host name and
 * IP checks, a URI from its authority, path, query and fragment. Each predicate must account for
 * the whole string, not just a prefix.
 */
#include "interface/core/schema/formats.h"

#include "interface/core/schema/regexservices.h"

#include <array>
#include <string>

namespace voxtrel::core::schemaformat {

namespace {
    // The order must match the enumerators of Format: byName casts an index in this table to a
    // Format and name uses the Format as an index. A new format needs its entry at the same
    // position in both.
    constexpr std::array<std::string_view, 13> kNames = { "date-time", "date", "time", "email", "hostname", "ipv4",
        "ipv6", "uri", "uri-reference", "json-pointer", "relative-json-pointer", "regex", "uuid" };

    bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // `n` digits at `pos` as a number, or -1.
    int digits(std::string_view s, size_t pos, size_t n)
    {
        // The bounds test comes first, so callers may ask for digits past the end and get -1
        // instead of reading out of range. Signs and blanks give -1 too, as they are not digits.
        if (pos + n > s.size())
            return -1;
        int v = 0;
        for (size_t i = pos; i < pos + n; ++i) {
            if (!isDigit(s[i]))
                return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    }

    // Expects month in 1..12, as it indexes the table with month - 1. Centuries are leap years
    // only when divisible by 400: February has 29 days in 2000 and 28 in 1900.
    int daysInMonth(int year, int month)
    {
        static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
            return 29;
        return days[month - 1];
    }

    // RFC 3339 full-date.
    bool isDate(std::string_view s)
    {
        if (s.size() != 10 || s[4] != '-' || s[7] != '-')
            return false;
        const int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
        // The order matters: the month range is tested before daysInMonth uses it as an index. A
        // failed digits call returns -1 and is caught by the lower bounds; year 0000 passes.
        return y >= 0 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
    }

    // RFC 3339 full-time. A leap second (:60) is only valid at 23:59 UTC.
    bool isTime(std::string_view s)
    {
        // Nine characters are the least possible (hh:mm:ss and Z), which also makes s[8] below
        // readable.
        if (s.size() < 9 || s[2] != ':' || s[5] != ':')
            return false;
        const int h = digits(s, 0, 2), m = digits(s, 3, 2), sec = digits(s, 6, 2);
        if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 60)
            return false;
        size_t i = 8;
        // A fraction may have any number of digits but needs at least one, so 12:00:00.Z fails.
        if (s[i] == '.') {
            const size_t start = ++i;
            while (i < s.size() && isDigit(s[i]))
                ++i;
            if (i == start)
                return false;
        }
        // The zone is mandatory; a time that ends after its seconds or fraction is refused.
        if (i >= s.size())
            return false;
        int offset = 0; // minutes east of UTC
        if (s[i] == 'Z' || s[i] == 'z') {
            if (i + 1 != s.size())
                return false;
        } else if (s[i] == '+' || s[i] == '-') {
            // The offset must be exactly six characters, sign and hh:mm, and must end the string.
            // This also keeps s[i + 3] in range.
            if (s.size() - i != 6 || s[i + 3] != ':')
                return false;
            const int oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
            if (oh < 0 || oh > 23 || om < 0 || om > 59)
                return false;
            offset = (s[i] == '+' ? 1 : -1) * (oh * 60 + om);
        } else
            return false;
        if (sec == 60) {
            // The local time minus the offset can fall on the previous or next day, so it is
            // wrapped into 0..1439. For 00:59:60+01:00 it is 59 - 60 = -1, which wraps to 1439,
            // that is 23:59, and passes. The second addition is needed because % keeps the sign of
            // a negative left side.
            const int utc = ((h * 60 + m - offset) % 1440 + 1440) % 1440;
            if (utc != 23 * 60 + 59)
                return false;
        }
        return true;
    }

    bool isDateTime(std::string_view s)
    {
        // The length test guards s[10] and leaves at least one character for the time part.
        return s.size() > 11 && (s[10] == 'T' || s[10] == 't') && isDate(s.substr(0, 10)) && isTime(s.substr(11));
    }

    // RFC 1123 host name: dot-separated labels of letters, digits and inner hyphens.
    bool isHostname(std::string_view s)
    {
        // One trailing dot, the root of a fully qualified name, is dropped before the length is
        // measured. A second one leaves an empty label and fails below.
        if (!s.empty() && s.back() == '.')
            s.remove_suffix(1);
        if (s.empty() || s.size() > 253)
            return false;
        size_t start = 0;
        while (true) {
            size_t end = s.find('.', start);
            if (end == std::string_view::npos)
                end = s.size();
            const std::string_view label = s.substr(start, end - start);
            // The empty test must come first, since front and back need a character. It also
            // refuses doubled and leading dots.
            if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
                return false;
            for (char c : label)
                if (!isAlpha(c) && !isDigit(c) && c != '-')
                    return false;
            if (end == s.size())
                return true;
            start = end + 1;
        }
    }

    bool isIpv4(std::string_view s)
    {
        int parts = 0;
        size_t i = 0;
        while (true) {
            const size_t start = i;
            int v = 0;
            // At most three digits are taken, so v stays small. A fourth digit is then found where
            // a dot is expected and fails there.
            while (i < s.size() && isDigit(s[i]) && i - start < 3)
                v = v * 10 + (s[i++] - '0');
            const size_t n = i - start;
            // A lone 0 is fine, but a leading zero such as 01 is refused, because some readers
            // take it as octal.
            if (n == 0 || v > 255 || (n > 1 && s[start] == '0'))
                return false;
            ++parts;
            if (i == s.size())
                return parts == 4;
            // After the fourth part nothing may follow, not even a dot. A dot at the end after
            // fewer parts fails in the next round, with n == 0.
            if (s[i] != '.' || parts == 4)
                return false;
            ++i;
        }
    }

    bool isIpv6(std::string_view s)
    {
        // Groups before and after "::"; a final dotted quad counts as two groups.
        int groups = 0;
        bool compressed = false;
        size_t i = 0;
        if (s.starts_with("::")) {
            compressed = true;
            i = 2;
            if (i == s.size())
                return true;
        } else if (s.empty() || s[0] == ':')
            return false;
        while (i < s.size()) {
            // The scan goes up to five hex digits, one more than a group may have, so that an
            // overlong group shows up as j - i > 4.
            size_t j = i;
            while (j < s.size() && isHex(s[j]) && j - i < 5)
                ++j;
            // A dot means the group just scanned was the first part of a dotted quad. The quad is
            // read again from i and must run to the end of the string, so the loop can stop.
            if (j < s.size() && s[j] == '.') {
                if (!isIpv4(s.substr(i)))
                    return false;
                groups += 2;
                break;
            }
            if (j == i || j - i > 4)
                return false;
            ++groups;
            if (j == s.size())
                break;
            if (s[j] != ':')
                return false;
            // The :: may appear once, since two would leave the number of omitted groups
            // undecided. It may end the address, as in 1::, while a single colon at the end may
            // not.
            if (j + 1 < s.size() && s[j + 1] == ':') {
                if (compressed)
                    return false;
                compressed = true;
                i = j + 2;
                if (i == s.size())
                    break;
            } else {
                i = j + 1;
                if (i == s.size())
                    return false;
            }
        }
        return compressed ? groups <= 7 : groups == 8;
    }

    // Characters of RFC 3986.
    bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
    bool isSubDelim(char c)
    {
        switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
        }
    }

    // Every character of `s` is a pct-encoded octet, unreserved, a sub-delim or in `extra`.
    bool allOf(std::string_view s, std::string_view extra)
    {
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '%') {
                // Both hex digits must lie inside the string; they are then skipped, so %4 and %zz
                // fail and %2F counts as one unit.
                if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
                    return false;
                i += 2;
            } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos)
                return false;
        }
        return true;
    }

    bool isAuthority(std::string_view a)
    {
        // The last @ ends the user info. An earlier one stays in that part and is refused by
        // allOf, as @ is not in the extra set.
        if (const size_t at = a.rfind('@'); at != std::string_view::npos) {
            if (!allOf(a.substr(0, at), ":"))
                return false;
            a = a.substr(at + 1);
        }
        std::string_view host = a;
        std::string_view port;
        // Brackets are handled before the search for a port, because the colons inside an IPv6
        // literal would be taken for the port separator.
        if (a.starts_with("[")) {
            const size_t close = a.find(']');
            if (close == std::string_view::npos)
                return false;
            const std::string_view literal = a.substr(1, close - 1);
            const bool future = !literal.empty() && (literal[0] == 'v' || literal[0] == 'V');
            if (!(future ? allOf(literal, ":") : isIpv6(literal)))
                return false;
            // The literal is already checked, so host is emptied to let the final allOf pass.
            host = {};
            const std::string_view rest = a.substr(close + 1);
            if (!rest.empty()) {
                if (rest[0] != ':')
                    return false;
                port = rest.substr(1);
            }
        } else if (const size_t colon = a.rfind(':'); colon != std::string_view::npos) {
            host = a.substr(0, colon);
            port = a.substr(colon + 1);
        }
        for (char c : port)
            if (!isDigit(c))
                return false;
        return allOf(host, "");
    }

    // URI (RFC 3986) when `requireScheme`, else URI-reference.
    bool isUri(std::string_view s, bool requireScheme)
    {
        size_t colon = std::string_view::npos;
        // A scheme counts only if a letter starts it and the scan stops at a colon. Otherwise
        // colon stays npos and the text can only be a relative reference.
        if (!s.empty() && isAlpha(s[0])) {
            size_t i = 1;
            while (i < s.size() && (isAlpha(s[i]) || isDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
                ++i;
            if (i < s.size() && s[i] == ':')
                colon = i;
        }
        if (colon == std::string_view::npos && requireScheme)
            return false;
        std::string_view rest = colon == std::string_view::npos ? s : s.substr(colon + 1);
        std::string_view fragment, query;
        bool hasFragment = false, hasQuery = false;
        // The fragment is cut off before the query, since a ? after the # belongs to the fragment:
        // a#b?c has no query. Cutting both first also means the authority below can end only at a
        // slash or at the end.
        if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
            fragment = rest.substr(hash + 1);
            rest = rest.substr(0, hash);
            hasFragment = true;
        }
        if (const size_t q = rest.find('?'); q != std::string_view::npos) {
            query = rest.substr(q + 1);
            rest = rest.substr(0, q);
            hasQuery = true;
        }
        if ((hasFragment && !allOf(fragment, ":@/?")) || (hasQuery && !allOf(query, ":@/?")))
            return false;
        std::string_view path = rest;
        if (rest.starts_with("//")) {
            const size_t end = rest.find('/', 2);
            if (!isAuthority(rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2)))
                return false;
            path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        } else if (colon == std::string_view::npos) {
            // A relative path's first segment has no colon (it would read as a scheme).
            const size_t slash = path.find('/');
            // 1:b fails here because 1 cannot start a scheme, while ./1:b passes, as its colon
            // comes after the first slash.
            if (path.substr(0, slash).find(':') != std::string_view::npos)
                return false;
        }
        return allOf(path, ":@/");
    }

    bool isJsonPointer(std::string_view s)
    {
        if (s.empty())
            return true;
        if (s[0] != '/')
            return false;
        // A tilde must be followed by 0 or 1, the escapes for ~ and /, so a tilde at the end fails
        // as well.
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == '~' && (i + 1 == s.size() || (s[i + 1] != '0' && s[i + 1] != '1')))
                return false;
        return true;
    }

    bool isRelativeJsonPointer(std::string_view s)
    {
        size_t i = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        // The count of levels needs at least one digit and no leading zero: 0, 1/a and 2# pass,
        // 01/a does not.
        if (i == 0 || (i > 1 && s[0] == '0'))
            return false;
        const std::string_view rest = s.substr(i);
        return rest == "#" || isJsonPointer(rest);
    }

    // An e-mail address as RFC 5322 writes one, without comments and folding: dot-atom or quoted local part,
    // a host name or an address literal as domain.
    bool isEmail(std::string_view s)
    {
        // The last @ is the separator, because a quoted local part may contain one itself. The
        // checks that follow keep both sides non-empty, which the front and back calls below rely
        // on.
        const size_t at = s.rfind('@');
        if (at == std::string_view::npos || at == 0 || at + 1 == s.size())
            return false;
        const std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
        if (local.size() >= 2 && local.front() == '"' && local.back() == '"') {
            for (size_t i = 1; i + 1 < local.size(); ++i) {
                if (local[i] == '\\')
                    ++i;
                else if (local[i] == '"' || static_cast<unsigned char>(local[i]) < 0x20)
                    return false;
            }
        } else {
            if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
                return false;
            for (char c : local)
                if (!isAlpha(c) && !isDigit(c)
                    && std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) == std::string_view::npos)
                    return false;
        }
        if (domain.front() == '[' && domain.back() == ']') {
            const std::string_view literal = domain.substr(1, domain.size() - 2);
            // The tag is five characters long and is removed before the address is checked;
            // without it the literal must be IPv4.
            if (literal.starts_with("IPv6:"))
                return isIpv6(literal.substr(5));
            return isIpv4(literal);
        }
        return isHostname(domain);
    }

    bool isUuid(std::string_view s)
    {
        if (s.size() != 36)
            return false;
        // Only the 8-4-4-4-12 layout and the hex digits are checked, in either case; version and
        // variant bits are not looked at.
        for (size_t i = 0; i < s.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? s[i] != '-' : !isHex(s[i]))
                return false;
        }
        return true;
    }
} // namespace

std::optional<Format> byName(std::string_view n)
{
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == n)
            return static_cast<Format>(i);
    return std::nullopt;
}

std::string_view name(Format format) { return kNames[static_cast<size_t>(format)]; }

bool check(Format format, std::string_view text, const RegexServices* regex)
{
    switch (format) {
    case Format::DateTime:
        return isDateTime(text);
    case Format::Date:
        return isDate(text);
    case Format::Time:
        return isTime(text);
    case Format::Email:
        return isEmail(text);
    case Format::Hostname:
        return isHostname(text);
    case Format::Ipv4:
        return isIpv4(text);
    case Format::Ipv6:
        return isIpv6(text);
    case Format::Uri:
        return isUri(text, true);
    case Format::UriReference:
        return isUri(text, false);
    case Format::JsonPointer:
        return isJsonPointer(text);
    case Format::RelativeJsonPointer:
        return isRelativeJsonPointer(text);
    case Format::Regex:
        // The compiled expression is dropped at once; only whether compile returned one counts.
        return !regex || regex->compile(text, nullptr) != nullptr;
    case Format::Uuid:
        return isUuid(text);
    }
    // Reached only by a value that is not an enumerator, since each case returns.
    return true;
}

} // namespace voxtrel::core::schemaformat
