// The user and the service change the same file within moments, the program running: the
// user's edit is never lost to the service's rename or delete, nor to the user's own rename
// right after it, and nothing is sent that the user did not do.
#include <filesystem>
#include <fstream>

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
