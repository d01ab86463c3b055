// Changes made while Corvane.exe was stopped, recorded in the drive's change journal, are
// reconciled at the next start: a deleted file is deleted on the server, a renamed one renamed.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

TEST_F(EndToEndTest, ADeleteAndARenameWhileStoppedReachTheServerAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> files = serverFiles();
    ASSERT_GE(files.size(), 3u);
    const e2e::ServerFile deleted = files[0];
    const e2e::ServerFile renamed = files[1];
    const std::string renamedTo = renamed.path.substr(0, renamed.path.rfind('/') + 1) + "renamed while stopped.txt";
    ASSERT_TRUE(quitCorvane());

    ASSERT_EQ(tool("journaltool", {"delete", windowsPath(deleted.path)}), 0);
    ASSERT_EQ(tool("journaltool", {"move", windowsPath(renamed.path), windowsPath(renamedTo)}), 0);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    EXPECT_TRUE(waitUntil([&] { return !serverContent(deleted.path); })) << "deleted on the server";
    EXPECT_TRUE(waitUntil([&] { return serverContent(renamedTo).has_value(); })) << "renamed on the server";
    EXPECT_FALSE(serverContent(renamed.path)) << "the old name is gone";
    bool sameFile = false;
    for (const e2e::ServerFile& file : serverFiles())
        sameFile = sameFile || (file.path == renamedTo && file.id == renamed.id);
    EXPECT_TRUE(sameFile) << "the same server file, renamed, not deleted and uploaded anew";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>({deleted.path}));
    EXPECT_TRUE(std::filesystem::exists(localPath(renamedTo)));
    EXPECT_TRUE(quitCorvane());
}

// The service moves a file while the program is stopped; the start's listing finds it at its
// new place. Renamed and deleted there later through pushes, the file leaves no record of its
// old names: a file the service makes at one of them while the program is stopped again is
// not deleted at the next start.
TEST_F(EndToEndTest, AFileTheServiceMovedWhileStoppedLeavesNoRecordThatDeletesAnotherFileLater)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    std::string moved;
    std::string folder;
    for (const e2e::ServerFile& file : serverFiles()) {
        const std::string parent = file.path.substr(0, file.path.rfind('/'));
        if (moved.empty() && parent != e2e::kTreeRoot)
            moved = file.path;
        else if (!moved.empty() && folder.empty() && parent != moved.substr(0, moved.rfind('/')))
            folder = parent;
    }
    ASSERT_FALSE(moved.empty() || folder.empty());
    const std::string atNewPlace = folder + moved.substr(moved.rfind('/'));
    const std::string renamed = folder + "/renamed by the service.txt";
    ASSERT_TRUE(quitCorvane());
    ASSERT_EQ(tool("localcloud", {"move", moved, folder}), 0);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(atNewPlace)); }));

    ASSERT_EQ(tool("localcloud", {"rename", atNewPlace, "renamed by the service.txt"}), 0);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(renamed)); }));
    ASSERT_EQ(tool("localcloud", {"delete", renamed}), 0);
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(localPath(renamed)); }));
    ASSERT_TRUE(quitCorvane());

    ASSERT_EQ(tool("localcloud", {"add", atNewPlace, "--content", "another file of the service\n"}), 0);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 3));
    EXPECT_EQ(serverContent(atNewPlace), std::optional<std::string>("another file of the service\n"));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
