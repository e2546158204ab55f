#pragma once

// One HTTP exchange of the REST client over QNetworkAccessManager, without blocking: the
// time limit covers connecting, waiting for the answer and reading its body; the answer's
// size is limited both by its declared Content-Length and by the bytes actually read, so
// an undeclared stream is cut off as soon as it passes the limit. An answer outside
// 200-299 fails with its status. Redirects are followed, except, for a request carrying
// credentials, one onto plain HTTP to another machine or to another scheme, host or port:
// that one is refused, and the message says why.

#include "interface/tools/rest/model/restrequest.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace voxtrel::tools::rest {

struct FetchLimits {
    int timeoutMs = 30000;
    // Answers of exactly this many bytes are accepted.
    uint64_t maxBytes = uint64_t(100) * 1024 * 1024;
};

struct FetchResult {
    enum class Outcome { Ok, Failed, TimedOut };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    QString statusText; // the reason phrase ("OK"), empty over HTTP/2
    QByteArray body; // complete when Ok
    QString error; // when Failed: the message for the user
};

class RestFetch {
public:
    using Done = std::function<void(FetchResult result)>;
    // Sends the request at once. `done` runs exactly once, from the event loop of this
    // thread (never inside this constructor), unless the RestFetch is destroyed first:
    // destroying it cancels the exchange without a word.
    RestFetch(QNetworkAccessManager* network, const PreparedRequest& request, FetchLimits limits, Done done);
    ~RestFetch();
    RestFetch(const RestFetch&) = delete;
    RestFetch& operator=(const RestFetch&) = delete;

    // "Antwort ist zu groß (<declared>; Maximum: <limit>)" and "Antwort ist größer als <limit>".
    static QString declaredTooLargeMessage(uint64_t declared, uint64_t limit);
    static QString readTooLargeMessage(uint64_t limit);

private:
    int status() const;
    void headersArrived();
    void readBody();
    void replyFinished();
    void redirected(const QUrl& target);
    void dropReply(bool stop);
    void fail(const QString& message);
    // Ends the exchange: the reply goes (its transfer stopped when `stop`), and `done` is
    // posted.
    void end(FetchResult result, bool stop = true);

    FetchLimits m_limits;
    Done m_done;
    bool m_carriesCredentials;
    QUrl m_url; // where the exchange stands: the request's address, then each redirect's
    // Receiver of the reply's signals and of the posted result; deleted later, so that the
    // owner may destroy this object from `done`. `m_alive` turns false on destruction.
    QObject* m_context;
    std::shared_ptr<bool> m_alive;
    QTimer m_timer;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    uint64_t m_received = 0;
    bool m_ended = false;
};

} // namespace voxtrel::tools::rest
