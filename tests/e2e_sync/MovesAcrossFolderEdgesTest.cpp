// Moves of synced files over the edge of what the service knows: out of the sync folder while the
// program is stopped, and into a folder another device deletes around the same time. The user's
// move stands: the file is where the user put it, on the service by its id, never left behind as
// a second copy nor brought back at its old place.
#include <filesystem>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/filter/JournalRecorder.h"
#include "platform/journal/RecorderPresence.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

} // namespace

class MovesAcrossFolderEdges : public EndToEndTest {
protected:
    void shell(const std::string& words) const
    {
        std::string output;
        ASSERT_EQ(qmtest::runCommand(words, output), 0) << words << ": " << output;
    }

    // Every service file whose path holds the text.
    std::vector<e2e::ServerFile> serverFilesHolding(const std::string& part) const
    {
        std::vector<e2e::ServerFile> found;
        for (const e2e::ServerFile& file : serverFiles())
            if (file.path.find(part) != std::string::npos)
                found.push_back(file);
        return found;
    }

    std::optional<std::int64_t> serverId(const std::string& serverPath) const
    {
        for (const e2e::ServerFile& file : serverFiles())
            if (file.path == serverPath)
                return file.id;
        return std::nullopt;
    }

    bool isDeleted(const std::string& serverPath) const
    {
        for (const std::string& path : deletedPaths())
            if (path == serverPath)
                return true;
        return false;
    }
};

// Stopped: `mv` of a synced file out of the sync folder. The journal holds the move (the old
// name's record, then the new name's outside); the start sends the delete of the old place, as
// the running handler does, and never brings the service's file back there.
TEST_F(MovesAcrossFolderEdges, AFileMovedOutOfTheSyncFolderWhileStoppedIsDeletedOnTheService)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    // The machine's filter runs the journal recorder while a sync root is registered; where it
    // does not, the test runs one itself.
    standin::JournalRecorder recorder;
    if (!standin::recorderRuns() && !recorder.start())
        GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    const std::string outside = machine.root() + "/drive_c/Users/outside";
    fs::create_directories(outside);
    struct Case {
        const char* name;
        const char* folder; // below the tree's folder, "" for the tree's folder itself
    };
    const Case cases[] = {{"from the sync folder", ""}, {"from a sub-folder", "/sub"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(e2e::kTreeRoot) + c.folder;
        if (*c.folder != '\0') {
            ASSERT_NO_FATAL_FAILURE(addOnService(folder, std::nullopt));
        }
        const std::string file = folder + "/moved out " + c.name + ".txt";
        const std::string content = std::string("bytes of the file moved out ") + c.name + "\n";
        ASSERT_NO_FATAL_FAILURE(addOnService(file, content));
        ASSERT_TRUE(hydratedEqual(file));
        // The journal's record must be later than the row's time (whole seconds) to be told
        // from a record of an older item of that name.
        const std::time_t synced = std::time(nullptr);
        ASSERT_TRUE(waitUntil([&] { return std::time(nullptr) > synced; }, 5));
        ASSERT_TRUE(quitCorvane());

        const std::string target = outside + "/" + c.name + ".txt";
        ASSERT_NO_FATAL_FAILURE(shell("mv " + qmtest::shellQuoted(localPath(file)) + " " + qmtest::shellQuoted(target)));
        const int scans = logCount(e2e::kScanDone);
        startCorvane();
        EXPECT_TRUE(waitUntil([&] { return !serverContent(file).has_value(); }, 90)) << "deleted on the service";
        ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
        EXPECT_TRUE(isDeleted(file));
        EXPECT_FALSE(fs::exists(localPath(file))) << "brought back at its old place";
        EXPECT_EQ(e2e::readAll(target), content) << "the moved file keeps its bytes";
    }
    // Nothing of it comes back at the next start.
    ASSERT_TRUE(quitCorvane());
    const int scans = logCount(e2e::kScanDone);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    for (const Case& c : cases) {
        const std::string file = std::string(e2e::kTreeRoot) + c.folder + "/moved out " + c.name + ".txt";
        EXPECT_FALSE(fs::exists(localPath(file))) << file;
        EXPECT_FALSE(serverContent(file).has_value()) << file;
    }
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
    recorder.stop();
}

