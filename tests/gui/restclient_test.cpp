// The REST client over its real widgets against a real HTTP server on 127.0.0.1: the
// controls and their rules, an answer opened as a new tab, failures, the time limit, the
// headers each authentication kind sends, credentials kept off plain HTTP before any
// connection, and cancelling by closing or by a newer request.

#include "tests/gui/appviewtest.h"
#include "tests/tools/rest_testserver.h"

#include "interface/core/parser.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/ui/notification.h"
#include "interface/tools/rest/restclient.h"
#include "interface/tools/tools.h"
#include "interface/window/appview.h"
#include "interface/workspace/workspace.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace voxtrel;
using namespace Qt::Literals::StringLiterals;
using test::HttpRequest;
using test::TestHttpServer;

namespace {

// Runs the client against a local server whose handler each test sets to answer, delay or stay
// silent. A test opens the dialog, fills fields by object name and sends; the outcome is then read
// from the status line, the notification, the document tabs and the requests the server recorded.
// Refused input is checked right after the click or key, because the status changes before that
// call returns. Requests that go out end with requestFinished, which must be awaited, and a
// successful one still needs waitForTabs() before the editor is examined.
class RestClientTest : public test::AppViewTest {
protected:
    RestClientTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_tools = new tools::Tools(m_view);
        m_window.show();
        // Keys go where the focus is only in the active window.
        m_window.activateWindow();
        // Fatal assertions cannot be used in a constructor, so a failure here is only recorded and
        // the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_window));
        EXPECT_TRUE(m_server.listening());
    }
    tools::RestClient* client() const { return m_tools->restClient(); }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    QString status() const { return find<QLabel>("restStatus")->text(); }
    QString note() const { return find<editor::Notification>("notification")->text(); }
    QPushButton* sendButton() const { return find<QPushButton>("btnRestSend"); }
    bool dialogShown() const { return find<QWidget>("restOverlay")->isVisible(); }
    QStringList tabTexts() const
    {
        QStringList texts;
        auto* tabs = m_view->findChild<QTabBar*>(u"documentTabs"_s);
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        return texts;
    }

    void openDialog()
    {
        QTest::mouseClick(find<QToolButton>("btnRestClient"), Qt::LeftButton);
        ASSERT_TRUE(dialogShown());
    }
    // Selects by the visible text. The assertion matters because findText() gives -1 for an
    // unknown text, and setting that index would silently clear the selection.
    void choose(const char* combo, const char* text)
    {
        auto* box = find<QComboBox>(combo);
        const int index = box->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        box->setCurrentIndex(index);
    }
    // Goes by the item's data, since the visible labels are translated: "none" is shown as
    // "Keine".
    void chooseAuth(const char* kind)
    {
        auto* box = find<QComboBox>("restAuthType");
        box->setCurrentIndex(box->findData(QString::fromLatin1(kind)));
    }
    // Replaces the content of either kind of text field. A line edit gets real key events after
    // being cleared, so an empty text just empties it; a multi-line field is set in one step. The
    // name must belong to one of the two.
    void type(const char* field, const QString& text)
    {
        if (auto* line = find<QLineEdit>(field)) {
            line->clear();
            QTest::keyClicks(line, text);
        } else {
            find<QPlainTextEdit>(field)->setPlainText(text);
        }
    }
    // Sends with the button and waits for the request to end; gives whether it opened a tab.
    bool send()
    {
        // Connected before the click, and wait() needs the signal to come from the event loop. Use
        // this only for requests that really start, not for input the dialog refuses.
        QSignalSpy finished(client(), &tools::RestClient::requestFinished);
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        EXPECT_TRUE(finished.wait(10000)) << status().toStdString();
        // The check for an empty spy keeps first() from being called on nothing after a timeout.
        // The wait above is not fatal because this function returns a value.
        return !finished.isEmpty() && finished.first().first().toBool();
    }
    // The end of a request is not yet the end of loading: the answer becomes a document
    // afterwards. The count is the total of open documents, not the number of new ones.
    void waitForTabs(qsizetype count)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !m_view->editor()->isBusy() && m_workspace->documents().size() == size_t(count); }, 10000));
        // One more turn of the event loop handles what was still posted when the count was
        // reached.
        QTest::qWait(1);
    }

    // Built after the base fixture's window and destroyed before it, as a member of the derived
    // class.
    TestHttpServer m_server;
    workspace::Workspace* m_workspace;
    tools::Tools* m_tools;
};

