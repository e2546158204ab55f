/*
 * Builds the REST dialog and carries a request from its form to a new editor tab. send() has the
 * fields checked, starts a RestFetch and shows progress; transferDone() takes the answer and hands
 * the body to parseAndOpen(), which parses it on the view's operation queue and opens the result.
 * The stages run asynchronously and are tied together by the request's id: m_active holds the id
 * of the running request, or 0, and a callback whose id no longer matches leaves the dialog's
 * state to the newer request. Closing the dialog or sending again goes through cancelActive(), and
 * settle() gives the button back once nothing is running.
 */
#include "interface/tools/rest/restclient.h"

#include "interface/core/parser.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/ui/model/format.h"
#include "interface/editor/ui/notices.h"
#include "interface/window/appview.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <optional>
#include <utility>

namespace voxtrel::tools {

namespace {

    using editor::OperationQueue;

    const QString kSendText = QStringLiteral("Senden");
    const QString kLoadingText = QStringLiteral("⏳ Lade...");

    QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& placeholder, bool masked)
    {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(placeholder);
        // A masked field starts hidden, matching the eye button, which starts unchecked.
        if (masked)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    }

    // The eye button beside a masked field: shows the text in plain while it is pressed in,
    // and is highlighted meanwhile.
    QToolButton* eyeButton(QWidget* parent, const char* name, const QString& tip, QLineEdit* field)
    {
        auto* button = new QToolButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QStringLiteral("👁"));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setCheckable(true);
        button->setProperty("active", false);
        // The field is the connection's context, so the lambda is not called once the field is
        // gone.
        QObject::connect(button, &QToolButton::toggled, field, [button, field](bool plain) {
            field->setEchoMode(plain ? QLineEdit::Normal : QLineEdit::Password);
            button->setProperty("active", plain);
            // A style sheet rule that selects on a dynamic property is not evaluated again when
            // the property changes. Unpolishing and polishing makes the new value of "active"
            // visible.
            button->style()->unpolish(button);
            button->style()->polish(button);
        });
        return button;
    }

    // Adding the widgets to the layout makes them children of the container, so showing or hiding
    // the container switches the whole row. Tool buttons get stretch 0 and keep their natural
    // width; the other widgets share the rest equally.
    QWidget* row(QWidget* parent, const char* name, std::initializer_list<QWidget*> widgets)
    {
        auto* container = new QWidget(parent);
        container->setObjectName(QString::fromLatin1(name));
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : widgets)
            layout->addWidget(w, qobject_cast<QToolButton*>(w) ? 0 : 1);
        return container;
    }

    QLabel* caption(QWidget* parent, const QString& text)
    {
        auto* label = new QLabel(text, parent);
        label->setProperty("role", QStringLiteral("caption"));
        return label;
    }

} // namespace

QString RestClient::exampleUrl() { return QStringLiteral("https://jsonplaceholder.typicode.com/posts"); }

