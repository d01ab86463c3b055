#include <chrono>
#include <optional>

#include <QJsonDocument>
#include <QUrl>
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

using qm::localcloud::HttpReply;
using qm::localcloud::HttpRequest;
using qmtest::LogCapture;
using qmtest::NetworkTest;

const std::string kTraffic = "/api/restful/goapi/v1/sync-disk/traffic";
const std::string kSpace = "/api/restful/goapi/v1/sync-disk/space";
const std::string kFileData = "/api/restful/goapi/v1/sync-disk/file/data";
const std::string kFileLog = "/api/restful/goapi/v1/sync-disk/file/log";

std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

class WindowDataTest : public NetworkTest {
protected:
    using Figures = std::pair<std::int64_t, std::int64_t>;

    // Sends the traffic request and waits until its signal or an error line arrived.
    std::optional<Figures> trafficFor(const std::function<void()>& serve, LogCapture& log)
    {
        serve();
        std::optional<Figures> figures;
        QMetaObject::Connection connection = QObject::connect(
            manager, &qm::NetworkManager::signalSyncFlow,
            [&](std::int64_t total, std::int64_t used) { figures = Figures{total, used}; });
        manager->requestSyncFlow();
        processEventsUntil([&] { return figures.has_value() || !log.texts(spdlog::level::err).empty(); });
        processEventsFor(50);
        QObject::disconnect(connection);
        return figures;
    }
};

TEST_F(WindowDataTest, TrafficRepliesAndTheirFigures)
{
    struct Case {
        const char* name;
        std::string body;
        std::optional<Figures> figures;
        std::string errorLine;  // the beginning of the one error line, if any
    };
    const std::vector<Case> cases{
        {"plain", R"({"code":0,"data":{"total":100,"useTraffic":40}})", Figures{100, 40}, ""},
        {"no limit stays -1", R"({"code":0,"data":{"total":-1,"useTraffic":3}})", Figures{-1, 3}, ""},
        {"non-zero code still emits", R"({"code":9,"message":"m","data":{"total":5}})", Figures{5, 0},
         "SyncFlow response: "},
        {"no data", R"({"code":0})", Figures{0, 0}, ""},
        {"empty", "", std::nullopt, "Bytes is empty."},
        {"not JSON", "<html>", std::nullopt, "SyncFlow response: "},
        {"not an object", "[1,2]", std::nullopt, "SyncFlow response: "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const auto figures = trafficFor([&] { serveJson(kTraffic, c.body); }, log);
        EXPECT_EQ(figures, c.figures) << c.name;
        const auto errors = log.texts(spdlog::level::err);
        if (c.errorLine.empty()) {
            EXPECT_TRUE(errors.empty()) << c.name;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors.front().rfind(c.errorLine, 0), 0u) << c.name << ": " << errors.front();
        }
        EXPECT_TRUE(log.contains(spdlog::level::info, "Request sync flow: " + server->url(kTraffic)));
    }
}

TEST_F(WindowDataTest, FailedTrafficTransfersEmitNothing)
{
    qm::setStallBoundSeconds(1);
    const std::vector<std::pair<const char*, std::function<void()>>> faults{
        {"status 500", [&] { server->replyStatus("GET", kTraffic, 500, "{}"); }},
        {"truncated", [&] { server->truncateOn("GET", kTraffic, R"({"code":0,"data":{"total")", 400); }},
        {"hanging", [&] { server->hangOn("GET", kTraffic); }},
        {"dropped", [&] { server->setFault("GET", kTraffic, dropped()); }},
    };
    for (const auto& [name, serve] : faults) {
        LogCapture log;
        EXPECT_EQ(trafficFor(serve, log), std::nullopt) << name;
        const auto errors = log.texts(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u) << name;
        EXPECT_EQ(errors.front().rfind("Request sync flow failed.", 0), 0u) << name << ": " << errors.front();
    }
}

TEST_F(WindowDataTest, ThreeRefreshSignalsGiveOneTrafficRequestAfterTheLast)
{
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> arrivals;
    std::mutex mutex;
    server->on("GET", kTraffic, [&](const HttpRequest&) {
        std::lock_guard<std::mutex> lock(mutex);
        arrivals.push_back(Clock::now());
        return HttpReply::text(200, R"({"code":0,"data":{"total":1,"useTraffic":1}})");
    });
    Clock::time_point third;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            processEventsFor(500);
        third = Clock::now();
        emit manager->signalUpdateFlowDateOnce();
    }
    processEventsFor(3500);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(arrivals.size(), 1u);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals.front() - third).count();
    EXPECT_GE(delay, 1990);
    EXPECT_LT(delay, 3000);
}

TEST_F(WindowDataTest, SpaceEmitsItsFiguresAndNothingOnFailure)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> figures;
    QObject::connect(manager, &qm::NetworkManager::signalSyncSpace,
                     [&](std::int64_t total, std::int64_t used) { figures.emplace_back(total, used); });
    serveJson(kSpace, R"({"code":0,"data":{"total":1099511627776,"useSpace":-1}})");
    manager->requestSyncSpace();
    ASSERT_TRUE(processEventsUntil([&] { return !figures.empty(); }));
    EXPECT_EQ(figures.front(), std::make_pair(std::int64_t{1099511627776}, std::int64_t{-1}));

    LogCapture log;
    server->replyStatus("GET", kSpace, 502);
    manager->requestSyncSpace();
    ASSERT_TRUE(processEventsUntil([&] { return !log.texts(spdlog::level::err).empty(); }));
    processEventsFor(50);
    EXPECT_EQ(figures.size(), 1u);
}

