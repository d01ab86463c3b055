// Failures that pass while the program runs or starts: the service answers 500 on every route and
// refuses the push channel, or its listing stalls. Every change, the user's and the service's,
// gets through on its own once the service answers again, without a restart, and the program
// never says that nothing is left to send while a change of the user's is unsent.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

namespace cloud = qm::localcloud;

// What the sync task thread logs when it shows "同步已完成".
constexpr const char* kNothingLeft = "Nothing is left to send.";

class PassingFailures : public e2e::EndToEndTest {
protected:
    // Runs the script with sh, the arguments as $1, $2, ...
    void shell(const std::string& script, const std::vector<std::string>& arguments) const
    {
        std::string command = "timeout -s KILL 60 sh -c " + qmtest::shellQuoted(script) + " sh";
        for (const std::string& argument : arguments)
            command += " " + qmtest::shellQuoted(argument);
        std::string output;
        ASSERT_EQ(qmtest::runCommand(command + " 2>&1", output), 0) << output;
    }

    static std::string parentOf(const std::string& serverPath) { return serverPath.substr(0, serverPath.rfind('/')); }

    // A file of the service below a folder of the tree (none when there is none).
    e2e::ServerFile fileInAFolder() const
    {
        for (const e2e::ServerFile& file : serverFiles())
            if (parentOf(file.path) != e2e::kTreeRoot)
                return file;
        return {};
    }
};

TEST_F(PassingFailures, EveryChangeMadeDuringAnOutageReachesTheServiceOnceItAnswersWithoutARestart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const std::vector<e2e::ServerFile> files = serverFiles();
    ASSERT_GE(files.size(), 3u);
    const e2e::ServerFile appended = files[0];
    const e2e::ServerFile removed = files[1];
    const e2e::ServerFile renamed = files[2];
    const std::string renamedTo = parentOf(renamed.path) + "/renamed during the outage.txt";
    const std::string added = std::string(e2e::kTreeRoot) + "/written during the outage.txt";
    const std::string folder = std::string(e2e::kTreeRoot) + "/made during the outage";
    const std::string inFolder = folder + "/inside.txt";
    ASSERT_TRUE(hydratedEqual(appended.path));
    const std::string appendedContent = *serverContent(appended.path) + "more\n";

    const size_t uploads = requestCount(cloud::kUploadPath);
    const size_t renames = requestCount(cloud::kFileRenamePath);
    const size_t listings = requestCount(cloud::kFileListPath);
    ASSERT_NO_FATAL_FAILURE(outage(true));
    const int nothingLeftBefore = logCount(kNothingLeft);
    ASSERT_NO_FATAL_FAILURE(shell("echo new > \"$1\" && echo more >> \"$2\" && rm \"$3\" && mv \"$4\" \"$5\" && "
                                  "mkdir \"$6\" && echo inside > \"$7\"",
                                  {localPath(added), localPath(appended.path), localPath(removed.path),
                                   localPath(renamed.path), localPath(renamedTo), localPath(folder),
                                   localPath(inFolder)}));

    const auto allThere = [&] {
        return serverContent(added) == std::string("new\n") && serverContent(appended.path) == appendedContent &&
               !serverContent(removed.path) && serverContent(renamedTo).has_value() &&
               !serverContent(renamed.path) && serverContent(inFolder) == std::string("inside\n");
    };
    // The log is read before the service: a line logged while a change was still missing counts.
    bool saidDoneEarly = false;
    const auto watching = [&](const std::function<bool()>& condition) {
        return [&, condition] {
            const bool said = logCount(kNothingLeft) > nothingLeftBefore;
            const bool there = allThere();
            saidDoneEarly = saidDoneEarly || (said && !there);
            return condition();
        };
    };
    // Each change met the outage, and the uploads were tried again while it lasted.
    ASSERT_TRUE(waitUntil(watching([&] {
        return requestCount(cloud::kUploadPath) >= uploads + 5 && requestCount(cloud::kFileRenamePath) > renames &&
               requestCount(cloud::kFileListPath) > listings;
    }), 120));
    // The changes waiting out their pauses are work in hand: the pipe says so at every ask.
    for (int ask = 0; ask < 3; ++ask) {
        std::string answer;
        EXPECT_EQ(tool("qmclient", {"is-synchronising"}, &answer), 0) << answer;
        EXPECT_EQ(answer, "isSynchronising:1\n") << "ask " << ask;
    }
    ASSERT_NO_FATAL_FAILURE(outage(false));

    EXPECT_TRUE(waitUntil(watching(allThere), 240)) << "every change reaches the service without a restart";
    EXPECT_FALSE(saidDoneEarly) << "\"同步已完成\" while a change was unsent";
    // Each of them waited and went through on its own: the new file, the append, the folder,
    // the file in it, the rm and the mv.
    EXPECT_TRUE(waitForLog("Sent after a passing failure: ", 6, 60));
    bool sameFile = false;
    for (const e2e::ServerFile& file : serverFiles())
        sameFile = sameFile || (file.path == renamedTo && file.id == renamed.id);
    EXPECT_TRUE(sameFile) << "renamed, not deleted and uploaded anew";
    const std::vector<std::string> deleted = deletedPaths();
    EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()), std::set<std::string>({removed.path}));
    EXPECT_TRUE(quitCorvane());
}