// The network manager is a child of the dialog, while m_fetch is a member. Members are destroyed
// before the base class deletes the children, so a running fetch can still abort its reply while
// the manager exists.
RestClient::RestClient(window::AppView* view)
    : OverlayPanel(view, { "restOverlay", "restModal", "btnRestClose" }, QSize(600, 640))
    , m_view(view)
    , m_network(new QNetworkAccessManager(this))
{
    setTitle(QStringLiteral("🌐 REST-Client"));
    QWidget* b = box();

    m_method = new QComboBox(b);
    m_method->setObjectName(QStringLiteral("restMethod"));
    m_method->addItems({ QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"), QStringLiteral("DELETE"),
        QStringLiteral("PATCH") });
    m_url = lineEdit(b, "restUrlInput", exampleUrl(), false);
    // Filled in as real text, not just as the placeholder, so a request can be sent without typing
    // anything.
    m_url->setText(exampleUrl());
    auto* requestRow = new QHBoxLayout;
    requestRow->addWidget(m_method);
    requestRow->addWidget(m_url, 1);
    body()->addLayout(requestRow);

    m_authType = new QComboBox(b);
    m_authType->setObjectName(QStringLiteral("restAuthType"));
    // The second argument is the key that fields() and updateAuthFields() compare. The visible
    // text can change freely, but a changed key must be changed in both of them too.
    m_authType->addItem(QStringLiteral("Keine"), QStringLiteral("none"));
    m_authType->addItem(QStringLiteral("Basic Auth (Benutzername / Passwort)"), QStringLiteral("basic"));
    m_authType->addItem(QStringLiteral("Bearer Token"), QStringLiteral("bearer"));
    m_authType->addItem(QStringLiteral("API Key"), QStringLiteral("apikey"));
    auto* authLabel = caption(b, QStringLiteral("Authentifizierung:"));
    authLabel->setBuddy(m_authType);
    auto* authRow = new QHBoxLayout;
    authRow->addWidget(authLabel);
    authRow->addWidget(m_authType, 1);
    body()->addLayout(authRow);

    m_user = lineEdit(b, "restAuthUser", QStringLiteral("Benutzername"), false);
    m_password = lineEdit(b, "restAuthPass", QStringLiteral("Passwort"), true);
    m_basicFields = row(b, "restAuthBasic",
        { m_user, m_password, eyeButton(b, "btnTogglePass", QStringLiteral("Passwort anzeigen"), m_password) });
    m_token = lineEdit(b, "restAuthToken", QStringLiteral("Bearer Token"), true);
    m_bearerFields = row(
        b, "restAuthBearer", { m_token, eyeButton(b, "btnToggleToken", QStringLiteral("Token anzeigen"), m_token) });
    m_apiKeyName = lineEdit(b, "restApiKeyName", QStringLiteral("Header-Name (z.B. X-API-Key)"), false);
    m_apiKeyName->setText(QStringLiteral("X-API-Key"));
    m_apiKeyValue = lineEdit(b, "restApiKeyValue", QStringLiteral("API Key Wert"), true);
    m_apiKeyFields = row(b, "restAuthApiKey",
        { m_apiKeyName, m_apiKeyValue,
            eyeButton(b, "btnToggleApiKey", QStringLiteral("Key anzeigen"), m_apiKeyValue) });
    // All three rows are added, and updateAuthFields() shows at most one of them.
    body()->addWidget(m_basicFields);
    body()->addWidget(m_bearerFields);
    body()->addWidget(m_apiKeyFields);

    m_headers = new QPlainTextEdit(b);
    m_headers->setObjectName(QStringLiteral("restHeaders"));
    m_headers->setPlaceholderText(QStringLiteral("{\"X-Custom-Header\": \"Wert\"}"));
    // Tab moves on to the next control instead of inserting a tab character, which keeps the form
    // usable from the keyboard.
    m_headers->setTabChangesFocus(true);
    auto* headersLabel = caption(b, QStringLiteral("Headers (optional, JSON):"));
    headersLabel->setBuddy(m_headers);
    body()->addWidget(headersLabel);
    body()->addWidget(m_headers, 1);

    m_bodySection = new QWidget(b);
    m_bodySection->setObjectName(QStringLiteral("restBodySection"));
    auto* bodyLayout = new QVBoxLayout(m_bodySection);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_body = new QPlainTextEdit(m_bodySection);
    m_body->setObjectName(QStringLiteral("restBody"));
    m_body->setPlaceholderText(QStringLiteral("{\"key\": \"value\"}"));
    m_body->setTabChangesFocus(true);
    auto* bodyLabel = caption(m_bodySection, QStringLiteral("Body (optional, JSON):"));
    bodyLabel->setBuddy(m_body);
    bodyLayout->addWidget(bodyLabel);
    bodyLayout->addWidget(m_body, 1);
    // While visible, the body section gets twice the stretch of the header field above. When it is
    // hidden, the header field takes the space.
    body()->addWidget(m_bodySection, 2);

    m_status = new QLabel(b);
    m_status->setObjectName(QStringLiteral("restStatus"));
    // The status shows text from outside, such as the server's reason phrase. With the default
    // format QLabel would guess, and could render such text as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_send = new QPushButton(kSendText, b);
    m_send->setObjectName(QStringLiteral("btnRestSend"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_send);
    body()->addLayout(bottom);

    connect(m_authType, &QComboBox::currentIndexChanged, this, [this] { updateAuthFields(); });
    connect(m_method, &QComboBox::currentIndexChanged, this, [this] { updateBodySection(); });
    // Return works even while the send button is disabled, so send() can be entered during a
    // running request. It cancels that request first.
    connect(m_url, &QLineEdit::returnPressed, this, [this] { send(); });
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    // The combo boxes received their first index before the signals were connected, so the initial
    // visibility has to be set by hand.
    updateAuthFields();
    updateBodySection();
}

// The queue may be gone already: a parse still on it finds this dialog gone and does nothing.
RestClient::~RestClient() = default;

void RestClient::open()
{
    showPanel();
    m_url->setFocus(Qt::OtherFocusReason);
}

void RestClient::aboutToShow()
{
    // 600 px wide, at most 90 % of the window's width and 80 % of its height.
    const QSize size(qMin(600, qRound(width() * 0.9)), qMin(640, qRound(height() * 0.8)));
    // Centres the box. In an 800 x 700 window the size is min(600, 720) by min(640, 560), so 600 x
    // 560, placed at (100, 70).
    box()->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    // Clears the message of an earlier request. The form's fields keep their contents.
    setStatus(QString());
    updateBodySection();
    // Installed on the application, because the Escape key goes to whichever widget has the focus.
    // hideEvent() removes it again; installing a filter twice does not make it run twice.
    qApp->installEventFilter(this);
}

void RestClient::hideEvent(QHideEvent* event)
{
    // Closing cancels the running request. (A hidden window, minimised say, hides the
    // dialog too without closing it.)
    if (!event->spontaneous()) {
        qApp->removeEventFilter(this);
        if (m_active) {
            // cancelActive() already sets m_active to 0, so settle(0) has no request to end and
            // merely restores the button. After a successful load m_active is 0 before hide(), and
            // this branch is skipped.
            cancelActive();
            settle(0);
        }
    }
    OverlayPanel::hideEvent(event);
}

void RestClient::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // this dialog closes by its button or the overlay only
        return;
    }
    OverlayPanel::keyPressEvent(event);
}

