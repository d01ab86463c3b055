// The service's version is the version its row names only when the content tags say so: a new
// file never goes up over a name another device just made, a version of the same size written
// elsewhere is not taken for the one held here, and nothing goes up over a name whose listing
// cannot be read.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

constexpr const char* kConflictMark = " (冲突副本 ";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

class OneVersion : public EndToEndTest {
protected:
    void addOnService(const std::string& serverPath, const std::string& content)
    {
        ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", serverPath}, {"content", content}}));
    }
    void changeOnService(const std::string& serverPath, const std::string& content)
    {
        ASSERT_TRUE(control("/control/tree", {{"op", "change"}, {"path", serverPath}, {"content", content}}));
    }
    void losePushes(bool lose) { ASSERT_TRUE(control("/control/wss-fault", {{"silent", lose}})); }

    // The service's file in the folder whose name holds the conflict mark, with its content.
    std::optional<std::string> conflictCopyContent(const std::string& folder) const
    {
        for (const e2e::ServerFile& file : serverFiles())
            if (file.path.rfind(folder + "/", 0) == 0 && file.path.find(kConflictMark) != std::string::npos)
                return serverContent(file.path);
        return std::nullopt;
    }
};

// Another device makes new.txt; a moment later the user writes a new.txt of their own here,
// before the push of the other one is heard of (or it is lost): the other device's file keeps
// the name, the user's goes up beside it as a conflict copy.
TEST_F(OneVersion, ANewFileOnANameTheServiceJustMadeBecomesAConflictCopy)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/made on both sides";
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", folder}, {"folder", true}}));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(folder)); }));
    ASSERT_NO_FATAL_FAILURE(losePushes(true));
    const std::string path = folder + "/new.txt";
    ASSERT_NO_FATAL_FAILURE(addOnService(path, "the other device's new file\n"));
    writeLocal(path, "the user's own new file, longer\n");
    EXPECT_TRUE(waitUntil([&] { return conflictCopyContent(folder).has_value(); }));
    EXPECT_EQ(conflictCopyContent(folder), std::optional<std::string>("the user's own new file, longer\n"));
    EXPECT_EQ(serverContent(path), std::optional<std::string>("the other device's new file\n"));
    ASSERT_NO_FATAL_FAILURE(losePushes(false));
    EXPECT_TRUE(hydratedEqual(path));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// A file here in sync and downloaded; while the program is stopped another device writes other
// bytes of exactly the same size. The start takes the service's version (the old bytes are not
// kept marked in sync), and the user's next append goes up over the version they read.
TEST_F(OneVersion, ASameSizeVersionWrittenElsewhereIsNotTakenForTheOneHere)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string path = std::string(e2e::kTreeRoot) + "/same size.txt";
    ASSERT_NO_FATAL_FAILURE(addOnService(path, "version one, 0123456789\n"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(path)); }));
    ASSERT_TRUE(hydratedEqual(path));
    ASSERT_TRUE(quitCorvane());
    ASSERT_NO_FATAL_FAILURE(changeOnService(path, "version two, 9876543210\n"));
    const int scans = logCount(e2e::kScanDone);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    EXPECT_TRUE(hydratedEqual(path)) << readAll(localPath(path));
    std::string output;
    ASSERT_EQ(qmtest::runCommand("printf 'appended\\n' >> '" + localPath(path) + "'", output), 0) << output;
    EXPECT_TRUE(waitUntil(
        [&] { return serverContent(path) == std::optional<std::string>("version two, 9876543210\nappended\n"); }));
    EXPECT_FALSE(conflictCopyContent(e2e::kTreeRoot));
    EXPECT_TRUE(quitCorvane());
}

// The folder's listing fails and the service's change of the file is not pushed: the user's
// append is not sent over a version nobody could look at.
TEST_F(OneVersion, NoUploadGoesOverANameWhoseListingCannotBeRead)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string path = std::string(e2e::kTreeRoot) + "/listing refused.txt";
    ASSERT_NO_FATAL_FAILURE(addOnService(path, "the version the user saw\n"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(path)); }));
    ASSERT_TRUE(hydratedEqual(path));
    ASSERT_NO_FATAL_FAILURE(losePushes(true));
    ASSERT_TRUE(control("/control/fault", {{"kind", "status"}, {"status", 500}, {"path", qm::localcloud::kFileListPath}}));
    ASSERT_NO_FATAL_FAILURE(changeOnService(path, "another device's newer version\n"));
    const int waits = logCount("Upload not sent, the service's entry at the name could not be read");
    std::string output;
    ASSERT_EQ(qmtest::runCommand("printf 'appended\\n' >> '" + localPath(path) + "'", output), 0) << output;
    EXPECT_TRUE(waitForLog("Upload not sent, the service's entry at the name could not be read", waits + 1, 30));
    EXPECT_EQ(serverContent(path), std::optional<std::string>("another device's newer version\n"));
    ASSERT_TRUE(control("/control/clear-faults", nlohmann::json::object()));
    ASSERT_NO_FATAL_FAILURE(losePushes(false));
    EXPECT_TRUE(quitCorvane());
}
