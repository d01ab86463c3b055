/*
 * Checks how the host settings are read back: a JSON text stored under allHostConfig in a separate
 * host database, whose path the shared brevanConfig table gives under hostConfigDbPath.
 * peekHostDomain picks an entry of backupDomain by selectDomain plus an offset and returns a
 * status with it, and peekHostApiByName reads interfaceapi.<group>.<name>. Each test stores a
 * text, calls these functions, and compares their results with the error lines that LogCapture
 * collects.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/HostConfig.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

using qmtest::LogCapture;

class HostConfigTest : public qmtest::DatabaseTest {
protected:
    const std::string hostDb = "C:\\Users\\u\\AppData\\host.db";

    // Points the shared configuration at hostDb, then creates its table and writes the text; it
    // runs once per case, so each case overwrites the text of the case before.
    void storeHostConfig(const std::string& text)
    {
        seedConfig({{"hostConfigDbPath", hostDb}});
        ASSERT_TRUE(createHostConfigTable(hostDb));
        ASSERT_TRUE(setHostConfigValue("allHostConfig", text, hostDb));
    }
};

TEST_F(HostConfigTest, DomainIsPickedBySelectionAndOffset)
{
    struct Case {
        std::string config;
        int offset;
        int status;
        std::string domain;
    };
    const std::string two = R"({"selectDomain":1,"backupDomain":["https://a","https://b"]})";
    const std::vector<Case> cases{
        {two, 0, 0, "https://b"},
        {two, 1, -1, ""},
        {two, -1, 0, "https://a"},
        {two, -2, -1, ""},
        {two, 2147483647, -1, ""},
        {two, -2147483647 - 1, -1, ""},
        {R"({"selectDomain":0})", 0, -1, ""},
        {R"({"selectDomain":0,"backupDomain":[]})", 0, -1, ""},
        {"not json", 0, -2, ""},
        {R"({"backupDomain":["https://a"]})", 0, -2, ""},
        {R"({"selectDomain":"0","backupDomain":["https://a"]})", 0, -2, ""},
        {R"({"selectDomain":0,"backupDomain":[7]})", 0, -2, ""},
        {R"({"selectDomain":0,"backupDomain":"https://a"})", 0, -2, ""},
        {R"([1,2])", 0, -2, ""},
        {R"({"selectDomain":1e300,"backupDomain":["https://a"]})", 0, -2, ""},
    };
    for (const auto& c : cases) {
        storeHostConfig(c.config);
        LogCapture log;
        const auto [status, domain] = peekHostDomain(c.offset);
        EXPECT_EQ(status, c.status) << c.config << " " << c.offset;
        EXPECT_EQ(domain, c.domain) << c.config << " " << c.offset;
        // The parse-failure line carries the whole stored text, and it must appear exactly when
        // the status is -2.
        const bool logged = log.contains(spdlog::level::err, "peekHostDomain: parse host config failed, " + c.config);
        EXPECT_EQ(logged, c.status == -2) << c.config;
    }
}

TEST_F(HostConfigTest, ApiAddressesAndTheirFailureLines)
{
    storeHostConfig(R"({"interfaceapi":{"cloudStorageDisk":{"syncFileList":"https://h/list","syncFlow":""},)"
                    R"("electron":[1]}})");
    struct Case {
        std::string group;
        std::string name;
        std::string result;
        std::string line;
    };
    const std::string parseFailed = "peekHostApiByName: parse host config failed, ";
    // An empty address gets its own line. A missing name, a missing group and a group that is not
    // an object all get the parse-failure line. A found address logs nothing.
    const std::vector<Case> cases{
        {"cloudStorageDisk", "syncFileList", "https://h/list", ""},
        {"cloudStorageDisk", "syncFlow", "", "Host api is empty.cloudStorageDisk,syncFlow"},
        {"cloudStorageDisk", "syncSpace", "", parseFailed},
        {"nothere", "syncFileList", "", parseFailed},
        {"electron", "baseDomain", "", parseFailed},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(peekHostApiByName(c.group, c.name), c.result) << c.name;
        const auto errors = log.texts(spdlog::level::err);
        if (c.line.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            // rfind at position 0 checks only that the line begins with the expected text.
            EXPECT_EQ(errors[0].rfind(c.line, 0), 0u) << errors[0];
        }
    }
}

TEST_F(HostConfigTest, ConfigurationIsReadAfreshOnEveryCall)
{
    storeHostConfig(R"({"selectDomain":0,"backupDomain":["https://one"],"interfaceapi":{"electron":{"baseDomain":"https://w1"}}})");
    EXPECT_EQ(peekHostDomain(0).second, "https://one");
    EXPECT_EQ(peekHostApiByName("electron", "baseDomain"), "https://w1");
    ASSERT_TRUE(setHostConfigValue(
        "allHostConfig", R"({"selectDomain":0,"backupDomain":["https://two"],"interfaceapi":{"electron":{"baseDomain":"https://w2"}}})",
        hostDb));
    EXPECT_EQ(peekHostDomain(0).second, "https://two");
    EXPECT_EQ(peekHostApiByName("electron", "baseDomain"), "https://w2");
}

TEST_F(HostConfigTest, WithoutAHostDatabasePathLookUpsAreEmpty)
{
    seedConfig({});
    LogCapture log;
    EXPECT_EQ(peekHostApiByName("electron", "baseDomain"), "");
    const auto errors = log.texts(spdlog::level::err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "peekHostApiByName: parse host config failed, ");
    // With no hostConfigDbPath no text is read, so the failure line ends right after the prefix
    // and the domain look-up gives -2.
    EXPECT_EQ(peekHostDomain(0), (std::pair<int, std::string>{-2, ""}));
}

} // namespace
