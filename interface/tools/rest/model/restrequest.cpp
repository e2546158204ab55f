/*
 * Turns the raw text of the dialog's fields into a request that can be sent, or into one refusal
 * text. prepareRequest runs its checks in a fixed order, and the first one that fails ends the
 * work: URL, authentication, custom headers, the credentials rule, then the body. Headers collect
 * in a HeaderSet where a later entry replaces an earlier one of the same name, so the order of the
 * steps also decides which value is sent. The small predicates at the end are shared with the
 * dialog and with the redirect check of RestFetch, so that all of them apply the same rules.
 */
#include "interface/tools/rest/model/restrequest.h"

#include "interface/core/numbers.h"
#include "interface/core/parser.h"
#include "interface/core/utf.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace voxtrel::tools::rest {

namespace {

    // The empty request marks the refusal for the caller. The text is shown as it stands, so each
    // message brings its own leading sign, from which the dialog picks the warning style.
    Preparation refuse(const QString& text) { return { std::nullopt, text }; }

    QString fromWtf8(std::string_view text) { return QString::fromStdU16String(core::toUtf16(text)); }

    core::Result<core::Value> parseText(const QByteArray& utf8)
    {
        core::ParseOptions options;
        // Neither caller reads sizes: one walks the members, the other asks only whether the text
        // parses.
        options.computeSizes = false;
        options.threads = 1;
        return core::parseJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), options);
    }

    // RFC 9110 token characters.
    bool isTokenChar(char16_t c)
    {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return true;
        // The view ends before the literal's terminating zero, so U+0000 is not found here and
        // does not count as a token character.
        return std::u16string_view(u"!#$%&'*+-.^_`|~").find(c) != std::u16string_view::npos;
    }

    // Narrower than QString::trimmed, which also strips Unicode spaces: a no-break space at the
    // edge of a value stays and goes out as the byte 0xA0.
    bool isHttpWhitespace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    // The header set of one request: setting a name replaces an entry of the same name in
    // any letter case. Names must be tokens; values lose surrounding blanks and must be
    // single-line Latin-1 text, as they go on the wire byte for byte.
    class HeaderSet {
    public:
        // Empty on success, else why the header cannot be set (never the value itself: it
        // may be a secret).
        QString set(const QString& name, const QString& value)
        {
            // The test for an empty name is needed because all_of is true for an empty range.
            // Names are not trimmed here, so "X-A " with its trailing blank is refused.
            if (name.isEmpty()
                || !std::all_of(name.begin(), name.end(), [](QChar c) { return isTokenChar(c.unicode()); }))
                return QStringLiteral("Ungültiger Header-Name: ") + name;
            // For " a b " the loops stop at from = 1 and to = 4, which leaves "a b". A value of
            // blanks alone ends with from == to and is accepted as an empty value.
            qsizetype from = 0;
            qsizetype to = value.size();
            while (from < to && isHttpWhitespace(value[from]))
                ++from;
            while (to > from && isHttpWhitespace(value[to - 1]))
                --to;
            const QString trimmed = value.mid(from, to - from);
            for (QChar c : trimmed) {
                // Line breaks still present after trimming sit inside the value, where they would
                // end the header line and begin another. Characters above 0xFF have no Latin-1
                // byte.
                if (c.unicode() == 0 || c == u'\n' || c == u'\r' || c.unicode() > 0xFF)
                    return QStringLiteral("Ungültiger Header-Wert für ") + name;
            }
            // Lossless, since the token check above has left only ASCII characters.
            const QByteArray key = name.toLatin1();
            for (Header& header : m_headers) {
                if (header.name.compare(key, Qt::CaseInsensitive) == 0) {
                    // The entry keeps its place but takes the newer spelling: setting "accept"
                    // after "Accept" leaves one entry named "accept".
                    header.name = key;
                    header.value = trimmed.toLatin1();
                    return {};
                }
            }
            m_headers.push_back({ key, trimmed.toLatin1() });
            return {};
        }
        // Moves the entries out, so it has to be the last use of the set.
        std::vector<Header> take() { return std::move(m_headers); }
        const std::vector<Header>& headers() const { return m_headers; }

    private:
        std::vector<Header> m_headers;
    };

    // The custom headers: a JSON object whose members set headers of their names to the text
    // form of their values (strings, numbers, booleans). Empty on success.
    QString applyCustomHeaders(const QString& text, HeaderSet& headers)
    {
        const auto parsed = parseText(text.toUtf8());
        if (!parsed)
            return QString::fromStdString(parsed.error().message);
        const core::Value& object = parsed.value();
        if (!object.isObject())
            return QStringLiteral("Header müssen ein JSON-Objekt sein");
        // A failing member leaves the headers before it in the set. That does no harm because
        // prepareRequest then refuses and drops the whole set.
        for (const core::Member& member : object.members()) {
            const QString name = fromWtf8(member.key.str());
            const core::Value& value = member.value;
            QString valueText;
            if (value.isString()) {
                valueText = fromWtf8(value.str());
            } else if (value.isNumber()) {
                // A literal kept for its exactness goes out as written.
                const std::string_view exact = value.exactText();
                valueText
                    = QString::fromStdString(exact.empty() ? core::formatNumber(value.toNumber()) : std::string(exact));
            } else if (value.isBool()) {
                valueText = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            } else {
                // Null, arrays and nested objects end here. The message names the header but not
                // its value.
                return QStringLiteral("Ungültiger Wert für Header ") + name;
            }
            if (QString error = headers.set(name, valueText); !error.isEmpty())
                return error;
        }
        return {};
    }

    bool isCredentialHeader(const QByteArray& name)
    {
        // Whole names, compared without regard to case. A key sent under another name through the
        // API key fields still counts as a credential, because prepareRequest also looks at the
        // chosen authentication kind.
        static constexpr std::array<const char*, 4> kNames
            = { "authorization", "proxy-authorization", "x-api-key", "api-key" };
        return std::any_of(kNames.begin(), kNames.end(),
            [&](const char* known) { return name.compare(known, Qt::CaseInsensitive) == 0; });
    }

} // namespace