TEST_F(RestClientTest, ControlsAndTheirRules)
{
    // Available without a document; opens with the focus in the URL field.
    openDialog();
    EXPECT_EQ(client()->titleLabel()->text(), u"🌐 REST-Client"_s);
    EXPECT_LE(find<QWidget>("restModal")->width(), 600);
    EXPECT_TRUE(find<QLineEdit>("restUrlInput")->hasFocus());
    EXPECT_EQ(find<QComboBox>("restMethod")->currentText(), u"GET"_s);
    EXPECT_EQ(find<QLineEdit>("restUrlInput")->text(), tools::RestClient::exampleUrl());
    EXPECT_EQ(find<QComboBox>("restAuthType")->currentText(), u"Keine"_s);
    EXPECT_EQ(find<QLineEdit>("restApiKeyName")->text(), u"X-API-Key"_s);
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(sendButton()->text(), u"Senden"_s);

    // Only the selected kind's fields show.
    const struct {
        const char* kind;
        std::vector<const char*> shown;
    } kinds[] = {
        { "none", {} },
        { "basic", { "restAuthUser", "restAuthPass", "btnTogglePass" } },
        { "bearer", { "restAuthToken", "btnToggleToken" } },
        { "apikey", { "restApiKeyName", "restApiKeyValue", "btnToggleApiKey" } },
    };
    // Goes through all eight fields for every kind, so a field left over from the kind before is
    // noticed as well as a missing one.
    for (const auto& k : kinds) {
        chooseAuth(k.kind);
        for (const char* field : { "restAuthUser", "restAuthPass", "btnTogglePass", "restAuthToken", "btnToggleToken",
                 "restApiKeyName", "restApiKeyValue", "btnToggleApiKey" }) {
            // Compared as string_view, because comparing the two char pointers would compare
            // addresses.
            const bool expected = std::find_if(k.shown.begin(), k.shown.end(), [&](const char* s) {
                return std::string_view(s) == field;
            }) != k.shown.end();
            EXPECT_EQ(find<QWidget>(field)->isVisible(), expected) << k.kind << " " << field;
        }
    }

    // The eye buttons unmask their field and stay highlighted meanwhile.
    for (const auto& [button, field] : { std::pair { "btnTogglePass", "restAuthPass" },
             std::pair { "btnToggleToken", "restAuthToken" }, std::pair { "btnToggleApiKey", "restApiKeyValue" } }) {
        auto* eye = find<QToolButton>(button);
        auto* edit = find<QLineEdit>(field);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << field;
        // The loop above ended with the API key kind, so the other two eye buttons are hidden now.
        // click() works on a hidden button as long as it is enabled.
        eye->click();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << field;
        EXPECT_TRUE(eye->property("active").toBool()) << button;
        eye->click();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << field;
        EXPECT_FALSE(eye->property("active").toBool()) << button;
    }
    EXPECT_EQ(find<QToolButton>("btnTogglePass")->toolTip(), u"Passwort anzeigen"_s);

    // The body section only for methods that send one.
    for (const char* method : { "GET", "POST", "PUT", "DELETE", "PATCH" }) {
        choose("restMethod", method);
        const bool sends = std::string_view(method) != "GET" && std::string_view(method) != "DELETE";
        EXPECT_EQ(find<QWidget>("restBodySection")->isVisible(), sends) << method;
    }

    // Refusals show in the status line and connect nowhere; Enter in the URL field sends.
    chooseAuth("bearer");
    type("restAuthToken", QString());
    type("restUrlInput", m_server.url("/x"));
    // The URL is valid and the server is listening, so nothing but the empty token holds this
    // request back.
    QTest::keyClick(find<QLineEdit>("restUrlInput"), Qt::Key_Return);
    EXPECT_EQ(status(), u"⚠ Token erforderlich"_s);
    // Takes the token check out of the way so that the body is reached.
    chooseAuth("none");
    choose("restMethod", "POST");
    // The value after the colon is missing, so the parser stumbles over the closing brace. Its
    // message is passed on behind the prefix.
    type("restBody", u"{\"a\": }"_s);
    QTest::keyClick(find<QLineEdit>("restUrlInput"), Qt::Key_Return);
    EXPECT_TRUE(status().startsWith(u"⚠ Body-JSON ungültig: Unerwartetes Zeichen '}'"_s)) << status().toStdString();
    // The method is still POST with the broken body, yet the missing URL is reported: the URL is
    // checked before the body.
    type("restUrlInput", QString());
    QTest::keyClick(find<QLineEdit>("restUrlInput"), Qt::Key_Return);
    EXPECT_EQ(status(), u"⚠ Bitte URL eingeben"_s);
    EXPECT_EQ(sendButton()->text(), u"Senden"_s);
    // Covers all three refusals above, since the server counts from the start of the test.
    EXPECT_EQ(m_server.connections(), 0);

    // Escape does not close this dialog, wherever the focus is in it.
    QTest::keyClick(find<QLineEdit>("restUrlInput"), Qt::Key_Escape);
    find<QComboBox>("restMethod")->setFocus();
    QTest::keyClick(find<QComboBox>("restMethod"), Qt::Key_Escape);
    EXPECT_TRUE(dialogShown());

    // The close button and a click on the overlay close it; opening again empties the
    // status line and keeps the fields.
    QTest::mouseClick(find<QToolButton>("btnRestClose"), Qt::LeftButton);
    EXPECT_FALSE(dialogShown());
    openDialog();
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(find<QComboBox>("restMethod")->currentText(), u"POST"_s);
    EXPECT_TRUE(find<QWidget>("restBodySection")->isVisible());
    // A point near the corner lies on the overlay beside the dialog; without a position the click
    // would go to the overlay's middle.
    QTest::mouseClick(find<QWidget>("restOverlay"), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(dialogShown());
}

TEST_F(RestClientTest, AnAnswerOpensAsANewUnsavedTab)
{
    const QByteArray answer = R"([{"id": 1, "title": "a"}, {"id": 2}])";
    // The answer comes 200 ms late so that the request stays open for a while. The inner lambda
    // copies the answer, and with the socket as its context the timer does not fire once the
    // socket is gone.
    m_server.setHandler([&](const HttpRequest&, QTcpSocket* socket) {
        QTimer::singleShot(200, socket, [socket, answer] { TestHttpServer::respond(socket, 200, "OK", answer); });
    });
    // The tab is named after the last path segment, with a trailing slash ignored; a URL without a
    // path gets a fixed name.
    const struct {
        const char* path;
        const char* tab;
    } cases[] = {
        { "/api/posts/", "posts" },
        { "", "api-response.json" },
    };
    for (const auto& c : cases) {
        openDialog();
        type("restUrlInput", m_server.url(c.path));
        choose("restMethod", "GET");
        // Uses its own spy in place of send(), because the state between the click and the end of
        // the request is checked here.
        QSignalSpy finished(client(), &tools::RestClient::requestFinished);
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        // While it runs.
        EXPECT_FALSE(sendButton()->isEnabled());
        EXPECT_EQ(sendButton()->text(), u"⏳ Lade..."_s);
        EXPECT_EQ(status(), u"GET "_s + m_server.url(c.path) + u" ..."_s);
        ASSERT_TRUE(finished.wait(10000)) << status().toStdString();
        EXPECT_TRUE(finished.first().first().toBool());
        // The size is that of the body in bytes, here 36.
        EXPECT_EQ(status(), u"HTTP 200 OK – %1 B"_s.arg(answer.size()));
        EXPECT_FALSE(dialogShown());
        EXPECT_TRUE(sendButton()->isEnabled());
        EXPECT_EQ(sendButton()->text(), u"Senden"_s);
        EXPECT_EQ(note(), u"JSON von URL geladen"_s);
        // The index of the case plus one: 1 after the first round and 2 after the second, as the
        // first tab stays open.
        waitForTabs(&c - cases + 1);
        editor::Editor* editor = m_view->editor();
        EXPECT_EQ(editor->fileName(), QString::fromLatin1(c.tab));
        EXPECT_EQ(tabTexts().last(), u"● "_s + QString::fromLatin1(c.tab)) << "unsaved";
        // There is no file behind the document, which is why it counts as modified from the start.
        EXPECT_TRUE(editor->currentFilePath().isEmpty());
        EXPECT_TRUE(editor->isModified());
        EXPECT_EQ(editor->fileSize(), uint64_t(answer.size()));
        // The answer is a single line with no indentation or line breaks to go by, so these are
        // the values used in that case.
        EXPECT_EQ(editor->originalIndent(), u"  "_s);
        EXPECT_FALSE(editor->originalCrlf());
        ASSERT_TRUE(editor->jsonData());
        EXPECT_EQ(editor->jsonData()->size(), 2u);
    }
    EXPECT_EQ(m_server.requests().front().header("Accept").value_or("<none>"), "application/json");
}

TEST_F(RestClientTest, FailuresShowInTheStatusLineAndAsNotification)
{
    // Ten seconds and 1000 bytes: long enough that no case here runs out of time, small enough to
    // exceed with short answers.
    client()->setLimits({ 10000, 1000 });
    // Taken from the parser itself so that the test does not repeat its wording. Both this text
    // and the page served below fail at the first character.
    const auto parseError = core::parseDocument("<html>").error().message;
    const struct {
        const char* path;
        QString message;
    } cases[] = {
        { "/missing", u"HTTP 404: Not Found"_s },
        { "/page", QString::fromStdString(parseError) },
        { "/empty", u"Die JSON-Datei ist leer"_s },
        { "/stream", u"Antwort ist größer als 1000 B"_s },
        { "/declared", u"Antwort ist zu groß (1.0 KB; Maximum: 1000 B)"_s },
    };
    // White space alone counts as empty. The chunked answer has 1 + 1000 + 1 = 1002 bytes and
    // announces no length, so the limit can only be noticed while reading. The last one sends no
    // body but declares 1024 bytes, so it is refused by its header alone, and its message can name
    // the size.
    m_server.setHandler([](const HttpRequest& request, QTcpSocket* socket) {
        if (request.target == "/missing")
            TestHttpServer::respond(socket, 404, "Not Found", R"({"error": "no"})");
        else if (request.target == "/page")
            TestHttpServer::respond(socket, 200, "OK", "<html></html>");
        else if (request.target == "/empty")
            TestHttpServer::respond(socket, 200, "OK", " \n");
        else if (request.target == "/stream")
            TestHttpServer::respondChunked(socket, "[" + QByteArray(1000, ' ') + "]", 100);
        else
            TestHttpServer::respond(socket, 200, "OK", {}, 1024);
    });
    openDialog();
    choose("restMethod", "GET");
    // The dialog stays open after a failure, so the next case just changes the URL and sends
    // again.
    for (const auto& c : cases) {
        type("restUrlInput", m_server.url(c.path));
        EXPECT_FALSE(send()) << c.path;
        EXPECT_EQ(status(), u"❌ "_s + c.message) << c.path;
        EXPECT_EQ(note(), u"Laden fehlgeschlagen: "_s + c.message) << c.path;
        EXPECT_EQ(find<editor::Notification>("notification")->type(), u"error"_s);
        EXPECT_TRUE(dialogShown());
        EXPECT_TRUE(sendButton()->isEnabled());
        EXPECT_EQ(sendButton()->text(), u"Senden"_s);
    }
    // Time for a tab that a failed answer might wrongly open to appear.
    QTest::qWait(50);
    EXPECT_TRUE(m_workspace->documents().empty());
    EXPECT_FALSE(m_view->editor()->hasDocument());
}

TEST_F(RestClientTest, AnswerTooLateRunsOutOfTime)
{
    // 300 ms keeps the test short. The status text is fixed wording and does not follow the limit
    // set here.
    client()->setLimits({ 300, 1000 });
    // The request is accepted and never answered, so only the time limit can end it.
    m_server.setHandler([](const HttpRequest&, QTcpSocket*) {});
    openDialog();
    type("restUrlInput", m_server.url("/slow"));
    EXPECT_FALSE(send());
    EXPECT_EQ(status(), u"❌ Zeitüberschreitung nach 30 Sekunden"_s);
    EXPECT_EQ(note(), u"Laden fehlgeschlagen: Zeitüberschreitung"_s);
    EXPECT_EQ(sendButton()->text(), u"Senden"_s);
    EXPECT_TRUE(sendButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, 5000)) << "the request was dropped";
}

