// Changes any program makes while Corvane.exe is stopped (`rm`, `mv`, a new file) reach the
// drive's change journal through the machine's journal recorder, run here by the test, and are
// reconciled at the next start.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/filter/JournalRecorder.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"

using e2e::EndToEndTest;

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string folderOf(const std::string& serverPath)
{
    return serverPath.substr(0, serverPath.rfind('/'));
}

} // namespace

TEST_F(EndToEndTest, RmAndMvOfAnyProgramWhileStoppedReachTheServerAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> files = serverFiles();
    ASSERT_GE(files.size(), 3u);
    const e2e::ServerFile deleted = files[0];
    const e2e::ServerFile renamed = files[1];
    const std::string renamedTo = folderOf(renamed.path) + "/renamed while stopped.txt";
    e2e::ServerFile moved;
    for (const e2e::ServerFile& file : files) {
        if (file.path != deleted.path && file.path != renamed.path && folderOf(file.path) != e2e::kTreeRoot)
            moved = file;
    }
    ASSERT_FALSE(moved.path.empty()) << "a file in a sub-folder";
    const std::string movedTo = std::string(e2e::kTreeRoot) + "/moved while stopped.txt";
    const std::string added = std::string(e2e::kTreeRoot) + "/made while stopped.txt";
    ASSERT_TRUE(quitCorvane());

    standin::JournalRecorder recorder;
    if (!recorder.start())
        GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    std::string output;
    ASSERT_EQ(qmtest::runCommand("timeout 60 sh -c " +
                                     quoted("rm " + quoted(localPath(deleted.path)) + " && mv " +
                                            quoted(localPath(renamed.path)) + " " + quoted(localPath(renamedTo)) +
                                            " && mv " + quoted(localPath(moved.path)) + " " +
                                            quoted(localPath(movedTo)) + " && echo new > " + quoted(localPath(added))),
                                 output),
              0);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    EXPECT_TRUE(waitUntil([&] { return !serverContent(deleted.path); })) << "deleted on the server";
    EXPECT_TRUE(waitUntil([&] { return serverContent(renamedTo).has_value(); })) << "renamed on the server";
    EXPECT_TRUE(waitUntil([&] { return serverContent(movedTo).has_value(); })) << "moved on the server";
    EXPECT_TRUE(waitUntil([&] { return serverContent(added) == std::optional<std::string>("new\n"); }))
        << "the new file uploaded";
    EXPECT_FALSE(serverContent(renamed.path)) << "the old name is gone";
    EXPECT_FALSE(serverContent(moved.path)) << "the old place is gone";
    for (const e2e::ServerFile& file : serverFiles()) {
        if (file.path == renamedTo) {
            EXPECT_EQ(file.id, renamed.id) << "renamed, not deleted and uploaded anew";
        }
        if (file.path == movedTo) {
            EXPECT_EQ(file.id, moved.id) << "moved, not deleted and uploaded anew";
        }
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>({deleted.path})) << "nothing else deleted";
    EXPECT_TRUE(quitCorvane());
    recorder.stop();
}
