// Building the REST client's request: the refusals and their order, the headers as they go
// out, the credential rule, the body rule and the name of the answer's tab.

#include "interface/tools/rest/model/restrequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace voxtrel;
using namespace Qt::Literals::StringLiterals;
using tools::rest::AuthKind;
using tools::rest::RequestFields;

namespace {

// Fills in request fields, passes them to prepareRequest and checks what comes back: a refusal
// text, or a request with its method, headers and body. Most tests walk a table of cases, each
// starting from default fields that a small lambda changes. The refusal texts are compared
// literally, so a change of wording has to be made here too. Two helpers reduce the result to one
// string, the refusal or a single header, and the last test turns URLs into tab names without
// building a request.
RequestFields request(const char* url, std::function<void(RequestFields&)> change = {})
{
    RequestFields fields;
    fields.url = QString::fromUtf8(url);
    // An empty std::function throws when called, so cases that need only a URL skip this step.
    if (change)
        change(fields);
    return fields;
}

// Gives an empty string when the request is accepted.
std::string refusal(const RequestFields& fields) { return tools::rest::prepareRequest(fields).refusal.toStdString(); }

std::string header(const RequestFields& fields, const char* name)
{
    const auto prepared = tools::rest::prepareRequest(fields);
    // ASSERT_TRUE would not compile in a function that returns a value. The check therefore
    // records the failure and goes on, and the next line must test the request again before using
    // it.
    EXPECT_TRUE(prepared.request) << prepared.refusal.toStdString();
    return prepared.request ? prepared.request->header(name).value_or("<none>").toStdString() : std::string();
}

TEST(RestRequest, RefusalsComeInTheOrderOfTheChecks)
{
    const struct {
        RequestFields fields;
        const char* refusal; // the whole text, or its start when it ends in "…"
    } cases[] = {
        { request("  "), "⚠ Bitte URL eingeben" },
        { request("example.com/api"), "⚠ Ungültige URL" },
        { request("http://"), "⚠ Ungültige URL" },
        { request("https://exa mple.com/"), "⚠ Ungültige URL" },
        { request("ftp://example.com/list.json"), "⚠ Nur HTTP(S)-URLs werden unterstützt" },
        { request("file:///etc/passwd"), "⚠ Nur HTTP(S)-URLs werden unterstützt" },
        // The URL is checked before the authentication.
        { request("nope", [](auto& f) { f.auth = AuthKind::Bearer; }), "⚠ Ungültige URL" },
        { request(
              "https://a.example/", [](auto& f) { f.auth = AuthKind::Basic, f.user = u" "_s, f.password = u"pw"_s; }),
            "⚠ Benutzername erforderlich" },
        { request("https://a.example/", [](auto& f) { f.auth = AuthKind::Bearer, f.token = u" \t"_s; }),
            "⚠ Token erforderlich" },
        { request("https://a.example/",
              [](auto& f) {
                  // The name has to be blanked by hand because it is filled in by default: a case
                  // below that sets only the key's value is refused with the name X-API-Key.
                  f.auth = AuthKind::ApiKey, f.apiKeyValue = u"k"_s;
                  f.apiKeyName = u" "_s;
              }),
            "⚠ API Key Name und Wert erforderlich" },
        { request("https://a.example/", [](auto& f) { f.auth = AuthKind::ApiKey, f.apiKeyValue = u" "_s; }),
            "⚠ API Key Name und Wert erforderlich" },
        // Values that cannot go into a header are refused without showing them.
        { request("https://a.example/",
              [](auto& f) { f.auth = AuthKind::ApiKey, f.apiKeyName = u"X Key"_s, f.apiKeyValue = u"k"_s; }),
            "⚠ API Key ungültig: Ungültiger Header-Name: X Key" },
        { request("https://a.example/", [](auto& f) { f.auth = AuthKind::Bearer, f.token = u"se\ncret"_s; }),
            "⚠ Token ungültig: Ungültiger Header-Wert für Authorization" },
        { request("https://a.example/", [](auto& f) { f.auth = AuthKind::ApiKey, f.apiKeyValue = u"sécret€"_s; }),
            "⚠ API Key ungültig: Ungültiger Header-Wert für X-API-Key" },
        { request("https://a.example/", [](auto& f) { f.headers = u"[1]"_s; }),
            "⚠ Header-JSON ungültig: Header müssen ein JSON-Objekt sein" },
        { request("https://a.example/", [](auto& f) { f.headers = u"null"_s; }),
            "⚠ Header-JSON ungültig: Header müssen ein JSON-Objekt sein" },
        { request("https://a.example/", [](auto& f) { f.headers = uR"({"X-A": "1", "X-B": {"c": 1}})"_s; }),
            "⚠ Header-JSON ungültig: Ungültiger Wert für Header X-B" },
        { request("https://a.example/", [](auto& f) { f.headers = uR"({"X-A": null})"_s; }),
            "⚠ Header-JSON ungültig: Ungültiger Wert für Header X-A" },
        { request("https://a.example/", [](auto& f) { f.headers = uR"({"Bad Name": "v"})"_s; }),
            "⚠ Header-JSON ungültig: Ungültiger Header-Name: Bad Name" },
        { request("https://a.example/", [](auto& f) { f.headers = uR"({"X-A": "line\r\nInjected: 1"})"_s; }),
            "⚠ Header-JSON ungültig: Ungültiger Header-Wert für X-A" },
        { request("https://a.example/", [](auto& f) { f.headers = uR"({"X-A": )"_s; }),
            "⚠ Header-JSON ungültig: Unerwartetes Ende der Daten…" },
        // Credentials are checked before the body.
        { request("http://api.example.com/",
              [](auto& f) { f.auth = AuthKind::Bearer, f.token = u"t"_s, f.method = u"POST"_s, f.body = u"{oops"_s; }),
            "⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden" },
        { request("https://a.example/", [](auto& f) { f.method = u"POST"_s, f.body = u"{oops"_s; }),
            "⚠ Body-JSON ungültig: Unerwartetes Zeichen…" },
    };
    for (const auto& c : cases) {
        const std::string expected = c.refusal;
        const std::string got = refusal(c.fields);
        // The ellipsis takes three bytes in UTF-8, so its size is subtracted rather than one
        // character.
        const std::string ellipsis = "…";
        // Refusals that quote the JSON parser are compared by their start alone. "Unerwartetes
        // Zeichen…" accepts whatever follows those two words, so the test does not depend on the
        // parser's further details.
        if (expected.ends_with(ellipsis))
            EXPECT_TRUE(got.starts_with(expected.substr(0, expected.size() - ellipsis.size())))
                << c.fields.url.toStdString() << ": " << got;
        else
            EXPECT_EQ(got, expected) << c.fields.url.toStdString();
    }
}

TEST(RestRequest, HeadersAsTheyGoOut)
{
    // Accept alone without authentication or custom headers.
    const auto plain = tools::rest::prepareRequest(request(" https://a.example/x "));
    // Stops the test here if there is no request, since the lines below dereference it.
    ASSERT_TRUE(plain.request);
    ASSERT_EQ(plain.request->headers.size(), 1u);
    EXPECT_EQ(plain.request->headers[0].name, "Accept");
    EXPECT_EQ(plain.request->headers[0].value, "application/json");
    EXPECT_EQ(plain.request->method, "GET");
    // The spaces around the typed URL are gone.
    EXPECT_EQ(plain.request->urlText, QStringLiteral("https://a.example/x"));
    EXPECT_FALSE(plain.request->carriesCredentials);

    // Basic: the UTF-8 bytes of the trimmed user, ":" and the password as typed (even empty).
    EXPECT_EQ(header(request("https://a.example/", [](auto& f) { f.auth = AuthKind::Basic, f.user = u" Jürgen "_s; }),
                  "Authorization"),
        "Basic SsO8cmdlbjo=");
    EXPECT_EQ(
        header(request("https://a.example/",
                   [](auto& f) { f.auth = AuthKind::Basic, f.user = u"Aladdin"_s, f.password = u"open sesame"_s; }),
            "Authorization"),
        "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The spaces around the password are part of it and are encoded, unlike those around the user
    // name.
    EXPECT_EQ(header(request("https://a.example/",
                         [](auto& f) { f.auth = AuthKind::Basic, f.user = u"u"_s, f.password = u" p "_s; }),
                  "Authorization"),
        "Basic " + QByteArray("u: p ").toBase64().toStdString());
    EXPECT_EQ(
        header(request("https://a.example/", [](auto& f) { f.auth = AuthKind::Bearer, f.token = u" abc.def "_s; }),
            "Authorization"),
        "Bearer abc.def");
    // Name and value are both trimmed. Asking for x-key finds X-Key, so the lookup ignores letter
    // case.
    EXPECT_EQ(
        header(request("https://a.example/",
                   [](auto& f) { f.auth = AuthKind::ApiKey, f.apiKeyName = u" X-Key "_s, f.apiKeyValue = u" v1 "_s; }),
            "x-key"),
        "v1");

    // Custom headers replace earlier ones of the same name in any letter case, the
    // authentication header included; numbers and booleans go as their text.
    const auto custom = tools::rest::prepareRequest(request("https://a.example/", [](auto& f) {
        // Bearer alone would send "Bearer t". The custom AUTHORIZATION below takes its place, so
        // the token t must not appear in the result.
        f.auth = AuthKind::Bearer;
        f.token = u"t"_s;
        f.headers
            = uR"({"accept": "text/plain", "AUTHORIZATION": "Token x", "X-Num": 1.50, "X-Big": 12345678901234567890,
                        "X-Exp": 1e21, "X-Flag": false, "X-Pad": "  v  "})"_s;
    }));
    ASSERT_TRUE(custom.request) << custom.refusal.toStdString();
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& h : custom.request->headers)
        sent.emplace_back(h.name.toStdString(), h.value.toStdString());
    // The whole list is compared, so a leftover Accept or Authorization beside its replacement
    // would fail, and the order counts too. The names keep the spelling of the custom headers.
    // 1.50 loses its trailing zero, while 12345678901234567890 keeps all its digits, which a
    // double could not hold.
    EXPECT_EQ(sent,
        (std::vector<std::pair<std::string, std::string>> { { "accept", "text/plain" }, { "AUTHORIZATION", "Token x" },
            { "X-Num", "1.5" }, { "X-Big", "12345678901234567890" }, { "X-Exp", "1e+21" }, { "X-Flag", "false" },
            { "X-Pad", "v" } }));
}

