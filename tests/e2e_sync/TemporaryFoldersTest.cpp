// A folder with a temporary name (a build's "build.tmp", a cache's "cache.temp") is marked and
// left out with everything in it, made while the program runs or while it is stopped; the
// items beside it go up.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

TEST_F(EndToEndTest, ATemporaryFolderAndItsFilesStayLocalRunningAndMadeWhileStopped)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string tree = std::string(e2e::kTreeRoot);
    struct Case {
        const char* what;
        std::string folder; // under the tree
        std::string beside; // a file made with it, which goes up
        bool whileRunning;
    };
    const Case cases[] = {
        {"running", "/build.tmp", "/after-build.txt", true},
        {"stopped", "/cache.temp", "/after-cache.txt", false},
    };
    auto make = [&](const Case& c) {
        fs::create_directories(localPath(tree + c.folder + "/sub"));
        writeFile(localPath(tree + c.folder + "/gen.o"), "object\n");
        writeFile(localPath(tree + c.folder + "/sub/deep.o"), "object\n");
        writeFile(localPath(tree + c.beside), std::string(c.what) + "\n");
    };
    make(cases[0]);
    ASSERT_TRUE(waitUntil([&] { return serverContent(tree + cases[0].beside) == std::string("running\n"); }));
    ASSERT_TRUE(quitCorvane());
    make(cases[1]);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    ASSERT_TRUE(waitUntil([&] { return serverContent(tree + cases[1].beside) == std::string("stopped\n"); }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const e2e::ServerFile& file : serverFiles())
            EXPECT_EQ(file.path.find(c.folder), std::string::npos) << file.path;
        EXPECT_TRUE(fs::exists(localPath(tree + c.folder + "/sub/deep.o")));
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
