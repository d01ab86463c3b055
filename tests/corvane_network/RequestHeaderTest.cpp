#include <regex>

#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "platform/machine/MachineRoot.h"
#include "tests/corvane_network/NetworkTestFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using qm::localcloud::HeaderList;
using qm::localcloud::HttpRequest;
using qmtest::NetworkTest;

const std::vector<std::string> kCommonNames{"app-version", "auth-key", "platform", "LoginUuid", "Authorization",
                                            "Content-Type"};

// The common headers of a request, in the order received.
HeaderList commonHeadersOf(const HttpRequest& request)
{
    HeaderList found;
    for (const auto& [name, value] : request.headers)
        for (const std::string& common : kCommonNames)
            if (qm::localcloud::equalsIgnoreCase(name, common))
                found.emplace_back(common, value);
    return found;
}

class RequestHeaderTest : public NetworkTest {
protected:
    // Sends one signed GET through libcurl (the folder list) or Qt (traffic) and returns it as
    // the server received it.
    HttpRequest sendThrough(bool qt)
    {
        const std::string path = qt ? "/api/restful/goapi/v1/sync-disk/traffic" : "/api/restful/goapi/v1/sync-disk/file/data";
        serveJson(path, R"({"code":0,"data":{}})");
        if (qt)
            manager->requestSyncFlow();
        else
            manager->requestSyncFolderList();
        EXPECT_TRUE(processEventsUntil([&] { return server->requestCount(path) == 1; }));
        const auto requests = server->requests();
        return requests.empty() ? HttpRequest() : requests.back();
    }
};

TEST_F(RequestHeaderTest, BothTransportsSendTheCommonHeadersInOrder)
{
    for (const bool qt : {false, true}) {
        const HeaderList headers = commonHeadersOf(sendThrough(qt));
        ASSERT_EQ(headers.size(), 6u) << "qt=" << qt;
        const std::vector<std::string> values{"1.0", "", "pc", "00:1a:2b:3c:4d:5e", "tok-1", "application/json"};
        for (size_t i = 0; i < headers.size(); ++i) {
            EXPECT_EQ(headers[i].first, kCommonNames[i]) << "qt=" << qt;
            if (i != 1) {
                EXPECT_EQ(headers[i].second, values[i]) << headers[i].first << " qt=" << qt;
            }
        }
        EXPECT_TRUE(std::regex_match(headers[1].second, std::regex("\\d+-\\d+-[0-9a-f]{32}"))) << headers[1].second;
    }
}

TEST_F(RequestHeaderTest, HeaderValuesAreReadFromTheDatabaseForEachRequest)
{
    ASSERT_TRUE(setConfigValue(kVersionKey.c_str(), "2.0"));
    ASSERT_TRUE(setConfigValue(kTokenKey.c_str(), "Bearer new"));
    for (const bool qt : {false, true}) {
        const HttpRequest request = sendThrough(qt);
        EXPECT_EQ(request.header("app-version"), "2.0");
        EXPECT_EQ(request.header("Authorization"), "Bearer new");
    }
}

TEST_F(RequestHeaderTest, AnEmptyTokenIsLeftOutByLibcurlAndSentEmptyByQt)
{
    ASSERT_TRUE(setConfigValue(kTokenKey.c_str(), ""));
    const HttpRequest curl = sendThrough(false);
    EXPECT_FALSE(curl.hasHeader("Authorization"));
    EXPECT_EQ(commonHeadersOf(curl).size(), 5u);

    const HttpRequest qt = sendThrough(true);
    EXPECT_TRUE(qt.hasHeader("Authorization"));
    EXPECT_EQ(qt.header("Authorization"), "");
    EXPECT_EQ(commonHeadersOf(qt).size(), 6u);
}

// The manager installs the machine's roots when it is made; each case makes a fresh one.
TEST_F(NetworkTest, QtRequestsTrustOnlyTheMachinesRoots)
{
    serveJson("/api/restful/goapi/v1/sync-disk/traffic", R"({"code":0,"data":{"total":1,"useTraffic":1}})");
    struct Case {
        const char* name;
        std::string roots;
        bool invalidCertificate;
        bool trusted;
    };
    const std::vector<Case> cases{
        {"certificate not signed by the CA", server->caPem(), true, false},
        {"no trusted roots", "", false, false},
        {"the CA among the roots", server->caPem(), false, true},
    };
    for (const Case& c : cases) {
        qm::NetworkManager::destroyInstance();
        qmtest::TestMachine::writeFile(standin::machineFile("trusted-roots.pem"), c.roots);
        server->setInvalidTls(c.invalidCertificate);
        manager = qm::NetworkManager::getInstance();
        int emitted = 0;
        QObject::connect(manager, &qm::NetworkManager::signalSyncFlow, [&](std::int64_t, std::int64_t) { ++emitted; });
        qmtest::LogCapture log;
        manager->requestSyncFlow();
        ASSERT_TRUE(processEventsUntil([&] { return emitted > 0 || !log.texts(spdlog::level::err).empty(); })) << c.name;
        EXPECT_EQ(emitted, c.trusted ? 1 : 0) << c.name;
        if (!c.trusted) {
            EXPECT_EQ(log.texts(spdlog::level::err).back().rfind("Request sync flow failed.", 0), 0u) << c.name;
        }
    }
}

} // namespace
