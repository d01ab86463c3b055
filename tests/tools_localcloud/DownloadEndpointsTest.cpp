// The three download requests of the local cloud: the signed address request (signature glued
// to "auth-key"), the redirect carrying the encrypted reference, and the file location that
// wants the plain address as Referer and serves byte ranges.
#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "platform/machine/MachineRoot.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/DownloadReference.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/Signature.h"

namespace {

// The key is written into the machine's settings as downloadKey in SetUp.
const std::string kKey = "endpoint-test-key-24-ch!";

class DownloadEndpointsTest : public qmtest::LocalCloudTest {
protected:
    void SetUp() override
    {
        ::unsetenv(kDownloadKey.environmentVariable());
        LocalCloudTest::SetUp();
        ASSERT_TRUE(standin::writeMachineJson("settings.json",
                                              {{"signatureSalt", qmtest::kTestSalt}, {"downloadKey", kKey}}));
        user = cloud->account().userId;
        // One file of the 36-byte content under /S; its id is what the address, redirect and
        // location requests name.
        const auto item = cloud->tree().add(user, "/S/f.bin", 0, content);
        ASSERT_TRUE(item.has_value());
        fileId = item->id;
    }

    // The values match the fixed time, random, platform and version that signedClient sends, here
    // signed for the download path.
    static std::string signature(const std::string& salt)
    {
        return qm::localcloud::expectedSignature("1700000000", "12345", qm::localcloud::kDownloadPath, "pc", "1.0.0",
                                                 salt);
    }

    // The address request as the sync program sends it; glue is what joins name and signature.
    std::unique_ptr<HttpClient> requestAddress(const std::string& glue, const std::string& salt, std::int64_t id)
    {
        // With an empty glue, the signature follows the parameter name directly, e.g.
        // "&auth-key1700000000-12345-…", and it stays the last parameter.
        return requestAddressWith("requestSource=1&file_id=" + std::to_string(id) + "&auth-key" + glue +
                                      signature(salt),
                                  "skip");
    }

    // The address request with this query and skip header value (none when empty).
    std::unique_ptr<HttpClient> requestAddressWith(const std::string& query, const std::string& skip)
    {
        // withSignature is false, so no auth-key header is sent; the signature travels only in the
        // query built by the caller.
        auto client = signedClient({"", qmtest::kTestSalt, "", false});
        if (!skip.empty())
            client->addHeader("X-qm-KOR-SKIP-Sign", skip);
        client->get(cloud->url(std::string(qm::localcloud::kDownloadPath) + "?" + query), 30000);
        return client;
    }

    std::unique_ptr<HttpClient> getLocation(const std::string& referer, const std::string& range = {})
    {
        auto client = std::make_unique<HttpClient>();
        client->setReferer(referer);
        client->addHeader("Range", range);
        client->get(cloud->url(std::string(qm::localcloud::kDownloadLocationPath) + "?user=" + user +
                               "&file_id=" + std::to_string(fileId) + "&ref=x"),
                    30000);
        return client;
    }

    // The plain address of this user's file. The location endpoint accepts only this as Referer.
    std::string origin() const { return qm::localcloud::originAddress(cloud->baseUrl(), user, fileId); }