TEST(RestRequest, CredentialsOnlyOverHttpsOrToThisMachine)
{
    // Shared by the cases that vary only the URL, so that the host and scheme alone decide their
    // outcome.
    auto bearer = [](auto& f) { f.auth = AuthKind::Bearer, f.token = u"t"_s; };
    const std::string refused = "⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden";
    const struct {
        RequestFields fields;
        bool refused;
    } cases[] = {
        { request("http://localhost:8080/x", bearer), false },
        { request("http://LOCALHOST/x", bearer), false },
        { request("http://127.0.0.1/x", bearer), false },
        { request("http://[::1]:3000/x", bearer), false },
        { request("https://api.example.com/x", bearer), false },
        { request("HTTPS://api.example.com/x", bearer), false },
        { request("http://api.example.com/x", bearer), true },
        { request("http://127.0.0.2/x", bearer), true },
        { request("http://localhost.example.com/x", bearer), true },
        { request("http://api.example.com/x", [](auto& f) { f.auth = AuthKind::Basic, f.user = u"u"_s; }), true },
        { request("http://api.example.com/x",
              [](auto& f) { f.auth = AuthKind::ApiKey, f.apiKeyName = u"X-Any"_s, f.apiKeyValue = u"k"_s; }),
            true },
        // Without an authentication kind, by the header names (any letter case).
        { request("http://api.example.com/x", [](auto& f) { f.headers = uR"({"AUTHORIZATION": "x"})"_s; }), true },
        { request("http://api.example.com/x", [](auto& f) { f.headers = uR"({"Proxy-Authorization": "x"})"_s; }),
            true },
        { request("http://api.example.com/x", [](auto& f) { f.headers = uR"({"x-api-key": "x"})"_s; }), true },
        { request("http://api.example.com/x", [](auto& f) { f.headers = uR"({"Api-Key": "x"})"_s; }), true },
        { request("http://api.example.com/x", [](auto& f) { f.headers = uR"({"X-Trace": "x"})"_s; }), false },
        { request("http://localhost/x", [](auto& f) { f.headers = uR"({"Authorization": "x"})"_s; }), false },
        // User info in the URL is a credential too.
        { request("http://user:pw@api.example.com/x"), true },
        { request("https://user:pw@api.example.com/x"), false },
        { request("http://api.example.com/x"), false },
    };
    for (const auto& c : cases) {
        const auto prepared = tools::rest::prepareRequest(c.fields);
        // An accepted case expects an empty refusal. The headers are printed as well because
        // several cases share one URL and differ only there.
        EXPECT_EQ(prepared.refusal.toStdString(), c.refused ? refused : std::string())
            << c.fields.url.toStdString() << " " << c.fields.headers.toStdString();
    }
}

