/*
 * Checks how the client builds requests and reads replies: the status, body and headers of a GET,
 * custom headers, per-request settings, URL-encoded form posts, error statuses, the progress hook
 * and chunked bodies. The server records each request it receives, so tests compare what was sent
 * with what the client was told to send. Settings made through setUrl or the add calls apply to
 * the next transfer, and several tests show which of them outlive it.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/common_http/HttpTestFixture.h"

using qmtest::HttpClientTest;
using qm::localcloud::HttpReply;
using qm::localcloud::HttpRequest;

TEST_F(HttpClientTest, GetReadsBodyStatusAndHeaders)
{
    server->on("GET", "/info", [](const HttpRequest&) {
        HttpReply reply = HttpReply::text(200, "hello");
        reply.headers.push_back({"Location", "https://h:8443/x"});
        // The header is given with a colon in its name and a trailing space in its value; the
        // client still finds it under "x-run" with the space dropped.
        reply.headers.push_back({"X-Run:", "v:1 "});
        return reply;
    });
    ASSERT_TRUE(client->get(server->url("/info?q=1"), 30000)) << client->errorMessage();
    EXPECT_EQ(client->responseCode(), 200);
    EXPECT_EQ(client->responseBody(), "hello");
    EXPECT_EQ(client->lastResult(), CURLE_OK);
    // responseHeader matches names ignoring case and returns "" for a header that is absent.
    EXPECT_EQ(client->responseHeader("location"), "https://h:8443/x");
    EXPECT_EQ(client->responseHeader("x-run"), "v:1");
    EXPECT_EQ(client->responseHeader("Missing"), "");
    // responseHeaders is the raw header text, status line included.
    EXPECT_NE(client->responseHeaders().find("HTTP/1.1 200"), std::string::npos);

    std::string name;
    // Index 0 is Content-Length, 5 for "hello"; an index equal to responseHeaderCount is past the
    // end and yields "" for both the value and the name.
    EXPECT_EQ(client->responseHeaderAt(0, name), "5");
    EXPECT_EQ(name, "Content-Length");
    EXPECT_EQ(client->responseHeaderAt(client->responseHeaderCount(), name), "");
    EXPECT_EQ(name, "");

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The query string is taken from the URL given to get.
    EXPECT_EQ(requests[0].query, "q=1");
}

TEST_F(HttpClientTest, SendsHeadersAsAddedAndNeverExpect)
{
    server->on("POST", "/h", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    client->setUrl(server->url("/h"));
    client->setUserAgent("agent/1.0");
    client->addHeader("X-Token", "abc");
    // An empty value drops the header, while a value of "\n" sends it with an empty value.
    client->addHeader("X-Empty", "");
    client->addHeader("X-Blank", "\n");
    client->addHeader("Accept", ""); // suppresses libcurl's own header
    // A 3 MiB body, and even so no Expect header is sent.
    std::string large(3 * 1024 * 1024, 'z');
    ASSERT_TRUE(client->post(large, 30000)) << client->errorMessage();

    HttpRequest request = server->requests().at(0);
    EXPECT_EQ(request.header("X-Token"), "abc");
    EXPECT_FALSE(request.hasHeader("X-Empty"));
    EXPECT_TRUE(request.hasHeader("X-Blank"));
    EXPECT_EQ(request.header("X-Blank"), "");
    EXPECT_FALSE(request.hasHeader("Accept"));
    EXPECT_FALSE(request.hasHeader("Expect"));
    EXPECT_EQ(request.header("User-Agent"), "agent/1.0");
    EXPECT_EQ(request.body.size(), large.size());
}

TEST_F(HttpClientTest, PerRequestSettingsAreClearedAfterATransfer)
{
    server->on({}, "/r", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    client->setUrl(server->url("/r"));
    client->setUserAgent("kept");
    client->addHeader("X-Once", "1");
    // setMethod sets the verb for the next transfer only, even one started with get.
    client->setMethod("DELETE");
    ASSERT_TRUE(client->get("", 30000));
    // The second get shows the method and headers were cleared after the first transfer while the
    // user agent stays.
    ASSERT_TRUE(client->get("", 30000));

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].header("X-Once"), "1");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_FALSE(requests[1].hasHeader("X-Once"));
    EXPECT_EQ(requests[1].header("User-Agent"), "kept");
}

TEST_F(HttpClientTest, FormPostSendsEscapedFieldsWithTrailingAmpersand)
{
    server->on("POST", "/form", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    client->setUrl(server->url("/form"));
    client->addFormField("a", "1");
    client->addFormField("b", "2");
    // Names and values are percent-encoded, a space as %20 and UTF-8 byte by byte, and every pair
    // ends with "&", the last one included.
    client->addFormField("sp ace", "x&y=\xe4\xb8\xad");
    // post builds a URL-encoded body and leaves form files out of it.
    client->addFormFile("ignored", "C:\\nothing.bin", "n.bin", "");
    ASSERT_TRUE(client->post("", 30000)) << client->errorMessage();
    // A body given to post wins over form fields; the fields were cleared anyway.
    ASSERT_TRUE(client->post("{\"k\":1}", 30000)) << client->errorMessage();

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "a=1&b=2&sp%20ace=x%26y%3D%E4%B8%AD&");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].body, "{\"k\":1}");
}

TEST_F(HttpClientTest, HttpErrorStatusIsACompletedTransfer)
{
    server->replyStatus("POST", "/fail", 500, "broken");
    client->setUrl(server->url("/fail"));
    // A 500 reply is still a completed transfer, so post returns true; only transport failures
    // return false.
    EXPECT_TRUE(client->post("x", 30000));
    EXPECT_EQ(client->responseCode(), 500);
    EXPECT_EQ(client->responseBody(), "broken");
    EXPECT_EQ(client->lastResult(), CURLE_OK);
}

TEST_F(HttpClientTest, ProgressHookSeesTheTransferAndCanAbortIt)
{
    server->on("GET", "/big", [](const HttpRequest&) { return HttpReply::text(200, std::string(200000, 'b')); });
    struct Seen {
        double downloadTotal = 0;
        bool abort = false;
    } seen;
    client->setProgressCallback(
        [](void* data, double downloadTotal, double, double, double) {
            auto* state = static_cast<Seen*>(data);
            state->downloadTotal = std::max(state->downloadTotal, downloadTotal);
            // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
            return state->abort ? 1 : 0;
        },
        &seen);
    ASSERT_TRUE(client->get(server->url("/big"), 30000));
    // The download total reaches the 200000-byte body length.
    EXPECT_EQ(seen.downloadTotal, 200000.0);

    seen.abort = true;
    EXPECT_FALSE(client->get("", 30000));
    EXPECT_EQ(client->lastResult(), CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(HttpClientTest, ChunkedPostArrivesWhole)
{
    server->on("POST", "/chunked", [](const HttpRequest& request) { return HttpReply::text(200, request.body); });
    client->setUrl(server->url("/chunked"));
    // Setting Transfer-Encoding makes libcurl send the body in chunks; the server echoes the
    // reassembled body back.
    client->addHeader("Transfer-Encoding", "chunked");
    std::string body(100000, 'c');
    body += "end";
    ASSERT_TRUE(client->post(body, 30000)) << client->errorMessage();
    EXPECT_EQ(client->responseBody(), body);
}