bool RestClient::eventFilter(QObject* watched, QEvent* event)
{
    // The window closes every overlay on Escape; not this one.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible()) {
        // Only keys aimed at a widget of this window are swallowed. A key for another window
        // passes, so Escape can still close the open list of a combo box. Returning true keeps the
        // event from the watched widget altogether.
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target->window() == window())
            return true;
    }
    return OverlayPanel::eventFilter(watched, event);
}

rest::RequestFields RestClient::fields() const
{
    rest::RequestFields f;
    f.method = m_method->currentText();
    f.url = m_url->text();
    const QString kind = m_authType->currentData().toString();
    // A key that matches none of the three gives None, and the request then goes out without
    // generated authentication.
    f.auth = kind == QLatin1String("basic") ? rest::AuthKind::Basic
        : kind == QLatin1String("bearer")   ? rest::AuthKind::Bearer
        : kind == QLatin1String("apikey")   ? rest::AuthKind::ApiKey
                                            : rest::AuthKind::None;
    // The fields of every kind are copied, hidden ones included. prepareRequest reads only those
    // of the chosen kind, so a leftover token has no effect under Basic.
    f.user = m_user->text();
    f.password = m_password->text();
    f.token = m_token->text();
    f.apiKeyName = m_apiKeyName->text();
    f.apiKeyValue = m_apiKeyValue->text();
    f.headers = m_headers->toPlainText();
    f.body = m_body->toPlainText();
    return f;
}

void RestClient::updateAuthFields()
{
    // Hiding a row does not clear it: switching the kind back and forth keeps what was typed.
    const QString kind = m_authType->currentData().toString();
    m_basicFields->setVisible(kind == QLatin1String("basic"));
    m_bearerFields->setVisible(kind == QLatin1String("bearer"));
    m_apiKeyFields->setVisible(kind == QLatin1String("apikey"));
}

