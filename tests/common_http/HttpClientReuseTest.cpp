// Connection reuse: clients of one thread send their requests over the connections earlier
// clients left open, whatever kind of request, and a connection the server closed is replaced.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_http/HttpTestFixture.h"

using qm::localcloud::HttpReply;
using qm::localcloud::HttpRequest;
using qmtest::HttpClientTest;

namespace {

// Each case sends this many requests, each from a new client, so one connection per client would
// show as about 30 accepted connections.
constexpr int kRequests = 30;

using Send = std::function<bool(HttpClient&, const std::string& url)>;

} // namespace

TEST_F(HttpClientTest, ClientsOfOneThreadShareTheirConnectionsForEveryKindOfRequest)
{
    // The handler takes any method and echoes the body, so every kind of request gets a "got "
    // reply.
    server->on({}, "/r", [](const HttpRequest& request) { return HttpReply::text(200, "got " + request.body); });
    struct Case {
        const char* name;
        Send send;
    };
    const std::vector<Case> cases{
        {"get", [](HttpClient& c, const std::string& url) { return c.get(url, 30000); }},
        {"post", [](HttpClient& c, const std::string& url) { c.setUrl(url); return c.post("a=1", 30000); }},
        {"post of a body read back",
         [](HttpClient& c, const std::string& url) { c.setUrl(url); return c.postFile({}, "a=1", 30000); }},
        {"multipart",
         [](HttpClient& c, const std::string& url) {
             c.setUrl(url);
             c.addFormField("a", "1");
             return c.postMultipart(30000);
         }},
    };
    for (const Case& c : cases) {
        // Counting from this point measures each case on its own.
        const size_t before = server->acceptedConnections();
        for (int i = 0; i < kRequests; ++i) {
            // A new client per request, so any reuse comes from connections shared within the
            // thread, not from one client.
            HttpClient fresh;
            ASSERT_TRUE(c.send(fresh, server->url("/r"))) << c.name << ": " << fresh.errorMessage();
            ASSERT_EQ(fresh.responseCode(), 200) << c.name;
            ASSERT_EQ(fresh.responseBody().rfind("got ", 0), 0u) << c.name;
        }
        // Thirty requests on at most two new connections show reuse for this kind of request.
        EXPECT_LE(server->acceptedConnections() - before, 2u) << c.name;
    }
}

TEST_F(HttpClientTest, EachThreadKeepsItsOwnConnections)
{
    constexpr int kThreads = 4;
    server->on("GET", "/r", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    std::vector<int> served(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only served[t], its own slot.
        threads.emplace_back([this, t, &served] {
            for (int i = 0; i < kRequests; ++i) {
                HttpClient fresh;
                served[t] += fresh.get(server->url("/r"), 30000) && fresh.responseBody() == "ok" ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(served[t], kRequests) << "thread " << t;
    // At most two connections per thread: threads do not share, but each reuses its own.
    EXPECT_LE(server->acceptedConnections(), 2u * kThreads);
}

TEST_F(HttpClientTest, AConnectionTheServerClosedIsReplacedByANewOne)
{
    server->on("GET", "/r", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    server->truncateOn("GET", "/cut", "only part", 100000);
    ASSERT_TRUE(HttpClient().get(server->url("/r"), 30000));
    // "/cut" reuses the connection of the first get, and the server closes it after the cut-off
    // body.
    EXPECT_FALSE(HttpClient().get(server->url("/cut"), 30000)); // the server closes after it
    HttpClient fresh;
    ASSERT_TRUE(fresh.get(server->url("/r"), 30000)) << fresh.errorMessage();
    EXPECT_EQ(fresh.responseBody(), "ok");
    // Two connections: the first, closed after "/cut", and the one that replaced it.
    EXPECT_EQ(server->acceptedConnections(), 2u);
}

// A kept connection the server closes while the request is on its way: libcurl sends the
// request again on a new connection, reading the body again from its start (a stored body, a
// whole file, a range of a file).
TEST_F(HttpClientTest, ABodyIsSentAgainWhenAKeptConnectionClosesUnanswered)
{
    server->on("GET", "/r", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    std::atomic<int> calls{0};
    server->on("POST", "/up", [&calls](const HttpRequest& request) {
        HttpReply reply = HttpReply::text(200, "got " + request.body);
        // Odd calls are dropped, so each case's first attempt is closed unanswered and the retry,
        // the even call, is answered.
        reply.drop = ++calls % 2 == 1;
        return reply;
    });
    qmtest::TestMachine::writeFile(linuxPath("C:\\up\\f.txt"), "0123456789");
    struct Case {
        const char* name;
        std::function<bool(HttpClient&)> send;
        const char* body;
    };
    const std::vector<Case> cases{
        {"stored body", [](HttpClient& c) { return c.postFile({}, "the body", 30000); }, "the body"},
        {"file", [](HttpClient& c) { return c.postFile("C:\\up\\f.txt", {}, 30000); }, "0123456789"},
        {"range of a file",
         [](HttpClient& c) {
             // Start 3 and length 4 of "0123456789" give "3456", which must be sent whole again on
             // the retry.
             c.setRangeStart(3);
             c.setRangeLength(4);
             return c.postFile("C:\\up\\f.txt", {}, 30000);
         },
         "3456"},
    };
    for (const Case& c : cases) {
        // The warm-up GET leaves an open connection, so the POST goes over a kept one, which the
        // server then drops.
        ASSERT_TRUE(HttpClient().get(server->url("/r"), 30000)) << c.name;
        HttpClient fresh;
        fresh.setUrl(server->url("/up"));
        ASSERT_TRUE(c.send(fresh)) << c.name << ": " << fresh.errorMessage();
        EXPECT_EQ(fresh.responseBody(), std::string("got ") + c.body) << c.name;
    }
    // Three cases, each taking one dropped call and one answered call, make 6.
    EXPECT_EQ(calls, 6);
}
