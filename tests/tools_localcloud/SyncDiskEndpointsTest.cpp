// The sync-disk endpoints: what each changes in the tree and the history, its refusals, the
// signature of rename and move in both places, and the switches of the control interface.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/Signature.h"

using qmtest::LocalCloudTest;
namespace lc = qm::localcloud;

namespace {

// Parses without exceptions and adds a non-fatal failure that shows the raw body when the reply is
// not a JSON object.
nlohmann::json replyOf(const HttpClient& client)
{
    nlohmann::json body = nlohmann::json::parse(client.responseBody(), nullptr, false);
    EXPECT_TRUE(body.is_object()) << client.responseBody();
    return body;
}

// Each test starts with the account's /Docs folder (type 1) marked as a sync folder, its id kept
// in docs.
class SyncDiskEndpointsTest : public LocalCloudTest {
protected:
    void SetUp() override
    {
        LocalCloudTest::SetUp();
        user = cloud->account().userId;
        docs = cloud->tree().add(user, "/Docs", 1)->id;
        ASSERT_TRUE(cloud->tree().setSyncFolder(user, docs, true));
    }

    // The header signature always covers path; with signatureInQuery the URL also carries an
    // auth-key query value, which rename and move need as well as the header.
    nlohmann::json post(const std::string& path, const nlohmann::json& body, bool signatureInQuery = false)
    {
        auto client = signedClient({path, qmtest::kTestSalt, "", true});
        std::string url = cloud->url(path);
        // The query key is built from the fixed time 1700000000, the value 12345, platform pc and
        // version 1.0.0.
        if (signatureInQuery)
            url += "?auth-key=" + lc::expectedSignature("1700000000", "12345", path, "pc", "1.0.0", qmtest::kTestSalt);
        client->setUrl(url);
        EXPECT_TRUE(client->post(body.dump(), 30000));
        return replyOf(*client);
    }

    // find's result is used unchecked, so call this only for a path that exists.
    std::int64_t idOf(const std::string& path) { return cloud->tree().find(user, path)->id; }

    std::vector<std::string> historyOps()
    {
        std::vector<std::string> ops;
        // Reads the first page of up to 50 entries with an empty filter; the expected lists below
        // put the latest operation first.
        for (const lc::HistoryEntry& entry : cloud->figures().history(user, "", 1, 50).entries)
            ops.push_back(entry.opType + " " + entry.path);
        return ops;
    }

    void control(const nlohmann::json& body)
    {
        std::string error;
        // A failed control call stops the test and shows the error.
        ASSERT_TRUE(lc::controlRequest(cloud->controlUrl(), "POST", "/control/sync-disk", body, error)) << error;
    }

    std::string user;
    std::int64_t docs = 0;
};

TEST_F(SyncDiskEndpointsTest, TheFileListPagesAFolderAndTheSwitchesCutPagesAndIds)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(cloud->tree().addChild(user, docs, "f" + std::to_string(i), 0, "x"));
    const std::string folder = "&fileId=" + std::to_string(docs);

    // Page 2 of size 2 skips f0 and f1, so it starts at f2; total still counts all five.
    nlohmann::json page = replyOf(*signedGet(lc::kFileListPath, "?page=2&pageSize=2" + folder));
    EXPECT_EQ(page["data"]["total"], 5);
    ASSERT_EQ(page["data"]["infoList"].size(), 2u);
    EXPECT_EQ(page["data"]["infoList"][0]["filename"], "f2");
    // The etag is contentTag of the stored content "x".
    EXPECT_EQ(page["data"]["infoList"][0]["etag"], lc::contentTag("x"));

    control({{"shortPage", 1}, {"zeroIds", 1}});
    // With shortPage 1 each page holds one item, so page 3 is f2 even though 1000 were asked for;
    // zeroIds makes every fileId 0.
    page = replyOf(*signedGet(lc::kFileListPath, "?page=3&pageSize=1000" + folder));
    EXPECT_EQ(page["data"]["total"], 5);
    ASSERT_EQ(page["data"]["infoList"].size(), 1u);
    EXPECT_EQ(page["data"]["infoList"][0]["filename"], "f2");
    EXPECT_EQ(page["data"]["infoList"][0]["fileId"], 0);

