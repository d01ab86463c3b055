// A download answered with the file's size and other bytes is never kept, even where the row
// names no content hash (a file the service added or changed while the program runs: its push
// gives none), and bytes that were taken without a check are checked once a listing names the
// hash: the user's next append goes up over the service's bytes, never over the wrong ones.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e_hydration/ReadThroughFilter.h"

namespace {

using e2e::ReadThroughFilter;

constexpr const char* kAppended = " and the user's line\n";

// The same length as the good text, other bytes.
std::string wrongBytesOf(const std::string& good)
{
    return e2e::textOfSize(good.size(), 'W');
}

} // namespace

TEST_F(ReadThroughFilter, AWrongBodyOfTheFilesSizeIsNeitherKeptNorUploaded)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(12));
    const std::string changed = serverFiles().front().path;
    struct Case {
        const char* what;
        std::string path;
        std::string good;
        std::vector<std::string> serviceChange;  // the localcloud words
    };
    const std::string added = "/Sync/added while running.txt";
    const std::string addedText = e2e::textOfSize(5000, 'A');
    const std::string changedText = e2e::textOfSize(static_cast<size_t>(serverFiles().front().size) + 777, 'C');
    const std::vector<Case> cases{
        {"a file the service added (ADD)", added, addedText, {"add", added, "--content", addedText}},
        {"a file the service changed (COVER)", changed, changedText, {"change", changed, "--content", changedText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        ASSERT_EQ(tool("localcloud", c.serviceChange, &output), 0) << output;
        const auto size = static_cast<std::int64_t>(c.good.size());
        ASSERT_TRUE(waitUntil([&] { return localSize(c.path) == size; })) << "the push was not applied";
        ASSERT_TRUE(isDehydrated(c.path));

        ASSERT_TRUE(faultDownloads({"body", "--body", wrongBytesOf(c.good)}));
        std::string read;
        EXPECT_FALSE(readLocal(c.path, read)) << "the wrong bytes were read as the file";
        EXPECT_TRUE(read != wrongBytesOf(c.good));
        EXPECT_TRUE(isDehydrated(c.path)) << "nothing of the wrong bytes stays";

        ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
        ASSERT_TRUE(appendLocal(c.path, kAppended));
        EXPECT_TRUE(waitUntil([&] { return serverContent(c.path) == c.good + kAppended; }, 90))
            << "on the service: " << serverContent(c.path).value_or("(none)").substr(0, 80);
    }
    EXPECT_TRUE(quitCorvane());
}

TEST_F(ReadThroughFilter, BytesTakenWithoutACheckAreCheckedWhenTheListingNamesTheHash)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(12));
    const std::string folder = "/Sync/unchecked";
    const std::string file = folder + "/pushed.txt";
    const std::string good = e2e::textOfSize(3000, 'G');
    std::string output;
    ASSERT_EQ(tool("localcloud", {"add", folder, "--folder"}, &output), 0) << output;
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::is_directory(localPath(folder)); }));
    // The service lists the file without its id while it is pushed and read: the download finds
    // no hash to check the body with and takes it on its length, as for a service that gives
    // no MD5.
    ASSERT_EQ(tool("localcloud", {"sync-disk", "--zero-ids", "1"}, &output), 0) << output;
    ASSERT_EQ(tool("localcloud", {"add", file, "--content", good}, &output), 0) << output;
    ASSERT_TRUE(waitUntil([&] { return localSize(file) == static_cast<std::int64_t>(good.size()); }));
    ASSERT_TRUE(faultDownloads({"body", "--body", wrongBytesOf(good)}));
    std::string read;
    ASSERT_TRUE(readLocal(file, read)) << read;
    ASSERT_TRUE(read == wrongBytesOf(good)) << "the body was taken unchecked: " << read.substr(0, 80);
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    ASSERT_EQ(tool("localcloud", {"sync-disk"}, &output), 0) << output;

    // The start's listing names the file's hash: the bytes taken unchecked are not the
    // service's, and the next read fetches the service's.
    ASSERT_TRUE(quitCorvane());
    startCorvane();
    EXPECT_TRUE(waitUntil([&] { return isDehydrated(file); }, 90)) << "the unchecked bytes stay as the service's";
    ASSERT_TRUE(appendLocal(file, kAppended));
    EXPECT_TRUE(waitUntil([&] { return serverContent(file) == good + kAppended; }, 90))
        << "on the service: " << serverContent(file).value_or("(none)").substr(0, 80);
    EXPECT_TRUE(quitCorvane());
}