// The start's listing stalls: the file the service added and the one the user removed while the
// program was stopped are done once the service answers again, without a restart.
TEST_F(PassingFailures, AStalledListingAtTheStartIsDoneOnceTheServiceAnswersAgain)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const e2e::ServerFile removed = serverFiles().front();
    const std::string added = std::string(e2e::kTreeRoot) + "/added while stopped.txt";
    ASSERT_TRUE(quitCorvane());
    ASSERT_EQ(tool("journaltool", {"delete", windowsPath(removed.path)}), 0);
    ASSERT_EQ(tool("localcloud", {"add", added, "--content", "from the service"}), 0);

    const size_t listings = requestCount(cloud::kFileListPath);
    ASSERT_EQ(tool("localcloud", {"fault", "GET", cloud::kFileListPath, "hang"}), 0);
    startCorvane();
    ASSERT_TRUE(waitUntil([&] { return requestCount(cloud::kFileListPath) > listings; }));
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);

    // The stalled request ends at the stall bound; the pass then runs again.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(added)); }, 180)) << "the service's file";
    EXPECT_TRUE(waitUntil([&] { return !serverContent(removed.path); }, 60)) << "the user's rm";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>({removed.path}));
    EXPECT_TRUE(quitCorvane());
}

// The service answers 500 on every route while the stopped program starts, its sync folder list
// included (the push channel stays, so no catch-up after a reconnect comes to help): the start's
// pass, which found no sync folder, runs again once the service answers, and the edit made while
// the program was stopped (found by the pass's scan, not by the journal's) reaches the service
// without a restart.
TEST_F(PassingFailures, AnOutageWhileTheProgramStartsHoldsTheStartsPassUntilTheServiceAnswers)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const e2e::ServerFile edited = serverFiles().front();
    ASSERT_TRUE(hydratedEqual(edited.path));
    const std::string content = *serverContent(edited.path) + "edited while stopped\n";
    ASSERT_TRUE(quitCorvane());
    writeLocal(edited.path, content);

    const int listFailures = logCount("Request sync folder failed. HTTP 500");
    ASSERT_NO_FATAL_FAILURE(routesFail(true));
    startCorvane();
    // The start's pass met the outage at its sync folder list, and asked again.
    ASSERT_TRUE(waitForLog("Request sync folder failed. HTTP 500", listFailures + 3, 60));
    ASSERT_NO_FATAL_FAILURE(routesFail(false));

    EXPECT_TRUE(waitUntil([&] { return serverContent(edited.path) == content; }, 180)) << "the edit";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// The user renames a file never downloaded while the program is stopped, or moves it into another
