// The requests against the local cloud service, which checks signatures and tokens as the
// real service does.
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/digest/Md5.h"
#include "CommonPart/http/HttpClient.h"
#include "Corvane/src/network/RequestSignature.h"
#include "tests/corvane_network/NetworkTestFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/LocalCloud.h"

namespace {

using qm::localcloud::Fault;
using qm::localcloud::RequestRecord;
using qmtest::LogCapture;

// Each test gets its own local cloud, and the client is seeded from that cloud's account. TearDown
// runs the base teardown before the cloud is destroyed.
class LocalCloudTest : public qmtest::NetworkClientTest {
protected:
    void SetUp() override
    {
        cloud = std::make_unique<qm::localcloud::LocalCloud>();
        ASSERT_TRUE(cloud->running());
        user = cloud->account().userId;
        seedFromCloud(*cloud);
    }

    void TearDown() override
    {
        NetworkClientTest::TearDown();
        cloud.reset();
    }

    void addSyncFolder(const std::string& path, bool isLock)
    {
        // Type 1 is the type the folder list later reports for these entries.
        const auto item = cloud->tree().add(user, path, 1);
        ASSERT_TRUE(item.has_value()) << path;
        // Only items marked as sync folders, each with its lock flag, appear in the folder lists,
        // as /Plain shows.
        ASSERT_TRUE(cloud->tree().setSyncFolder(user, item->id, true, isLock));
    }