TEST_F(RestClientTest, HeadersOfEachAuthenticationKindAsTheServerReceivesThem)
{
    m_server.setHandler(
        [](const HttpRequest&, QTcpSocket* socket) { TestHttpServer::respond(socket, 200, "OK", R"({"ok": true})"); });
    // fill runs after the kind was chosen and sets that kind's fields. The token is entered with
    // spaces around it and has to arrive without them. The API key case also shows that the token
    // still standing in its hidden field is not sent.
    const struct {
        const char* kind;
        std::function<void()> fill;
        std::vector<std::pair<const char*, const char*>> expected; // "<none>": not sent
    } cases[] = {
        { "basic",
            [&] {
                find<QLineEdit>("restAuthUser")->setText(u"Jürgen"_s);
                // Basic authentication joins name and password with a colon, so an empty password
                // is still a valid pair.
                find<QLineEdit>("restAuthPass")->setText(QString());
            },
            { { "Authorization", "Basic SsO8cmdlbjo=" }, { "Accept", "application/json" } } },
        { "bearer", [&] { find<QLineEdit>("restAuthToken")->setText(u" tok.123 "_s); },
            { { "Authorization", "Bearer tok.123" } } },
        { "apikey",
            [&] {
                find<QLineEdit>("restApiKeyName")->setText(u"X-Key"_s);
                find<QLineEdit>("restApiKeyValue")->setText(u"k-1"_s);
            },
            { { "X-Key", "k-1" }, { "Authorization", "<none>" } } },
        // Custom headers replace Accept, and a POST carries its body as JSON.
        { "none",
            [&] {
                // This case must stay last: the dialog keeps its fields when opened again, so the
                // POST would carry over into a following case. The lower-case name has to match
                // Accept, and the number is sent as its text.
                type("restHeaders", uR"({"accept": "text/plain", "X-Trace": 7})"_s);
                choose("restMethod", "POST");
                type("restBody", u" {\"name\": \"ä\"} "_s);
            },
            { { "Accept", "text/plain" }, { "X-Trace", "7" }, { "Content-Type", "application/json" },
                { "Authorization", "<none>" } } },
    };
    for (const auto& c : cases) {
        openDialog();
        type("restUrlInput", m_server.url("/api/items"));
        chooseAuth(c.kind);
        c.fill();
        // Credentials go out over plain HTTP here because the server is on the same machine.
        ASSERT_TRUE(send()) << c.kind << ": " << status().toStdString();
        ASSERT_FALSE(m_server.requests().empty());
        const HttpRequest& got = m_server.requests().back();
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(got.header(name).value_or("<none>").toStdString(), value) << c.kind << " " << name;
        // A custom header must replace the default, not be added next to it.
        EXPECT_EQ(got.count("Accept"), 1) << c.kind;
        if (std::string_view(c.kind) == "none") {
            EXPECT_EQ(got.method, "POST");
            // The spaces around the body are cut off, while its inner formatting is kept as typed.
            EXPECT_EQ(got.body, QByteArray("{\"name\": \"ä\"}"));
        } else {
            EXPECT_EQ(got.method, "GET");
            EXPECT_TRUE(got.body.isEmpty());
        }
    }
    // Four successful requests, one tab each.
    waitForTabs(4);
}

