// The push channel lost while the service changes the tree, and pages or pushes that come after
// a newer push about their item: once the channel is open again what it missed is applied, with
// nothing sent to the service, and nothing the service no longer holds comes back.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

namespace fs = std::filesystem;

using e2e::EndToEndTest;

constexpr const char* kOpened = "websocket connection successful.";
constexpr const char* kClosed = "websocket disconnected";

class MissedAndLatePushes : public EndToEndTest {
protected:
    bool channelOpen() const { return logCount(kOpened) > logCount(kClosed); }

    // Cuts the channel at its next frame and refuses every new one until clear-faults.
    void loseChannel()
    {
        const int closed = logCount(kClosed);
        ASSERT_TRUE(control("/control/wss-fault", {{"refused", true}, {"dropAfter", 1}}));
        ASSERT_TRUE(waitForLog(kClosed, closed + 1));
    }

    // The service's items of a synced tree that lie in distinct places.
    std::vector<e2e::ServerFile> someFiles(size_t count) const
    {
        std::vector<e2e::ServerFile> files = serverFiles();
        EXPECT_GE(files.size(), count);
        files.resize(std::min(files.size(), count));
        return files;
    }

    // What must hold once the local tree has caught up: every server file a placeholder of its
    // size (bytes equal where hydrated), no local file the service lacks, and nothing sent.
    void expectCaughtUp(size_t uploadsBefore, int seconds)
    {
        EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty() && localFilesNotOnServer().empty(); },
                              seconds));
        EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
        EXPECT_EQ(localFilesNotOnServer(), std::vector<std::string>());
        EXPECT_EQ(deletedPaths(), std::vector<std::string>()) << "nothing deleted on the service";
        EXPECT_EQ(requestCount(qm::localcloud::kUploadPath), uploadsBefore) << "nothing uploaded";
    }
};

// The service adds, changes, deletes and renames while the channel is down: 90 s after it is
// open again all four are applied locally.
TEST_F(MissedAndLatePushes, WhatTheServiceChangedWhileTheChannelWasDownIsAppliedOnceItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> files = someFiles(3);
    ASSERT_EQ(files.size(), 3u);
    const std::string changed = files[0].path;
    const std::string deleted = files[1].path;
    const std::string renamed = files[2].path;
    const std::string renamedTo = renamed.substr(0, renamed.rfind('/')) + "/renamed while down.txt";
    ASSERT_TRUE(hydratedEqual(changed));
    const size_t uploads = requestCount(qm::localcloud::kUploadPath);

    ASSERT_NO_FATAL_FAILURE(loseChannel());
    ASSERT_EQ(tool("localcloud", {"add", "/Sync/added while down.txt", "--content", "new on the service"}), 0);
    ASSERT_EQ(tool("localcloud", {"change", changed, "--content", "changed while the channel was down"}), 0);
    ASSERT_EQ(tool("localcloud", {"delete", deleted}), 0);
    ASSERT_EQ(tool("localcloud", {"rename", renamed, "renamed while down.txt"}), 0);
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    ASSERT_TRUE(waitUntil([&] { return channelOpen(); }, 60));

    EXPECT_TRUE(waitUntil(
        [&] {
            return fs::exists(localPath("/Sync/added while down.txt")) && !fs::exists(localPath(deleted))
                && fs::exists(localPath(renamedTo)) && !fs::exists(localPath(renamed));
        },
        90));
    expectCaughtUp(uploads, 30);
    EXPECT_TRUE(hydratedEqual(changed)) << "the service's new bytes are read";
    EXPECT_TRUE(quitCorvane());
}

// The channel dropped every two frames while the service changes the tree: 60 s after the drops
// end, disk and service agree.
TEST_F(MissedAndLatePushes, RepeatedDropsLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> files = someFiles(6);
    ASSERT_EQ(files.size(), 6u);
    const size_t uploads = requestCount(qm::localcloud::kUploadPath);

    ASSERT_TRUE(control("/control/wss-fault", {{"dropAfter", 2}}));
    for (int round = 0; round < 6; ++round) {
        const std::string folder = files[round].path.substr(0, files[round].path.rfind('/'));
        const std::string name = "drop round " + std::to_string(round) + ".txt";
        ASSERT_EQ(tool("localcloud", {"add", folder + "/" + name, "--content", "round " + std::to_string(round)}), 0);
        if (round % 3 == 0)
            ASSERT_EQ(tool("localcloud", {"delete", files[round].path}), 0);
        else if (round % 3 == 1)
            ASSERT_EQ(tool("localcloud", {"rename", files[round].path, "renamed in round " + std::to_string(round)}), 0);
        else
            ASSERT_EQ(tool("localcloud", {"change", files[round].path, "--content", "changed in a round"}), 0);
        // Each round spans a reconnect or two.
        ASSERT_TRUE(waitForLog(kOpened, logCount(kOpened) + 1, 30));
    }
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    ASSERT_TRUE(waitUntil([&] { return channelOpen(); }, 60));

    expectCaughtUp(uploads, 60);
    EXPECT_TRUE(quitCorvane()) << "a listing still running or waiting ends with the program";
}

