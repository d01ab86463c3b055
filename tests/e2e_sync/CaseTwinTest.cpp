// Two names in one folder that differ only in case: the disk keeps both, the engine's table and
// the service take them for one. The name made second is not synced (marked so, with a line that
// says why), and the synced name's edits and deletion still reach the service, running or
// stopped; once that name is gone, the other is an ordinary new file.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_sync/EndToEndMachine.h"

using e2e::EndToEndTest;

namespace {

// The text of the item's state as the file manager shows it; empty without one.
std::string shownState(const std::string& windowsPath)
{
    const std::vector<standin::ItemProperty> properties = standin::itemProperties(standin::utf8ToUtf16(windowsPath));
    return properties.empty() ? std::string() : properties.front().value;
}

struct TwinCase {
    const char* when;
    bool whileStopped; // the twin is made while Corvane.exe is stopped
    bool editFirst;    // the synced name is edited before its deletion (its upload rewrites its row)
};

} // namespace

TEST_F(EndToEndTest, ANameDifferingOnlyInCaseIsNotSyncedAndTheSyncedNameLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::vector<TwinCase> cases{{"running", false, false}, {"stopped", true, true}};
    std::vector<std::pair<std::string, std::string>> twins; // server path -> the user's bytes
    for (const TwinCase& c : cases) {
        SCOPED_TRACE(c.when);
        const std::string synced = std::string(e2e::kTreeRoot) + "/notes " + c.when + ".txt";
        const std::string twin = std::string(e2e::kTreeRoot) + "/NOTES " + c.when + ".txt";
        const std::string twinBytes = std::string("the user's other file, made ") + c.when + "\n";
        ASSERT_EQ(tool("localcloud", {"add", synced, "--content", "the service's file\n"}), 0);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(synced)); }));
        ASSERT_TRUE(hydratedEqual(synced));

        if (c.whileStopped) {
            ASSERT_TRUE(quitCorvane());
        }
        writeLocal(twin, twinBytes);
        if (c.whileStopped) {
            startCorvane();
        }
        EXPECT_TRUE(waitForLog("Not synced, its name differs only in case from the synced " + windowsPath(synced) +
                               ": " + windowsPath(twin)));
        EXPECT_TRUE(waitUntil([&] { return shownState(windowsPath(twin)) == "不支持同步到云"; }, 30));

        // The synced name's edit and deletion reach the service.
        if (c.editFirst) {
            writeLocal(synced, "the user's edit\n");
            EXPECT_TRUE(
                waitUntil([&] { return serverContent(synced) == std::optional<std::string>("the user's edit\n"); }))
                << "the edit of the synced name is uploaded";
        }
        ASSERT_TRUE(std::filesystem::remove(localPath(synced)));
        EXPECT_TRUE(waitUntil([&] { return !serverContent(synced).has_value(); })) << "its deletion is sent";
        EXPECT_FALSE(serverContent(twin).has_value()) << "the twin is not uploaded";
        EXPECT_EQ(qmtest::TestMachine::readFile(localPath(twin)), twinBytes);
        twins.emplace_back(twin, twinBytes);
    }

    // The next start brings back no deleted name, and syncs the twins as the new files they are now.
    ASSERT_TRUE(quitCorvane());
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 3));
    for (const auto& [twin, bytes] : twins) {
        EXPECT_TRUE(waitUntil([&] { return serverContent(twin) == std::optional<std::string>(bytes); })) << twin;
        EXPECT_EQ(qmtest::TestMachine::readFile(localPath(twin)), bytes);
    }
    for (const TwinCase& c : cases) {
        const std::string synced = std::string(e2e::kTreeRoot) + "/notes " + c.when + ".txt";
        EXPECT_FALSE(std::filesystem::exists(localPath(synced))) << synced << " stays deleted";
        EXPECT_FALSE(serverContent(synced).has_value()) << synced;
    }
    EXPECT_TRUE(quitCorvane());
}