    // Filters the cloud's recorded requests by exact path.
    std::vector<RequestRecord> requestsTo(const std::string& path) const
    {
        std::vector<RequestRecord> found;
        for (const RequestRecord& record : cloud->requests())
            if (record.request.path == path)
                found.push_back(record);
        return found;
    }

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    std::string user;
};

TEST_F(LocalCloudTest, TheHandComputedSignatureIsAcceptedAndAForeignSaltRefused)
{
    addSyncFolder("/Docs", true);
    // Fixed time and random sources make the auth key deterministic.
    qm::setSignatureSources({[] { return std::int64_t{1700000000}; }, [] { return 12345; }});
    // md5("1700000000|12345|/api/restful/goapi/v1/sync-disk/file/data|pc|1.0|" + kTestSalt).
    const std::string expected = "1700000000-12345-42dc8b74a9d399f9666fdbea5bb413d7";
    // The key is made of time, random value and digest joined by dashes. The client must produce
    // exactly this string.
    EXPECT_EQ(qm::NetworkManager::makeAuthKey(qm::localcloud::kFolderListPath), expected);

    std::vector<std::string> names;
    manager->requestSyncFolderList([&](const bool&, const fileInfo_t& info) { names.push_back(info.filename); });
    EXPECT_EQ(names, std::vector<std::string>{"Docs"});
    ASSERT_EQ(requestsTo(qm::localcloud::kFolderListPath).size(), 1u);
    EXPECT_EQ(requestsTo(qm::localcloud::kFolderListPath).front().request.header("auth-key"), expected);
    EXPECT_EQ(requestsTo(qm::localcloud::kFolderListPath).front().status, 200);

    // The same fields signed with another salt.
    const std::string foreign = "1700000000-12345-"
        + Md5(std::string("1700000000|12345|") + qm::localcloud::kFolderListPath + "|pc|1.0|" + std::string(37, 'x'))
              .hexdigest();
    HttpClient client;
    // The foreign key is sent with the client's usual headers, so the 401 can come only from the
    // signature.
    qm::NetworkManager::setRequestHeaders(client, foreign);
    ASSERT_TRUE(client.get(cloud->url(std::string(qm::localcloud::kFolderListPath) + "?page=1&pageSize=50"), 30000));
    EXPECT_EQ(client.responseCode(), 401);
    EXPECT_EQ(nlohmann::json::parse(client.responseBody()),
              nlohmann::json({{"code", 401}, {"message", "signature refused"}}));
}

TEST_F(LocalCloudTest, RefusedRequestsGiveTheFailureLineAndNothingElse)
{
    addSyncFolder("/Docs", false);
    // Replacing the stored token makes the service answer 401.
    ASSERT_TRUE(setConfigValue(kTokenKey.c_str(), "not-the-token"));
    LogCapture log;
    int calls = 0;
    manager->requestSyncFolderList([&](const bool&, const fileInfo_t&) { ++calls; });
    // A refused request never runs the callback. It leaves exactly one error line, which starts
    // with the failure text.
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
    EXPECT_EQ(log.texts(spdlog::level::err).front().rfind("Request sync folder failed.", 0), 0u);
    ASSERT_EQ(requestsTo(qm::localcloud::kFolderListPath).size(), 1u);
    EXPECT_EQ(requestsTo(qm::localcloud::kFolderListPath).front().status, 401);
}

TEST_F(LocalCloudTest, BothFolderListsCarryTheSyncFolders)
{
    addSyncFolder("/Docs", true);
    addSyncFolder("/\u6587\u4ef6 a", false);
    ASSERT_TRUE(cloud->tree().add(user, "/Plain", 1).has_value());

    std::vector<std::pair<bool, fileInfo_t>> entries;
    manager->requestSyncFolderList([&](const bool& isLock, const fileInfo_t& info) { entries.emplace_back(isLock, info); });
    ASSERT_EQ(entries.size(), 2u);
    // The entries are sorted by name so the checks do not depend on the order the service returns
    // them in.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.second.filename < b.second.filename; });
    EXPECT_EQ(entries[0].second.filename, "Docs");
    EXPECT_TRUE(entries[0].first);
    EXPECT_EQ(entries[1].second.filename, "\u6587\u4ef6 a");
    EXPECT_FALSE(entries[1].first);
    for (const auto& [isLock, info] : entries) {
        EXPECT_EQ(info.type, 1);
        // Each id must match the item the cloud holds at that path.
        EXPECT_EQ(info.fileId, cloud->tree().find(user, info.filename == "Docs" ? "/Docs" : "/\u6587\u4ef6 a")->id);
        EXPECT_FALSE(info.createAt.empty());
    }

    std::vector<std::string> texts;
    QObject::connect(manager, &qm::NetworkManager::signalSyncFolder, [&](const std::string& json) { texts.push_back(json); });
    // The overload without a callback emits signalSyncFolder with the JSON text instead.
    manager->requestSyncFolderList();
    ASSERT_EQ(texts.size(), 1u);
    const nlohmann::json data = nlohmann::json::parse(texts.front());
    EXPECT_EQ(data.at("fileInfoList").size(), 2u);
    // The text must equal nlohmann's re-dump of itself. That dump is compact with object keys
    // sorted, so the text must be too.
    EXPECT_EQ(data.dump(), texts.front()) << "compact, members in name order";
}

TEST_F(LocalCloudTest, TrafficFiguresAndANonZeroCode)
{
    // A total of -1 must reach the signal unchanged.
    ASSERT_TRUE(cloud->figures().setTraffic(user, -1, 5));
    std::vector<std::pair<std::int64_t, std::int64_t>> figures;
    QObject::connect(manager, &qm::NetworkManager::signalSyncFlow,
                     [&](std::int64_t total, std::int64_t used) { figures.emplace_back(total, used); });
    manager->requestSyncFlow();
    ASSERT_TRUE(processEventsUntil([&] { return figures.size() == 1; }));
    EXPECT_EQ(figures.back(), std::make_pair(std::int64_t{-1}, std::int64_t{5}));

    Fault fault;
    // A JsonCode fault puts the code 5001 into an answered body. The client then emits 0 and 0 and
    // logs the response once.
    fault.kind = Fault::Kind::JsonCode;
    fault.code = 5001;
    fault.message = "busy";
    cloud->setFault("GET", qm::localcloud::kTrafficPath, fault);
    LogCapture log;
    manager->requestSyncFlow();
    ASSERT_TRUE(processEventsUntil([&] { return figures.size() == 2; }));
    EXPECT_EQ(figures.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
    EXPECT_EQ(log.texts(spdlog::level::err).front().rfind("SyncFlow response: {", 0), 0u);
}

TEST_F(LocalCloudTest, HistoryWithoutDataGivesAnEmptyObject)
{
    std::vector<QJsonObject> delivered;
    QObject::connect(manager, &qm::NetworkManager::signalHistory, [&](const QJsonObject& data) { delivered.push_back(data); });
    manager->requestSyncHistoryList(1);
    ASSERT_TRUE(processEventsUntil([&] { return delivered.size() == 1; }));
    EXPECT_TRUE(delivered.back().contains("total")) << "the service's own page";

    Fault fault;
    fault.kind = Fault::Kind::Status;
    // A Status fault returns this success body without data, and the client must deliver an empty
    // object for it.
    fault.body = R"({"code":0,"message":"success"})";
    cloud->setFault("GET", qm::localcloud::kHistoryPath, fault);
    manager->requestSyncHistoryList(2);
    ASSERT_TRUE(processEventsUntil([&] { return delivered.size() == 2; }));
    EXPECT_TRUE(delivered.back().isEmpty());
}

TEST_F(LocalCloudTest, SearchTextReachesTheServiceIntact)
{
    // Space, &, #, = and + each have a meaning in a query string. The decoded parameter must come
    // back unchanged, so the client has to escape every one of them.
    const std::string text = "a b&c#d=e+f";
    addSyncFolder("/" + text, false);
    addSyncFolder("/other", false);
    std::vector<QJsonObject> found;
    QObject::connect(manager, &qm::NetworkManager::signalSearchSyncFolder,
                     [&](const QJsonObject& data) { found.push_back(data); });
    manager->requestSearchSyncFolder(1, text);
    ASSERT_TRUE(processEventsUntil([&] { return found.size() == 1; }));
    const auto records = requestsTo(qm::localcloud::kFolderListPath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().request.decodedQueryParam("searchData"), text);
    EXPECT_EQ(records.front().request.queryParam("page"), "1");
    const QJsonArray list = found.front().value("fileInfoList").toArray();
    // Only the folder whose name matches comes back, so /other is filtered out by the service.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).toObject().value("filename").toString().toStdString(), text);
}

TEST_F(LocalCloudTest, UsageEventIsPostedUnsigned)
{
    // Emitting the signal is enough to post the event, with neither auth-key nor Authorization
    // header.
    emit manager->signalUmengPointData("sync_start_show");
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(qm::localcloud::kUsagePath).size() == 1; }));
    const RequestRecord record = requestsTo(qm::localcloud::kUsagePath).front();
    EXPECT_EQ(record.request.method, "POST");
    // The body is compared as exact text, so field order and the empty inner object both count.
    EXPECT_EQ(record.request.body, R"({"eventCode":"sync_start_show","param":{"otherParam":{}}})");
    EXPECT_FALSE(record.request.hasHeader("auth-key"));
    EXPECT_FALSE(record.request.hasHeader("Authorization"));
    EXPECT_EQ(record.status, 200);
}

} // namespace
