// Whole hydrations through the real path: the stand-in raises the fetch, the callback asks the
// local cloud for the address, follows it to the location and streams the bytes back.
#include <algorithm>

#include <gtest/gtest.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "platform/cloudfiles/KeptThreads.h"
#include "platform/cloudfiles/CloudRequests.h"
#include "tests/corvane_hydration/HydrationFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace hydrationtest {
namespace {

using qmtest::LogCapture;

// The texts of one level that contain any of the fragments, in order.
std::vector<std::string> matching(const LogCapture& log, spdlog::level::level_enum level,
                                  const std::vector<std::string>& fragments)
{
    std::vector<std::string> found;
    for (const std::string& text : log.texts(level))
        for (const std::string& fragment : fragments)
            if (text.find(fragment) != std::string::npos) {
                found.push_back(text);
                break;
            }
    return found;
}

TEST_F(HydrationTest, EverySizeArrivesByteExactInAlignedBlocks)
{
    struct Case {
        size_t size;
        std::string lastBlock; // the final hand-over's line
    };
    const std::vector<Case> cases{
        // The block that reaches the file's end waits for the end of the body, even a whole one.
        {1, "Size:1"},       {4095, "Size:4095"}, {4096, "Size:4096"},
        {8192, "Size:4096"}, {10000, "Size:1808"}, // 8192 at 0, then 1808 at 8192
        {5 * 1024 * 1024 + 123, "Size:123"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const std::string content = patternBytes(c.size);
        const std::string path = addFile("f" + std::to_string(c.size) + ".bin", content);
        ASSERT_EQ(open(path), S_OK) << c.size;
        EXPECT_FALSE(CloudFiles::isDehydrated(path)) << c.size;
        EXPECT_TRUE(contentOf(path) == content) << c.size;
        EXPECT_TRUE(log.contains(spdlog::level::info, "Send remaining protruding data. " + c.lastBlock)) << c.size;
        EXPECT_TRUE(log.contains(spdlog::level::info, "Download completed: total size=" + std::to_string(c.size)));
        EXPECT_TRUE(log.texts(spdlog::level::err).empty()) << c.size << ": " << log.texts(spdlog::level::err).front();
    }
}

TEST_F(HydrationTest, AnEmptyFileNeedsNoDownload)
{
    const std::string path = addFile("empty.bin", "");
    EXPECT_EQ(open(path), S_OK);
    EXPECT_EQ(contentOf(path), "");
}

TEST_F(HydrationTest, ASuccessLogsItsStepsInOrder)
{
    LogCapture log;
    const std::string path = addFile("steps.bin", patternBytes(10000));
    ASSERT_EQ(open(path), S_OK);
    const std::vector<std::string> expected{
        "Request download url...",
        "Request download location...",
        "Downloading...",
        "Download successfully.",
        "Send remaining protruding data. Size:1808",
        "Download completed: total size=10000",
    };
    EXPECT_EQ(matching(log, spdlog::level::info, expected), expected);
    // Progress counts the blocks handed over (how many depends on how the body arrives); the
    // last, short block reports none.
    nlohmann::json request;
    for (const nlohmann::json& entry : standin::CloudRequests::describe())
        if (entry.value("path", "").find("steps.bin") != std::string::npos)
            request = entry;
    EXPECT_GE(request.value("progressReports", -1), 1);
    EXPECT_LE(request.value("progressReports", -1), 2);
    EXPECT_EQ(request.value("progressCompleted", -1), 8192);
    EXPECT_EQ(request.value("progressTotal", -1), 10000);
    EXPECT_EQ(requestsTo(qm::localcloud::kDownloadPath), 1u);
    EXPECT_EQ(requestsTo(qm::localcloud::kDownloadRedirectPath), 1u);
    EXPECT_EQ(requestsTo(qm::localcloud::kDownloadLocationPath), 1u);
}

TEST_F(HydrationTest, HydrationsOneAfterAnotherKeepTheirConnectionToTheService)
{
    // The platform runs the next callback on the thread that finished last; its network client
    // still holds the connection the hydration before opened, so no new one (and no handshake)
    // is needed.
    const auto idle = [] { return standin::keptThreadsBusy() == 0; };
    ASSERT_EQ(open(addFile("first.bin", patternBytes(5000))), S_OK);
    ASSERT_TRUE(processEventsUntil(idle, 5000));
    const size_t connections = cloud->acceptedConnections();
    for (const char* name : {"second.bin", "third.bin", "fourth.bin"}) {
        const std::string content = patternBytes(7000);
        const std::string path = addFile(name, content);
        ASSERT_EQ(open(path), S_OK) << name;
        EXPECT_TRUE(contentOf(path) == content) << name;
        ASSERT_TRUE(processEventsUntil(idle, 5000));
    }
    EXPECT_EQ(cloud->acceptedConnections(), connections);
}

TEST_F(HydrationTest, UnevenReadsAndOddLocationsStillHydrate)
{
    // Slow bodies arrive in reads of any size; the blocks handed over stay whole and aligned
    // (the platform refuses any other).
    const std::string slowContent = patternBytes(100000);
    const std::string slow = addFile("uneven.bin", slowContent);
    qm::localcloud::Fault fault;
    fault.kind = qm::localcloud::Fault::Kind::Slow;
    fault.bytesPerSecond = 300000;
    cloud->setFault("GET", qm::localcloud::kDownloadLocationPath, fault);
    EXPECT_EQ(open(slow), S_OK);
    EXPECT_TRUE(contentOf(slow) == slowContent);
    cloud->clearFaults();

    // A parameter whose name ends in "ref" is not the reference.
    const std::string content = patternBytes(9000);
    const std::string path = addFile("xref.bin", content);
    const std::int64_t id = fileIdOf("xref.bin");
    redirectTo(locationWithQuery(id, "&xref=junk&ref=" + validRef(id)));
    EXPECT_EQ(open(path), S_OK);
    EXPECT_TRUE(contentOf(path) == content);
}

} // namespace
} // namespace hydrationtest
