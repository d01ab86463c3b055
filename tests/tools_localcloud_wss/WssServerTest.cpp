// The notification channel of the local cloud, seen by a plain WSS client: who is let in,
// the heartbeat answer, the push each control change sends, and the channel's faults.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/system/SystemUtil.h"
#include "platform/machine/MachineRoot.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tests/tools_localcloud_wss/WssTestClient.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/localcloud/server/Certificates.h"

namespace {

using wsstest::WssTestClient;

// Seeds one ethernet adapter before the base fixture starts the cloud, so the machine's MAC is
// known. It also adds helpers to build the accepted resource, connect over WSS and drive the
// control API.
class WssServerTest : public qmtest::LocalCloudTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin::setMachineFact(
            "networkAdapters",
            nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}}})));
        qmtest::LocalCloudTest::SetUp();
    }

    // The resource the server accepts takes the user id as uid and this machine's lower-case MAC
    // as loginUuid.
    std::string resource(const std::string& uid, const std::string& loginUuid) const
    {
        return "/wssrv/ws?uid=" + uid + "&loginUuid=" + loginUuid;
    }

    // An empty target connects with the accepted resource for the seeded user and this machine,
    // trusting the cloud's own CA.
    std::unique_ptr<WssTestClient> connect(const std::string& target = {}) const
    {
        return std::make_unique<WssTestClient>(cloud->wss().port(),
                                               target.empty() ? resource(cloud->account().userId, mac) : target,
                                               cloud->caPem());
    }

    // Posts to the control server and returns its JSON reply. On failure it records the path and
    // error text and returns null.
    nlohmann::json control(const std::string& path, const nlohmann::json& body) const
    {
        std::string error;
        auto reply = qm::localcloud::controlRequest(cloud->controlUrl(), "POST", path, body, error);
        EXPECT_TRUE(reply.has_value()) << path << ": " << error;
        return reply.value_or(nlohmann::json());
    }

    // The lower-case form of the adapter address seeded in SetUp.
    const std::string mac = "00:1a:2b:3c:4d:5e";
};

TEST_F(WssServerTest, LetsInOnlyTheSeededUserFromThisMachine)
{
    // readMacAddress must give exactly this lower-case form, or the accepted cases below would not
    // hold.
    ASSERT_EQ(readMacAddress(), mac);
    // The info reply advertises the WSS host as loopback with the server's own port.
    EXPECT_EQ(cloud->info().at("wsHost"), "127.0.0.1:" + std::to_string(cloud->wss().port()));
    const std::string user = cloud->account().userId;
    struct Case {
        std::string target;
        bool accepted;
    } cases[] = {
        {resource(user, mac), true},
        {resource(user + "1", mac), false},           // another user
        {resource(user, "00:1a:2b:3c:4d:5f"), false}, // another machine
        {"/wssrv/ws?uid=" + user, false},             // no loginUuid
        {"/wssrv/other?uid=" + user + "&loginUuid=" + mac, false},
        {"/wssrv/ws?xuid=" + user + "&uid=" + user + "&loginUuid=" + mac, true}, // whole names only
    };
    // Every attempt, accepted or not, leaves a handshake record on the server whose resource is
    // the exact target sent. The path must be /wssrv/ws, and both uid and loginUuid must match.
    for (const Case& c : cases) {
        auto client = connect(c.target);
        EXPECT_EQ(client->waitOpen(), c.accepted) << c.target;
        EXPECT_EQ(cloud->wss().handshakes().back().resource, c.target);
        EXPECT_EQ(cloud->wss().handshakes().back().accepted, c.accepted) << c.target;
    }
}

TEST_F(WssServerTest, AnswersPingWithPongUnlessSilent)
{
    auto client = connect();
    ASSERT_TRUE(client->waitOpen());
    // A text ping is answered with a single pong frame.
    ASSERT_TRUE(client->send("ping"));
    ASSERT_TRUE(client->waitFrames(1));
    EXPECT_EQ(client->frames(), std::vector<std::string>{"pong"});

    // In silent mode the server still receives frames but sends nothing back.
    cloud->wss().setSilent(true);
    ASSERT_TRUE(client->send("ping"));
    // Waiting on the server's received count proves the second ping arrived, so a missing pong is
    // not just a delivery delay.
    EXPECT_TRUE(cloud->wss().waitUntil([](const auto& server) { return server.received().size() == 2; },
                                       std::chrono::seconds(5)));
    // A push made while silent is not sent either, so no second frame arrives within 300 ms.
    cloud->push(nlohmann::json{{"operationType", "FLOW"}});
    EXPECT_FALSE(client->waitFrames(2, std::chrono::milliseconds(300)));
}

