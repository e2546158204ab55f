/*
 * Performs one blocking GET by running a local event loop until the reply finishes. The time
 * limit, the abort flag and the size checks all end the request through `stop`, which records the
 * reason and aborts the reply. After the loop, that reason is weighed before the reply's own error
 * and the length check.
 */
#include "host/update/fetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace voxtrel::host {

// While this waits, the loop also delivers other events of the calling thread, so unrelated
// handlers may run before it returns.
std::variant<Fetched, std::string> fetchHttps(const QUrl& url, const FetchOptions& options)
{
    if (url.scheme() != QLatin1String("https"))
        return "The update address must use HTTPS: " + url.toString().toStdString();
    // The wait below is an event loop, which needs the application object.
    if (!QCoreApplication::instance())
        return std::string("The updater needs a running application");
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Redirects may not leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!options.caFile.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities, not put in their place.
        ssl.addCaCertificates(QSslCertificate::fromPath(options.caFile));
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    std::optional<std::string> failure;
    QByteArray body;
    std::optional<qint64> total;
    // The first reason is kept. Aborting makes the reply emit `finished`, which quits the loop.
    auto stop = [&](std::string why) {
        if (!failure)
            failure = std::move(why);
        reply->abort();
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { stop("Request timed out"); });
    // The abort flag is another thread's: looked at a few times a second.
    QTimer watch;
    // With the timer at 50 ms, a set flag is noticed within about that time even when no data
    // arrives.
    if (options.abort) {
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (options.abort->load())
                stop("Request cancelled");
        });
        watch.start(50);
    }
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 declared = length.toLongLong(&ok);
        // Without a usable length `total` stays empty: progress then gets no total, and the check
        // for a short body is skipped.
        if (ok && declared >= 0) {
            total = declared;
            if (options.maxBytes && declared > options.maxBytes)
                stop("The answer is larger than " + std::to_string(options.maxBytes) + " bytes");
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        // Needed besides the declared length, which may be absent or too small. A body of exactly
        // maxBytes passes.
        if (options.maxBytes && body.size() > options.maxBytes) {
            stop("The answer is larger than " + std::to_string(options.maxBytes) + " bytes");
            return;
        }
        if (options.progress)
            options.progress(body.size(), total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The limit covers the whole request, body included, not just the silence between chunks.
    timer.start(options.timeoutMs);
    // A quit before exec has no effect, so waiting for a reply that has already finished would
    // never end.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    watch.stop();
    if (reply->isOpen())
        body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool networkError = reply->error() != QNetworkReply::NoError;
    const std::string networkText = reply->errorString().toStdString();
    reply->deleteLater();
    // Comes first because an aborted reply also reports an error, whose text would hide the
    // reason.
    if (failure)
        return *failure;
    // Qt counts answers such as 404 as errors too. They have a status and are returned as Fetched,
    // so the caller must check `status`.
    if (networkError && status == 0)
        return networkText;
    if (total && body.size() < *total)
        return std::string("The download was cut short");
    return Fetched { status, std::move(body) };
}

} // namespace voxtrel::host
