// A download whose bytes keep moving is never cut by the platform's time-out of a request, however
// long a block takes to arrive; one that stops moving fails the read with an error and a line in
// the program's log. The machine's time-out is 3 s here (60 s by default): a block of 4096 bytes
// at 1000 B/s takes 4.1 s, and a file under one block at 250 B/s 9.6 s, longer than the filter
// waits for a file that does not grow (the time-out and 5 s).
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "tests/e2e_hydration/ReadThroughFilter.h"

namespace {

using e2e::ReadThroughFilter;

constexpr int kRequestTimeoutMs = 3000;

} // namespace

TEST_F(ReadThroughFilter, ABodyThatKeepsMovingIsReadWholeHoweverSlow)
{
    ASSERT_TRUE(standin::setMachineFact("cloudFilesRequestTimeoutMs", kRequestTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(startSynced(12));
    struct Case {
        const char* what;
        std::string path;
        std::string text;
        const char* rate;  // bytes per second
    };
    const std::vector<Case> cases{
        {"a file under one block, held back until its end", "/Sync/slow/small.txt", e2e::textOfSize(2400, 'S'), "250"},
        {"blocks each slower than the time-out", "/Sync/slow/blocks.txt", e2e::textOfSize(9000, 'B'), "1000"},
    };
    std::string output;
    ASSERT_EQ(tool("localcloud", {"add", "/Sync/slow", "--folder"}, &output), 0) << output;
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::is_directory(localPath("/Sync/slow")); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tool("localcloud", {"add", c.path, "--content", c.text}, &output), 0) << output;
        ASSERT_TRUE(waitUntil([&] { return localSize(c.path) == static_cast<std::int64_t>(c.text.size()); }));
        ASSERT_TRUE(faultDownloads({"slow", "--rate", c.rate}));
        std::string bytes;
        EXPECT_TRUE(readLocal(c.path, bytes)) << bytes.substr(0, 200);
        EXPECT_TRUE(bytes == c.text) << "read " << bytes.size() << " bytes: " << bytes.substr(0, 80);
        EXPECT_FALSE(isDehydrated(c.path));
    }
    EXPECT_EQ(logCount("the platform's request timed out"), 0);

    // Bytes that stop moving: the read fails once the time-out has passed, and the log says why.
    const std::string stalled = "/Sync/slow/stalled.txt";
    ASSERT_EQ(tool("localcloud", {"add", stalled, "--content", e2e::textOfSize(3000, 'T')}, &output), 0) << output;
    ASSERT_TRUE(waitUntil([&] { return localSize(stalled) == 3000; }));
    ASSERT_TRUE(faultDownloads({"stall", "--keep", "100"}));
    std::string bytes;
    EXPECT_FALSE(readLocal(stalled, bytes)) << bytes.substr(0, 200);
    EXPECT_TRUE(isDehydrated(stalled));
    EXPECT_TRUE(waitForLog("Download failed: the platform's request timed out without progress. path=" +
                               windowsPath(stalled),
                           1, 30));
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    EXPECT_TRUE(quitCorvane());
}
