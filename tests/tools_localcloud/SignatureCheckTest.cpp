/*
 * Tests the local cloud's request signature both directly and through the running service. The
 * first test compares expectedSignature with a vector computed apart, then shows signatureValid
 * refuses that key when any one input changes and refuses malformed keys. The second sends a real
 * request per case through the fixture's signedClient, then checks the HTTP status, the reply's
 * message and code, and the service's request log. The last shows that a path with no endpoint
 * gets 404 and is logged as well.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/Signature.h"

using qmtest::LocalCloudTest;
namespace lc = qm::localcloud;

TEST(LocalCloudSignature, MatchesAHandComputedVector)
{
    // md5("1700000000|12345|/api/restful/goapi/v1/sync-disk/traffic|pc|1.0.0|" + salt), computed apart.
    const std::string expected = "1700000000-12345-b32c663cd7b3999990fd57211edcce25";
    EXPECT_EQ(lc::expectedSignature("1700000000", "12345", lc::kTrafficPath, "pc", "1.0.0", qmtest::kTestSalt), expected);
    // signatureValid gets the time and the second value from the key itself, so only path,
    // platform, version and salt are passed apart from it.
    EXPECT_TRUE(lc::signatureValid(expected, lc::kTrafficPath, "pc", "1.0.0", qmtest::kTestSalt));

    struct Case {
        std::string authKey, path, platform, version, salt;
    };
    // The unlabelled keys each change one thing: a time one second later, uppercase hex, a
    // trailing dash, an empty time, and an empty key; refusing them all shows the key is compared
    // exactly and case-sensitively.
    const Case refused[] = {
        {expected, lc::kSpacePath, "pc", "1.0.0", qmtest::kTestSalt},  // another path
        {expected, lc::kTrafficPath, "mac", "1.0.0", qmtest::kTestSalt}, // another platform
        {expected, lc::kTrafficPath, "pc", "1.0.1", qmtest::kTestSalt},  // another version
        {expected, lc::kTrafficPath, "pc", "1.0.0", ""},                 // no salt configured
        {"1700000001-12345-b32c663cd7b3999990fd57211edcce25", lc::kTrafficPath, "pc", "1.0.0", qmtest::kTestSalt},
        {"1700000000-12345-B32C663CD7B3999990FD57211EDCCE25", lc::kTrafficPath, "pc", "1.0.0", qmtest::kTestSalt},
        {"1700000000-12345-b32c663cd7b3999990fd57211edcce25-", lc::kTrafficPath, "pc", "1.0.0", qmtest::kTestSalt},
        {"-12345-b32c663cd7b3999990fd57211edcce25", lc::kTrafficPath, "pc", "1.0.0", qmtest::kTestSalt},
        {"", lc::kTrafficPath, "pc", "1.0.0", qmtest::kTestSalt},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(lc::signatureValid(c.authKey, c.path, c.platform, c.version, c.salt)) << c.authKey << " " << c.path;
}

TEST_F(LocalCloudTest, SignedRequestsAreAcceptedAndBadOnesRefused)
{
    // signing holds the path the signature covers, the salt, a token and whether to sign at all,
    // so one request can be signed over a path other than the one it asks for.
    struct Case {
        const char* what;
        Signing signing;
        int status;
        const char* message;
    };
    // The wrong salt is any text that differs from the test salt; its content has no meaning of
    // its own.
    const Case cases[] = {
        {"good", {lc::kTrafficPath, qmtest::kTestSalt, "", true}, 200, "success"},
        {"wrong salt", {lc::kTrafficPath, "Zq7#pL2@vN9!xR4$mK8%wT3^bH6&cY1*dF5(f", "", true}, 401, "signature refused"},
        {"signed for another path", {lc::kSpacePath, qmtest::kTestSalt, "", true}, 401, "signature refused"},
        {"no signature", {lc::kTrafficPath, qmtest::kTestSalt, "", false}, 401, "signature refused"},
        {"unknown token", {lc::kTrafficPath, qmtest::kTestSalt, "0123456789abcdef", true}, 401, "token refused"},
    };
    for (const Case& c : cases) {
        auto client = signedClient(c.signing);
        // Every case asks for the traffic path, whatever path its signature covers.
        ASSERT_TRUE(client->get(cloud->url(lc::kTrafficPath), 30000)) << client->errorMessage();
        EXPECT_EQ(client->responseCode(), c.status) << c.what;
        // With exceptions off, a body that is not JSON gives a discarded value instead of
        // throwing.
        nlohmann::json body = nlohmann::json::parse(client->responseBody(), nullptr, false);
        EXPECT_EQ(body.value("message", ""), c.message) << c.what;
        // Success carries code 0, and each refusal repeats 401 as its body code.
        EXPECT_EQ(body.value("code", -1), c.status == 200 ? 0 : 401) << c.what;
    }
    // Every attempt reached the service and was logged with its answer.
    auto records = cloud->requests();
    // One record per case, refused ones included, in the order sent.
    ASSERT_EQ(records.size(), std::size(cases));
    EXPECT_EQ(records[0].status, 200);
    EXPECT_EQ(records[1].status, 401);
}

TEST_F(LocalCloudTest, UnknownEndpointIsRefusedAndLogged)
{
    // The path has the sync-disk prefix but no endpoint answers it.
    auto client = signedGet("/api/restful/goapi/v1/sync-disk/nothing");
    EXPECT_EQ(client->responseCode(), 404);
    EXPECT_EQ(nlohmann::json::parse(client->responseBody()).value("message", ""), "unknown endpoint");
    // The 404 is logged like any other answer.
    ASSERT_EQ(cloud->requests().size(), 1u);
    EXPECT_EQ(cloud->requests()[0].status, 404);
}
