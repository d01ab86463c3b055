// Names a Linux program may give that no Windows name can hold (a backslash, bytes that are not
// UTF-8): made while the program runs or while it is stopped, each is refused with its line and
// the failed state, never uploaded, and never taken for the item its text could name.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

constexpr const char* kRefusedLine =
    "Sync item refused, the name holds a character that file names may not hold (< > : \" | ? *). ";

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

struct Case {
    const char* what;
    std::string name;  // as the Linux program names it, under the tree
    std::string shown; // as the program's line names it
    bool whileRunning;
};

} // namespace

TEST_F(EndToEndTest, NamesWindowsCannotHoldAreRefusedWithTheirLineWhileRunningAndAtStart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string tree = std::string(e2e::kTreeRoot);
    // What the refused names' text could be taken for: a folder "back" holding "slash.txt", and
    // a name with U+FFFD where the Latin-1 name has its byte.
    fs::create_directory(localPath(tree + "/back"));
    writeFile(localPath(tree + "/back/slash.txt"), "decoy 1\n");
    writeFile(localPath(tree + "/caf\xEF\xBF\xBD.txt"), "decoy 2\n");
    ASSERT_TRUE(waitUntil([&] {
        return serverContent(tree + "/back/slash.txt") == std::string("decoy 1\n") &&
               serverContent(tree + "/caf\xEF\xBF\xBD.txt") == std::string("decoy 2\n");
    }));

    const Case cases[] = {
        {"a backslash, running", "back\\slash.txt", "back?slash.txt", true},
        {"Latin-1, running", "caf\xE9.txt", "caf?.txt", true},
        {"a folder with a backslash, running", "dir\\name", "dir?name", true},
        {"a backslash, stopped", "stopped\\here.txt", "stopped?here.txt", false},
        {"Latin-1, stopped", "st\xF6pped.txt", "st?pped.txt", false},
    };
    auto make = [&](const Case& c) {
        const std::string path = localPath(tree + "/" + c.name);
        if (c.name.rfind("dir", 0) == 0) {
            fs::create_directory(path);
            writeFile(path + "/inner.txt", "inner\n");
        } else {
            writeFile(path, std::string("mine: ") + c.what + "\n");
        }
    };
    for (const Case& c : cases)
        if (c.whileRunning)
            make(c);
    for (const Case& c : cases) {
        if (!c.whileRunning)
            continue;
        EXPECT_TRUE(waitForLog(kRefusedLine + windowsPath(tree + "/" + c.shown), 1, 60)) << c.what;
    }
    ASSERT_TRUE(quitCorvane());

    for (const Case& c : cases)
        if (!c.whileRunning)
            make(c);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One line for each run that met the item: the first run's, and the start's.
        const int runs = c.whileRunning ? 2 : 1;
        EXPECT_TRUE(waitForLog(kRefusedLine + windowsPath(tree + "/" + c.shown), runs, 60));
        EXPECT_EQ(logCount(kRefusedLine + windowsPath(tree + "/" + c.shown)), runs);
        EXPECT_TRUE(fs::exists(localPath(tree + "/" + c.name)));
    }
    for (const e2e::ServerFile& file : serverFiles()) {
        EXPECT_EQ(file.path.find_first_of("?\\"), std::string::npos) << file.path;
        EXPECT_EQ(file.path.find("pped"), std::string::npos) << file.path;
        EXPECT_EQ(file.path.find("inner"), std::string::npos) << file.path;
    }
    EXPECT_EQ(serverContent(tree + "/back/slash.txt"), std::string("decoy 1\n"));
    EXPECT_EQ(serverContent(tree + "/caf\xEF\xBF\xBD.txt"), std::string("decoy 2\n"));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
