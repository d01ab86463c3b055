// Items the service deleted while Corvane.exe was stopped are removed at the next start, after
// the listing of their folder came back whole; an item the user changed meanwhile stays and is
// uploaded. A listing that failed or was cut short, or one that would empty most of a sync
// folder, removes nothing.
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

std::string parentOf(const std::string& serverPath)
{
    return serverPath.substr(0, serverPath.rfind('/'));
}

// A sub-folder of the tree with the files directly in it, and files elsewhere.
struct TreePick {
    std::string folder;
    std::vector<std::string> inFolder;
    std::vector<std::string> elsewhere;
};

TreePick pickFolder(const std::vector<e2e::ServerFile>& files)
{
    std::map<std::string, std::vector<std::string>> byFolder;
    for (const e2e::ServerFile& file : files)
        byFolder[parentOf(file.path)].push_back(file.path);
    TreePick pick;
    for (const auto& [folder, paths] : byFolder) {
        if (pick.folder.empty() && folder != e2e::kTreeRoot && paths.size() >= 2) {
            pick.folder = folder;
            pick.inFolder = paths;
        }
    }
    for (const e2e::ServerFile& file : files)
        if (pick.folder.empty() || file.path.compare(0, pick.folder.size() + 1, pick.folder + "/") != 0)
            pick.elsewhere.push_back(file.path);
    return pick;
}

} // namespace

TEST_F(EndToEndTest, WhatTheServiceDeletedWhileStoppedGoesAtTheStartButTheUsersEditStays)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(40));
    const TreePick pick = pickFolder(serverFiles());
    ASSERT_FALSE(pick.folder.empty());
    ASSERT_GE(pick.elsewhere.size(), 5u);
    const std::string dehydrated = pick.elsewhere[0];
    const std::string hydrated = pick.elsewhere[1];
    const std::string edited = pick.elsewhere[2];
    const std::string kept = pick.elsewhere[3];
    // Moved by the service to another folder: it goes from its old place and is at the new one.
    const std::string moved = pick.elsewhere[4];
    std::string movedTo = e2e::kTreeRoot;
    for (const std::string& other : pick.elsewhere)
        if (movedTo == parentOf(moved))
            movedTo = parentOf(other);
    ASSERT_TRUE(hydratedEqual(hydrated));
    ASSERT_TRUE(hydratedEqual(edited));
    ASSERT_TRUE(hydratedEqual(moved));
    ASSERT_TRUE(quitCorvane());

    writeLocal(edited, "the user's edit, made while the program was stopped\n");
    for (const std::string& path : {dehydrated, hydrated, edited, pick.folder})
        ASSERT_EQ(tool("localcloud", {"delete", path}), 0) << path;
    const std::string movedPath = movedTo + moved.substr(moved.rfind('/'));
    const bool movable = movedTo != parentOf(moved) && !serverContent(movedPath);
    if (movable) {
        ASSERT_EQ(tool("localcloud", {"move", moved, movedTo}), 0);
    }
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    for (const std::string& path : {dehydrated, hydrated, pick.folder})
        EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(localPath(path)); })) << path << " removed";
    if (movable) {
        EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(localPath(moved)); })) << "gone from its old place";
        EXPECT_TRUE(hydratedEqual(movedPath)) << "at its new place with the service's bytes";
    }
    EXPECT_TRUE(waitUntil([&] { return serverContent(edited).has_value(); })) << "the edited file reaches the service";
    EXPECT_EQ(serverContent(edited), std::optional<std::string>("the user's edit, made while the program was stopped\n"));
    EXPECT_TRUE(std::filesystem::exists(localPath(edited)));
    EXPECT_TRUE(std::filesystem::exists(localPath(kept))) << "what the service still holds stays";
    EXPECT_TRUE(hydratedEqual(kept));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>()) << "nothing is sent back to the service as deleted";
    EXPECT_TRUE(quitCorvane());
}

// Each case leaves the service's deletions out of a start: the listing fails, it is cut short
// by its page bound, or it would remove more than half of the sync folder's items.
struct NothingRemovedCase {
    const char* name;
    std::vector<std::string> fault; // localcloud words switched on before the start
    bool mostOfTheTree;             // the service deletes all files but two, not two files
};

class NothingRemovedTest : public EndToEndTest, public ::testing::WithParamInterface<NothingRemovedCase> {};

TEST_P(NothingRemovedTest, AListingThatFailedWasCutShortOrWouldEmptyTheFolderRemovesNothing)
{
    const NothingRemovedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced(24));
    // Two of four files the service adds to the tree's top folder (which then holds more entries
    // than two short pages bring), or all files but two of the tree.
    std::vector<std::string> deleted;
    if (c.mostOfTheTree) {
        const std::vector<e2e::ServerFile> files = serverFiles();
        for (size_t i = 0; i + 2 < files.size(); ++i)
            deleted.push_back(files[i].path);
    } else {
        for (int i = 0; i < 4; ++i) {
            const std::string path = std::string(e2e::kTreeRoot) + "/added " + std::to_string(i) + ".txt";
            ASSERT_EQ(tool("localcloud", {"add", path, "--content", "added by the service\n"}), 0);
            ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(path)); })) << path;
            if (i < 2)
                deleted.push_back(path);
        }
    }
    ASSERT_TRUE(quitCorvane());
    for (const std::string& path : deleted)
        ASSERT_EQ(tool("localcloud", {"delete", path}), 0);
    if (!c.fault.empty()) {
        ASSERT_EQ(tool("localcloud", c.fault), 0);
    }
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    // Removals are queued before the scan that ends with that line begins.
    EXPECT_EQ(logCount("removed as a delete"), 0);
    ASSERT_TRUE(quitCorvane());
    for (const std::string& path : deleted)
        EXPECT_TRUE(std::filesystem::exists(localPath(path))) << path << " stays";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    if (c.mostOfTheTree) {
        EXPECT_EQ(logCount("nothing is removed"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, NothingRemovedTest,
    ::testing::Values(
        NothingRemovedCase{"ListingFails", {"fault", "GET", qm::localcloud::kFileListPath, "status", "--status", "500"}, false},
        NothingRemovedCase{"PagesEndShortOfTheTotal", {"sync-disk", "--short-page", "1"}, false},
        NothingRemovedCase{"MoreThanHalfOfTheSyncFolder", {}, true}),
    [](const ::testing::TestParamInfo<NothingRemovedCase>& info) { return std::string(info.param.name); });