void RestClient::updateBodySection() { m_bodySection->setVisible(rest::methodSendsBody(m_method->currentText())); }

void RestClient::setStatus(const QString& text)
{
    m_status->setText(text);
    // The style follows from the sign the text starts with, so a message without one of these two
    // signs appears as plain status.
    const QString kind = text.startsWith(QStringLiteral("❌")) ? QStringLiteral("error")
        : text.startsWith(QStringLiteral("⚠"))                ? QStringLiteral("warning")
                                                              : QString();
    // A property not yet set reads as an empty string, equal to the plain kind. The style is
    // worked out again only when the kind really changes.
    if (m_status->property("kind").toString() != kind) {
        m_status->setProperty("kind", kind);
        m_status->style()->unpolish(m_status);
        m_status->style()->polish(m_status);
    }
}

// Checking comes before cancelling: when the new fields are refused, a request already running
// goes on, and only its status line is overwritten by the refusal.
void RestClient::send()
{
    rest::Preparation prepared = rest::prepareRequest(fields());
    if (!prepared.request) {
        setStatus(prepared.refusal);
        return;
    }
    // Refers into `prepared`, which lives until the end of this function. The callback below must
    // not capture it, and so it takes the tab name by value.
    const rest::PreparedRequest& request = *prepared.request;
    // Ends an earlier request, whether it is still transferring or already being parsed, before
    // the new id takes its place.
    cancelActive();
    const uint64_t id = m_nextId++;
    m_active = id;
    m_send->setEnabled(false);
    m_send->setText(kLoadingText);
    // The URL as typed, except a password in it.
    const QString shown = request.url.password().isEmpty()
        ? request.urlText
        : request.url.adjusted(QUrl::RemovePassword).toString(QUrl::FullyEncoded);
    setStatus(QString::fromLatin1(request.method) + QLatin1Char(' ') + shown + QStringLiteral(" ..."));
    // Runs across transfer and parsing; parseAndOpen() passes the elapsed time on with the result.
    m_started.start();
    // The callback is posted to the event loop, so m_fetch is assigned before it can run. The tab
    // name comes from the URL requested here, not from a redirect's target.
    m_fetch = std::make_unique<rest::RestFetch>(
        m_network, request, m_limits, [this, id, name = rest::responseTabName(request.url)](rest::FetchResult result) {
            transferDone(id, std::move(result), name);
        });
}

void RestClient::cancelActive()
{
    // Cleared before anything is cancelled, so that an ending reported for the old request no
    // longer matches. Destroying the fetch keeps its callback from running, and the exchange with
    // 0 makes sure the parse is cancelled just once.
    m_active = 0;
    m_fetch.reset();
    if (const uint64_t op = std::exchange(m_parseOperation, 0))
        m_view->queue()->cancel(op);
}

void RestClient::transferDone(uint64_t id, rest::FetchResult result, const QString& tabName)
{
    // An answer of a request that was cancelled or overtaken is dropped without touching the
    // status or the button.
    if (id != m_active)
        return;
    // This destroys the RestFetch from within its own callback. That works because the posted call
    // holds its own copy of the callback, and `tabName` refers to the name captured in that copy.
    m_fetch.reset();
    switch (result.outcome) {
    case rest::FetchResult::Outcome::TimedOut:
        setStatus(QStringLiteral("❌ Zeitüberschreitung nach 30 Sekunden"));
        m_view->notices().notify(QStringLiteral("Laden fehlgeschlagen: Zeitüberschreitung"), QStringLiteral("error"));
        settle(id);
        Q_EMIT requestFinished(false);
        return;
    case rest::FetchResult::Outcome::Failed:
        failed(id, result.error);
        return;
    case rest::FetchResult::Outcome::Ok:
        break;
    }
    // Taken before the body is moved away below.
    const auto size = static_cast<uint64_t>(result.body.size());
    // One arg() call with all three texts replaces the markers in a single pass, so a "%3" in the
    // server's reason phrase stays as it is.
    setStatus(QStringLiteral("HTTP %1 %2 – %3")
                  .arg(QString::number(result.status), result.statusText, editor::formatSize(size)));
    parseAndOpen(id, std::move(result.body), tabName);
}