// The user's rm whose delete request failed, the channel lost meanwhile: the listing after the
// channel is back finds the file on the service and its row still here, and leaves the user's
// deletion alone (the row without its item is the deletion still to be sent).
TEST_F(MissedAndLatePushes, TheListingAfterTheChannelCameBackKeepsTheUsersUnsentDeletion)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> files = someFiles(1);
    ASSERT_EQ(files.size(), 1u);
    const std::string removed = files[0].path;
    ASSERT_EQ(tool("localcloud", {"fault", "POST", qm::localcloud::kFileDeletePath, "status", "--status", "500"}), 0);
    const size_t deletes = requestCount(qm::localcloud::kFileDeletePath);
    ASSERT_TRUE(fs::remove(localPath(removed)));
    ASSERT_TRUE(waitUntil([&] { return requestCount(qm::localcloud::kFileDeletePath) > deletes; }, 60));

    ASSERT_NO_FATAL_FAILURE(loseChannel());
    const int listings = logCount("The listing after the push channel came back has ended.");
    ASSERT_TRUE(control("/control/wss-fault", {{"refused", false}, {"dropAfter", 0}}));
    ASSERT_TRUE(waitForLog("The listing after the push channel came back has ended.", listings + 1, 90));

    ASSERT_TRUE(serverContent(removed).has_value()) << "the delete failed: the service still holds the file";
    EXPECT_FALSE(fs::exists(localPath(removed))) << "the listing made the user's deleted file again";
    EXPECT_TRUE(quitCorvane());
}

// A listing page the service computed before it deleted a file, answered after the delete's push
// was applied, does not make the file again.
TEST_F(MissedAndLatePushes, APageOlderThanADeletePushDoesNotBringTheFileBack)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    // In the sync folder itself: the first page the start asks for holds it.
    const std::string victim = "/Sync/deleted while its page is held.txt";
    ASSERT_EQ(tool("localcloud", {"add", victim, "--content", "the service deletes it"}), 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(victim)); }, 60));
    ASSERT_TRUE(quitCorvane());

    // The start's listing pages are computed now and held until the fault is cleared.
    const size_t lists = requestCount(qm::localcloud::kFileListPath);
    const int opened = logCount(kOpened);
    const int scans = logCount(e2e::kScanDone);
    ASSERT_EQ(tool("localcloud", {"fault", "*", qm::localcloud::kFileListPath, "hold"}), 0);
    spawnCorvane();
    ASSERT_TRUE(waitUntil([&] { return requestCount(qm::localcloud::kFileListPath) > lists; }, 60));
    ASSERT_TRUE(waitForLog(kOpened, opened + 1, 60));
    ASSERT_EQ(tool("localcloud", {"delete", victim}), 0);
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(localPath(victim)); }, 60)) << "the delete push is applied";
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1, 120));

    EXPECT_FALSE(fs::exists(localPath(victim))) << "the late page made the deleted file again";
    EXPECT_EQ(localFilesNotOnServer(), std::vector<std::string>());
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// A cover of a renamed file's old path and an add of a deleted file, both sent late by the
// service after the rename and the delete were applied, make no second item of their ids.
TEST_F(MissedAndLatePushes, LatePushesMakeNoSecondItemOfAnId)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> files = someFiles(2);
    ASSERT_EQ(files.size(), 2u);
    const e2e::ServerFile renamed = files[0];
    const e2e::ServerFile deleted = files[1];
    const std::string renamedTo = renamed.path.substr(0, renamed.path.rfind('/')) + "/renamed before the cover.txt";

    ASSERT_EQ(tool("localcloud", {"rename", renamed.path, "renamed before the cover.txt"}), 0);
    ASSERT_EQ(tool("localcloud", {"delete", deleted.path}), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return fs::exists(localPath(renamedTo)) && !fs::exists(localPath(renamed.path))
                && !fs::exists(localPath(deleted.path));
        },
        60));

    const auto latePush = [](const char* operation, const e2e::ServerFile& file) {
        nlohmann::json entry{{"newFilePath", file.path}, {"fileId", file.id}, {"type", 0}, {"size", file.size},
                             {"sign", 0}, {"createAt", "2026-01-01 08:00:00"}, {"updateAt", "2026-01-02 08:00:00"}};
        return nlohmann::json{{"operationType", operation}, {"changeInfoList", nlohmann::json::array({entry})}};
    };
    ASSERT_TRUE(control("/control/push", {{"message", latePush("COVER", renamed)}}));
    ASSERT_TRUE(control("/control/push", {{"message", latePush("ADD", deleted)}}));
    // Pushes are applied in order: once the next one is, the late ones were handled.
    ASSERT_EQ(tool("localcloud", {"add", "/Sync/after the late pushes.txt", "--content", "marker"}), 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath("/Sync/after the late pushes.txt")); }, 60));

    EXPECT_FALSE(fs::exists(localPath(renamed.path))) << "a second item of the renamed file's id";
    EXPECT_FALSE(fs::exists(localPath(deleted.path))) << "the deleted file made again";
    EXPECT_TRUE(fs::exists(localPath(renamedTo)));
    EXPECT_EQ(localFilesNotOnServer(), std::vector<std::string>());
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

} // namespace
