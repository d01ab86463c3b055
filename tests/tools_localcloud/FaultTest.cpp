/*
 * Tests spoil the local cloud's replies on purpose and check what an HTTP client then sees. The
 * helpers below build Fault values of each kind. A test installs one with setFault for a method
 * and a path, then reads the client's curl result, status and body. A fault stays in place until
 * clearFaults, and one for one method or path leaves the others untouched. The rest of the file
 * checks TLS refusal and the counting of connections that are kept open.
 */
#include <chrono>
#include <future>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/localcloud/cloud/Endpoints.h"

using qmtest::LocalCloudTest;
namespace lc = qm::localcloud;

namespace {

// Only kind is set; every other field keeps its default.
lc::Fault fault(lc::Fault::Kind kind)
{
    lc::Fault made;
    made.kind = kind;
    return made;
}

// Sets status and body and leaves kind at its default.
lc::Fault withStatus(int status, std::string body)
{
    lc::Fault made;
    made.status = status;
    made.body = std::move(body);
    return made;
}

lc::Fault withCode(long long code, std::string message)
{
    lc::Fault made = fault(lc::Fault::Kind::JsonCode);
    made.code = code;
    made.message = std::move(message);
    return made;
}

// Sends keepBytes of the reply, then ends the connection.
lc::Fault truncated(size_t keep)
{
    lc::Fault made = fault(lc::Fault::Kind::Truncate);
    made.keepBytes = keep;
    return made;
}

// Sends keepBytes, then keeps the connection open in silence.
lc::Fault stalled(size_t keep)
{
    lc::Fault made = fault(lc::Fault::Kind::Stall);
    made.keepBytes = keep;
    return made;
}

lc::Fault slow(size_t rate)
{
    lc::Fault made = fault(lc::Fault::Kind::Slow);
    made.bytesPerSecond = rate;
    return made;
}

} // namespace

TEST_F(LocalCloudTest, FaultsReplaceOrSpoilTheEndpointsReply)
{
    struct Case {
        const char* what;
        lc::Fault fault;
        CURLcode result;
        int status; // status and body when completed
        std::string body;
    };
    // status and body are checked only for cases that end in CURLE_OK.
    const Case cases[] = {
        {"status", withStatus(503, "down"), CURLE_OK, 503, "down"},
        {"json code", withCode(4015, "busy"), CURLE_OK, 200, R"({"code":4015,"message":"busy"})"},
        {"body of the test", withStatus(200, "{not json"), CURLE_OK, 200, "{not json"},
        {"empty body", withStatus(200, ""), CURLE_OK, 200, ""},
        {"truncated", truncated(10), CURLE_PARTIAL_FILE, 0, ""},
        // Part of the body, then silence on an open connection: only the client's bound ends it.
        {"stalled in the body", stalled(10), CURLE_OPERATION_TIMEDOUT, 0, ""},
        {"dropped", fault(lc::Fault::Kind::Drop), CURLE_GOT_NOTHING, 0, ""},
        {"hang", fault(lc::Fault::Kind::Hang), CURLE_OPERATION_TIMEDOUT, 0, ""},
        {"slow but whole", slow(2000), CURLE_OK, 200,
         R"({"code":0,"data":{"total":10737418240,"useTraffic":0},"message":"success"})"},
    };
    for (const Case& c : cases) {
        // Each case replaces the previous fault on the same endpoint.
        cloud->setFault("GET", lc::kTrafficPath, c.fault);
        auto client = signedClient({lc::kTrafficPath, qmtest::kTestSalt, "", true});
        // This 1500 ms bound is what ends the stall and hang cases with CURLE_OPERATION_TIMEDOUT.
        client->setLongOption(CURLOPT_TIMEOUT_MS, 1500);
        client->get(cloud->url(lc::kTrafficPath), 30000);
        EXPECT_EQ(client->lastResult(), c.result) << c.what << ": " << client->errorMessage();
        if (c.result == CURLE_OK) {
            EXPECT_EQ(client->responseCode(), c.status) << c.what;
            EXPECT_EQ(client->responseBody(), c.body) << c.what;
        }
    }

    // Once the fault is cleared, the endpoint gives its normal code-0 reply again.
    cloud->clearFaults();
    auto client = signedGet(lc::kTrafficPath);
    EXPECT_EQ(client->responseCode(), 200);
    EXPECT_EQ(nlohmann::json::parse(client->responseBody())["code"], 0);
}

