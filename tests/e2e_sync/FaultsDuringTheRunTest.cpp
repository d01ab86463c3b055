// Faults of the service switched on while the sync program runs: uploads held with code 4015
// and a dropped WSS channel are recovered from, and the program still stops cleanly.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

TEST_F(EndToEndTest, HeldUploadsAndADroppedChannelAreRecoveredFrom)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));

    // Uploads held: the task is tried again after a pause, and goes through once the hold ends.
    const std::string edited = serverFiles().front().path;
    ASSERT_TRUE(hydratedEqual(edited));
    ASSERT_EQ(tool("localcloud", {"fault", "POST", qm::localcloud::kUploadPath, "json", "--code", "4015", "--message",
                                  "busy"}),
              0);
    writeLocal(edited, "uploaded once the hold ends\n");
    EXPECT_TRUE(waitUntil([&] { return requestCount(qm::localcloud::kUploadPath) >= 2; })) << "tried again";
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    EXPECT_TRUE(waitUntil([&] { return serverContent(edited) == std::string("uploaded once the hold ends\n"); }));

    // The channel dropped after the next frame: the program connects again and the pushes
    // after that are applied (one sent while no channel is open is not sent again).
    ASSERT_TRUE(control("/control/wss-fault", {{"dropAfter", 1}}));
    ASSERT_EQ(tool("localcloud", {"add", "/Sync/before the drop.txt", "--content", "one"}), 0);
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath("/Sync/before the drop.txt")); }));
    ASSERT_TRUE(waitForLog("websocket disconnected"));
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    // A connection made before the fault was cleared may have been cut too (a ping counts as a
    // frame), and a push sent while no channel is open is lost: wait until a channel is open
    // again, and still open after a cut decided just before the clear had time to show.
    const auto channelOpen = [&] {
        return logCount("websocket connection successful.") > logCount("websocket disconnected");
    };
    ASSERT_TRUE(waitUntil(channelOpen, 90));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(waitUntil(channelOpen, 90));
    ASSERT_EQ(tool("localcloud", {"add", "/Sync/after the drop.txt", "--content", "two"}), 0);
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath("/Sync/after the drop.txt")); }, 90));

    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane()) << "a clean stop after the faults";
}
