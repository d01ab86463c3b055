#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "Corvane/src/network/RequestSignature.h"
#include "Corvane/src/store/LoginValues.h"
#include "tests/corvane_network/NetworkTestFixture.h"

namespace {

using qm::NetworkManager;
using qmtest::NetworkTest;

const char kTrafficPath[] = "/api/restful/goapi/v1/sync-disk/traffic";

TEST_F(NetworkTest, SignatureEqualsTheHandComputedVector)
{
    qm::setSignatureSources({[] { return std::int64_t{1700000000}; }, [] { return 12345; }});
    // md5("1700000000|12345|<path>|pc|1.0|" + kTestSalt), computed outside the program.
    EXPECT_EQ(NetworkManager::makeAuthKey(kTrafficPath), "1700000000-12345-3dd7ce5f44e20a49746b02e7646778e0");
    EXPECT_EQ(NetworkManager::makeAuthKey("/api/file/rename"), "1700000000-12345-f7d450dc2f67ab6b821328aa1b799469");
}

TEST_F(NetworkTest, DigestFollowsPathPlatformAndVersion)
{
    qm::setSignatureSources({[] { return std::int64_t{1700000000}; }, [] { return 7; }});
    std::set<std::string> keys;
    keys.insert(NetworkManager::makeAuthKey(kTrafficPath));
    keys.insert(NetworkManager::makeAuthKey("/api/file/mod_pid"));
    LoginValues::platform = "mac";
    keys.insert(NetworkManager::makeAuthKey(kTrafficPath));
    LoginValues::version = "1.1";
    keys.insert(NetworkManager::makeAuthKey(kTrafficPath));
    LoginValues::platform = "";
    keys.insert(NetworkManager::makeAuthKey(kTrafficPath));
    EXPECT_EQ(keys.size(), 5u);
    for (const std::string& key : keys)
        EXPECT_EQ(key.rfind("1700000000-7-", 0), 0u) << key;
}

TEST_F(NetworkTest, SystemFieldsAreTheTimeAndAValueUpTo32767)
{
    const std::regex form("(\\d+)-(\\d+)-([0-9a-f]{32})");
    const std::int64_t before = std::time(nullptr);
    std::set<std::string> randoms;
    for (int i = 0; i < 200; ++i) {
        const std::string key = NetworkManager::makeAuthKey(kTrafficPath);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(key, parts, form)) << key;
        const std::int64_t time = std::stoll(parts[1]);
        EXPECT_GE(time, before);
        EXPECT_LE(time, std::time(nullptr));
        EXPECT_LE(std::stoi(parts[2]), 32767);
        EXPECT_EQ(parts[2].str(), std::to_string(std::stoi(parts[2]))) << "no leading zeros";
        randoms.insert(parts[2]);
    }
    EXPECT_GT(randoms.size(), 100u) << "the random field must vary";
}

TEST_F(NetworkTest, ManagerIdentifiesAsItsClassAndItsSingletonBase)
{
    EXPECT_EQ(manager->qt_metacast("qm::NetworkManager"), static_cast<void*>(manager));
    EXPECT_NE(manager->qt_metacast("SingletonInstance<NetworkManager>"), nullptr);
    EXPECT_EQ(manager->qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(manager)));
    EXPECT_EQ(manager->qt_metacast("Other"), nullptr);
    EXPECT_EQ(NetworkManager::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