    std::string error;
    ASSERT_TRUE(lc::controlRequest(cloud->controlUrl(), "POST", "/control/clear-faults", nlohmann::json::object(), error)) << error;
    // After clear-faults all five items come back on one page.
    EXPECT_EQ(replyOf(*signedGet(lc::kFileListPath, "?page=1&pageSize=1000" + folder))["data"]["infoList"].size(), 5u);

    // An unknown folder id is refused in the reply code, while a non-numeric id fails at HTTP
    // level with 400.
    EXPECT_EQ(replyOf(*signedGet(lc::kFileListPath, "?page=1&pageSize=1000&fileId=77"))["code"], 5004);
    EXPECT_EQ(signedGet(lc::kFileListPath, "?page=1&pageSize=1000&fileId=x")->responseCode(), 400);
}

TEST_F(SyncDiskEndpointsTest, DeleteRemovesEveryPathOrNothing)
{
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/sub/a.txt", 0, "a"));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/b.txt", 0, "b"));

    // One missing path refuses the whole list, so b.txt, which exists, stays.
    EXPECT_EQ(post(lc::kFileDeletePath, {{"filePathList", {"/Docs/b.txt", "/Docs/none.txt"}}})["code"], 5004);
    EXPECT_TRUE(cloud->tree().find(user, "/Docs/b.txt"));
    // A path with ".." is refused even though it resolves to an existing file.
    EXPECT_EQ(post(lc::kFileDeletePath, {{"filePathList", {"/Docs/../Docs/b.txt"}}})["code"], 5004);

    // Deleting the folder removes its content too, yet history records only the two paths that
    // were listed.
    EXPECT_EQ(post(lc::kFileDeletePath, {{"filePathList", {"/Docs/sub", "/Docs/b.txt"}}})["code"], 0);
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/sub/a.txt"));
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/b.txt"));
    EXPECT_EQ(historyOps(), (std::vector<std::string>{"DELETE /Docs/b.txt", "DELETE /Docs/sub"}));
}

TEST_F(SyncDiskEndpointsTest, RenameAndMoveTakeTheSignatureInTheQueryAndTheHeader)
{
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/a.txt", 0, "a"));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/sub", 1));
    const nlohmann::json rename{{"fileId", idOf("/Docs/a.txt")}, {"fileName", "b.txt"}};
    // Only the header, or only the query, is refused.
    EXPECT_EQ(post(lc::kFileRenamePath, rename, false)["code"], 401);
    // With the signing flag off the header carries no signature, and the URL carries only the
    // query key.
    auto queryOnly = signedClient({lc::kFileRenamePath, qmtest::kTestSalt, "", false});
    queryOnly->setUrl(cloud->url(lc::kFileRenamePath) + "?auth-key="
                      + lc::expectedSignature("1700000000", "12345", lc::kFileRenamePath, "pc", "1.0.0", qmtest::kTestSalt));
    ASSERT_TRUE(queryOnly->post(rename.dump(), 30000));
    EXPECT_EQ(queryOnly->responseCode(), 401);

    const nlohmann::json renamed = post(lc::kFileRenamePath, rename, true);
    EXPECT_EQ(renamed["code"], 0);
    EXPECT_EQ(renamed["data"]["Info"]["FileName"], "b.txt");
    EXPECT_EQ(renamed["data"]["Info"]["FileId"], idOf("/Docs/b.txt"));
    // Only the length of FormatCreateAt, 19 characters, is checked, not its value.
    EXPECT_EQ(renamed["data"]["FormatCreateAt"].get<std::string>().size(), 19u);

    // The triple braces make nlohmann build fileIdList as an array holding one object with a
    // FileId member.
    const nlohmann::json move{{"fileIdList", {{{"FileId", idOf("/Docs/b.txt")}}}}, {"parentFileId", idOf("/Docs/sub")}};
    const nlohmann::json moved = post(lc::kFileMovePath, move, true);
    EXPECT_EQ(moved["code"], 0);
    // Move answers with an array under Info, while rename answers with a single object.
    ASSERT_TRUE(moved["data"]["Info"].is_array());
    EXPECT_EQ(moved["data"]["Info"][0]["FileName"], "b.txt");
    EXPECT_TRUE(cloud->tree().find(user, "/Docs/sub/b.txt"));
    EXPECT_EQ(historyOps(), (std::vector<std::string>{"MOVE /Docs/sub/b.txt", "RENAME /Docs/b.txt"}));
}