TEST_F(RestClientTest, CredentialsToAnotherMachineOverPlainHttpAreRefusedBeforeConnecting)
{
    // Every connection of the process goes through the test server as its proxy, so that
    // any request to any host would show up there.
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server.port()));
    // The application proxy holds for the whole process. The destructor puts the old one back even
    // when a fatal assertion leaves the test early, so later tests are not affected.
    struct Restore {
        QNetworkProxy proxy;
        ~Restore() { QNetworkProxy::setApplicationProxy(proxy); }
    } restore { previous };
    m_server.setHandler(
        [](const HttpRequest&, QTcpSocket* socket) { TestHttpServer::respond(socket, 200, "OK", R"([1])"); });

    openDialog();
    // Names under .invalid never resolve, so this address can be reached only by way of the proxy.
    type("restUrlInput", u"http://example.invalid/data"_s);
    chooseAuth("bearer");
    find<QLineEdit>("restAuthToken")->setText(u"secret-token"_s);
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    EXPECT_EQ(status(), u"⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden"_s);
    // A custom authorization header without an authentication kind, too.
    chooseAuth("none");
    // The mixed case shows that the header name is recognised whatever its spelling in capitals
    // and small letters.
    type("restHeaders", uR"({"AuThOrIzAtIoN": "Token secret"})"_s);
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    EXPECT_EQ(status(), u"⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden"_s);
    EXPECT_EQ(sendButton()->text(), u"Senden"_s);
    // Time for a connection started in spite of the refusal to reach the server before the count
    // is read.
    QTest::qWait(200);
    EXPECT_EQ(m_server.connections(), 0);
    // Both the token and the custom header contain this word, so the message must not quote
    // either.
    EXPECT_FALSE(status().contains(u"secret"_s));

    // The same request without credentials does go out (through the proxy).
    type("restHeaders", QString());
    ASSERT_TRUE(send()) << status().toStdString();
    ASSERT_EQ(m_server.requests().size(), 1u);
    // A client sends the full URL as the target when it talks to an HTTP proxy, which proves the
    // way the request took.
    EXPECT_EQ(m_server.requests()[0].target, "http://example.invalid/data");
    // The bearer token is still in its field; with the kind set to "none" it must stay there.
    EXPECT_FALSE(m_server.requests()[0].header("Authorization"));
    waitForTabs(1);
    EXPECT_EQ(m_view->editor()->fileName(), u"data"_s);
}

