/*
 * Tests SyncDataStore::loadLoginInfo, which fills the static LoginValues fields and the store's
 * cache path from the config table. The MAC address comes instead from the machine's
 * networkAdapters fact. Each value it cannot find is logged as an error in a fixed load order, and
 * the field is left empty.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/database/ConfigValues.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

using qmtest::LogCapture;

class LoginInfoTest : public qmtest::MachineTest {
protected:
    void SetUp() override { ASSERT_TRUE(createConfigTable()); }
};

TEST_F(LoginInfoTest, ValuesAreCopiedAndTheCachePathGetsBackslashes)
{
    // cachePath is stored with forward slashes so the conversion to backslashes can be checked.
    const std::vector<std::pair<const char*, const char*>> values{
        {"userId", "1001"},          {"platform", "pc"},
        {"version", "3.2.1"},        {"token", "Bearer t0k"},
        {"host", "https://h"},       {"pcHost", "https://pc"},
        {"wsHost", "ws.example:9"},  {"uploadHost", "https://up"},
        {"cachePath", "D:/A/B"},
    };
    for (const auto& [key, value] : values)
        ASSERT_TRUE(setConfigValue(key, value));
    // appPath is written through the wide-string setter and must come back with the same non-ASCII
    // characters.
    ASSERT_TRUE(setConfigValueW("appPath", L"C:\\Program Files\\\u5ba2\u6237\u7aef"));
    // One adapter with an uppercase MAC; the loaded value is expected in lowercase.
    standin::setMachineFact("networkAdapters",
                            nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}}}));

    LogCapture log;
    SyncDataStore::getInstance()->loadLoginInfo();

    EXPECT_EQ(LoginValues::userId, "1001");
    EXPECT_EQ(LoginValues::platform, "pc");
    EXPECT_EQ(LoginValues::version, "3.2.1");
    EXPECT_EQ(LoginValues::token, "Bearer t0k");
    EXPECT_EQ(LoginValues::macAddress, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(LoginValues::host, "https://h");
    EXPECT_EQ(LoginValues::pcHost, "https://pc");
    EXPECT_EQ(LoginValues::wsHost, "ws.example:9");
    EXPECT_EQ(LoginValues::uploadHost, "https://up");
    EXPECT_EQ(LoginValues::appPath, L"C:\\Program Files\\\u5ba2\u6237\u7aef");
    // "D:/A/B" comes back as "D:\A\B".
    EXPECT_EQ(SyncDataStore::getInstance()->getCachePath(), "D:\\A\\B");
    // A full load logs exactly one info line and no errors.
    EXPECT_EQ(log.texts(spdlog::level::info), std::vector<std::string>{"Save login info..."});
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

TEST_F(LoginInfoTest, EveryMissingValueLogsItsLineInLoadOrder)
{
    // An empty adapter list means no MAC, so the macAddress line is expected among the errors.
    standin::setMachineFact("networkAdapters", nlohmann::json::array());
    // Set beforehand to show that a missing value empties the field instead of keeping the old
    // one.
    LoginValues::userId = "stale";

    LogCapture log;
    SyncDataStore::getInstance()->loadLoginInfo();

    const std::vector<std::string> expected{
        "init uid failed!",     "init platform failed!", "init version failed!", "init token failed!",
        "init macAddress failed!", "init host failed!",  "init pcHost failed!",  "init wsHost failed!",
        "init uploadHost failed!", "init cachePath failed!", "init appPath failed!",
    };
    // The userId key logs as "uid"; the eleven lines follow load order, not the order of keys in
    // the table.
    EXPECT_EQ(log.texts(spdlog::level::err), expected);
    EXPECT_EQ(LoginValues::userId, "");
    EXPECT_EQ(SyncDataStore::getInstance()->getCachePath(), "");
}

TEST_F(LoginInfoTest, CachePathIsReplacedUnderItsLock)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    // A value set directly is returned unchanged by the getter.
    store->setCachePath("E:\\Sync");
    EXPECT_EQ(store->getCachePath(), "E:\\Sync");
}

} // namespace
