// The REST client's HTTP exchange against a real server on 127.0.0.1: the size limit on
// declared and streamed answers, failed statuses, the time limit, redirects of requests
// carrying credentials, and cancellation.

#include "interface/tools/rest/model/restfetch.h"
#include "tests/tools/rest_testserver.h"

#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace voxtrel;
using namespace Qt::Literals::StringLiterals;
using test::HttpRequest;
using test::TestHttpServer;
using tools::rest::FetchLimits;
using tools::rest::FetchResult;
using Outcome = tools::rest::FetchResult::Outcome;

namespace {

// Runs the REST client's exchange against a server inside the test process and checks what comes
// back to the callback. A test installs a handler that plays the server's part, then calls fetch,
// which builds the request, runs one exchange to its end and returns the result. The handler can
// be replaced between fetches, and the server's record of requests shows what really went over the
// wire. GoogleTest builds a new fixture for every test, so that record starts empty each time. The
// cancellation test drives the exchange by hand, because fetch only returns once an answer or a
// failure has arrived.
class RestFetchTest : public ::testing::Test {
protected:
    // Qt's networking needs an application object with an event loop. The check matters because Qt
    // allows only one such object, and another suite in the same program may have created it
    // already.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps referring to argc and argv after its constructor returns, so
            // all three are static and outlive this function.
            static int argc = 1;
            static char name[] = "tools_tests";
            static char* argv[] = { name, nullptr };
            new QCoreApplication(argc, argv); // lives as long as the test program
        }
    }
    // An ASSERT cannot be used in a constructor, since it returns from the function. A server that
    // does not listen is therefore recorded as a failure, and the test body still runs.
    RestFetchTest() { EXPECT_TRUE(m_server.listening()); }

    // Runs one exchange from start to finish and returns its result. The change function is
    // applied after the URL is set and before the request is prepared, so it can add credentials
    // or headers. A default-constructed result comes back if the request is refused or no answer
    // arrives, and the failure is already recorded by then.
    FetchResult fetch(
        const QString& url, FetchLimits limits = {}, std::function<void(tools::rest::RequestFields&)> change = {})
    {
        tools::rest::RequestFields fields;
        fields.url = url;
        if (change)
            change(fields);
        // Preparing can refuse the fields, in which case request is empty and refusal holds the
        // reason. Dereferencing it without the check below would be undefined.
        const auto prepared = tools::rest::prepareRequest(fields);
        EXPECT_TRUE(prepared.request) << prepared.refusal.toStdString();
        if (!prepared.request)
            return {};
        // An optional tells "not called yet" apart from a result that merely holds default values.
        // Both variables are declared before the exchange, so they outlive it and the callback's
        // references stay valid while it is torn down.
        std::optional<FetchResult> result;
        int calls = 0;
        tools::rest::RestFetch exchange(&m_network, *prepared.request, limits, [&](FetchResult r) {
            ++calls;
            result = std::move(r);
        });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        // Nothing more arrives, the expiry of a short time limit included.
        if (limits.timeoutMs <= 1000)
            test::waitUntil([] { return false; }, limits.timeoutMs + 50);
        // A second report would raise the count. With a limit of 300 ms the wait above lasts
        // another 350 ms, so a timer still running after the answer would show up here. Limits
        // above 1000 ms skip that wait, and the count then covers only the time up to the first
        // result.
        EXPECT_EQ(calls, 1);
        return result.value_or(FetchResult {});
    }

    // Members are destroyed in reverse order, so the network manager goes before the server it
    // talks to.
    TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

