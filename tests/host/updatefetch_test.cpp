// The updater's HTTPS requests against a real HTTPS server on 127.0.0.1 whose certificate
// the test makes with openssl: trusted through the test setting it answers; untrusted it is
// refused; plain HTTP is refused before any connection; the time and size limits and a
// download cut short fail with their messages.

#include "host/update/fetch.h"

#include "tests/host/httpsserver.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include "tests/host/updatetestutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::host;

namespace {

class UpdateFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { voxtrel::test::ensureApplication(); }
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        m_server = std::make_unique<voxtrel::test::TestServer>(m_dir.path());
        if (!m_server->ok())
            GTEST_SKIP() << "openssl could not make a test certificate";
    }
    FetchOptions trusted(qint64 maxBytes = 1000, int timeoutMs = 10000) const
    {
        FetchOptions o;
        o.caFile = m_server->cert();
        o.maxBytes = maxBytes;
        o.timeoutMs = timeoutMs;
        return o;
    }
    QTemporaryDir m_dir;
    std::unique_ptr<voxtrel::test::TestServer> m_server;
};

TEST_F(UpdateFetch, AnswersAndRefusals)
{
    std::vector<std::pair<qint64, std::optional<qint64>>> progress;
    FetchOptions options = trusted();
    options.progress = [&](qint64 got, std::optional<qint64> total) { progress.emplace_back(got, total); };
    auto feed = fetchHttps(m_server->url("/feed"), options);
    ASSERT_TRUE(std::holds_alternative<Fetched>(feed)) << std::get<std::string>(feed);
    EXPECT_EQ(std::get<Fetched>(feed).status, 200);
    EXPECT_EQ(std::get<Fetched>(feed).body, "{\"a\": 1}\n");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(qint64(9), std::optional<qint64>(9)));
    EXPECT_EQ(std::get<Fetched>(fetchHttps(m_server->url("/missing"), trusted())).status, 404);

    struct Refusal {
        const char* path;
        FetchOptions options;
        std::string message;
    };
    FetchOptions untrusted = trusted();
    untrusted.caFile.clear();
    const Refusal refusals[] = {
        { "/big", trusted(), "The answer is larger than 1000 bytes" },
        { "/stream", trusted(), "The answer is larger than 1000 bytes" },
        { "/short", trusted(), "The download was cut short" },
        { "/slow", trusted(1000, 300), "Request timed out" },
    };
    for (const Refusal& r : refusals) {
        auto result = fetchHttps(m_server->url(r.path), r.options);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << r.path;
        EXPECT_EQ(std::get<std::string>(result), r.message) << r.path;
    }
    // A certificate nobody trusts: refused by the TLS layer with its own words.
    auto refused = fetchHttps(m_server->url("/feed"), untrusted);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_FALSE(std::get<std::string>(refused).empty());
    // Plain HTTP never connects.
    const int before = m_server->connections;
    QUrl plain = m_server->url("/feed");
    plain.setScheme(QStringLiteral("http"));
    auto http = fetchHttps(plain, trusted());
    ASSERT_TRUE(std::holds_alternative<std::string>(http));
    EXPECT_EQ(std::get<std::string>(http).rfind("The update address must use HTTPS: ", 0), 0u);
    EXPECT_EQ(m_server->connections, before);
}

} // namespace
