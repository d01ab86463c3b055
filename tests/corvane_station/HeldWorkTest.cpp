// What the window and the pipe say while the sync program holds work for the user: the start's
// pass run as the program runs it, the sync task thread, the local cloud's faults, the window on
// the offscreen platform and the real application pipe. A refused name and a pass or a change
// waiting out a passing failure keep the error state; "isSynchronising" answers 1 while a change
// waits for its retry.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "platform/journal/ChangeRecorder.h"
#include "platform/paths/PathMapping.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_station/StationFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "ui_SyncSpaceWindow.h"

namespace stationtest {
namespace {

namespace lc = qm::localcloud;

const QString kError = QStringLiteral("同步异常");

// Whether a line of the level holds the text.
bool logged(const qmtest::LogCapture& log, spdlog::level::level_enum level, const std::string& text)
{
    for (const std::string& line : log.texts(level))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class HeldWorkTest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        ASSERT_TRUE(standin::ChangeRecorder::createJournal('C'));
        offlineSyncQuit.store(false);
        window()->slotSyncStateChange(SyncStateNoTask, QString());
    }

    void TearDown() override
    {
        OfflineSyncThread::getInstance()->stop();
        SyncTaskThread::getInstance()->stop();
        SyncTaskThread::getInstance()->waitUntilFinished();
        offlineSyncQuit.store(false);
        SyncTaskQueue::retryFailed();
        SyncTaskQueue::clear();
        qm::RetryPause::setPauses(std::chrono::milliseconds(2000), std::chrono::milliseconds(180000));
        StationTest::TearDown();
    }

    // "Docs" is a sync folder of the service too, so the start's listing finds it.
    fileInfo_t docsRecord() const override
    {
        const std::string user = cloud->account().userId;
        std::optional<lc::CloudItem> docs = cloud->tree().find(user, "/Docs");
        if (!docs) {
            docs = cloud->tree().add(user, "/Docs", 1);
            cloud->tree().setSyncFolder(user, docs->id, true);
        }
        return syncfiletest::record("Docs", docs->id, 1);
    }

    static SyncSpaceWindow* window() { return SyncSpaceWindow::getInstance(); }

    // The start's pass over Docs, as the program runs it after a stop.
    void startThePass()
    {
        OfflineSyncThread* thread = OfflineSyncThread::getInstance();
        thread->setRootPath(kCache);
        thread->setRoots({{SyncDataStore::getInstance()->getSandboxId(kDocs), kDocs}});
        thread->start(false);
    }

    // Every sync route answers 500, or all is well again.
    void routesFail(bool on)
    {
        if (!on) {
            cloud->clearFaults();
            return;
        }
        lc::Fault fault;
        fault.status = 500;
        for (const char* route : {lc::kUploadPath, lc::kFileDeletePath, lc::kFileRenamePath, lc::kFileMovePath,
                                  lc::kFileListPath, lc::kFolderListPath, lc::kDownloadPath, lc::kCreateSyncDirPath})
            cloud->setFault("", route, fault);
    }

    // The bar shows the error state with the detail and its retry button.
    static bool showsError(const QString& detail)
    {
        return window()->stateText() == kError && window()->stateDetail() == detail && !window()->showsNothingToDo() &&
               !window()->form().pb_syncControl2->isHidden();
    }