// Each way of delimiting a body is tried at exactly the limit and one byte beyond it, so an
// off-by-one in either direction fails a case.
TEST_F(RestFetchTest, SizeLimitOnDeclaredAndStreamedAnswers)
{
    // The first value is the time limit in milliseconds, the second the size limit in bytes. Ten
    // seconds keeps the timer out of this test.
    const FetchLimits limits { 10000, 1000 };
    // Two brackets and 998 spaces make exactly 1000 bytes; the next body has 999 spaces and so
    // 1001 bytes.
    const QByteArray exact = "[" + QByteArray(998, ' ') + "]";
    const QByteArray over = "[" + QByteArray(999, ' ') + "]";
    // Only a declared length tells the client the full size in advance, which is why that message
    // can name 1001 B. The other two find out while reading and can name only the limit.
    enum class How { Declared, Chunked, UntilClose };
    const struct {
        How how;
        QByteArray body;
        const char* error; // nullptr: accepted
    } cases[] = {
        { How::Declared, exact, nullptr },
        { How::Chunked, exact, nullptr },
        { How::UntilClose, exact, nullptr },
        { How::Declared, over, "Antwort ist zu groß (1001 B; Maximum: 1000 B)" },
        { How::Chunked, over, "Antwort ist größer als 1000 B" },
        { How::UntilClose, over, "Antwort ist größer als 1000 B" },
    };
    for (const auto& c : cases) {
        // The handler refers to the current case, so it is installed anew on each pass.
        m_server.setHandler([&](const HttpRequest&, QTcpSocket* socket) {
            switch (c.how) {
            case How::Declared:
                TestHttpServer::respond(socket, 200, "OK", c.body);
                break;
            case How::Chunked:
                TestHttpServer::respondChunked(socket, c.body, 300);
                break;
            case How::UntilClose:
                TestHttpServer::respondUntilClose(socket, c.body);
                break;
            }
        });
        const FetchResult result = fetch(m_server.url("/data"), limits);
        // The distance from the start of the array gives the case's index for the failure text;
        // this works only because c is a reference into the array.
        const int index = static_cast<int>(&c - cases);
        if (!c.error) {
            EXPECT_EQ(result.outcome, Outcome::Ok) << index << ": " << result.error.toStdString();
            EXPECT_EQ(result.body, c.body) << index;
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(result.statusText, u"OK"_s);
        } else {
            EXPECT_EQ(result.outcome, Outcome::Failed) << index;
            EXPECT_EQ(result.error.toStdString(), c.error) << index;
        }
    }
}

// 104857600 is 100 × 1024 × 1024. One byte more is refused, yet both sizes print as 100.0 MB
// because the text is rounded to one decimal.
TEST_F(RestFetchTest, DefaultLimitIsOneHundredMebibytes)
{
    // Declared only: the server sends no body, so nothing of that size is ever moved.
    m_server.setHandler(
        [](const HttpRequest&, QTcpSocket* socket) { TestHttpServer::respond(socket, 200, "OK", {}, 104857601); });
    FetchResult result = fetch(m_server.url("/big"));
    EXPECT_EQ(result.error, u"Antwort ist zu groß (100.0 MB; Maximum: 100.0 MB)"_s);

    // Exactly the limit passes the declared check; the connection then closes early.
    m_server.setHandler([](const HttpRequest&, QTcpSocket* socket) {
        // Three bytes arrive where 104857600 were announced. disconnectFromHost sends pending data
        // before it closes, so the client sees a body that breaks off.
        TestHttpServer::respond(socket, 200, "OK", "[1,", 104857600);
        socket->disconnectFromHost();
    });
    result = fetch(m_server.url("/big"));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // Both size messages begin with these words. Their absence shows that the failure came from
    // the lost connection and not from the size check.
    EXPECT_FALSE(result.error.contains(u"Antwort ist"_s)) << result.error.toStdString();
}

