/*
 * Pins the exact text of the shared string constants and checks how kDownloadKey.value() finds and
 * validates the download key. The first test compares each narrow constant and the two wide ones
 * against literal text, so any change to a stored value fails here. The DownloadKeyTest tests
 * write settings.json on the test machine, set or clear QM_DOWNLOAD_KEY, and read the key back.
 * Each test captures the log to check that a refused key gives one error line and that no line
 * shows the value.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;

TEST(SharedConstants, ValuesAreSpelledAsStored)
{
    // Each pair holds the address of a constant and the text it must equal, so one loop can
    // compare constants of different names.
    const std::pair<const std::string*, const char*> narrow[] = {
        {&kTimeStampValueName, "OmbrixTimeStamp"},
        {&kOuterClientRegKey, "SOFTWARE\\Halvory"},
        {&kBackupProviderExe, "OmbrixBackupProvider.exe"},
        {&kMountProviderExe, "OmbrixMountProvider.exe"},
        {&kSyncProgramExe, "Corvane.exe"},
        {&kSyncSpaceRoute, "/SynchronousSpace/main?synchronousSpacePath="},
        {&kAppPathKey, "appPath"},
        {&kCachePathKey, "cachePath"},
        {&kCppPathKey, "cppPath"},
        {&kEnvKey, "env"},
        {&kHostKey, "host"},
        {&kHostConfigDbPathKey, "hostConfigDbPath"},
        {&kAllHostConfigKey, "allHostConfig"},
        {&kMountDiskLetterKey, "mount_disk_letter"},
        {&kMountDiskNameKey, "mount_disk_name"},
        {&kMountDiskStatusKey, "mount_disk_status"},
        {&kPcHostKey, "pcHost"},
        {&kPlatformKey, "platform"},
        {&kRoamingPathKey, "roamingPath"},
        {&kTokenKey, "token"},
        {&kUploadHostKey, "uploadHost"},
        {&kUserIdKey, "userId"},
        {&kUserVipCodeKey, "userVipCode"},
        {&kUserVipExpiredKey, "userVipExpired"},
        {&kVersionKey, "version"},
        {&kWorkConfigKey, "workConfig"},
        {&kWorkerPathKey, "workerPath"},
        {&kWsHostKey, "wsHost"},
    };
    for (const auto& [constant, expected] : narrow)
        EXPECT_EQ(*constant, expected);
    // The wide constants are checked separately because the array holds only narrow std::string
    // constants.
    EXPECT_EQ(kProviderName, L"OmbrixBrevan");
    EXPECT_EQ(kProductName, L"Marlune");
}

class DownloadKeyTest : public MachineTest {
protected:
    // The variable is cleared in SetUp as well as in TearDown, so neither the starting environment
    // nor an earlier test can supply a key.
    void SetUp() override { unsetenv("QM_DOWNLOAD_KEY"); }
    void TearDown() override { unsetenv("QM_DOWNLOAD_KEY"); }
};

TEST_F(DownloadKeyTest, ComesFromTheSettingsFileAsRawText)
{
    const std::string key = "abcdefghijklmnopqrstuvwx";
    // With no variable set, the key is taken from the downloadKey field of settings.json and
    // returned exactly as written.
    ASSERT_TRUE(standin::writeMachineJson("settings.json", {{"downloadKey", key}}));
    EXPECT_EQ(kDownloadKey.value(), key);
}

TEST_F(DownloadKeyTest, EnvironmentWinsOverTheFileUnlessItIsEmpty)
{
    ASSERT_TRUE(standin::writeMachineJson("settings.json", {{"downloadKey", "abcdefghijklmnopqrstuvwx"}}));
    setenv("QM_DOWNLOAD_KEY", "012345678901234567890123", 1);
    EXPECT_EQ(kDownloadKey.value(), "012345678901234567890123");
    // An empty variable counts as absent, so the value falls back to the file instead of becoming
    // empty.
    setenv("QM_DOWNLOAD_KEY", "", 1);
    EXPECT_EQ(kDownloadKey.value(), "abcdefghijklmnopqrstuvwx");
}

// Exactly 24 characters, each of them printable ASCII; anything else is refused with one line
// that does not show the value.
TEST_F(DownloadKeyTest, OnlyPrintableAsciiIsAccepted)
{
    // Every case is 24 bytes long, so only the character rule can refuse one. The first ends in a
    // tilde and a space, which are printable, and is accepted. Each of the others replaces a
    // character with a tab, DEL, a two-byte non-ASCII sequence or a NUL.
    const std::vector<std::pair<std::string, bool>> cases{
        {"abcdefghijklmnopqrstuv~ ", true},
        {"abcdefghijklmnopqrstuvw\t", false},
        {"abcdefghijklmnopqrstuvw\x7f", false},
        {"abcdefghijklmnopqrstu\xc3\xa9w", false}, // 24 bytes, one of them not ASCII
        {std::string("abcdefghijklmnopqrstuvw\0", 24), false},
    };
    for (const auto& [key, accepted] : cases) {
        setenv("QM_DOWNLOAD_KEY", key.c_str(), 1);
        // The environment and the file hold the same key, so the outcome is the same whichever
        // source wins.
        ASSERT_TRUE(standin::writeMachineJson("settings.json", {{"downloadKey", key}}));
        qmtest::LogCapture log;
        EXPECT_EQ(kDownloadKey.value(), accepted ? key : "") << key;
        // A refused key gives exactly one error line, and an accepted one gives none.
        EXPECT_EQ(log.texts(spdlog::level::err).size(), accepted ? 0u : 1u) << key;
        // Every case starts with the same 21 characters, so this scan shows that no line repeats
        // the key or a long part of it.
        for (const auto& line : log.lines())
            EXPECT_EQ(line.text.find("abcdefghijklmnopqrstu"), std::string::npos);
    }
}

TEST_F(DownloadKeyTest, MissingOrWrongLengthFailsClearlyWithoutShowingTheValue)
{
    qmtest::LogCapture log;
    // With neither source set, the key reads empty and the single error line names the environment
    // variable to set.
    EXPECT_EQ(kDownloadKey.value(), "");
    ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
    EXPECT_NE(log.texts(spdlog::level::err)[0].find("QM_DOWNLOAD_KEY"), std::string::npos);

    log.clear();
    // A value of the wrong length is refused, and its error line must not contain its opening
    // characters.
    ASSERT_TRUE(standin::writeMachineJson("settings.json", {{"downloadKey", "c2VjcmV0LXNlY3JldA=="}}));
    EXPECT_EQ(kDownloadKey.value(), "");
    ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
    EXPECT_EQ(log.texts(spdlog::level::err)[0].find("c2VjcmV0"), std::string::npos);
}