// Returns a copy. A header that is present with an empty value gives an empty array, which differs
// from nullopt for a missing one.
std::optional<QByteArray> PreparedRequest::header(QByteArrayView name) const
{
    for (const Header& h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return std::nullopt;
}

Preparation prepareRequest(const RequestFields& fields)
{
    PreparedRequest request;
    request.urlText = fields.url.trimmed();
    if (request.urlText.isEmpty())
        return refuse(QStringLiteral("⚠ Bitte URL eingeben"));
    request.url = QUrl(request.urlText);
    // "example.org/x" has no scheme and is refused here as relative. "localhost:8080/x" passes,
    // because "localhost" is read as its scheme, and is refused by the scheme check below.
    if (!request.url.isValid() || request.url.isRelative())
        return refuse(QStringLiteral("⚠ Ungültige URL"));
    const QString scheme = request.url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refuse(QStringLiteral("⚠ Nur HTTP(S)-URLs werden unterstützt"));
    // Something like "https:/path" is valid and absolute, yet names no server.
    if (request.url.host().isEmpty())
        return refuse(QStringLiteral("⚠ Ungültige URL"));

    HeaderSet headers;
    // The result is not checked: both constants satisfy the rules of set().
    headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    switch (fields.auth) {
    case AuthKind::None:
        break;
    case AuthKind::Basic: {
        const QString user = fields.user.trimmed();
        if (user.isEmpty())
            return refuse(QStringLiteral("⚠ Benutzername erforderlich"));
        // Cannot be refused, as Base64 text is plain ASCII whatever the user name and password
        // contain.
        headers.set(QStringLiteral("Authorization"), QStringLiteral("Basic ") + encodeBasicAuth(user, fields.password));
        break;
    }
    case AuthKind::Bearer: {
        const QString token = fields.token.trimmed();
        if (token.isEmpty())
            return refuse(QStringLiteral("⚠ Token erforderlich"));
        // A token may hold an inner line break or a character outside Latin-1, so unlike the Basic
        // case the result has to be checked.
        if (QString error = headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
            !error.isEmpty())
            return refuse(QStringLiteral("⚠ Token ungültig: ") + error);
        break;
    }
    case AuthKind::ApiKey: {
        const QString name = fields.apiKeyName.trimmed();
        const QString value = fields.apiKeyValue.trimmed();
        if (name.isEmpty() || value.isEmpty())
            return refuse(QStringLiteral("⚠ API Key Name und Wert erforderlich"));
        if (QString error = headers.set(name, value); !error.isEmpty())
            return refuse(QStringLiteral("⚠ API Key ungültig: ") + error);
        break;
    }
    }

    // Applied after the authentication, so a custom "authorization" member replaces the header
    // generated above.
    if (const QString custom = fields.headers.trimmed(); !custom.isEmpty()) {
        if (QString error = applyCustomHeaders(custom, headers); !error.isEmpty())
            return refuse(QStringLiteral("⚠ Header-JSON ungültig: ") + error);
    }

    // User info in the URL is a credential too: the network layer answers challenges with it.
    request.carriesCredentials = fields.auth != AuthKind::None || !request.url.userInfo().isEmpty()
        || std::any_of(headers.headers().begin(), headers.headers().end(),
            [](const Header& h) { return isCredentialHeader(h.name); });
    // Has to follow the custom headers, which may have brought in a credential although no
    // authentication was chosen.
    if (request.carriesCredentials && isPlainRemote(request.url))
        return refuse(QStringLiteral("⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden"));

    request.method = fields.method.trimmed().toUpper().toLatin1();
    if (methodSendsBody(fields.method)) {
        if (const QString body = fields.body.trimmed(); !body.isEmpty()) {
            // Parsing serves as a check only: the trimmed text is sent as typed, not written anew
            // from the parsed value.
            QByteArray utf8 = body.toUtf8();
            if (const auto parsed = parseText(utf8); !parsed)
                return refuse(
                    QStringLiteral("⚠ Body-JSON ungültig: ") + QString::fromStdString(parsed.error().message));
            request.body = std::move(utf8);
            // Set after the custom headers, so it replaces a Content-Type given there. Without a
            // body the custom one stays.
            headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        }
    }
    request.headers = headers.take();
    return { std::move(request), QString() };
}

bool isLocalApiHost(const QString& host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("127.0.0.1")
        || host == QLatin1String("::1") || host == QLatin1String("[::1]");
}

bool isPlainRemote(const QUrl& url)
{
    // Also asked for every redirect target of a request with credentials. It is false for any
    // scheme but http; RestFetch stops a change of scheme by its origin check.
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !isLocalApiHost(url.host());
}

QString encodeBasicAuth(const QString& user, const QString& password)
{
    // User "a" with password "b" becomes "a:b" and then "YTpi". An empty password still leaves the
    // colon.
    return QString::fromLatin1((user + QLatin1Char(':') + password).toUtf8().toBase64());
}

bool methodSendsBody(const QString& method)
{
    // The dialog hides its body section by the same rule, so text left in the hidden section is
    // not sent.
    const QString m = method.trimmed().toUpper();
    return m == QLatin1String("POST") || m == QLatin1String("PUT") || m == QLatin1String("PATCH");
}

QString responseTabName(const QUrl& url)
{
    // "/v1/a/../posts/" is normalised to "/v1/posts/" and gives "posts". Splitting the encoded
    // form keeps an escaped slash (%2F) inside its segment.
    const QString path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QStringLiteral("api-response.json") : segments.last();
}

} // namespace voxtrel::tools::rest