void RestClient::parseAndOpen(uint64_t id, QByteArray text, const QString& tabName)
{
    struct Parse {
        QByteArray text;
        std::optional<editor::LoadResult> result;
        QString error;
    };
    // Shared by the two lambdas: the first fills it without touching the dialog, the second reads
    // it. It also keeps the text alive for the parser's view, even if the dialog is gone by then.
    auto parse = std::make_shared<Parse>();
    parse->text = std::move(text);
    // The number is kept so that cancelActive() can stop the parse.
    m_parseOperation = m_view->queue()->run(
        this, nullptr, QStringLiteral("rest-parse"),
        [parse](OperationQueue::Context& context) {
            // Has to be read before the text is released below, as it becomes the file size of the
            // result.
            const auto size = static_cast<uint64_t>(parse->text.size());
            core::ParseOptions options;
            // Returns false once the operation is cancelled, which tells the parser to stop.
            options.progress = [&context](uint64_t, uint64_t) { return !context.cancelled(); };
            auto parsed = core::parseDocument(std::string_view(parse->text.constData(), size), options);
            // Releases the raw bytes as soon as they are parsed. An answer may be as large as the
            // fetch limit, and the shared state lives until the ending has run.
            parse->text = QByteArray();
            if (!parsed) {
                parse->error = QString::fromStdString(parsed.error().message);
                return;
            }
            core::ParsedDocument& document = parsed.value();
            editor::LoadResult result;
            result.data = std::move(document.data);
            result.wasConcatenated = document.wasConcatenated;
            result.replacedSequences = document.replacedSequences;
            result.fileSize = size;
            // Indentation and line ending are fixed values here, not measured from the answer.
            result.indent = "  ";
            result.crlf = false;
            parse->result = std::move(result);
        },
        [this, id, parse, tabName](const OperationQueue::Ending& ending) {
            // m_parseOperation is left alone on this path, since it may already belong to the
            // newer request. settle() frees the button only if no other request is running.
            if (id != m_active) {
                settle(id); // closed or overtaken meanwhile
                return;
            }
            m_parseOperation = 0;
            if (ending.cancelled) {
                settle(id);
                return;
            }
            // Two kinds of failure meet here: the operation itself failed, or it ended normally
            // but the parser rejected the text and no result was stored. The operation's error
            // takes precedence.
            if (ending.failed() || !parse->result) {
                failed(id, ending.failed() ? ending.error : parse->error);
                return;
            }
            editor::LoadResult result = std::move(*parse->result);
            result.name = tabName;
            m_view->openResult(std::move(result), m_started.elapsed());
            m_view->notices().notify(QStringLiteral("JSON von URL geladen"));
            // Cleared before hide(), otherwise hideEvent() would take the finished request for a
            // running one and cancel it. settle() still restores the button, because no request is
            // active.
            m_active = 0;
            hide();
            settle(id);
            Q_EMIT requestFinished(true);
        });
}

// Common end for transfer and parse errors. The dialog stays open with its fields unchanged, so
// the request can be corrected and sent again.
void RestClient::failed(uint64_t id, const QString& message)
{
    setStatus(QStringLiteral("❌ ") + message);
    m_view->notices().notify(QStringLiteral("Laden fehlgeschlagen: ") + message, QStringLiteral("error"));
    settle(id);
    Q_EMIT requestFinished(false);
}

void RestClient::settle(uint64_t id)
{
    // The id 0 means that no request is meant, so it must not count as active merely because
    // m_active is 0 too.
    const bool wasActive = id != 0 && id == m_active;
    if (wasActive)
        m_active = 0;
    // If request 3 ends late while 4 is running, wasActive is false and m_active is 4, so the
    // button keeps its loading state. When 4 ends itself, or after a cancel with m_active at 0,
    // the button is restored.
    if (wasActive || m_active == 0) {
        m_send->setEnabled(true);
        m_send->setText(kSendText);
    }
}

} // namespace voxtrel::tools
