// The user and the service change the same file within moments, the program running: the
// user's edit is never lost to the service's rename or delete, nor to the user's own rename
// right after it, and nothing is sent that the user did not do.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void append(const std::string& path, const std::string& line)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line;
}

} // namespace

TEST_F(EndToEndTest, AnEditRightBeforeARenameOrDeleteOfEitherSideReachesTheService)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    std::vector<std::string> top;
    for (const e2e::ServerFile& file : serverFiles())
        top.push_back(file.path);
    ASSERT_GE(top.size(), 3u);
    const auto beside = [](const std::string& path, const std::string& name) {
        return path.substr(0, path.rfind('/') + 1) + name;
    };
    struct Case {
        std::string path;
        std::vector<std::string> words; // what follows the edit: a localcloud command, or empty for `mv`
        std::string endsAt;             // the server path that must hold the edit
    };
    const Case cases[] = {
        {top[0], {"rename", top[0], "renamed by the service.txt"}, beside(top[0], "renamed by the service.txt")},
        {top[1], {}, beside(top[1], "renamed by the user.txt")},
        {top[2], {"delete", top[2]}, top[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(hydratedEqual(c.path));
        const std::string expected = *serverContent(c.path) + "a line added here\n";
        append(localPath(c.path), "a line added here\n");
        if (c.words.empty())
            std::filesystem::rename(localPath(c.path), localPath(c.endsAt));
        else
            ASSERT_EQ(tool("localcloud", c.words), 0);
        EXPECT_TRUE(waitUntil([&] { return serverContent(c.endsAt) == expected; })) << c.endsAt;
        EXPECT_TRUE(waitUntil([&] { return readAll(localPath(c.endsAt)) == expected; }));
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>()) << "the sync program deleted nothing on the service";
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// The service deletes the sync folder itself right after the user edited one of its files and
// made a new one (neither has gone up yet): both stay in place as plain files with the user's
// bytes, the rest of the folder goes, a log line names the folder, and nothing of it is sent.
TEST_F(EndToEndTest, ASyncFolderTheServiceDeletesKeepsTheUsersUnsentFiles)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const std::vector<e2e::ServerFile> files = serverFiles();
    ASSERT_GE(files.size(), 2u);
    const std::string edited = files[0].path;
    const std::string untouched = files[1].path;
    ASSERT_TRUE(hydratedEqual(edited));
    const std::string expected = *serverContent(edited) + "a line not sent yet\n";
    const std::string made = std::string(e2e::kTreeRoot) + "/made by the user.txt";

    append(localPath(edited), "a line not sent yet\n");
    append(localPath(made), "never uploaded\n");
    ASSERT_EQ(tool("localcloud", {"delete", e2e::kTreeRoot}), 0);

    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(localPath(untouched)); })) << "the rest goes";
    EXPECT_TRUE(readAll(localPath(edited)) == expected) << "the user's edit stays";
    EXPECT_EQ(readAll(localPath(made)), "never uploaded\n");
    EXPECT_TRUE(waitForLog("The service deleted the sync folder; 2 files", 1, 10));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(requestCount(qm::localcloud::kUploadPath), 0u) << "nothing of a deleted sync folder goes up";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_FALSE(serverContent(edited).has_value());
    EXPECT_TRUE(quitCorvane());
}