// folder, and the service refuses the request at the start for a passing cause. The start's
// listing then meets the file under its new name and the service's item under the old one: that
// is the user's change not sent yet, not the service's move, so the file stays, and the change
// goes through once the service answers.
TEST_F(PassingFailures, ARenameOrMoveMadeWhileStoppedThatFailsAtTheStartKeepsTheFile)
{
    namespace cloud = qm::localcloud;
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const e2e::ServerFile renamed = fileInAFolder();
    ASSERT_FALSE(renamed.path.empty());
    const std::optional<std::string> bytes = serverContent(renamed.path);
    ASSERT_TRUE(bytes.has_value());
    struct Case {
        const char* name;
        const char* route;
        std::string to;
    };
    const std::string folder = parentOf(renamed.path);
    // A folder beside the file, listed after it.
    const std::string below = folder + "/zz below";
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", below}, {"folder", true}}));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(below)); }));
    const Case cases[] = {
        {"renamed in its folder", cloud::kFileRenamePath, folder + "/renamed while stopped.txt"},
        {"moved into the folder above", cloud::kFileMovePath, parentOf(folder) + "/moved while stopped.txt"},
        {"moved into a folder listed after it", cloud::kFileMovePath, below + "/moved again.txt"},
    };
    std::string from = renamed.path;
    int scans = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(quitCorvane());
        ASSERT_NO_FATAL_FAILURE(shell("mv \"$1\" \"$2\"", {localPath(from), localPath(c.to)}));
        ASSERT_EQ(tool("localcloud", {"fault", "*", c.route, "status", "--status", "500"}), 0);
        startCorvane();
        ASSERT_TRUE(waitForLog(e2e::kScanDone, ++scans));
        EXPECT_TRUE(std::filesystem::exists(localPath(c.to))) << "the start's listing leaves the file";
        EXPECT_FALSE(std::filesystem::exists(localPath(from))) << "and makes nothing at its old name";
        ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);

        EXPECT_TRUE(waitUntil(
            [&] {
                for (const e2e::ServerFile& file : serverFiles())
                    if (file.path == c.to)
                        return file.id == renamed.id && !serverContent(from);
                return false;
            },
            180))
            << "the change reached the service";
        EXPECT_TRUE(hydratedEqual(c.to));
        EXPECT_FALSE(std::filesystem::exists(localPath(from)));
        from = c.to;
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// During an outage the user renames a folder and, once the rename's pause has grown, saves a new
// file into it: the upload's first pause ends long before the rename's. The rename still reaches
// the service first, so the service never makes a second folder of the new name and the folder
// keeps its files.
TEST_F(PassingFailures, AnUploadIntoAFolderRenamedDuringAnOutageWaitsForTheRename)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const e2e::ServerFile inFolder = fileInAFolder();
    ASSERT_FALSE(inFolder.path.empty());
    const std::string folder = parentOf(inFolder.path);
    const std::string renamed = parentOf(folder) + "/renamed during the outage";
    const std::string carried = renamed + inFolder.path.substr(folder.size());
    const std::string added = renamed + "/saved after the rename.txt";

    const std::string waiting = "Not sent for a passing cause";
    const size_t renames = requestCount(cloud::kFileRenamePath);
    ASSERT_NO_FATAL_FAILURE(outage(true));
    ASSERT_NO_FATAL_FAILURE(shell("mv \"$1\" \"$2\"", {localPath(folder), localPath(renamed)}));
    // Tried three times: its next pause is 8 s or more.
    ASSERT_TRUE(waitUntil([&] { return requestCount(cloud::kFileRenamePath) >= renames + 3; }, 120));
    const int waitsBefore = logCount(waiting);
    ASSERT_NO_FATAL_FAILURE(shell("echo saved > \"$1\"", {localPath(added)}));
    ASSERT_TRUE(waitForLog(waiting, waitsBefore + 1, 60)) << "the upload met the outage";
    ASSERT_NO_FATAL_FAILURE(outage(false));

    EXPECT_TRUE(waitUntil([&] { return serverContent(added) == std::string("saved\n"); }, 180)) << "the new file";
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }, 60));
    bool sameFile = false;
    for (const e2e::ServerFile& file : serverFiles()) {
        sameFile = sameFile || (file.path == carried && file.id == inFolder.id);
        EXPECT_NE(file.path.rfind(folder + "/", 0), 0u) << file.path << " is still under the old name";
    }
    EXPECT_TRUE(sameFile) << "the folder was renamed on the service with its files";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// During an outage the user moves a never-downloaded file out of its folder and, once the move's
