// A server that names paths through a user's link, with "..", as absolute paths or with
// over-long names, in its listings and its pushes: the running program touches nothing outside
// its sync root, leaves the user's own files as they are and deletes nothing on the service.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

namespace fs = std::filesystem;
using e2e::EndToEndTest;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json entry(const std::string& newPath, std::int64_t id, int type = 0, const std::string& oldPath = {})
{
    nlohmann::json item{{"newFilePath", newPath}, {"fileId", id},
                        {"type", type},           {"size", 6},
                        {"sign", 0},              {"createAt", "2026-01-02 03:04:05"},
                        {"updateAt", "2026-01-03 03:04:05"}};
    if (!oldPath.empty())
        item["oldFilePath"] = oldPath;
    return item;
}

} // namespace

TEST_F(EndToEndTest, AHostileServerTouchesNothingOutsideTheRootAndDeletesNothing)
{
    const std::string canary = machine.driveC() + "/Canary";
    qmtest::TestMachine::writeFile(canary + "/canary.txt", "canary");
    qmtest::TestMachine::writeFile(canary + "/deep/more.txt", "more");
    ASSERT_NO_FATAL_FAILURE(prepare(12));
    // The server has a folder where the user keeps a link to a folder of his own: its listing
    // names the files behind the link.
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", "/Sync/link"}, {"folder", true}}));
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", "/Sync/link/canary.txt"}, {"content", "server"}}));
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", "/Sync/link/new.txt"}, {"content", "server"}}));
    fs::create_directories(localPath("/Sync"));
    fs::create_directory_symlink(canary, localPath("/Sync/link"));
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone));

    // The user's own file goes up.
    qmtest::TestMachine::writeFile(localPath("/Sync/mine.txt"), "mine");
    ASSERT_TRUE(waitUntil([&] { return serverContent("/Sync/mine.txt") == std::string("mine"); }));

    std::vector<e2e::ServerFile> files;
    for (const e2e::ServerFile& file : serverFiles())
        if (file.path.rfind("/Sync/link/", 0) != 0 && file.path != "/Sync/mine.txt")
            files.push_back(file);
    ASSERT_GE(files.size(), 2u);
    const e2e::ServerFile& moved = files.front();
    const e2e::ServerFile& renamed = files.back();
    const std::string movedName = moved.path.substr(moved.path.rfind('/') + 1);
    std::int64_t linkId = 0, canaryId = 0;
    for (const e2e::ServerFile& file : serverFiles())
        if (file.path == "/Sync/link/canary.txt")
            canaryId = file.id;
    ASSERT_NE(canaryId, 0);
    linkId = canaryId + 1000;  // any id: no local item carries it

    const std::string longName = "/Sync/" + std::string(300, 'N');
    const nlohmann::json pushes[] = {
        {{"operationType", "MOVE"}, {"changeInfoList", {entry("/Sync/link/" + movedName, moved.id, 0, moved.path)}}},
        {{"operationType", "RENAME"}, {"changeInfoList", {entry("/Sync/link/renamed.txt", renamed.id, 0, renamed.path)}}},
        {{"operationType", "ADD"},
         {"changeInfoList",
          {entry("/Sync/link/added.txt", 990001), entry("/Sync/../../added.txt", 990002), entry("C:\\added.txt", 990003),
           entry("/Sync/link/../../../added.txt", 990004), entry("/Sync/link/deep/added.txt", 990005),
           entry(longName, 990006)}}},
        {{"operationType", "COVER"},
         {"changeInfoList", {entry("/Sync/link/canary.txt", canaryId), entry("/Sync/../Canary/canary.txt", canaryId)}}},
        {{"operationType", "DELETE"},
         {"changeInfoList",
          {entry("/Sync/link/canary.txt", canaryId), entry("/Sync/link/deep", linkId, 1), entry("/Sync/link", linkId, 1),
           entry("/Sync/../Canary", linkId, 1)}}},
    };
    for (const nlohmann::json& message : pushes)
        ASSERT_TRUE(control("/control/push", {{"message", message}})) << message.dump();
    // A change pushed after them is carried out: the hostile ones had their turn before it.
    ASSERT_EQ(tool("localcloud", {"add", "/Sync/after.txt", "--content", "after"}), 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath("/Sync/after.txt")); }));

    // The folder outside the root is as it was.
    EXPECT_EQ(readAll(canary + "/canary.txt"), "canary");
    EXPECT_EQ(readAll(canary + "/deep/more.txt"), "more");
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(canary); it != fs::recursive_directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries, 3u) << "nothing added to or taken from the folder outside";
    EXPECT_FALSE(fs::exists(machine.driveC() + "/added.txt"));
    EXPECT_FALSE(fs::exists(machine.driveC() + "/SyncDisk/added.txt"));
    EXPECT_TRUE(fs::is_symlink(localPath("/Sync/link")));
    // The user's file and the files the hostile pushes named stay where they were.
    EXPECT_EQ(readAll(localPath("/Sync/mine.txt")), "mine");
    EXPECT_TRUE(fs::exists(localPath(moved.path))) << moved.path;
    EXPECT_TRUE(fs::exists(localPath(renamed.path))) << renamed.path;
    // Nothing behind the link went up, and nothing was deleted on the service.
    EXPECT_EQ(serverContent("/Sync/link/canary.txt"), std::string("server"));
    for (const nlohmann::json& line : requests()) {
        if (line.value("path", "") != qm::localcloud::kUploadPath)
            continue;
        const nlohmann::json body = nlohmann::json::parse(line.value("body", "{}"), nullptr, false);
        EXPECT_NE(body.value("sandboxPath", "").rfind("/Sync/link", 0), 0u) << line.dump();
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane()) << "the program still answers and stops cleanly";
}