// Running: the user moves a synced file into a folder that another device has just deleted on the
// service; the move is refused there (its folder is gone). The push of the delete is lost, or comes
// only after the refusal. The user's move stands: the folder is made again on the service and the
// file moved into it by its id; no copy stays at the old place, none is uploaded anew, and the
// next start keeps it so.
TEST_F(MovesAcrossFolderEdges, AFileMovedIntoAFolderTheServiceDeletesIsMovedNotCopied)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    struct Case {
        const char* name;
        bool pushLate; // the lost push of the folder's delete is sent after the refused move
        bool hydrated;
    };
    const Case cases[] = {
        {"push lost", false, true},
        {"push late", true, true},
        {"push late, never downloaded", true, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string(e2e::kTreeRoot) + "/round " + std::to_string(++round);
        const std::string from = base + "/from";
        const std::string gone = base + "/gone";
        const std::string content = std::string("the moved file, ") + c.name + "\n";
        ASSERT_NO_FATAL_FAILURE(addOnService(base, std::nullopt));
        ASSERT_NO_FATAL_FAILURE(addOnService(from, std::nullopt));
        ASSERT_NO_FATAL_FAILURE(addOnService(gone, std::nullopt));
        ASSERT_NO_FATAL_FAILURE(addOnService(gone + "/left.txt", "a file the other device deleted\n"));
        ASSERT_NO_FATAL_FAILURE(addOnService(from + "/a.txt", content));
        if (c.hydrated) {
            ASSERT_TRUE(hydratedEqual(from + "/a.txt"));
        }
        const std::optional<std::int64_t> id = serverId(from + "/a.txt");
        ASSERT_TRUE(id.has_value());
        const int refusals = logCount("Move response:");
        ASSERT_TRUE(control("/control/wss-fault", {{"silent", true}}));
        // The delete's push, as the service sends it (here lost).
        std::string deleted;
        ASSERT_EQ(tool("localcloud", {"delete", gone}, &deleted), 0);
        const nlohmann::json item = nlohmann::json::parse(deleted, nullptr, false).value("item", nlohmann::json::object());
        ASSERT_GT(item.value("fileId", std::int64_t{0}), 0) << deleted;
        ASSERT_NO_FATAL_FAILURE(shell("mv " + qmtest::shellQuoted(localPath(from + "/a.txt")) + " " + qmtest::shellQuoted(localPath(gone) + "/")));
        ASSERT_TRUE(control("/control/wss-fault", {{"silent", false}}));
        if (c.pushLate) {
            // The refused move first, then the delete's push as the service would have sent it.
            ASSERT_TRUE(waitForLog("Move response:", refusals + 1, 60));
            const nlohmann::json entry{{"newFilePath", gone},
                                       {"fileId", item.value("fileId", std::int64_t{0})},
                                       {"type", 1},
                                       {"size", 0},
                                       {"sign", 0},
                                       {"createAt", item.value("createAt", "")},
                                       {"updateAt", item.value("updateAt", "")}};
            ASSERT_TRUE(control("/control/push",
                                {{"message", {{"operationType", "DELETE"},
                                              {"changeInfoList", nlohmann::json::array({entry})}}}}));
        }
        EXPECT_TRUE(waitUntil([&] { return serverContent(gone + "/a.txt") == std::optional<std::string>(content); }, 90))
            << "the file reaches the folder the user moved it into";
        EXPECT_EQ(serverId(gone + "/a.txt"), id) << "moved by its id, not uploaded anew";
        EXPECT_FALSE(serverContent(from + "/a.txt").has_value()) << "a copy stays at the old place";
        EXPECT_EQ(serverFilesHolding(base + "/").size(), 1u) << "one file in the round's folder";
        EXPECT_TRUE(fs::exists(localPath(gone + "/a.txt")));
        EXPECT_FALSE(fs::exists(localPath(from + "/a.txt")));
        EXPECT_FALSE(isDeleted(from + "/a.txt"));
    }
    // The next start keeps every move.
    ASSERT_TRUE(quitCorvane());
    const int scans = logCount(e2e::kScanDone);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    for (int i = 1; i <= round; ++i) {
        const std::string base = std::string(e2e::kTreeRoot) + "/round " + std::to_string(i);
        EXPECT_TRUE(waitUntil([&] { return fs::exists(localPath(base + "/gone/a.txt")); }, 30)) << base;
        EXPECT_FALSE(fs::exists(localPath(base + "/from/a.txt"))) << base << ": the move undone";
        EXPECT_TRUE(serverContent(base + "/gone/a.txt").has_value()) << base;
        EXPECT_FALSE(serverContent(base + "/from/a.txt").has_value()) << base;
    }
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
