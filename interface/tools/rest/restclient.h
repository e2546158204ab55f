#pragma once

// "🌐 REST-Client": loads JSON from a URL and opens the answer as a new unsaved tab. The user
// picks a method, the URL, an authentication kind, optional headers and a JSON body, and
// sends. At most one request runs: a newer one or closing the dialog cancels it, and what
// a cancelled request brings back is dropped. The answer is parsed on the operation queue,
// so the window keeps painting. The fields keep their content while the program runs.

#include "interface/editor/ui/overlaypanel.h"
#include "interface/tools/rest/model/restfetch.h"

#include <QElapsedTimer>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class RestClient : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit RestClient(window::AppView* view);
    ~RestClient() override;

    // Opens the dialog with an empty status line and the focus in the URL field.
    void open();
    // Sends the request the fields describe (the send button and Enter in the URL field).
    void send();
    bool isRequestActive() const { return m_active != 0; }

    // The time and size limits of a request (shortened by tests).
    void setLimits(rest::FetchLimits limits) { m_limits = limits; }
    const rest::FetchLimits& limits() const { return m_limits; }

    // The example endpoint the URL field starts with.
    static QString exampleUrl();

Q_SIGNALS:
    // A request ended with its answer opened or with a failure; not when it was cancelled.
    void requestFinished(bool opened);

protected:
    void aboutToShow() override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    rest::RequestFields fields() const;
    void updateAuthFields();
    void updateBodySection();
    void setStatus(const QString& text);
    // Cancels the active request without a word; it is no longer the active one.
    void cancelActive();
    void transferDone(uint64_t id, rest::FetchResult result, const QString& tabName);
    void parseAndOpen(uint64_t id, QByteArray body, const QString& tabName);
    void failed(uint64_t id, const QString& message);
    // The end of request `id`, whatever happened: the send button follows the newest one.
    void settle(uint64_t id);

    window::AppView* m_view;
    QComboBox* m_method;
    QLineEdit* m_url;
    QComboBox* m_authType;
    QWidget* m_basicFields;
    QWidget* m_bearerFields;
    QWidget* m_apiKeyFields;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_token;
    QLineEdit* m_apiKeyName;
    QLineEdit* m_apiKeyValue;
    QPlainTextEdit* m_headers;
    QWidget* m_bodySection;
    QPlainTextEdit* m_body;
    QLabel* m_status;
    QPushButton* m_send;

    QNetworkAccessManager* m_network;
    rest::FetchLimits m_limits;
    uint64_t m_nextId = 1;
    uint64_t m_active = 0; // the active request, 0: none
    std::unique_ptr<rest::RestFetch> m_fetch; // the active request's transfer
    uint64_t m_parseOperation = 0; // the active request's parse on the queue
    QElapsedTimer m_started;
};

} // namespace voxtrel::tools