TEST(RestRequest, BodyOnlyForPostPutAndPatch)
{
    // The broken body of the GET case is no error, because a body that is not sent is not parsed
    // either. POST sends its text without the outer white space but with the inner spaces kept. A
    // blank PUT body counts as none and brings no Content-Type. Where a body is sent,
    // application/json replaces a custom type, as in the PATCH case; without one, the custom type
    // stays, as in the second GET case.
    const struct {
        const char* method;
        const char* body;
        const char* headers;
        const char* sent; // nullptr: no body
        const char* contentType;
    } cases[] = {
        { "GET", "{oops", "", nullptr, "<none>" },
        { "DELETE", R"({"a": 1})", "", nullptr, "<none>" },
        { "GET", "", R"({"Content-Type": "text/plain"})", nullptr, "text/plain" },
        { "POST", "  {\"a\": [1, 2]}\n ", "", "{\"a\": [1, 2]}", "application/json" },
        { "PUT", " \n", "", nullptr, "<none>" },
        { "PATCH", "[\"ä\"]", R"({"content-type": "text/plain"})", "[\"ä\"]", "application/json" },
    };
    for (const auto& c : cases) {
        // The lambda may capture the loop variable by reference because request() calls it before
        // returning.
        const auto prepared = tools::rest::prepareRequest(request("https://a.example/", [&](auto& f) {
            f.method = QString::fromLatin1(c.method);
            f.body = QString::fromUtf8(c.body);
            f.headers = QString::fromUtf8(c.headers);
        }));
        ASSERT_TRUE(prepared.request) << c.method << ": " << prepared.refusal.toStdString();
        EXPECT_EQ(prepared.request->method, c.method);
        EXPECT_EQ(prepared.request->body.value_or("<none>").toStdString(), c.sent ? c.sent : "<none>") << c.method;
        EXPECT_EQ(prepared.request->header("Content-Type").value_or("<none>").toStdString(), c.contentType) << c.method;
        // The answer depends on the method alone: PUT counts as sending a body even though its
        // case here has a blank one.
        EXPECT_EQ(tools::rest::methodSendsBody(QString::fromLatin1(c.method)),
            std::string(c.method) != "GET" && std::string(c.method) != "DELETE");
    }
}

// Slashes at the end, the query and the fragment do not count. Percent escapes stay as they are,
// and other characters are escaped as UTF-8, so ü becomes %C3%BC. Dot segments are resolved first:
// /a/b/.. leads to /a/, hence the name a. A URL without a path segment gets the fixed name
// api-response.json.
TEST(RestRequest, TabNameIsTheLastPathSegmentAsWritten)
{
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        { "https://api.example.com/v1/users", "users" },
        { "https://api.example.com/v1/users/", "users" },
        { "https://api.example.com/v1/users//", "users" },
        { "https://api.example.com/data.json?page=2#top", "data.json" },
        { "https://api.example.com/a%20b", "a%20b" },
        { "https://api.example.com/grüße", "gr%C3%BC%C3%9Fe" },
        { "https://api.example.com/a/b/..", "a" },
        { "https://api.example.com", "api-response.json" },
        { "https://api.example.com/?q=1", "api-response.json" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools::rest::responseTabName(QUrl(QString::fromUtf8(c.url))).toStdString(), c.name) << c.url;
}

} // namespace
