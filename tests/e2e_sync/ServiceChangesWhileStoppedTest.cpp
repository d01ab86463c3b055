// What the service changed while the sync program was stopped, met at its next start by files
// the user had opened: a newer version replaces the old bytes (no edit of the user's goes up on
// top of them, and bytes another program only wrote again are no edit), and an item the service
// moved is edited at its new place, uploaded once and taken there, not refused and sent again at
// every start.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

// The upload requests for one server path in the request log.
size_t uploadsOf(const std::vector<nlohmann::json>& requests, const std::string& serverPath)
{
    size_t count = 0;
    for (const nlohmann::json& line : requests) {
        if (line.value("path", "") != qm::localcloud::kUploadPath)
            continue;
        const nlohmann::json body = nlohmann::json::parse(line.value("body", "{}"), nullptr, false);
        count += body.is_object() && body.value("sandboxPath", "") == serverPath ? 1 : 0;
    }
    return count;
}

// Two files of the synced tree and a folder to move the second into: the first file anywhere,
// the second in a sub folder other than the first's, the folder another one than the second's.
struct Picked {
    std::string first;
    std::string second;
    std::string folder;
};

Picked pickTwoFilesAndAFolder(const std::vector<e2e::ServerFile>& files)
{
    const auto parentOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    Picked picked;
    for (const e2e::ServerFile& file : files) {
        const std::string parent = parentOf(file.path);
        if (picked.first.empty())
            picked.first = file.path;
        else if (picked.second.empty() && parent != e2e::kTreeRoot && parent != parentOf(picked.first))
            picked.second = file.path;
        else if (!picked.second.empty() && picked.folder.empty() && parent != parentOf(picked.second))
            picked.folder = parent;
    }
    return picked;
}

} // namespace

TEST_F(EndToEndTest, ANewerVersionAndAMoveWhileStoppedAreTakenAndAnEditAtTheNewPlaceGoesUpOnce)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const auto [stale, moved, folder] = pickTwoFilesAndAFolder(serverFiles());
    ASSERT_FALSE(stale.empty() || moved.empty() || folder.empty());
    const std::string atNewPlace = folder + moved.substr(moved.rfind('/'));
    ASSERT_TRUE(hydratedEqual(stale));
    ASSERT_TRUE(hydratedEqual(moved));
    ASSERT_TRUE(quitCorvane());

    ASSERT_EQ(tool("localcloud", {"change", stale, "--content", "the service's newer version\n"}), 0);
    ASSERT_EQ(tool("localcloud", {"move", moved, folder}), 0);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    // The old bytes are gone: the next read gives the newer version, and an edit goes up on it.
    EXPECT_TRUE(hydratedEqual(stale));
    EXPECT_EQ(serverContent(stale), std::optional<std::string>("the service's newer version\n"));

    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(atNewPlace)); }));
    ASSERT_TRUE(hydratedEqual(atNewPlace));
    writeLocal(atNewPlace, "edited at the new place\n");
    EXPECT_TRUE(waitUntil([&] { return serverContent(atNewPlace) == std::string("edited at the new place\n"); }));
    EXPECT_EQ(logCount("refused for"), 0);
    ASSERT_TRUE(quitCorvane());
    const size_t uploads = uploadsOf(requests(), atNewPlace);
    EXPECT_GE(uploads, 1u);

    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 3));
    EXPECT_EQ(uploadsOf(requests(), atNewPlace), uploads) << "not sent again at the next start";
    EXPECT_EQ(uploadsOf(requests(), stale), 0u) << "nothing the user did not do";
    EXPECT_EQ(serverContent(atNewPlace), std::optional<std::string>("edited at the new place\n"));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(EndToEndTest, AnEditMadeWhileStoppedFollowsTheServicesRenameOrMoveOfItsFile)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const auto [renamed, moved, folder] = pickTwoFilesAndAFolder(serverFiles());
    ASSERT_FALSE(renamed.empty() || moved.empty() || folder.empty());
    const std::string renamedTo = renamed.substr(0, renamed.rfind('/')) + "/renamed while stopped.txt";
    const std::string movedTo = folder + moved.substr(moved.rfind('/'));
    ASSERT_FALSE(serverContent(movedTo));
    ASSERT_TRUE(hydratedEqual(renamed));
    ASSERT_TRUE(hydratedEqual(moved));
    ASSERT_TRUE(quitCorvane());

    // Both sides act on the same files while the program is stopped.
    const std::map<std::string, std::string> edits = {{renamedTo, "edited before the service's rename\n"},
                                                      {movedTo, "edited before the service's move\n"}};
    writeLocal(renamed, edits.at(renamedTo));
    writeLocal(moved, edits.at(movedTo));
    ASSERT_EQ(tool("localcloud", {"rename", renamed, "renamed while stopped.txt"}), 0);
    ASSERT_EQ(tool("localcloud", {"move", moved, folder}), 0);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    for (const auto& [path, bytes] : edits)
        EXPECT_TRUE(waitUntil([&, path = path, bytes = bytes] { return serverContent(path) == bytes; }))
            << "the edit went up at the service's new path " << path;
    EXPECT_FALSE(serverContent(renamed)) << "nothing is made again at the old name";
    EXPECT_FALSE(serverContent(moved)) << "nothing is made again at the old place";
    EXPECT_FALSE(std::filesystem::exists(localPath(renamed)));
    EXPECT_FALSE(std::filesystem::exists(localPath(moved)));
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// Another program wrote a synced file's own bytes again while the sync program was stopped (a
// save without a change), and the service got a newer version meanwhile: the file holds nothing
// of the user's, so the newer version takes its place, with no conflict copy and nothing sent.
TEST_F(EndToEndTest, ANewerVersionReplacesAFileAnotherProgramWroteAgainUnchangedWhileStopped)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::string rewritten = pickTwoFilesAndAFolder(serverFiles()).first;
    ASSERT_FALSE(rewritten.empty());
    ASSERT_TRUE(hydratedEqual(rewritten));
    ASSERT_TRUE(quitCorvane());

    writeLocal(rewritten, e2e::readAll(localPath(rewritten)));
    const auto inSync = [&] {
        return standin::dumpItem(standin::utf8ToUtf16(windowsPath(rewritten))).value("inSync", true);
    };
    ASSERT_TRUE(waitUntil([&] { return !inSync(); })) << "the program's write ends the mark";
    const std::string newer = "the service's newer version\n";
    ASSERT_EQ(tool("localcloud", {"change", rewritten, "--content", newer}), 0);
    const size_t files = serverFiles().size();
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
    EXPECT_TRUE(hydratedEqual(rewritten));
    EXPECT_EQ(serverContent(rewritten), std::optional<std::string>(newer));
    EXPECT_EQ(serverFiles().size(), files) << "no conflict copy";
    EXPECT_EQ(uploadsOf(requests(), rewritten), 0u) << "nothing the user did not do";
    EXPECT_TRUE(quitCorvane());
}