    // The pipe's answer to "isSynchronising" on a connection of its own.
    static std::wstring isSynchronising()
    {
        PipeClient client;
        std::wstring reply;
        if (!client.send(L"isSynchronising"))
            return L"<send failed>";
        while (client.readLine(reply) && reply.rfind(L"isSynchronising:", 0) != 0)
            reply.clear();
        return reply.substr(0, 17);
    }
};

// A name the platform refuses, made while the program was stopped: the start's pass reports it,
// and its end shows the error naming it, not "nothing to do"; a retry shows it again while it lies
// there. Gone, the bar shows "nothing to do" again.
TEST_F(HeldWorkTest, ARefusedNameFoundAtTheStartStaysShownAfterThePass)
{
    const std::string linuxDocs = standin::toLinuxPathUtf8(kDocs);
    std::ofstream(linuxDocs + "/what?.txt") << "mine\n";
    qmtest::LogCapture log;
    startThePass();
    ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "离线同步完成"); }, std::chrono::seconds(30)));
    EXPECT_TRUE(logged(log, spdlog::level::err, "Sync item refused, the name holds a character"));
    EXPECT_TRUE(waitFor([] { return showsError(QStringLiteral("what?.txt")); }, std::chrono::seconds(5)))
        << window()->stateText().toStdString() << " " << window()->stateDetail().toStdString();
    // Nothing that comes later replaces it.
    waitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(showsError(QStringLiteral("what?.txt"))) << window()->stateText().toStdString();

    SyncTaskThread::getInstance()->start(false);
    window()->form().pb_syncControl2->click();
    waitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(waitFor([] { return showsError(QStringLiteral("what?.txt")); })) << "retried, it is still refused";
    window()->form().pb_syncControl2->click();
    waitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(showsError(QStringLiteral("what?.txt"))) << "a retry with nothing failed still shows it";

    std::remove((linuxDocs + "/what?.txt").c_str());
    window()->form().pb_syncControl2->click();
    EXPECT_TRUE(waitFor([] { return window()->showsNothingToDo(); })) << window()->stateText().toStdString();
}

// Started while every route answers 500: while the start's pass waits out the failure the bar
// shows the error naming the sync root, with its retry button, not the comparing state; once the
// service answers, the pass goes through and the bar says there is nothing to do.
TEST_F(HeldWorkTest, AStartDuringAnOutageShowsTheErrorWhileItsPassWaits)
{
    qm::RetryPause::setPauses(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000));
    routesFail(true);
    qmtest::LogCapture log;
    startThePass();
    ASSERT_TRUE(waitFor([&] { return logged(log, spdlog::level::warn, "The start's reconciliation met a passing failure"); },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(waitFor([] { return showsError(QStringLiteral("Sync")); }, std::chrono::seconds(2)))
        << window()->stateText().toStdString();

    routesFail(false);
    ASSERT_TRUE(waitFor([&] { return logged(log, spdlog::level::info, "The start's reconciliation went through at try"); },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(waitFor([] { return window()->showsNothingToDo(); })) << window()->stateText().toStdString();
}

// A change whose upload met a 500 waits out its pause: the pipe answers 1 meanwhile, and 0 once it
// went through; the bar shows the error, then "done".
TEST_F(HeldWorkTest, IsSynchronisingAnswersOneWhileAChangeWaitsForItsRetry)
{
    qm::RetryPause::setPauses(std::chrono::milliseconds(4000), std::chrono::milliseconds(4000));
    EXPECT_EQ(isSynchronising(), L"isSynchronising:0");
    const std::string file = kDocs + "\\a.txt";
    itemfiles::writePlain(file, "edited");
    routesFail(true);
    qmtest::LogCapture log;
    SyncTaskThread::getInstance()->start(false);
    SyncTaskQueue::pushUpload(file);
    ASSERT_TRUE(waitFor([&] { return logged(log, spdlog::level::warn, "Not sent for a passing cause"); }));
    for (int ask = 0; ask < 3; ++ask) {
        EXPECT_EQ(isSynchronising(), L"isSynchronising:1") << "ask " << ask;
        waitFor([] { return false; }, std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(waitFor([] { return showsError(QStringLiteral("a.txt")); }));

    routesFail(false);
    ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "Sent after a passing failure: " + file); },
                        std::chrono::seconds(20)));
    EXPECT_TRUE(waitFor([] { return isSynchronising() == L"isSynchronising:0"; }));
    EXPECT_TRUE(waitFor([] { return window()->stateText() == QStringLiteral("同步已完成"); }));
}

} // namespace
} // namespace stationtest