// The error consists of the status code and the reason phrase from the server's answer; the JSON
// body that is sent along does not appear in it.
TEST_F(RestFetchTest, StatusOutsideTwoHundredsFailsWithIt)
{
    const struct {
        int status;
        const char* reason;
        const char* error;
    } cases[] = {
        { 404, "Not Found", "HTTP 404: Not Found" },
        { 500, "Internal Server Error", "HTTP 500: Internal Server Error" },
        { 418, "I'm a teapot", "HTTP 418: I'm a teapot" },
        { 401, "Unauthorized", "HTTP 401: Unauthorized" },
    };
    for (const auto& c : cases) {
        m_server.setHandler([&](const HttpRequest&, QTcpSocket* socket) {
            TestHttpServer::respond(socket, c.status, c.reason, R"({"error": "x"})");
        });
        const FetchResult result = fetch(m_server.url("/missing"));
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.error.toStdString(), c.error);
    }
    // 2xx other than 200 is success, an empty body included.
    m_server.setHandler(
        [](const HttpRequest&, QTcpSocket* socket) { TestHttpServer::respond(socket, 201, "Created", "{}"); });
    const FetchResult created = fetch(m_server.url("/new"));
    EXPECT_EQ(created.outcome, Outcome::Ok);
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.statusText, u"Created"_s);
}

TEST_F(RestFetchTest, TimeLimitCoversWaitingAndReading)
{
    // 300 ms is short enough for fetch to keep waiting past the expiry, which the last case below
    // depends on.
    const FetchLimits limits { 300, 1000 };
    // No answer at all.
    m_server.setHandler([](const HttpRequest&, QTcpSocket*) {});
    // The handler returns without writing or closing, so nothing but the time limit can end this
    // exchange.
    EXPECT_EQ(fetch(m_server.url("/silent"), limits).outcome, Outcome::TimedOut);
    // The head and half the body, then nothing.
    m_server.setHandler(
        [](const HttpRequest&, QTcpSocket* socket) { TestHttpServer::respond(socket, 200, "OK", "[1, 2,", 12); });
    // Six of the twelve declared bytes arrive. The timer must therefore go on running after the
    // head has been received.
    EXPECT_EQ(fetch(m_server.url("/stalled"), limits).outcome, Outcome::TimedOut);
    // An answer read in time stays a success after the limit has passed (fetch waits).
    m_server.setHandler([](const HttpRequest&, QTcpSocket* socket) {
        // Passing the socket as context drops the timer if the socket is destroyed within the 100
        // ms, so the lambda never writes to a dead one.
        QTimer::singleShot(100, socket, [socket] { TestHttpServer::respond(socket, 200, "OK", "[1]"); });
    });
    EXPECT_EQ(fetch(m_server.url("/late"), limits).outcome, Outcome::Ok);
}

TEST_F(RestFetchTest, RedirectsKeepCredentialsOffPlainHttp)
{
    // One handler plays both ends of the redirect: "/old" and "/away" send the client on, and any
    // other target, "/new" included, gets the final answer.
    m_server.setHandler([this](const HttpRequest& request, QTcpSocket* socket) {
        if (request.target == "/old")
            TestHttpServer::respond(socket, 302, "Found", {}, std::nullopt, "Location: /new\r\n");
        else if (request.target == "/away")
            TestHttpServer::respond(socket, 302, "Found", {}, std::nullopt, "Location: http://example.invalid/new\r\n");
        else
            TestHttpServer::respond(socket, 200, "OK", "[\"new\"]");
    });
    auto bearer = [](tools::rest::RequestFields& f) { f.auth = tools::rest::AuthKind::Bearer, f.token = u"t"_s; };
    // Followed on this machine, with or without credentials.
    EXPECT_EQ(fetch(m_server.url("/old")).body, "[\"new\"]");
    EXPECT_EQ(fetch(m_server.url("/old"), {}, bearer).body, "[\"new\"]");
    // The last request recorded is the second hop, so the client really asked again at the new
    // address.
    EXPECT_EQ(m_server.requests().back().target, "/new");
    // Not onto plain HTTP elsewhere while carrying credentials.
    const int before = static_cast<int>(m_server.requests().size());
    // Names under .invalid are reserved and never resolve. Checking the exact text below makes
    // sure the redirect itself was refused and that this is no failed name lookup.
    const FetchResult refused = fetch(m_server.url("/away"), {}, bearer);
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_EQ(refused.error, u"Weiterleitung abgelehnt: Zugangsdaten dürfen nur über HTTPS gesendet werden"_s);
    // Only the request for "/away" was added; the refused redirect caused no further one here.
    EXPECT_EQ(static_cast<int>(m_server.requests().size()), before + 1);
}

