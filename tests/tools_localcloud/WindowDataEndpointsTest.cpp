/*
 * Checks the local cloud's window-data endpoints end to end. Each test seeds the cloud through its
 * figures or tree stores, fetches an endpoint with the fixture's signed GET, and compares the
 * reply's data member with what was seeded. replyData unwraps every such reply and insists on an
 * object whose code is 0. The tests cover paging, substring search, field shapes and the 400
 * answers to bad paging. The usage test instead posts unsigned JSON and checks what the cloud
 * recorded.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"

using qmtest::LocalCloudTest;
namespace lc = qm::localcloud;

namespace {

// Parses without exceptions, so bad text gives a non-object instead of throwing. It records a
// failure unless the reply is an object with code 0 (a missing code reads as -1 and fails too),
// and returns the data member, or null when the reply is not an object.
nlohmann::json replyData(const HttpClient& client)
{
    nlohmann::json body = nlohmann::json::parse(client.responseBody(), nullptr, false);
    EXPECT_TRUE(body.is_object()) << client.responseBody();
    EXPECT_EQ(body.value("code", -1), 0) << client.responseBody();
    return body.is_object() ? body.value("data", nlohmann::json()) : nlohmann::json();
}

} // namespace

TEST_F(LocalCloudTest, TrafficAndSpaceReportTheUsersFiguresSigned)
{
    const std::string user = cloud->account().userId;
    ASSERT_TRUE(cloud->figures().setTraffic(user, -1, 5'000'000'000LL)); // -1: no limit
    // Space takes the total first and then the used amount; the reply names them total and
    // useSpace.
    ASSERT_TRUE(cloud->figures().setSpace(user, 8'000'000'000LL, 7));

    nlohmann::json traffic = replyData(*signedGet(lc::kTrafficPath));
    // The values lie beyond 32 bits, so they must come back exactly as long long numbers.
    EXPECT_EQ(traffic, (nlohmann::json{{"total", -1}, {"useTraffic", 5'000'000'000LL}}));
    nlohmann::json space = replyData(*signedGet(lc::kSpacePath));
    EXPECT_EQ(space, (nlohmann::json{{"total", 8'000'000'000LL}, {"useSpace", 7}}));
}

TEST_F(LocalCloudTest, FolderListPagesAndSearchesTheSyncFolders)
{
    const std::string user = cloud->account().userId;
    // The names carry a space, &, #, =, + and non-ASCII letters to test query encoding. Only
    // Photos gets true as the last setSyncFolder argument, which the reply later shows as isLock.
    const char* names[] = {"Docs", "a b&c#d=e+f", "Photos", "相册 2024"};
    for (const char* name : names) {
        auto item = cloud->tree().add(user, std::string("/") + name, 1);
        ASSERT_TRUE(item);
        ASSERT_TRUE(cloud->tree().setSyncFolder(user, item->id, true, std::string(name) == "Photos"));
    }
    // Neither a folder that is not a sync folder nor a file inside Docs is among the four listed
    // entries, but search below still finds the file.
    ASSERT_TRUE(cloud->tree().add(user, "/NotSynced", 1));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/inner.txt", 0, "hello"));

    // Entries come in the order the folders were added, so index 2 is Photos.
    nlohmann::json first = replyData(*signedGet(lc::kFolderListPath, "?page=1&pageSize=50"));
    ASSERT_EQ(first["fileInfoList"].size(), 4u);
    EXPECT_EQ(first["total"], 4);
    const nlohmann::json& photos = first["fileInfoList"][2];
    EXPECT_EQ(photos["filename"], "Photos");
    EXPECT_EQ(photos["type"], 1);
    EXPECT_EQ(photos["isLock"], true);
    EXPECT_GT(photos["fileId"].get<long long>(), 1LL << 32); // ids beyond 32 bits
    // 19 characters is the length of a timestamp shaped like YYYY-MM-DD hh:mm:ss.
    EXPECT_EQ(photos["createAt"].get<std::string>().size(), 19u);
    EXPECT_EQ(photos["devicePath"], "/Photos");
    EXPECT_EQ(photos["parentFileId"], 0);
    // Top-level entries carry no dirPath; the nested file checked below does.
    EXPECT_FALSE(photos.contains("dirPath"));

    struct Case {
        const char* query;
        std::vector<std::string> names;
    };
    // Page 2 with a page size of 3 skips the first three folders, so only the fourth remains.
    const Case cases[] = {
        {"?page=2&pageSize=3", {"相册 2024"}},
        {"?searchData=a%20b%26c%23d%3De%2Bf&page=1&pageSize=50", {"a b&c#d=e+f"}}, // reaches the service intact
        {"?searchData=%E7%9B%B8&page=1&pageSize=50", {"相册 2024"}},
        {"?searchData=zzz&page=1&pageSize=50", {}},
        {"?searchData=inner&page=1&pageSize=50", {"inner.txt"}}, // inside a sync folder
        {"?searchData=NotSynced&page=1&pageSize=50", {}},
    };
    for (const Case& c : cases) {
        nlohmann::json data = replyData(*signedGet(lc::kFolderListPath, c.query));
        std::vector<std::string> found;
        for (const auto& entry : data["fileInfoList"])
            found.push_back(entry["filename"]);
        EXPECT_EQ(found, c.names) << c.query;
    }
    nlohmann::json inner = replyData(*signedGet(lc::kFolderListPath, "?searchData=inner.txt&page=1&pageSize=50"));
    ASSERT_EQ(inner["fileInfoList"].size(), 1u);
    EXPECT_EQ(inner["fileInfoList"][0]["devicePath"], "/Docs/inner.txt");
    EXPECT_EQ(inner["fileInfoList"][0]["dirPath"], "/Docs");
    // Page numbers start at 1, so page 0 is refused, as is a page that is not a number.
    EXPECT_EQ(signedGet(lc::kFolderListPath, "?page=0&pageSize=50")->responseCode(), 400);
    EXPECT_EQ(signedGet(lc::kFolderListPath, "?page=x")->responseCode(), 400);
}

TEST_F(LocalCloudTest, HistoryListsNewestFirstAndSearches)
{
    const std::string user = cloud->account().userId;
    // Seeded oldest first; the second field is the fileId (11 and 12), which the search check
    // below relies on.
    ASSERT_TRUE(cloud->figures().addHistory(user, {0, 11, "a.txt", "/S/a.txt", "add", 3, 0, "2024-01-01 10:00:00"}));
    ASSERT_TRUE(cloud->figures().addHistory(user, {0, 12, "b.txt", "/S/b.txt", "delete", 4, 0, "2024-01-02 10:00:00"}));

    nlohmann::json data = replyData(*signedGet(lc::kHistoryPath, "?page=1&pageSize=50"));
    ASSERT_EQ(data["infoList"].size(), 2u);
    EXPECT_EQ(data["total"], 2);
    // Newest first: b.txt, which has the later createAt, comes at index 0.
    EXPECT_EQ(data["infoList"][0]["fileName"], "b.txt");
    EXPECT_EQ(data["infoList"][0]["newFilePath"], "/S/b.txt");
    EXPECT_EQ(data["infoList"][0]["operationType"], "delete");
    EXPECT_EQ(data["infoList"][0]["fileType"], 0);
    EXPECT_EQ(data["infoList"][1]["createAt"], "2024-01-01 10:00:00");

    // A partial name matches, so a.t finds only a.txt.
    nlohmann::json searched = replyData(*signedGet(lc::kHistoryPath, "?searchData=a.t&page=1&pageSize=50"));
    ASSERT_EQ(searched["infoList"].size(), 1u);
    EXPECT_EQ(searched["infoList"][0]["fileId"], 11);
}

TEST_F(LocalCloudTest, UsageStatisticsAreUnsigned)
{
    // A plain client with no signing headers, to show the usage endpoint takes unsigned posts.
    HttpClient client;
    client.addHeader("Content-Type", "application/json");
    client.setUrl(cloud->url(lc::kUsagePath));
    ASSERT_TRUE(client.post(R"({"eventCode":"sync_start_show","param":{"otherParam":{}}})", 30000));
    EXPECT_EQ(client.responseCode(), 200);
    // The refused body is still recorded, so two usage requests are expected.
    ASSERT_TRUE(client.post("not json", 30000));
    EXPECT_EQ(client.responseCode(), 400);

    EXPECT_TRUE(cloud->waitForRequests(lc::kUsagePath, 2, std::chrono::milliseconds(100)));
    // Waiting for a third request must time out, which proves nothing else was sent.
    EXPECT_FALSE(cloud->waitForRequests(lc::kUsagePath, 3, std::chrono::milliseconds(50)));
    auto records = cloud->requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_LE(records[0].received, records[1].received);
    EXPECT_EQ(records[0].request.body, R"({"eventCode":"sync_start_show","param":{"otherParam":{}}})");
    EXPECT_FALSE(records[0].request.hasHeader("auth-key"));
}
