#include "tests/corvane_network/NetworkTestFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "Corvane/src/network/RequestSignature.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace qmtest {

namespace {

const char kCertFolder[] = "C:\\ProgramData\\certs\\";
const char kHostDb[] = "C:\\ProgramData\\host.db";

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "test_corvane_network";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// The service addresses the requests look up, all on the raw server.
std::string rawHostConfig(const qm::localcloud::RawServer& server)
{
    const std::string base = "/api/restful/goapi/v1/sync-disk/";
    nlohmann::json apis{{"syncFlow", server.url(base + "traffic")},
                        {"syncSpace", server.url(base + "space")},
                        {"syncFolderList", server.url(base + "file/data")},
                        {"syncHistoryList", server.url(base + "file/log")}};
    return nlohmann::json{{"selectDomain", 0}, {"interfaceapi", {{"cloudStorageDisk", apis}}}}.dump();
}

} // namespace

void NetworkClientTest::prepareMachine()
{
    prepareClientMachine();
}

void prepareClientMachine()
{
    ASSERT_TRUE(standin::writeMachineJson("settings.json", {{"signatureSalt", kTestSalt}}));
    standin::setMachineFact("networkAdapters",
                            nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}}}));
}

void NetworkClientTest::startClient()
{
    ensureApplication();
    SyncDataStore::getInstance()->loadLoginInfo();
    manager = qm::NetworkManager::getInstance();
}

void NetworkClientTest::seedClient(const ClientSeed& seed)
{
    prepareMachine();
    ASSERT_TRUE(createConfigTable());
    const std::vector<std::pair<std::string, std::string>> values{
        {kUserIdKey, "1001"},           {kPlatformKey, "pc"},         {kVersionKey, "1.0"},
        {kTokenKey, seed.token},        {kPcHostKey, seed.baseUrl},   {kCppPathKey, seed.cppPath},
        {kHostConfigDbPathKey, kHostDb}, {kHostKey, seed.baseUrl},    {kWsHostKey, "127.0.0.1:1"},
        {kUploadHostKey, seed.baseUrl}, {kCachePathKey, "C:\\Sync"},  {kAppPathKey, "C:\\Client"},
    };
    for (const auto& [key, value] : values)
        ASSERT_TRUE(setConfigValue(key.c_str(), value.c_str()));
    ASSERT_TRUE(createHostConfigTable(kHostDb));
    ASSERT_TRUE(setHostConfigValue(kAllHostConfigKey, seed.hostConfig, kHostDb));
    startClient();
}

void NetworkClientTest::seedFromCloud(const qm::localcloud::LocalCloud& cloud)
{
    seedLoginFromCloud(cloud);
    if (!::testing::Test::HasFatalFailure())
        startClient();
}

void NetworkClientTest::TearDown()
{
    stopClient();
}

void seedLoginFromCloud(const qm::localcloud::LocalCloud& cloud)
{
    prepareClientMachine();
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud.info());
    ASSERT_TRUE(seed.has_value());
    seed->version = "1.0";
    ASSERT_TRUE(qm::client::writeLoginSeed(*seed));
}

void stopClient()
{
    qm::NetworkManager::destroyInstance();
    qm::setSignatureSources({});
    qm::setStallBoundSeconds(qm::kDefaultStallBoundSeconds);
}

bool NetworkClientTest::processEventsUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void NetworkClientTest::processEventsFor(int ms)
{
    processEventsUntil([] { return false; }, ms);
}

void NetworkTest::SetUp()
{
    server = std::make_unique<qm::localcloud::RawServer>(standin::toLinuxPathUtf8(kCertFolder));
    ASSERT_TRUE(server->running());
    TestMachine::writeFile(standin::machineFile("trusted-roots.pem"), server->caPem());
    seedClient({server->baseUrl(), rawHostConfig(*server), kCertFolder, "tok-1"});
}

void NetworkTest::TearDown()
{
    NetworkClientTest::TearDown();
    server.reset();
}

void NetworkTest::serveJson(const std::string& path, const std::string& body)
{
    server->on("GET", path,
               [body](const qm::localcloud::HttpRequest&) { return qm::localcloud::HttpReply::text(200, body); });
}

} // namespace qmtest
