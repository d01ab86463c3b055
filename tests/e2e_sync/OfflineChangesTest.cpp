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