TEST_F(SyncDiskEndpointsTest, RenameAndMoveRefusals)
{
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/a.txt", 0, "a"));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/b.txt", 0, "b"));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/sub", 1));
    struct Case {
        const char* path;
        nlohmann::json body;
        long long code;
    };
    // A wrongly typed id gives body code 400; every other refusal gives a service code.
    const Case cases[] = {
        {lc::kFileRenamePath, {{"fileId", 0}, {"fileName", "x"}}, 5004},
        {lc::kFileRenamePath, {{"fileId", idOf("/Docs/a.txt")}, {"fileName", "b.txt"}}, 5003},
        {lc::kFileRenamePath, {{"fileId", idOf("/Docs/a.txt")}, {"fileName", "c/d"}}, 5003},
        {lc::kFileRenamePath, {{"fileId", "1"}, {"fileName", "x"}}, 400},
        {lc::kFileMovePath, {{"fileIdList", {{{"FileId", 0}}}}, {"parentFileId", docs}}, 5004},
        {lc::kFileMovePath, {{"fileIdList", {{{"FileId", idOf("/Docs/a.txt")}}}}, {"parentFileId", 99}}, 5004},
        // A folder cannot go below itself.
        {lc::kFileMovePath, {{"fileIdList", {{{"FileId", idOf("/Docs/sub")}}}}, {"parentFileId", idOf("/Docs/sub")}}, 5003},
        {lc::kFileMovePath, {{"fileIdList", {{{"FileId", "x"}}}}, {"parentFileId", docs}}, 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(post(c.path, c.body, true)["code"], c.code) << c.body.dump();
    // No refusal may leave a history entry.
    EXPECT_TRUE(historyOps().empty());
}

TEST_F(SyncDiskEndpointsTest, CreatingASyncFolderChecksNameAndLimit)
{
    // A name with CJK text, a space and an ampersand is created at the top level and returned
    // unchanged.
    const nlohmann::json created = post(lc::kCreateSyncDirPath, {{"dirName", "照片 & more"}});
    EXPECT_EQ(created["code"], 0);
    EXPECT_EQ(created["data"]["fileName"], "照片 & more");
    EXPECT_TRUE(cloud->tree().find(user, "/照片 & more")->syncFolder);

    // "Docs" already exists from SetUp, so the name is refused.
    EXPECT_EQ(post(lc::kCreateSyncDirPath, {{"dirName", "Docs"}})["code"], 5074);
    // With the limit at 2 and two sync folders already there (Docs and the new one), a third is
    // refused and never created.
    control({{"syncFolderLimit", 2}});
    EXPECT_EQ(post(lc::kCreateSyncDirPath, {{"dirName", "Third"}})["code"], 5075);
    EXPECT_FALSE(cloud->tree().find(user, "/Third"));
    EXPECT_EQ(historyOps(), std::vector<std::string>{"ADD /照片 & more"});
}

TEST_F(SyncDiskEndpointsTest, TheCheckAnswersWithTheBackupFoldersAndNeedsTheMacAddress)
{
    control({{"backupDirs", {"D:\\Work", "E:\\照片"}}});
    auto client = signedClient({lc::kCheckSyncDirPath, qmtest::kTestSalt, "", true});
    client->addHeader("mac-addr", "00:1A:2B:3C:4D:5E");
    // %26 is the URL escape of "&", so the name sent is "A&B".
    ASSERT_TRUE(client->get(cloud->url(lc::kCheckSyncDirPath) + "?dirName=A%26B", 30000));
    const nlohmann::json reply = replyOf(*client);
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(reply["data"]["backupDiskDirList"], (nlohmann::json{"D:\\Work", "E:\\照片"}));

    // Without the mac-addr header the same check fails with 400.
    EXPECT_EQ(signedGet(lc::kCheckSyncDirPath, "?dirName=A")->responseCode(), 400);
}

} // namespace