    const std::string content = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string user;
    std::int64_t fileId = 0;
};

TEST_F(DownloadEndpointsTest, TheAddressRequestIsCheckedAndItsSkipHeaderOnlyRecorded)
{
    // A good request answers with code 0, the file's name, and a url under the redirect path.
    auto good = requestAddress("", qmtest::kTestSalt, fileId);
    ASSERT_EQ(good->responseCode(), 200);
    const nlohmann::json reply = nlohmann::json::parse(good->responseBody());
    EXPECT_EQ(reply.value("code", -1), 0);
    EXPECT_EQ(reply["data"].value("filename", ""), "f.bin");
    const std::string url = reply["data"].value("url", "");
    EXPECT_EQ(url.rfind(cloud->url(qm::localcloud::kDownloadRedirectPath), 0), 0u) << url;
    // The skip header reaches the record unchanged; it is recorded, not acted on beyond its
    // required value.
    EXPECT_EQ(cloud->requests().back().request.header("X-qm-KOR-SKIP-Sign"), "skip");

    // A salt of the same 37-character length but other content gives another signature, so the
    // request is refused with 401.
    EXPECT_EQ(requestAddress("", "another salt of thirty-seven characte", fileId)->responseCode(), 401);
    // An id that names no item still gets a JSON reply, with code 1.
    const nlohmann::json missing = nlohmann::json::parse(requestAddress("", qmtest::kTestSalt, 999999)->responseBody());
    EXPECT_EQ(missing.value("code", 0), 1);
}

TEST_F(DownloadEndpointsTest, TheAddressRequestOfAnotherFormIsRefused)
{
    const std::string id = std::to_string(fileId);
    const std::string sig = signature(qmtest::kTestSalt);
    struct Case {
        const char* what;
        std::string query;
        std::string skip;
        int status;
    };
    // Only the first case is accepted. Any other join, a missing or different skip header, a
    // reordered or different parameter, extra text after the signature, or no signature at all
    // gets 401, with 401 also as the body's code.
    const std::vector<Case> cases{
        {"the form of the request", "requestSource=1&file_id=" + id + "&auth-key" + sig, "skip", 200},
        {"name and signature joined by '='", "requestSource=1&file_id=" + id + "&auth-key=" + sig, "skip", 401},
        {"no skip header", "requestSource=1&file_id=" + id + "&auth-key" + sig, "", 401},
        {"another skip value", "requestSource=1&file_id=" + id + "&auth-key" + sig, "no", 401},
        {"parameters in another order", "file_id=" + id + "&requestSource=1&auth-key" + sig, "skip", 401},
        {"another request source", "requestSource=2&file_id=" + id + "&auth-key" + sig, "skip", 401},
        {"a parameter after the signature", "requestSource=1&file_id=" + id + "&auth-key" + sig + "&x=1", "skip",
         401},
        {"no signature", "requestSource=1&file_id=" + id + "&auth-key", "skip", 401},
    };
    for (const Case& c : cases) {
        auto client = requestAddressWith(c.query, c.skip);
        EXPECT_EQ(client->responseCode(), c.status) << c.what;
        if (c.status == 401) {
            EXPECT_EQ(nlohmann::json::parse(client->responseBody()).value("code", 0), 401) << c.what;
        }
    }
}

TEST_F(DownloadEndpointsTest, TheAddressRequestsSignatureIsMaskedInTheRequestLog)
{
    ASSERT_EQ(requestAddress("", qmtest::kTestSalt, fileId)->responseCode(), 200);
    // The file holds one JSON object per logged request; one request was made, so there is one
    // line.
    const auto lines = qm::localcloud::RequestLog::readFile(cloud->requestLogPath());
    ASSERT_EQ(lines.size(), 1u);
    // The signature after "auth-key" is masked even with no '=' between name and value.
    EXPECT_EQ(lines[0].value("query", ""), "requestSource=1&file_id=" + std::to_string(fileId) + "&auth-key***");
    EXPECT_EQ(lines[0].dump().find(signature(qmtest::kTestSalt)), std::string::npos);
    // The records kept in the process stay whole.
    EXPECT_NE(cloud->requests().back().request.query.find(signature(qmtest::kTestSalt)), std::string::npos);
}

TEST_F(DownloadEndpointsTest, TheRedirectCarriesTheEncryptedPlainAddress)
{
    HttpClient client;
    // Redirects are not followed, so the 302 and its Location header stay visible.
    client.setLongOption(CURLOPT_FOLLOWLOCATION, 0);
    client.get(cloud->url(std::string(qm::localcloud::kDownloadRedirectPath) + "?user=" + user +
                          "&file_id=" + std::to_string(fileId)),
               30000);
    ASSERT_EQ(client.responseCode(), 302);
    const std::string location = client.responseHeader("Location");
    EXPECT_EQ(location.rfind(cloud->url(qm::localcloud::kDownloadLocationPath), 0), 0u) << location;
    // The 5 skips the characters of "&ref=", leaving the reference that ends the Location.
    const std::string ref = location.substr(location.find("&ref=") + 5);
    EXPECT_EQ(ref.find_first_of("+/=&"), std::string::npos) << "base64url without padding";
    // IV and at least one block.
    EXPECT_GE(ref.size(), 43u);
}

TEST_F(DownloadEndpointsTest, TheLocationWantsItsRefererAndServesRanges)
{
    // No Referer, or one that is not the plain address, gets 403 before any content is served.
    EXPECT_EQ(getLocation("")->responseCode(), 403);
    EXPECT_EQ(getLocation("https://elsewhere/")->responseCode(), 403);
    auto whole = getLocation(origin());
    EXPECT_EQ(whole->responseCode(), 200);
    EXPECT_EQ(whole->responseBody(), content);

    struct Range {
        std::string header;
        int status;
        std::string body;
    };
    // The content is 36 bytes, offsets 0 to 35. "bytes=30-" yields offsets 30 to 35, "uvwxyz". An
    // end of 99 is cut back to 35. A start of 36 lies past the end, and a start that is not a
    // number is unreadable; both give 416.
    const std::vector<Range> ranges{
        {"bytes=0-9", 206, "0123456789"},
        {"bytes=30-", 206, "uvwxyz"},
        {"bytes=30-99", 206, "uvwxyz"}, // cut at the end
        {"bytes=36-", 416, ""},         // starts after the last byte
        {"bytes=x-3", 416, ""},
    };
    for (const Range& range : ranges) {
        auto part = getLocation(origin(), range.header);
        EXPECT_EQ(part->responseCode(), range.status) << range.header;
        if (range.status == 206) {
            EXPECT_EQ(part->responseBody(), range.body) << range.header;
        }
    }
}

} // namespace
