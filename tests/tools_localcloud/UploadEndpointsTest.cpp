// The upload service of the local cloud: it reads the named local file through the machine's
// drive mapping and stores it at the server path, keeping the id of an item already there;
// its refusals; the stop acknowledges a well-formed request. Both are signed over "POST" + path.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"

using qmtest::LocalCloudTest;
namespace lc = qm::localcloud;

namespace {

// Adds the account's user id to the local cloud fixture for tree lookups.
class UploadEndpointsTest : public LocalCloudTest {
protected:
    void SetUp() override
    {
        LocalCloudTest::SetUp();
        user = cloud->account().userId;
    }

    // Status and reply text of a POST signed for `signedPath`.
    std::pair<int, nlohmann::json> post(const std::string& path, const std::string& body,
                                        const std::string& signedPath)
    {
        // signedPath is what the signature covers and can differ from path, so a test can sign
        // over the wrong text.
        auto client = signedClient({signedPath, qmtest::kTestSalt, "", true});
        client->setUrl(cloud->url(path));
        EXPECT_TRUE(client->post(body, 30000));
        // With exceptions off, a body that is not JSON still gives a pair whose value is
        // discarded.
        return {client->responseCode(), nlohmann::json::parse(client->responseBody(), nullptr, false)};
    }

    std::pair<int, nlohmann::json> upload(const nlohmann::json& body)
    {
        // The upload is signed over "POST" followed directly by the path, with no separator.
        return post(lc::kUploadPath, body.dump(), std::string("POST") + lc::kUploadPath);
    }

    std::string user;
};

TEST_F(UploadEndpointsTest, AFileIsStoredAtItsServerPathAndReplacedUnderItsId)
{
    // C:\Users\... in absPath is read through machine.driveC(); the name has a CJK character and a
    // space.
    qmtest::TestMachine::writeFile(machine.driveC() + "/Users/u/Sync/Docs/上 a.txt", "first");
    const nlohmann::json body{{"absPath", "C:\\Users\\u\\Sync\\Docs\\上 a.txt"}, {"conflict", 2},
                              {"requestSource", 1}, {"sandboxPath", "/Docs/上 a.txt"}};
    const auto [status, reply] = upload(body);
    ASSERT_EQ(status, 200);
    ASSERT_EQ(reply.value("code", -1), 0) << reply.dump();
    const auto item = cloud->tree().find(user, "/Docs/上 a.txt");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(reply["data"]["id"], item->id);
    EXPECT_EQ(reply["data"]["etag"], item->etag);
    EXPECT_EQ(cloud->tree().content(user, item->id), "first");

    qmtest::TestMachine::writeFile(machine.driveC() + "/Users/u/Sync/Docs/上 a.txt", "second");
    const auto [again, replaced] = upload(body);
    // The second upload keeps the first item's id and replaces only its content.
    EXPECT_EQ(replaced["data"]["id"], item->id);
    EXPECT_EQ(cloud->tree().content(user, item->id), "second");
}

TEST_F(UploadEndpointsTest, RefusalsLeaveTheTreeAsItWas)
{
    qmtest::TestMachine::writeFile(machine.driveC() + "/Users/u/f.txt", "f");
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/folder", 1).has_value());
    struct Case {
        const char* name;
        std::string body;
        int status;
        int code;
    };
    // Unreadable or wrongly typed bodies give HTTP 400 with code 400; refusals about the files or
    // paths give 200 with a service code.
    const Case cases[] = {
        {"not JSON", "absPath=x", 400, 400},
        {"absPath not a text", R"({"absPath":5,"sandboxPath":"/Docs/f.txt"})", 400, 400},
        {"no such local file", R"({"absPath":"C:\\Users\\u\\none.txt","sandboxPath":"/Docs/n.txt"})", 200, 5004},
        {"unmapped drive", R"({"absPath":"Q:\\f.txt","sandboxPath":"/Docs/q.txt"})", 200, 5004},
        {"server path leaves the tree", R"({"absPath":"C:\\Users\\u\\f.txt","sandboxPath":"/Docs/../f.txt"})", 200, 5002},
        {"a file over a folder", R"({"absPath":"C:\\Users\\u\\f.txt","sandboxPath":"/Docs/folder"})", 200, 5003},
        {"nested beyond any real body",
         R"({"absPath":"C:\\Users\\u\\f.txt","sandboxPath":"/Docs/deep.txt","x":)" + std::string(200000, '[')
             + std::string(200000, ']') + "}",
         400, 400},
    };
    // The 200000 nested brackets must get 400, and nothing may be stored at /Docs/deep.txt.
    for (const Case& c : cases) {
        // Names the case in any failure inside the loop.
        SCOPED_TRACE(c.name);
        const auto [status, reply] = post(lc::kUploadPath, c.body, std::string("POST") + lc::kUploadPath);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reply.value("code", -1), c.code);
    }
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/n.txt").has_value());
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/deep.txt").has_value());
    EXPECT_FALSE(cloud->tree().find(user, "/f.txt").has_value());
    // The folder is still a folder after the attempt to upload a file over it.
    EXPECT_EQ(cloud->tree().find(user, "/Docs/folder")->type, 1);
}

TEST_F(UploadEndpointsTest, BothAreSignedOverTheMethodAndPath)
{
    const std::string stop = R"({"absPath":"C:\\Users\\u\\f.txt","sandboxPath":"/Docs/f.txt"})";
    // Stop is accepted only when signed over "POST" plus its path.
    EXPECT_EQ(post(lc::kStopUploadPath, stop, std::string("POST") + lc::kStopUploadPath).first, 200);
    EXPECT_EQ(post(lc::kStopUploadPath, stop, lc::kStopUploadPath).first, 401);
    EXPECT_EQ(post(lc::kUploadPath, stop, lc::kUploadPath).first, 401);
    // An empty object lacks the required fields, so a correctly signed stop still gets 400.
    EXPECT_EQ(post(lc::kStopUploadPath, "{}", std::string("POST") + lc::kStopUploadPath).first, 400);
}

} // namespace