TEST_F(RestClientTest, ClosingOrANewerRequestCancelsQuietly)
{
    // Only the fast path is answered, after 300 ms. Any other request stays open until the client
    // drops it.
    m_server.setHandler([](const HttpRequest& request, QTcpSocket* socket) {
        if (request.target == "/fast/items")
            QTimer::singleShot(300, socket, [socket] { TestHttpServer::respond(socket, 200, "OK", "[1, 2, 3]"); });
    });
    // Lives through the whole test, so it would also catch a late signal from a request cancelled
    // earlier.
    QSignalSpy finished(client(), &tools::RestClient::requestFinished);

    // Closing by the button, and by a click on the overlay.
    for (const bool byButton : { true, false }) {
        openDialog();
        type("restUrlInput", m_server.url("/slow"));
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        // Waits until the server sees the connection, so that closing interrupts a request really
        // under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 1; }, 5000));
        if (byButton)
            QTest::mouseClick(find<QToolButton>("btnRestClose"), Qt::LeftButton);
        else
            QTest::mouseClick(find<QWidget>("restOverlay"), Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_FALSE(dialogShown());
        EXPECT_FALSE(client()->isRequestActive());
        EXPECT_TRUE(sendButton()->isEnabled());
        EXPECT_EQ(sendButton()->text(), u"Senden"_s);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, 5000))
            << "the request was dropped";
        // Shows that the cancelled request left no text behind. The dialog also stays open after
        // the last round, and the part below types into it.
        openDialog();
        EXPECT_EQ(status(), QString());
    }
    // A cancelled request that still reported something would do so within this time.
    QTest::qWait(300);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(note(), QString());
    EXPECT_TRUE(m_workspace->documents().empty());

    // A newer request cancels the older one, which then never re-enables the button.
    type("restUrlInput", m_server.url("/slow"));
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 1; }, 5000));
    // (The button is disabled meanwhile; Enter in the URL field still sends.)
    type("restUrlInput", m_server.url("/fast/items"));
    QTest::keyClick(find<QLineEdit>("restUrlInput"), Qt::Key_Return);
    EXPECT_EQ(status(), u"GET "_s + m_server.url("/fast/items") + u" ..."_s);
    // Shorter than the 300 ms of the fast answer, so the newer request is still running while the
    // end of the older one is handled.
    QTest::qWait(100);
    EXPECT_FALSE(sendButton()->isEnabled());
    EXPECT_EQ(sendButton()->text(), u"⏳ Lade..."_s);
    ASSERT_TRUE(finished.wait(10000)) << status().toStdString();
    // Of the four requests in this test, three were cancelled and reported nothing.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(note(), u"JSON von URL geladen"_s);
    waitForTabs(1);
    EXPECT_EQ(m_view->editor()->fileName(), u"items"_s);
    EXPECT_EQ(m_server.requests().back().target, "/fast/items");
    // One connection is allowed, because HTTP may keep that of the answered request open for
    // reuse.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() <= 1; }, 5000)) << "the older one was dropped";
}

} // namespace