TEST_F(LocalCloudTest, SlowBodyTripsTheClientsStallBound)
{
    // The empty method still catches the GET. At 30 bytes a second the body stays below the
    // client's 1000 bytes a second, and after 1 s of that curl gives up.
    cloud->setFault("", lc::kTrafficPath, slow(30));
    auto client = signedClient({lc::kTrafficPath, qmtest::kTestSalt, "", true});
    client->setLongOption(CURLOPT_LOW_SPEED_LIMIT, 1000);
    client->setLongOption(CURLOPT_LOW_SPEED_TIME, 1);
    EXPECT_FALSE(client->get(cloud->url(lc::kTrafficPath), 30000));
    EXPECT_EQ(client->lastResult(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(LocalCloudTest, AHeldReplyIsTheEndpointsSentOnceTheHoldIsCleared)
{
    cloud->setFault("", lc::kTrafficPath, fault(lc::Fault::Kind::Hold));
    auto held = signedClient({lc::kTrafficPath, qmtest::kTestSalt, "", true});
    held->setLongOption(CURLOPT_TIMEOUT_MS, 1000);
    EXPECT_FALSE(held->get(cloud->url(lc::kTrafficPath), 30000));
    EXPECT_EQ(held->lastResult(), CURLE_OPERATION_TIMEDOUT);

    // A second request is sent from another thread and stays held in the same way as the first.
    auto waiting = std::async(std::launch::async, [this] { return signedGet(lc::kTrafficPath); });
    // Clearing comes only after two requests have reached the path, so the second was really held
    // and not simply served late.
    ASSERT_TRUE(cloud->waitForRequests(lc::kTrafficPath, 2, std::chrono::seconds(10)));
    cloud->clearFaults();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto released = waiting.get();
    EXPECT_EQ(released->responseCode(), 200);
    EXPECT_EQ(nlohmann::json::parse(released->responseBody())["code"], 0);
}

TEST_F(LocalCloudTest, FaultIsPerEndpointAndMethod)
{
    // The POST fault must not touch the GET of the same path, and the space fault must not touch
    // other paths.
    cloud->setFault("POST", lc::kTrafficPath, withStatus(500, "only posts"));
    cloud->setFault("GET", lc::kSpacePath, withStatus(502, "space down"));
    EXPECT_EQ(signedGet(lc::kTrafficPath)->responseCode(), 200);
    EXPECT_EQ(signedGet(lc::kSpacePath)->responseCode(), 502);
    EXPECT_EQ(signedGet(lc::kHistoryPath)->responseCode(), 200);
}

TEST_F(LocalCloudTest, CertificateTheCaDidNotSignIsRefusedUntilCleared)
{
    cloud->setInvalidTls(true);
    auto refused = signedGet(lc::kTrafficPath);
    EXPECT_EQ(refused->lastResult(), CURLE_PEER_FAILED_VERIFICATION) << refused->errorMessage();
    // Verification fails during the handshake, so the cloud records no request.
    EXPECT_TRUE(cloud->requests().empty());

    cloud->setInvalidTls(false);
    EXPECT_EQ(signedGet(lc::kTrafficPath)->responseCode(), 200);
}

TEST_F(LocalCloudTest, ConnectionsStayOpenAcrossRequestsAndAreCounted)
{
    constexpr size_t kRequests = 25;
    for (size_t i = 0; i < kRequests; ++i)
        ASSERT_EQ(signedGet(lc::kTrafficPath)->responseCode(), 200);
    EXPECT_EQ(cloud->requests().size(), kRequests);
    // Twenty-five requests over at most 2 accepted connections shows that the connections are
    // reused.
    EXPECT_LE(cloud->acceptedConnections(), 2u);

    std::string error;
    std::optional<nlohmann::json> reply =
        lc::controlRequest(cloud->controlUrl(), "GET", "/control/connections", nlohmann::json::object(), error);
    ASSERT_TRUE(reply) << error;
    // The control API reports the same count as the in-process accessor.
    EXPECT_EQ(reply->value("accepted", size_t{0}), cloud->acceptedConnections());
}