// pause has grown, removes the folder: the delete's first pause ends long before the move's. The
// folder's delete still waits for the move, so the file is moved on the service, not deleted
// with the folder, and its bytes can be read.
TEST_F(PassingFailures, AFolderRemovedAfterAFileWasMovedOutOfItDuringAnOutageKeepsTheFile)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const e2e::ServerFile inFolder = fileInAFolder();
    ASSERT_FALSE(inFolder.path.empty());
    const std::string folder = parentOf(inFolder.path);
    const std::string movedTo = std::string(e2e::kTreeRoot) + "/moved out during the outage.txt";
    const std::string content = *serverContent(inFolder.path);

    const size_t moves = requestCount(cloud::kFileMovePath);
    ASSERT_NO_FATAL_FAILURE(outage(true));
    ASSERT_NO_FATAL_FAILURE(shell("mv \"$1\" \"$2\"", {localPath(inFolder.path), localPath(movedTo)}));
    // Tried three times: its next pause is 8 s or more.
    ASSERT_TRUE(waitUntil([&] { return requestCount(cloud::kFileMovePath) >= moves + 3; }, 120));
    const std::string deleteWaits = "Delete not sent, the service's entry could not be read";
    const int deleteWaitsBefore = logCount(deleteWaits);
    ASSERT_NO_FATAL_FAILURE(shell("rm -rf \"$1\"", {localPath(folder)}));
    ASSERT_TRUE(waitForLog(deleteWaits, deleteWaitsBefore + 1, 60)) << "the delete met the outage";
    ASSERT_NO_FATAL_FAILURE(outage(false));

    EXPECT_TRUE(waitUntil([&] { return !serverContent(inFolder.path) && serverContent(movedTo) == content; }, 180));
    EXPECT_TRUE(hydratedEqual(movedTo)) << "its bytes are still there to read";
    bool sameFile = false;
    for (const e2e::ServerFile& file : serverFiles()) {
        sameFile = sameFile || (file.path == movedTo && file.id == inFolder.id);
        EXPECT_NE(file.path.rfind(folder + "/", 0), 0u) << file.path << " is still in the removed folder";
    }
    EXPECT_TRUE(sameFile) << "moved, not deleted and uploaded anew";
    EXPECT_TRUE(quitCorvane());
}

// The user's edit waits out an outage (the look at the service's entry before its upload fails);
// meanwhile the service renames the file, and the push is missed. The listing after the channel
// came back moves the file to the service's name: the waiting edit follows it there and goes up,
// on its own, over the renamed item.
TEST_F(PassingFailures, AnEditWaitingOutAnOutageFollowsTheServicesRenameMadeMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const e2e::ServerFile edited = serverFiles().front();
    const std::string renamedTo = parentOf(edited.path) + "/renamed by the service during the outage.txt";
    ASSERT_TRUE(hydratedEqual(edited.path));
    const std::string content = *serverContent(edited.path) + "the user's line\n";

    const std::string waiting = "Upload not sent, the service's entry at the name could not be read";
    const int waitsBefore = logCount(waiting);
    ASSERT_NO_FATAL_FAILURE(outage(true));
    ASSERT_NO_FATAL_FAILURE(shell("echo \"the user's line\" >> \"$1\"", {localPath(edited.path)}));
    ASSERT_TRUE(waitForLog(waiting, waitsBefore + 1, 60));
    ASSERT_TRUE(control("/control/tree", {{"op", "rename"}, {"path", edited.path}, {"name", "renamed by the service during the outage.txt"}}));
    ASSERT_NO_FATAL_FAILURE(outage(false));

    EXPECT_TRUE(waitUntil([&] { return serverContent(renamedTo) == content; }, 180)) << "the edit went up at the new name";
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }, 60));
    EXPECT_FALSE(std::filesystem::exists(localPath(edited.path)));
    bool sameFile = false;
    for (const e2e::ServerFile& file : serverFiles())
        sameFile = sameFile || (file.path == renamedTo && file.id == edited.id);
    EXPECT_TRUE(sameFile) << "the renamed item holds the edit";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

} // namespace
