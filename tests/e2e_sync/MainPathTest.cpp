// The demo's path as real processes: the first sync makes a placeholder for every server file,
// an open hydrates the server's bytes, a local edit is uploaded, and changes made on the server
// arrive over WSS and are applied.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using e2e::EndToEndTest;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(EndToEndTest, TheTreeIsSyncedHydratedEditedAndFollowsTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(60));
    const std::vector<e2e::ServerFile> files = serverFiles();
    ASSERT_GE(files.size(), 60u);
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());

    // An open by another program hydrates the file with the server's bytes.
    const std::string opened = files.front().path;
    EXPECT_TRUE(hydratedEqual(opened));
    EXPECT_TRUE(hydratedEqual(files.back().path));

    // A local edit reaches the service with its content.
    const std::string edited = files[files.size() / 2].path;
    ASSERT_TRUE(hydratedEqual(edited));
    writeLocal(edited, "rewritten on this machine\n");
    EXPECT_TRUE(waitUntil([&] { return serverContent(edited) == std::string("rewritten on this machine\n"); }))
        << "the upload of " << edited;

    // Changes on the server, each pushed over WSS and applied to the sync root.
    struct Change {
        std::vector<std::string> words;
        std::string appears;    // a server path that must exist locally afterwards
        std::string disappears; // one that must be gone
    };
    std::string moved; // a file of a subfolder, other than the ones used above
    for (size_t i = 1; i < files.size() && moved.empty(); ++i)
        if (files[i].path != edited && files[i].path.rfind('/') > std::string("/Sync").size())
            moved = files[i].path;
    ASSERT_FALSE(moved.empty());
    const std::string movedName = moved.substr(moved.rfind('/') + 1);
    const Change changes[] = {
        {{"add", "/Sync/新 file.txt", "--content", "added on the server"}, "/Sync/新 file.txt", ""},
        {{"change", "/Sync/新 file.txt", "--content", "changed on the server, longer"}, "/Sync/新 file.txt", ""},
        {{"rename", "/Sync/新 file.txt", "renamed.txt"}, "/Sync/renamed.txt", "/Sync/新 file.txt"},
        {{"move", moved, "/Sync"}, "/Sync/" + movedName, moved},
        {{"delete", "/Sync/renamed.txt"}, "", "/Sync/renamed.txt"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.words.front());
        std::string output;
        ASSERT_EQ(tool("localcloud", change.words, &output), 0) << output;
        if (!change.appears.empty()) {
            EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(change.appears)); }));
        }
        if (!change.disappears.empty()) {
            EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(localPath(change.disappears)); }));
        }
        if (change.words.front() == "change") {
            EXPECT_TRUE(waitUntil([&] {
                return std::filesystem::file_size(localPath(change.appears)) == std::string("changed on the server, longer").size();
            }));
            EXPECT_TRUE(hydratedEqual(change.appears));
        }
    }
    EXPECT_TRUE(hydratedEqual("/Sync/" + movedName));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>()) << "the sync program deleted nothing on the server";
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
    EXPECT_EQ(readAll(localPath(edited)), "rewritten on this machine\n");
}
