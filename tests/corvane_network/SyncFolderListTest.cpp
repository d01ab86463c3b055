#include <chrono>

#include <gtest/gtest.h>

#include "Corvane/src/network/TransferLimits.h"
#include "tests/corvane_network/NetworkTestFixture.h"
#include "tests/support/LogCapture.h"

namespace {

qm::localcloud::Fault dropped()
{
    qm::localcloud::Fault fault;
    fault.kind = qm::localcloud::Fault::Kind::Drop;
    return fault;
}

using qmtest::LogCapture;
using qmtest::NetworkTest;

const std::string kFileData = "/api/restful/goapi/v1/sync-disk/file/data";

struct Entry {
    bool isLock;
    fileInfo_t info;
};

class SyncFolderListTest : public NetworkTest {
protected:
    std::vector<Entry> listWithCallback()
    {
        std::vector<Entry> entries;
        manager->requestSyncFolderList([&](const bool& isLock, const fileInfo_t& info) { entries.push_back({isLock, info}); });
        return entries;
    }

    std::vector<std::string> listAsSignal()
    {
        std::vector<std::string> texts;
        const auto connection = QObject::connect(manager, &qm::NetworkManager::signalSyncFolder,
                                                 [&](const std::string& json) { texts.push_back(json); });
        manager->requestSyncFolderList();
        QObject::disconnect(connection);
        return texts;
    }
};

TEST_F(SyncFolderListTest, DataObjectIsEmittedAsCompactJsonInNameOrder)
{
    serveJson(kFileData, R"({"code":0,"message":"","data":{"z":[1,{"b":2,"a":"\u6587"}],"a":null}})");
    EXPECT_EQ(listAsSignal(), std::vector<std::string>{R"({"a":null,"z":[1,{"a":"文","b":2}]})"});
    EXPECT_EQ(server->requests().back().target, kFileData + "?page=1&pageSize=50");
}

TEST_F(SyncFolderListTest, CallbackGetsEveryEntryInOrder)
{
    serveJson(kFileData, R"({"code":0,"data":{"fileInfoList":[
        {"filename":"Docs","type":1,"size":0,"fileId":9007199254740993,"createAt":"2026-01-01 10:00:00",
         "updateAt":"2026-01-02 10:00:00","isLock":true,"extra":"x"},
        {"filename":"b.txt","type":0,"size":12,"fileId":5,"createAt":"c","updateAt":"u","isLock":false},
        {"filename":"NoLock","type":1,"fileId":6}]}})");
    LogCapture log;
    const std::vector<Entry> entries = listWithCallback();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].isLock);
    EXPECT_EQ(entries[0].info.filename, "Docs");
    EXPECT_EQ(entries[0].info.fileId, 9007199254740993);
    EXPECT_EQ(entries[0].info.type, 1);
    EXPECT_EQ(entries[0].info.createAt, "2026-01-01 10:00:00");
    EXPECT_EQ(entries[0].info.updateAt, "2026-01-02 10:00:00");
    EXPECT_FALSE(entries[1].isLock);
    EXPECT_EQ(entries[1].info.size, 12);
    EXPECT_EQ(entries[2].info.filename, "NoLock");
    EXPECT_FALSE(entries[2].isLock);
    EXPECT_TRUE(log.contains(spdlog::level::critical, "Request sync folder: " + server->url(kFileData) + "?page=1&pageSize=50"));
}

TEST_F(SyncFolderListTest, BadRepliesGiveOneLineAndNoSignalOrCallback)
{
    struct Case {
        std::string body;
        std::string callbackLine;
        std::string signalLine;
    };
    const std::vector<Case> cases{
        {"", "Sync folder response is empty.", "Sync folder response is empty."},
        {"not json", "Sync folder response is invalid.", "Sync folder response is invalid."},
        {R"({"data":{}})", "Sync folder response is invalid.", "Sync folder response is invalid."},
        {R"({"code":"0","data":{}})", "Sync folder response is invalid.", "Sync folder response is invalid."},
        {R"({"code":5,"message":"busy"})", "Error code:5", "Sync folder response::busy"},
        {R"({"code":0,"message":"","data":[]})", "Sync folder response is invalid.", "Sync folder response is invalid."},
        {R"({"code":0,"data":{}})", "Sync folder response is invalid.", ""},
        {R"({"code":0,"data":{"fileInfoList":[{"filename":"a","fileId":1},{"filename":"b","fileId":"2"}]}})",
         "Sync folder response is invalid.", ""},
        {R"({"code":0,"data":{"fileInfoList":[{"filename":"a","isLock":"yes"}]}})", "Sync folder response is invalid.", ""},
        {R"({"code":0,"data":{"fileInfoList":{"x":{"filename":"a"}}}})", "Sync folder response is invalid.", ""},
        // Nested beyond any real reply: invalid as a whole, however little of it is read.
        {R"({"code":0,"data":{"fileInfoList":[],"x":)" + std::string(200000, '[') + std::string(200000, ']') + "}}",
         "Sync folder response is invalid.", "Sync folder response is invalid."},
    };
    for (const Case& c : cases) {
        serveJson(kFileData, c.body);
        {
            LogCapture log;
            EXPECT_TRUE(listWithCallback().empty()) << c.body.substr(0, 100);
            const auto errors = log.texts(spdlog::level::err);
            ASSERT_EQ(errors.size(), 1u) << c.body.substr(0, 100);
            EXPECT_EQ(errors.front().rfind(c.callbackLine, 0), 0u) << c.body.substr(0, 100) << ": " << errors.front();
        }
        if (c.signalLine.empty())
            continue;
        LogCapture log;
        EXPECT_TRUE(listAsSignal().empty()) << c.body.substr(0, 100);
        EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{c.signalLine}) << c.body.substr(0, 100);
    }
}

TEST_F(SyncFolderListTest, FailedTransfersEndAtTheStallBound)
{
    qm::setStallBoundSeconds(1);
    const std::vector<std::pair<const char*, std::function<void()>>> faults{
        {"status 500", [&] { server->replyStatus("GET", kFileData, 500, R"({"code":0,"data":{}})"); }},
        {"truncated", [&] { server->truncateOn("GET", kFileData, R"({"code":0,"da)", 300); }},
        {"hanging", [&] { server->hangOn("GET", kFileData); }},
        {"dropped", [&] { server->setFault("GET", kFileData, dropped()); }},
    };
    for (const auto& [name, serve] : faults) {
        serve();
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(listAsSignal().empty()) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << name;
        const auto errors = log.texts(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u) << name;
        EXPECT_EQ(errors.front().rfind("Request sync folder failed.", 0), 0u) << name << ": " << errors.front();
    }
}

TEST_F(SyncFolderListTest, ASlowReplyThatKeepsMovingIsNotCut)
{
    // The bound leaves room for a busy machine: the reply moves every 25 ms.
    qm::setStallBoundSeconds(3);
    serveJson(kFileData, R"({"code":0,"data":{"fileInfoList":[{"filename":"Docs","type":1,"fileId":3}]}})");
    qm::localcloud::Fault slow;
    slow.kind = qm::localcloud::Fault::Kind::Slow;
    slow.bytesPerSecond = 40;
    server->setFault("GET", kFileData, slow);
    const std::vector<Entry> entries = listWithCallback();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().info.filename, "Docs");
}

} // namespace
