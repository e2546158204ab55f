#pragma once

// The updater's HTTPS requests: one GET at a time, blocking the calling thread (any thread
// with a running QCoreApplication; a local event loop waits), over HTTPS only, with a time
// limit, a size limit checked on the declared length and on every chunk, and a progress
// callback per chunk. A download shorter than its declared length fails.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace voxtrel::host {

struct FetchOptions {
    int timeoutMs = 30000;
    qint64 maxBytes = 0; // 0: no limit
    QString caFile; // an extra trusted certificate (PEM), for tests
    std::function<void(qint64 received, std::optional<qint64> total)> progress;
    // Set from another thread to give up at once ("Request cancelled"), when the program ends.
    const std::atomic<bool>* abort = nullptr;
};

struct Fetched {
    int status = 0;
    QByteArray body;
};

// The answer, or why there is none: "The update address must use HTTPS: {url}", "Request
// timed out", "The answer is larger than {n} bytes", "The download was cut short", "Request cancelled", or the
// network layer's own text (an untrusted certificate among them).
std::variant<Fetched, std::string> fetchHttps(const QUrl& url, const FetchOptions& options);

} // namespace voxtrel::host