TEST_F(WssServerTest, EachControlChangeIsPushed)
{
    auto client = connect();
    ASSERT_TRUE(client->waitOpen());
    // Each of the nine control requests must make the server push exactly one frame.
    control("/control/tree", {{"op", "add"}, {"path", "/S"}, {"folder", true}, {"syncFolder", true}});
    control("/control/tree", {{"op", "add"}, {"path", "/S/a.txt"}, {"content", "abc"}});
    control("/control/tree", {{"op", "change"}, {"path", "/S/a.txt"}, {"content", "abcd"}});
    control("/control/tree", {{"op", "rename"}, {"path", "/S/a.txt"}, {"name", "b.txt"}});
    control("/control/tree", {{"op", "add"}, {"path", "/S/d"}, {"folder", true}});
    control("/control/tree", {{"op", "move"}, {"path", "/S/b.txt"}, {"to", "/S/d"}});
    control("/control/tree", {{"op", "delete"}, {"path", "/S/d/b.txt"}});
    control("/control/tree", {{"op", "delete"}, {"path", "/S"}});
    control("/control/traffic", {{"total", -1}, {"used", 42}});
    ASSERT_TRUE(client->waitFrames(9));

    std::vector<nlohmann::json> pushes;
    for (const std::string& frame : client->frames())
        pushes.push_back(nlohmann::json::parse(frame));
    // Expected pushes in order, one changed item each. A content change becomes COVER, rename and
    // move also carry the old path, and deleting the folder /S yields one DELETE for /S alone.
    // sign is 1 only for the sync folder, and type is 1 for folders.
    struct Expect {
        const char* type;
        const char* newPath;
        const char* oldPath; // null: no oldFilePath member
        int sign;
        int folder;
        std::int64_t size;
    } expected[] = {
        {"ADD", "/S", nullptr, 1, 1, 0},
        {"ADD", "/S/a.txt", nullptr, 0, 0, 3},
        {"COVER", "/S/a.txt", nullptr, 0, 0, 4},
        {"RENAME", "/S/b.txt", "/S/a.txt", 0, 0, 4},
        {"ADD", "/S/d", nullptr, 0, 1, 0},
        {"MOVE", "/S/d/b.txt", "/S/b.txt", 0, 0, 4},
        {"DELETE", "/S/d/b.txt", nullptr, 0, 0, 4},
        {"DELETE", "/S", nullptr, 1, 1, 0},
    };
    // The id comes from the file's first push; every later file push must carry the same id, while
    // folder pushes are not compared.
    const std::int64_t fileId = pushes[1]["changeInfoList"][0]["fileId"];
    EXPECT_NE(fileId, 0);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expect& e = expected[i];
        SCOPED_TRACE(pushes[i].dump());
        EXPECT_EQ(pushes[i]["operationType"], e.type);
        ASSERT_EQ(pushes[i]["changeInfoList"].size(), 1u);
        const nlohmann::json& entry = pushes[i]["changeInfoList"][0];
        EXPECT_EQ(entry["newFilePath"], e.newPath);
        EXPECT_EQ(entry.contains("oldFilePath"), e.oldPath != nullptr);
        if (e.oldPath != nullptr) {
            EXPECT_EQ(entry["oldFilePath"], e.oldPath);
        }
        EXPECT_EQ(entry["sign"], e.sign);
        EXPECT_EQ(entry["type"], e.folder);
        EXPECT_EQ(entry["size"], e.size);
        EXPECT_TRUE(entry["createAt"].is_string() && entry["updateAt"].is_string());
        if (e.folder == 0) {
            EXPECT_EQ(entry["fileId"], fileId); // the same item through every change
        }
    }
    // The traffic change arrives as a FLOW push whose data has the traffic endpoint's shape, with
    // used reported as useTraffic.
    EXPECT_EQ(pushes[8], (nlohmann::json{{"operationType", "FLOW"}, {"data", {{"total", -1}, {"useTraffic", 42}}}}));
}

TEST_F(WssServerTest, FaultsRefuseDropAndForeignCertificate)
{
    // The refused fault turns the handshake down, and the server still records it as not accepted.
    control("/control/wss-fault", {{"refused", true}});
    EXPECT_FALSE(connect()->waitOpen());
    EXPECT_FALSE(cloud->wss().handshakes().back().accepted);

    // Faults are cleared between steps so each one is tested alone.
    control("/control/clear-faults", nlohmann::json::object());
    // dropAfter 2 cuts the connection on the second received frame, so only the first ping gets
    // its pong.
    control("/control/wss-fault", {{"dropAfter", 2}});
    auto client = connect();
    ASSERT_TRUE(client->waitOpen());
    ASSERT_TRUE(client->send("ping")); // frame 1, answered
    ASSERT_TRUE(client->waitFrames(1));
    ASSERT_TRUE(client->send("ping")); // frame 2: the connection is cut
    EXPECT_TRUE(client->waitEnded());
    EXPECT_EQ(client->frames().size(), 1u);

    control("/control/clear-faults", nlohmann::json::object());
    // With an invalid certificate the client's peer check fails; once the faults are cleared, a
    // fresh connection opens again.
    control("/control/certificate", {{"valid", false}});
    EXPECT_FALSE(connect()->waitOpen());
    control("/control/clear-faults", nlohmann::json::object());
    EXPECT_TRUE(connect()->waitOpen());

    // A client that trusts another CA is not let in either.
    WssTestClient stranger(cloud->wss().port(), resource(cloud->account().userId, mac),
                           qm::localcloud::makeCertificates().caPem);
    EXPECT_FALSE(stranger.waitOpen());
}

} // namespace