// Credentials are given for one server: a redirect to another host or port (here the same
// machine under another name, and another port) is refused, and nothing reaches it.
TEST_F(RestFetchTest, RedirectsKeepCredentialsOnTheirServer)
{
    // This second server listens on its own port and records its requests separately, so anything
    // that gets through to it can be counted at the end.
    TestHttpServer other;
    ASSERT_TRUE(other.listening());
    other.setHandler([](const HttpRequest&, QTcpSocket* socket) { TestHttpServer::respond(socket, 200, "OK", "[]"); });
    m_server.setHandler([&](const HttpRequest& request, QTcpSocket* socket) {
        // "/host" changes the host name and also points to the other server's port, while "/port"
        // keeps the address and changes only the port.
        const QByteArray location = request.target == "/host"
            ? "http://localhost:" + QByteArray::number(other.port()) + "/in"
            : other.url("/in").toLatin1();
        TestHttpServer::respond(socket, 302, "Found", {}, std::nullopt, "Location: " + location + "\r\n");
    });
    // Credentials can come from the auth setting or from a header the user typed in as JSON; a key
    // header such as X-Api-Key has to be held back just like a bearer token.
    const std::vector<std::function<void(tools::rest::RequestFields&)>> credentials {
        [](tools::rest::RequestFields& f) { f.auth = tools::rest::AuthKind::Bearer, f.token = u"t"_s; },
        [](tools::rest::RequestFields& f) { f.headers = uR"({"X-Api-Key": "k"})"_s; },
    };
    for (const char* target : { "/host", "/port" }) {
        for (const auto& with : credentials) {
            const FetchResult refused = fetch(m_server.url(target), {}, with);
            EXPECT_EQ(refused.outcome, Outcome::Failed) << target;
            EXPECT_TRUE(refused.error.startsWith(u"Weiterleitung abgelehnt: Die Anfrage trägt Zugangsdaten"_s))
                << refused.error.toStdString();
        }
        // Without credentials the redirect is followed.
        EXPECT_EQ(fetch(m_server.url(target)).body, "[]") << target;
    }
    // Two targets, each fetched once without credentials, make two requests. The four fetches with
    // credentials added none.
    EXPECT_EQ(other.requests().size(), 2u);
}

// The exchange is created here directly because it has to be destroyed while its answer is still
// outstanding.
TEST_F(RestFetchTest, DestroyingCancelsWithoutAWordAndNetworkErrorsFail)
{
    m_server.setHandler([](const HttpRequest&, QTcpSocket*) {});
    tools::rest::RequestFields fields;
    fields.url = m_server.url("/slow");
    bool called = false;
    {
        // The inner block ends the exchange's life; called is declared outside so that a late
        // callback could still be noticed.
        tools::rest::RestFetch exchange(&m_network, *tools::rest::prepareRequest(fields).request, { 200, 1000 },
            [&](FetchResult) { called = true; });
        // Waiting until the server has the request makes sure the destructor cuts off a running
        // exchange and not one that has yet to be sent.
        ASSERT_TRUE(test::waitUntil([&] { return m_server.requests().size() == 1; }));
    }
    // The connection is dropped, and neither the answer nor the time limit reports later.
    EXPECT_TRUE(test::waitUntil([&] { return m_server.openConnections() == 0; }));
    // 400 ms is twice the exchange's limit of 200 ms, so a timer that survived would have fired by
    // now.
    test::waitUntil([] { return false; }, 400);
    EXPECT_FALSE(called);

    // Nothing listens on the port any more: the network layer's message.
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. Once the probe is closed at the end of the
        // block, a connection to that port finds no listener.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const FetchResult refused = fetch(u"http://127.0.0.1:%1/gone"_s.arg(port));
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    // The wording comes from the network layer and can differ by platform, so only its presence is
    // checked.
    EXPECT_FALSE(refused.error.isEmpty());
}

} // namespace
