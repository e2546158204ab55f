/*
 * Turns the text of an update feed into a Release or an error message, and puts version strings in
 * order. readFeed parses the JSON, checks the version through compareVersions, then takes the url
 * and signature from the first usable platform entry, or from the top level when there is no
 * `platforms` object. The keys from platformKeys are tried in the order given. readFeed accepts an
 * old release as readily as a new one; comparing it with the running version is a separate call.
 */
#include "host/update/feed.h"

#include "host/api/json.h"

#include <QDateTime>
#include <QString>

#include <algorithm>

namespace voxtrel::host {

namespace {

    struct SemVer {
        std::vector<uint64_t> core; // major, minor, patch
        std::vector<std::string> pre; // pre-release identifiers
    };

    bool numeric(std::string_view s)
    {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // Keeps empty parts and gives at least one, so that parse can refuse "1..2" or a trailing dot.
    // The parts are views into `s`.
    std::vector<std::string_view> split(std::string_view s, char sep)
    {
        std::vector<std::string_view> parts;
        size_t start = 0;
        while (true) {
            const size_t end = s.find(sep, start);
            parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos)
                return parts;
            start = end + 1;
        }
    }

    // Accepts one leading "v": "v1.2.3-beta.2+7" gives the core 1, 2, 3 and the identifiers "beta"
    // and "2".
    std::optional<SemVer> parse(std::string_view v)
    {
        if (!v.empty() && v.front() == 'v')
            v.remove_prefix(1);
        // Cut off before the dash is looked for, so that a dash in the metadata starts no
        // pre-release: "1.2.3+a-b" is plain 1.2.3.
        v = v.substr(0, v.find('+')); // build metadata plays no part in precedence
        const size_t dash = v.find('-');
        const auto core = split(v.substr(0, dash), '.');
        if (core.size() != 3)
            return std::nullopt;
        SemVer out;
        for (std::string_view part : core) {
            // Eighteen digits fit in 64 bits, so the stoull below cannot overflow and throw.
            if (!numeric(part) || (part.size() > 1 && part[0] == '0') || part.size() > 18)
                return std::nullopt;
            out.core.push_back(std::stoull(std::string(part)));
        }
        if (dash != std::string_view::npos) {
            for (std::string_view id : split(v.substr(dash + 1), '.')) {
                // This also refuses a bare trailing dash: "1.2.3-" splits into one empty
                // identifier.
                if (id.empty())
                    return std::nullopt;
                out.pre.emplace_back(id);
            }
        }
        return out;
    }

} // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b)
{
    const auto x = parse(a);
    const auto y = parse(b);
    if (!x || !y)
        return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (x->core[i] != y->core[i])
            return x->core[i] < y->core[i] ? -1 : 1;
    // A pre-release comes before its release; identifiers compare one by one, numbers as
    // numbers and below text, a shorter list first when all shared ones are equal.
    if (x->pre.empty() || y->pre.empty())
        return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
    for (size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
        const std::string& p = x->pre[i];
        const std::string& q = y->pre[i];
        if (p == q)
            continue;
        const bool pn = numeric(p), qn = numeric(q);
        // Length decides first, then the digits, so "9" comes before "10" and a number of any
        // length needs no conversion.
        if (pn && qn)
            return p.size() != q.size() ? (p.size() < q.size() ? -1 : 1) : (p < q ? -1 : 1);
        if (pn != qn)
            return pn ? -1 : 1;
        return p < q ? -1 : 1;
    }
    return x->pre.size() == y->pre.size() ? 0 : (x->pre.size() < y->pre.size() ? -1 : 1);
}

std::vector<std::string> platformKeys(std::string_view os, std::string_view arch, std::string_view kind)
{
    const std::string plain = std::string(os) + "-" + std::string(arch);
    if (kind.empty())
        return { plain };
    return { plain + "-" + std::string(kind), plain };
}

std::variant<Release, std::string> readFeed(std::string_view text, const std::vector<std::string>& keys)
{
    if (text.size() > kMaxFeedBytes)
        return std::string("Could not fetch a valid release JSON from the remote");
    auto parsed = parseJson(text);
    if (!parsed.value || !parsed.value->isObject())
        return std::string("Could not fetch a valid release JSON from the remote");
    const Json& feed = *parsed.value;
    Release release;
    const Json* version = feed.find("version");
    if (!version)
        version = feed.find("name");
    // The comparison with "0.0.0" only tests that the version parses; which of the two is greater
    // does not matter here.
    if (!version || !version->isString() || !compareVersions(version->toString(), "0.0.0"))
        return std::string("the `version` field was not set or is not a semantic version");
    release.version = version->toString();
    if (const Json* notes = feed.find("notes"); notes && notes->isString())
        release.notes = notes->toString();
    // The date is checked but not kept in the release. Absent or null passes; a value that is not
    // a string becomes an empty text, which is no valid date.
    if (const Json* date = feed.find("pub_date"); date && !date->isNull()) {
        const QString text = date->isString() ? QString::fromStdString(date->toString()) : QString();
        if (!QDateTime::fromString(text, Qt::ISODateWithMs).isValid())
            return std::string("invalid value for `pub_date`: ")
                + (date->isString() ? date->toString() : "not a string");
    }
    // Returns the error text, or nothing on success. Both fields are checked before either is
    // stored, so a failed entry leaves `release` unchanged for the next key.
    auto take = [&release](const Json& entry) -> std::optional<std::string> {
        const Json* url = entry.find("url");
        if (!url || !url->isString())
            return std::string("the `url` field was not set on the updater response");
        const Json* signature = entry.find("signature");
        if (!signature || !signature->isString())
            return std::string("the `signature` field was not set on the updater response");
        release.url = url->toString();
        release.signature = signature->toString();
        return std::nullopt;
    };
    if (const Json* platforms = feed.find("platforms"); platforms && platforms->isObject()) {
        for (const std::string& key : keys) {
            const Json* entry = platforms->find(key);
            // An entry without a url or signature is passed over and its message dropped, so that
            // the next key gets its turn; if none is usable, the messages below report the
            // platform as not found.
            if (entry && entry->isObject() && !take(*entry))
                return release;
        }
        if (keys.size() == 1)
            return "the platform `" + keys.front() + "` was not found in the response `platforms` object";
        std::string list;
        for (const std::string& key : keys)
            list += (list.empty() ? "" : ", ") + key;
        return "None of the fallback platforms `[" + list + "]` were found in the response `platforms` object";
    }
    // Without a `platforms` object the feed itself is the entry, and `keys` plays no part.
    if (auto error = take(feed))
        return *error;
    return release;
}

} // namespace voxtrel::host
