#include "interface/tools/rest/model/restfetch.h"

#include "interface/editor/ui/model/format.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>
#include <cstdint>

namespace voxtrel::tools::rest {

namespace {

    bool isSuccess(int status) { return status >= 200 && status <= 299; }

    // Answers the network layer settles itself before the exchange ends: redirects it
    // follows and authentication challenges it may answer from the URL's user info.
    bool isSettledLater(int status) { return (status >= 300 && status <= 399) || status == 401 || status == 407; }

    int portOf(const QUrl& url)
    {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    }

    bool sameOrigin(const QUrl& a, const QUrl& b)
    {
        return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
            && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
    }

    // "https://example.org:8443", as a message names a server.
    QString origin(const QUrl& url)
    {
        return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QStringLiteral(":")
            + QString::number(portOf(url));
    }

} // namespace

RestFetch::RestFetch(QNetworkAccessManager* network, const PreparedRequest& request, FetchLimits limits, Done done)
    : m_limits(limits)
    , m_done(std::move(done))
    , m_carriesCredentials(request.carriesCredentials)
    , m_url(request.url)
    , m_context(new QObject)
    , m_alive(std::make_shared<bool>(true))
{
    QNetworkRequest req(request.url);
    for (const Header& header : request.headers)
        req.setRawHeader(header.name, header.value);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setMaximumRedirectsAllowed(20);
    m_reply = request.body ? network->sendCustomRequest(req, request.method, *request.body)
                           : network->sendCustomRequest(req, request.method);
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_context, [this] { headersArrived(); });
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_context, [this] { readBody(); });
    QObject::connect(m_reply, &QNetworkReply::finished, m_context, [this] { replyFinished(); });
    QObject::connect(m_reply, &QNetworkReply::redirected, m_context, [this](const QUrl& url) { redirected(url); });
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, m_context, [this] {
        FetchResult result;
        result.outcome = FetchResult::Outcome::TimedOut;
        end(std::move(result));
    });
    m_timer.start(m_limits.timeoutMs);
}

RestFetch::~RestFetch()
{
    *m_alive = false;
    m_timer.stop();
    if (m_reply)
        dropReply(true);
    m_context->deleteLater();
}

QString RestFetch::declaredTooLargeMessage(uint64_t declared, uint64_t limit)
{
    return QStringLiteral("Antwort ist zu groß (%1; Maximum: %2)")
        .arg(editor::formatSize(declared), editor::formatSize(limit));
}

QString RestFetch::readTooLargeMessage(uint64_t limit)
{
    return QStringLiteral("Antwort ist größer als ") + editor::formatSize(limit);
}

int RestFetch::status() const
{
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() ? code.toInt() : 0;
}

void RestFetch::headersArrived()
{
    const int code = status();
    if (code == 0 || isSettledLater(code))
        return;
    if (!isSuccess(code)) {
        replyFinished(); // the body of a failed answer is of no use
        return;
    }
    // A declared length that is not a finite number is ignored; the count while reading
    // still applies.
    const QByteArray declared = m_reply->rawHeader("Content-Length");
    bool ok = false;
    const double length = declared.trimmed().toDouble(&ok);
    if (ok && std::isfinite(length) && length > static_cast<double>(m_limits.maxBytes)) {
        const uint64_t size = length < 18446744073709549568.0 ? static_cast<uint64_t>(length) : UINT64_MAX;
        fail(declaredTooLargeMessage(size, m_limits.maxBytes));
    }
}

void RestFetch::readBody()
{
    if (m_ended)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (!isSuccess(status()))
        return; // a redirect's or challenge's body, not the answer
    m_received += static_cast<uint64_t>(chunk.size());
    if (m_received > m_limits.maxBytes) {
        fail(readTooLargeMessage(m_limits.maxBytes));
        return;
    }
    m_body += chunk;
}

void RestFetch::replyFinished()
{
    if (m_ended)
        return;
    const int code = status();
    if (code == 0) {
        fail(m_reply->errorString());
        return;
    }
    if (!isSuccess(code)) {
        const QString reason
            = QString::fromLatin1(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        FetchResult result;
        result.status = code;
        result.statusText = reason;
        result.error = QStringLiteral("HTTP %1: %2").arg(code).arg(reason);
        end(std::move(result), false);
        return;
    }
    readBody();
    if (m_ended)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    FetchResult result;
    result.outcome = FetchResult::Outcome::Ok;
    result.status = code;
    result.statusText
        = QString::fromLatin1(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    result.body = std::move(m_body);
    end(std::move(result));
}

void RestFetch::redirected(const QUrl& target)
{
    // The reply may already name the target: the place it comes from is kept here.
    const QUrl from = m_url;
    const QUrl to = from.resolved(target);
    if (m_carriesCredentials && isPlainRemote(to)) {
        fail(QStringLiteral("Weiterleitung abgelehnt: Zugangsdaten dürfen nur über HTTPS gesendet werden"));
        return;
    }
    // The credentials were given for one server: a redirect to another scheme, host or port
    // would hand them to whoever answers there.
    if (m_carriesCredentials && !sameOrigin(from, to)) {
        fail(QStringLiteral("Weiterleitung abgelehnt: Die Anfrage trägt Zugangsdaten, die nur für %1 bestimmt sind, "
                            "nicht für %2")
                 .arg(origin(from), origin(to)));
        return;
    }
    m_url = to;
    Q_EMIT m_reply->redirectAllowed();
}

void RestFetch::dropReply(bool stop)
{
    // abort() stops the transfer and closes its connection (deleting the reply alone leaves
    // the connection open). An answer with a failed status is left to finish: the network
    // layer reports that status as an error of its own, and an abort before that report
    // makes it complain about a second error.
    QObject::disconnect(m_reply, nullptr, m_context, nullptr);
    if (stop && m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

void RestFetch::fail(const QString& message)
{
    FetchResult result;
    result.error = message;
    end(std::move(result));
}

void RestFetch::end(FetchResult result, bool stop)
{
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    if (m_reply)
        dropReply(stop);
    m_body.clear();
    // Posted, so that `done` never runs inside a call of the owner's.
    QMetaObject::invokeMethod(
        m_context,
        [alive = m_alive, done = m_done, result = std::move(result)]() mutable {
            if (*alive)
                done(std::move(result));
        },
        Qt::QueuedConnection);
}

} // namespace voxtrel::tools::rest
