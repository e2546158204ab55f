/*
 * Splits URI references into their parts, resolves them against a base by the rules of RFC 3986,
 * and writes them back as text. resolve is the main path: it splits both texts, takes each part
 * from the reference or the base, removes dot segments, normalises and joins. Spellings that
 * differ only in the case of scheme or host, or in an empty fragment, therefore resolve to the
 * same string. Nothing here reports malformed input; text that fits no other part ends up in the
 * path.
 */
#include "interface/core/schema/uri.h"

#include <vector>

namespace voxtrel::core::schemauri {

namespace {
    bool isSchemeChar(char c, bool first)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
        return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
    }

    void lowerInPlace(std::string& s, size_t from, size_t to)
    {
        for (size_t i = from; i < to && i < s.size(); ++i)
            if (s[i] >= 'A' && s[i] <= 'Z')
                s[i] = static_cast<char>(s[i] - 'A' + 'a');
    }

    // RFC 3986 section 5.2.4.
    std::string removeDotSegments(std::string_view input)
    {
        // Example: "/a/b/../c" first moves "/a" and "/b" to the output, then "/.." cuts it back to
        // "/a", and "/c" makes it "/a/c".
        std::string out;
        while (!input.empty()) {
            if (input.starts_with("../"))
                input.remove_prefix(3);
            else if (input.starts_with("./"))
                input.remove_prefix(2);
            else if (input.starts_with("/./"))
                input.remove_prefix(2);
            else if (input == "/.")
                input = "/";
            else if (input.starts_with("/../") || input == "/..") {
                // The slash after the dots stays as the start of the next segment, and a final
                // "/.." leaves "/". With nothing left in the output, a surplus ".." has no effect.
                input = input.size() == 3 ? std::string_view("/") : input.substr(3);
                const size_t slash = out.rfind('/');
                out.resize(slash == std::string::npos ? 0 : slash);
            } else if (input == "." || input == "..")
                input = {};
            else {
                // A leading slash belongs to its segment, so the search starts behind it. At least
                // one character is consumed, which lets the loop end.
                const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
                const size_t n = next == std::string_view::npos ? input.size() : next;
                out.append(input.substr(0, n));
                input.remove_prefix(n);
            }
        }
        return out;
    }

    // Replaces what follows the last slash of the base path: "/a/b" with "c" gives "/a/c". After
    // an authority with no path the slash must be added, or the name would run into the host.
    std::string merge(const UriParts& base, const std::string& path)
    {
        if (base.authority && base.path.empty())
            return "/" + path;
        const size_t slash = base.path.rfind('/');
        if (slash == std::string::npos)
            return path;
        return base.path.substr(0, slash + 1) + path;
    }

    // Path and query keep their case, since they can be case-sensitive.
    void normalise(UriParts& p)
    {
        if (p.scheme)
            lowerInPlace(*p.scheme, 0, p.scheme->size());
        if (p.authority) {
            // Only the host is case-insensitive: keep user information as written.
            const size_t at = p.authority->find('@');
            lowerInPlace(*p.authority, at == std::string::npos ? 0 : at + 1, p.authority->size());
        }
        if (p.fragment && p.fragment->empty())
            p.fragment.reset();
    }
} // namespace

UriParts split(std::string_view uri)
{
    UriParts p;
    size_t i = 0;
    if (!uri.empty() && isSchemeChar(uri[0], true)) {
        size_t j = 1;
        while (j < uri.size() && isSchemeChar(uri[j], false))
            ++j;
        // Without the colon these characters are the start of a path, as in "defs.json".
        if (j < uri.size() && uri[j] == ':') {
            p.scheme = std::string(uri.substr(0, j));
            i = j + 1;
        }
    }
    std::string_view rest = uri.substr(i);
    // The fragment is cut off before the query because it may itself contain "?"; both go before
    // the authority, which would otherwise swallow them when no path follows.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        p.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        const size_t end = rest.find('/', 2);
        p.authority = std::string(rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    p.path = std::string(rest);
    return p;
}

// A part that is present but empty still writes its delimiter, so joining the result of split
// gives back the original text.
std::string join(const UriParts& p)
{
    std::string out;
    if (p.scheme)
        out += *p.scheme + ":";
    if (p.authority)
        out += "//" + *p.authority;
    out += p.path;
    if (p.query)
        out += "?" + *p.query;
    if (p.fragment)
        out += "#" + *p.fragment;
    return out;
}

std::string resolve(std::string_view baseText, std::string_view reference)
{
    UriParts r = split(reference);
    UriParts t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        const UriParts base = split(baseText);
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = base.path;
                t.query = r.query ? r.query : base.query;
            } else {
                t.path = removeDotSegments(r.path[0] == '/' ? r.path : merge(base, r.path));
                t.query = r.query;
            }
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
        // The base's fragment is never inherited, so an empty reference yields the base without
        // it.
        t.fragment = r.fragment;
    }
    normalise(t);
    return join(t);
}

// Both views point into the caller's text and must not outlive it. A missing fragment and an empty
// one look the same here.
std::string_view stripFragment(std::string_view uri, std::string_view* fragment)
{
    const size_t hash = uri.find('#');
    if (fragment)
        *fragment = hash == std::string_view::npos ? std::string_view() : uri.substr(hash + 1);
    return hash == std::string_view::npos ? uri : uri.substr(0, hash);
}

std::string percentDecode(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Incomplete or non-hex escapes such as "%4" or "%zz" are copied as they stand.
        if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoded output is not scanned again, so
            // "%2541" becomes "%41".
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

} // namespace voxtrel::core::schemauri
