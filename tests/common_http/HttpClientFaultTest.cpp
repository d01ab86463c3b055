/*
 * Checks how the HTTP client reports failed transfers: a server that never answers, a refused
 * connection, a cut-off body, a certificate from another CA, and redirect chains that stop or
 * reach another scheme. Each test pairs the false return of get or post with lastResult,
 * responseCode and errorMessage, because the return value alone does not tell these causes apart.
 */
#include <chrono>

#include <asio.hpp>
#include <gtest/gtest.h>

#include "tests/common_http/HttpTestFixture.h"

using qmtest::HttpClientTest;
using qm::localcloud::HttpReply;
using qm::localcloud::HttpRequest;
using qm::localcloud::RawServer;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time since start in seconds, used for upper bounds on how long a failure may take.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A loopback port that nothing listens on.
unsigned short closedPort()
{
    // Binding to port 0 lets the system pick a free loopback port; the acceptor closes when the
    // function returns, so the port is left with no listener.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

} // namespace

TEST_F(HttpClientTest, HangingServerEndsAtTheTransferTimeOut)
{
    // The server takes the request and never replies, so only a time-out can end the call.
    server->hangOn("GET", "/hang");
    client->setConnectTimeout(300);
    auto start = Clock::now();
    EXPECT_FALSE(client->get(server->url("/hang"), 30000));
    // With a 300 ms connect time-out set, the failure must come within three seconds even though
    // get is given 30000.
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_EQ(client->lastResult(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(client->responseCode(), 0);
    EXPECT_FALSE(client->errorMessage().empty());
    // lastResultText is libcurl's own text for the result code.
    EXPECT_EQ(client->lastResultText(), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST_F(HttpClientTest, RefusedConnectionFailsWithStatusZero)
{
    client->setUrl("https://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    EXPECT_FALSE(client->post("body", 30000));
    EXPECT_EQ(client->lastResult(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(client->responseCode(), 0);
    EXPECT_FALSE(client->errorMessage().empty());
}

TEST_F(HttpClientTest, TruncatedBodyIsAFailure)
{
    server->truncateOn("GET", "/cut", "only part", 100000);
    client->setConnectTimeout(5000);
    auto start = Clock::now();
    EXPECT_FALSE(client->get(server->url("/cut"), 30000));
    EXPECT_LT(secondsSince(start), 3.0);
    // Either code counts as a failed, cut-off transfer.
    EXPECT_TRUE(client->lastResult() == CURLE_PARTIAL_FILE || client->lastResult() == CURLE_RECV_ERROR)
        << client->lastResultText();
}

TEST_F(HttpClientTest, CertificateNotSignedByTheConfiguredCaIsRefused)
{
    server->on("GET", "/x", [](const HttpRequest&) { return HttpReply::text(200, "secret"); });
    server->setInvalidTls(true);
    EXPECT_FALSE(client->get(server->url("/x"), 30000));
    EXPECT_EQ(client->lastResult(), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(client->responseBody(), "");
    // A count of zero shows the refusal happens in the TLS handshake, before any request reaches
    // the handler.
    EXPECT_EQ(server->requestCount("/x"), 0u);

    server->setInvalidTls(false);
    // A new client after setInvalidTls(false) shows the server itself works again.
    auto fresh = makeClient();
    EXPECT_TRUE(fresh->get(server->url("/x"), 30000)) << fresh->errorMessage();
}

TEST_F(HttpClientTest, RedirectChainIsFollowedAndEveryResponseGivesItsHeaders)
{
    server->on("POST", "/final", [](const HttpRequest&) { return HttpReply::text(200, "arrived"); });
    server->on("GET", "/final", [](const HttpRequest&) { return HttpReply::text(200, "arrived"); });
    // The chain makes four requests to "/hop" before "/final", and each of those four responses
    // carries a Location.
    server->redirectChain("/hop", 3, "/final");
    ASSERT_TRUE(client->get(server->url("/hop"), 30000)) << client->errorMessage();
    EXPECT_EQ(client->responseCode(), 200);
    EXPECT_EQ(client->responseBody(), "arrived");
    EXPECT_EQ(server->requestCount("/hop"), 4u);

    size_t locations = 0;
    std::string name;
    // responseHeaderAt walks the headers of every response in the chain, so the four redirect
    // responses give four Location names.
    for (size_t i = 0; i < client->responseHeaderCount(); ++i) {
        client->responseHeaderAt(i, name);
        locations += name == "Location" ? 1 : 0;
    }
    EXPECT_EQ(locations, 4u);
    // responseHeader returns the first Location, the one sent to "/hop?hop=1".
    EXPECT_EQ(client->responseHeader("Location"), "/hop?hop=1");
}

TEST_F(HttpClientTest, RedirectsEndAtTheLimitOrAtAForbiddenScheme)
{
    RawServer plain(RawServer::Transport::Plain, {});
    ASSERT_TRUE(plain.running());
    plain.on("GET", "/plain", [](const HttpRequest&) { return HttpReply::text(200, "plain"); });
    // Judging by the outcomes, -1 redirects without end and 0 sends the first request straight to
    // the given URL.
    server->redirectChain("/forever", -1, {});
    server->redirectChain("/to-file", 0, "file:///etc/passwd");
    server->redirectChain("/to-ftp", 0, "ftp://127.0.0.1:1/x");
    // This case shows a redirect from https to plain http is followed to its body.
    server->redirectChain("/to-http", 1, plain.url("/plain"));

    const struct {
        const char* path;
        CURLcode result;
        const char* body;
    } cases[] = {
        {"/forever", CURLE_TOO_MANY_REDIRECTS, ""},
        {"/to-file", CURLE_UNSUPPORTED_PROTOCOL, ""},
        {"/to-ftp", CURLE_UNSUPPORTED_PROTOCOL, ""},
        {"/to-http", CURLE_OK, "plain"},
    };
    for (const auto& c : cases) {
        // A new client per row keeps each row's result and body apart from the others.
        auto fresh = makeClient();
        EXPECT_EQ(fresh->get(server->url(c.path), 30000), c.result == CURLE_OK) << c.path;
        EXPECT_EQ(fresh->lastResult(), c.result) << c.path << " " << fresh->errorMessage();
        EXPECT_EQ(fresh->responseBody(), c.body) << c.path;
    }
    EXPECT_EQ(server->requestCount("/forever"), 11u); // the first request and ten redirects
}
