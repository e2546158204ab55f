#pragma once

// The REST client's request, built from the dialog's fields: URL checks, the authentication
// and custom headers, the rule that keeps credentials off plain HTTP to other machines, the
// JSON body, and the name of the tab an answer opens in. Pure functions; a refusal comes
// back as the text for the status line and nothing is sent.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace voxtrel::tools::rest {

enum class AuthKind { None, Basic, Bearer, ApiKey };

struct RequestFields {
    QString method = QStringLiteral("GET");
    QString url;
    AuthKind auth = AuthKind::None;
    QString user;
    QString password; // taken as typed, never trimmed
    QString token;
    QString apiKeyName = QStringLiteral("X-API-Key");
    QString apiKeyValue;
    QString headers; // a JSON object of header names and values, or empty
    QString body; // JSON, or empty; only POST, PUT and PATCH send it
};

struct Header {
    QByteArray name;
    QByteArray value;
};

struct PreparedRequest {
    QByteArray method;
    QUrl url;
    QString urlText; // the URL as typed, trimmed
    // One entry per name (names compared without regard to case), in the order first set.
    std::vector<Header> headers;
    std::optional<QByteArray> body;
    // Authentication, a credential header or user info in the URL: such a request never
    // goes over plain HTTP to another machine, redirects included.
    bool carriesCredentials = false;

    // The value of a header (names compared without regard to case), or nothing.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// Either a request ready to send or the refusal shown in the status line.
struct Preparation {
    std::optional<PreparedRequest> request;
    QString refusal;
};

Preparation prepareRequest(const RequestFields& fields);

// "localhost", "127.0.0.1" and the IPv6 loopback address (with or without brackets).
bool isLocalApiHost(const QString& host);
// Plain http to a host that is not this machine: no credentials go there.
bool isPlainRemote(const QUrl& url);
// Base64 (RFC 4648) of the UTF-8 bytes of user, ":" and password.
QString encodeBasicAuth(const QString& user, const QString& password);
// POST, PUT and PATCH send a body; the body section is hidden for the others.
bool methodSendsBody(const QString& method);
// The last non-empty segment of the URL's path as written (percent-encoding included), or
// "api-response.json" when the path has none.
QString responseTabName(const QUrl& url);

} // namespace voxtrel::tools::rest