TEST_F(WindowDataTest, HistoryDeliversItsDataObjectEvenWhenMissing)
{
    std::vector<std::string> delivered;
    QObject::connect(manager, &qm::NetworkManager::signalHistory,
                     [&](const QJsonObject& data) { delivered.push_back(compact(data)); });
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"code":0,"data":{"total":1,"infoList":[{"a":1}]}})", R"({"infoList":[{"a":1}],"total":1})"},
        {R"({"code":0})", "{}"},
        {R"({"code":3,"data":[1]})", "{}"},
    };
    for (const auto& [body, data] : cases) {
        delivered.clear();
        serveJson(kFileLog, body);
        manager->requestSyncHistoryList(3);
        ASSERT_TRUE(processEventsUntil([&] { return !delivered.empty(); })) << body;
        EXPECT_EQ(delivered.front(), data) << body;
        EXPECT_EQ(server->requests().back().target, kFileLog + "?page=3&pageSize=50");
    }
}

TEST_F(WindowDataTest, FailedHistoryRequestsEmitNothing)
{
    std::vector<QJsonObject> delivered;
    QObject::connect(manager, &qm::NetworkManager::signalHistory,
                     [&](const QJsonObject& data) { delivered.push_back(data); });
    for (const std::string& body : {std::string(), std::string("not json")}) {
        LogCapture log;
        serveJson(kFileLog, body);
        manager->requestSyncHistoryList(1);
        ASSERT_TRUE(processEventsUntil([&] { return !log.texts(spdlog::level::err).empty(); })) << body;
        EXPECT_EQ(log.texts(spdlog::level::err).front().rfind("History response: ", 0), 0u);
    }
    LogCapture log;
    server->replyStatus("GET", kFileLog, 500);
    manager->requestSyncHistoryList(1);
    ASSERT_TRUE(processEventsUntil([&] { return !log.texts(spdlog::level::err).empty(); }));
    processEventsFor(50);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(WindowDataTest, SearchTextsReachTheServiceIntact)
{
    const std::string text = "a b&c#d=e+f%\u6587";
    std::vector<std::string> found;
    QObject::connect(manager, &qm::NetworkManager::signalSearchSyncFolder,
                     [&](const QJsonObject& data) { found.push_back("folder" + compact(data)); });
    QObject::connect(manager, &qm::NetworkManager::signalSearchHistory,
                     [&](const QJsonObject& data) { found.push_back("history" + compact(data)); });
    serveJson(kFileData, R"({"code":0,"data":{"n":1}})");
    serveJson(kFileLog, R"({"code":0,"data":{"n":2}})");

    manager->requestSearchSyncFolder(2, text);
    manager->requestSearchSyncHistory(4, text);
    ASSERT_TRUE(processEventsUntil([&] { return found.size() == 2; }));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{R"(folder{"n":1})", R"(history{"n":2})"}));

    for (const HttpRequest& request : server->requests()) {
        const std::string decoded =
            QUrl::fromPercentEncoding(QByteArray::fromStdString(request.queryParam("searchData"))).toStdString();
        EXPECT_EQ(decoded, text) << request.target;
        EXPECT_EQ(request.queryParam("pageSize"), "50");
        EXPECT_EQ(request.queryParam("page"), request.path == kFileData ? "2" : "4");
    }
}

TEST_F(WindowDataTest, UsageEventsArePostedUnsignedWithTheirOptionalMembers)
{
    const std::string path = "/api/pc/mountDiscMessage/umengPointData";
    server->on("POST", path, [](const HttpRequest&) { return HttpReply::text(200, R"({"code":0})"); });
    emit manager->signalUmengPointData("sync_start_show");
    emit manager->signalUmengPointData("click", "ok", "");
    emit manager->signalUmengPointData("show", "b", "p");
    ASSERT_TRUE(processEventsUntil([&] { return server->requestCount(path) == 3; }));

    std::vector<std::string> bodies;
    for (const HttpRequest& request : server->requests()) {
        bodies.push_back(request.body);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        for (const char* name : {"auth-key", "app-version", "platform", "LoginUuid", "Authorization"})
            EXPECT_FALSE(request.hasHeader(name)) << name;
    }
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          R"({"eventCode":"click","param":{"otherParam":{"button":"ok"}}})",
                          R"({"eventCode":"show","param":{"otherParam":{"button":"b","page_show":"p"}}})",
                          R"({"eventCode":"sync_start_show","param":{"otherParam":{}}})",
                      }));
}

} // namespace

namespace {

TEST_F(WindowDataTest, UsageEventsWaitingForTheirAnswerAreBounded)
{
    const std::string path = "/api/pc/mountDiscMessage/umengPointData";
    server->on("POST", path, [](const HttpRequest&) { return HttpReply::text(200, R"({"code":0})"); });
    LogCapture log;
    // Emitted on this thread: every event reaches the manager before any answer can.
    for (int i = 0; i < 500; ++i)
        emit manager->signalUmengPointData("sync_home_show");
    for (int i = 0; i < 40; ++i)
        emit manager->signalUmengPointData("click", "b" + std::to_string(i), "");
    const std::string marker = R"({"eventCode":"marker","param":{"otherParam":{}}})";
    const auto markerArrived = [&] {
        for (const HttpRequest& request : server->requests())
            if (request.body == marker)
                return true;
        return false;
    };
    // The first 16 are posted; the marker gets through once they are answered.
    for (int i = 0; i < 200 && !markerArrived(); ++i) {
        emit manager->signalUmengPointData("marker");
        processEventsUntil(markerArrived, 100);
    }
    ASSERT_TRUE(markerArrived());
    EXPECT_EQ(server->requestCount(path), 17u);
    // The drops are told, not once per event.
    const auto warnings = log.texts(spdlog::level::warn);
    EXPECT_GE(warnings.size(), 1u);
    EXPECT_LT(warnings.size(), 10u);
}

} // namespace
