// The fetch-data and cancel callbacks around the download: cancellation of one transfer among
// several, items without identity, opens by another process and a disconnection mid-way.
#include <algorithm>

#include <gtest/gtest.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/DownloadPro.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/network/TransferLimits.h"
#include "platform/text/CodePages.h"
#include "tests/corvane_hydration/HydrationFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace hydrationtest {
namespace {

using qm::localcloud::Fault;
using qmtest::LogCapture;

// Bodies of the location arrive slowly, so a hydration is still running when the test acts.
void slowLocation(qm::localcloud::LocalCloud& cloud, size_t bytesPerSecond)
{
    // Installs a Slow fault on the body request, limited to bytesPerSecond.
    Fault fault;
    fault.kind = Fault::Kind::Slow;
    fault.bytesPerSecond = bytesPerSecond;
    cloud.setFault("GET", qm::localcloud::kDownloadLocationPath, fault);
}

bool containsLine(const std::vector<std::string>& texts, const std::string& fragment)
{
    for (const std::string& text : texts)
        if (text.find(fragment) != std::string::npos)
            return true;
    return false;
}

// At 200000 bytes a second the 4 MiB file takes about 21 s, so it is still in flight when
// cancelled. The quick open starts only after the slow body is requested, and the cancel only once
// both jobs exist.
TEST_F(HydrationTest, ACancelStopsOnlyItsOwnTransfer)
{
    const std::string slow = addFile("slow.bin", patternBytes(4 * 1024 * 1024));
    const std::string quick = addFile("quick.bin", patternBytes(300000));
    slowLocation(*cloud, 200000);
    LogCapture log;
    std::future<bool> slowOpen = startOpen(slow);
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(qm::localcloud::kDownloadLocationPath) == 1; }));
    std::future<bool> quickOpen = startOpen(quick);
    ASSERT_TRUE(processEventsUntil([&] { return DownloadPro::getInstance()->jobCount() == 2; }));

    std::string output;
    // cftool cancels from another process. Its stderr is folded into output, which is printed on
    // failure.
    EXPECT_EQ(qmtest::runCommand("'" + qmtest::toolPath("cftool") + "' cancel '" + slow + "' 2>&1", output), 0)
        << output;
    EXPECT_EQ(finishOpen(slowOpen), E_FAIL);
    EXPECT_EQ(finishOpen(quickOpen), S_OK);
    EXPECT_TRUE(CloudFiles::isDehydrated(slow));
    EXPECT_TRUE(contentOf(quick) == patternBytes(300000));
    EXPECT_TRUE(log.contains(spdlog::level::info, "CallBack.OnCancelFetchData."));
    EXPECT_TRUE(containsLine(log.texts(spdlog::level::err), "取消下载: " + slow));
    // 300000 = 73 × 4096 + 992, so the remaining data sent at the end is 992 bytes.
    const std::vector<std::string> success{"Download successfully.", "Send remaining protruding data. Size:992",
                                           "Download completed: total size=300000"};
    std::vector<std::string> seen;
    for (const std::string& text : log.texts(spdlog::level::info))
        if (std::find(success.begin(), success.end(), text) != success.end())
            seen.push_back(text);
    EXPECT_EQ(seen, success) << "only the quick file completes, its lines in order";
    // The cancelled job must be removed as well as the completed one.
    EXPECT_TRUE(processEventsUntil([] { return DownloadPro::getInstance()->jobCount() == 0; }));
}

TEST_F(HydrationTest, AnItemWithoutIdentityFailsAtOnce)
{
    LogCapture log;
    // Id 0 gives the placeholder no identity. The open fails before any address request, so
    // kDownloadPath sees no request.
    const std::string path = addPlaceholder("noid.bin", 0, 5000);
    EXPECT_EQ(open(path), E_FAIL);
    EXPECT_TRUE(CloudFiles::isDehydrated(path));
    const std::vector<std::string> info = log.texts(spdlog::level::info);
    EXPECT_TRUE(containsLine(info, "fileId=0,path=" + path));
    EXPECT_FALSE(containsLine(info, "Request download url..."));
    EXPECT_FALSE(containsLine(info, "CallBack.OnCancelFetchData.")) << "failed by the provider, not timed out";
    EXPECT_EQ(requestsTo(qm::localcloud::kDownloadPath), 0u);
}

TEST_F(HydrationTest, AnotherProcessOpensAPlaceholder)
{
    const std::string content = patternBytes(70000);
    const std::string path = addFile("other.bin", content);
    std::string output;
    // The open runs on another thread, so this thread can keep processing events while the
    // callbacks serve it. output is read only after get().
    std::future<int> opened = std::async(std::launch::async, [&] {
        return qmtest::runCommand("'" + qmtest::toolPath("cftool") + "' open '" + path + "' 2>&1", output);
    });
    // Waits up to 20000 ms for the other process to exit.
    ASSERT_TRUE(processEventsUntil(
        [&] { return opened.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 20000));
    EXPECT_EQ(opened.get(), 0) << output;
    EXPECT_TRUE(contentOf(path) == content);
}

TEST_F(HydrationTest, ADisconnectMidwayEndsTheHydration)
{
    // 2 MiB at 100000 bytes a second lasts about 21 s, so the disconnect lands mid-transfer.
    const std::string path = addFile("cut.bin", patternBytes(2 * 1024 * 1024));
    slowLocation(*cloud, 100000);
    LogCapture log;
    std::future<bool> opening = startOpen(path);
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(qm::localcloud::kDownloadLocationPath) == 1; }));
    EXPECT_TRUE(SRCallBacks::disconnectByKey(kRoot));
    EXPECT_EQ(finishOpen(opening), E_FAIL);
    EXPECT_TRUE(processEventsUntil([] { return DownloadPro::getInstance()->jobCount() == 0; }));
    EXPECT_TRUE(CloudFiles::isDehydrated(path));
    EXPECT_TRUE(log.contains(spdlog::level::critical, std::string("Disconnect syncRoot = S_OK.") + kRoot));
    // Once the root is disconnected, the engine's next transfer call is refused by the platform,
    // which logs this line.
    EXPECT_TRUE(containsLine(log.texts(spdlog::level::err), "CF API execute failed"));
}

TEST_F(HydrationTest, ACancelForAnUnknownKeyOnlyLogs)
{
    // A callback for a path and transfer key 0x7abc that belong to no running job.
    const std::wstring volume = L"C:";
    const std::wstring path = L"\\SyncDisk\\gone.bin";
    CF_CALLBACK_INFO info{};
    info.VolumeDosName = volume.c_str();
    info.NormalizedPath = path.c_str();
    info.TransferKey.QuadPart = 0x7abc;
    info.CallbackContext = DownloadPro::getInstance();
    CF_CALLBACK_PARAMETERS parameters{};
    int cancels = 0;
    // The connection lives only as long as receiver, which ends with the test.
    QObject receiver;
    QObject::connect(DownloadPro::getInstance(), &DownloadPro::signalCancelDownload, &receiver,
                     [&](const QString&) { ++cancels; });
    LogCapture log;
    SRCallBacks::OnCancelFetchData(&info, &parameters);
    // Gives a queued cancel signal 100 ms to arrive before the count is checked.
    processEventsFor(100);
    EXPECT_EQ(cancels, 0);
    // The only info line is the callback's own, and nothing is logged as an error.
    EXPECT_EQ(log.texts(spdlog::level::info), std::vector<std::string>{"CallBack.OnCancelFetchData."});
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

} // namespace
} // namespace hydrationtest
