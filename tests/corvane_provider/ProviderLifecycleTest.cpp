// Starting and stopping the provider on the main sync root, against the local cloud and the
// Cloud Files stand-in.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_provider/ProviderFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/qmclient/seed/FirstUse.h"

namespace {

using providertest::ProviderTest;

// Polls info-level lines only, up to 1000 times at 10 ms (about ten seconds), then checks once
// more.
bool waitForLine(const qmtest::LogCapture& log, const std::string& text)
{
    for (int i = 0; i < 1000 && !log.contains(spdlog::level::info, text); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return log.contains(spdlog::level::info, text);
}

// The FILETIME of now, as the time stamp counts (from the precise clock: time() reads a coarse
// one that can lag a stamp just written by a few milliseconds, across a second's boundary).
std::int64_t fileTimeNow()
{
    // Microseconds times 10 gives 100 ns ticks. The constant adds the ticks between the FILETIME
    // epoch and the Unix epoch, so Unix time 0 maps to 116444736000000000.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count() * 10 + 116444736000000000LL;
}

} // namespace

TEST_F(ProviderTest, InitRegistersConnectsAndSyncsThenStopRemovesItAll)
{
    const std::int64_t docs = addSyncFolder("Docs");
    qmtest::LogCapture log;
    qm::Brevan* brevan = qm::Brevan::getInstance();

    // Starting records kCache in the config and the store, registers it as the main root, connects
    // it and places a placeholder for Docs carrying the server's id.
    ASSERT_TRUE(brevan->initProvider(utf8ToWide(kCache), false));
    EXPECT_EQ(getConfigValue("cachePath"), kCache);
    EXPECT_EQ(SyncDataStore::getInstance()->getCachePath(), kCache);
    EXPECT_EQ(registeredMainRoot(), kCache);
    EXPECT_TRUE(isCloudFilesRoot(kCache));
    EXPECT_TRUE(SRCallBacks::isConnected(QString::fromStdString(kCache)));
    EXPECT_TRUE(providerRunning.load());
    EXPECT_TRUE(brevan->isSynchronising());
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kCache + "\\Docs"), docs);
    EXPECT_TRUE(DirectoryMonitor::getInstance()->watchedFolders().contains(QString::fromStdString(kCache)));
    // One sandbox, from the single sync folder added above.
    EXPECT_TRUE(log.contains(spdlog::level::info, "Sandbox count：1"));
    // A new folder gets the first sync, not the reconciliation.
    EXPECT_TRUE(waitForLine(log, "[Thread] Init sync file thread running.------------"));
    EXPECT_FALSE(log.contains(spdlog::level::info, "[Thread] Offline sync thread running.------------"));
    // Each worker writes its own "running" line; the loop names the worker that is missing.
    for (const char* worker : {"Sync", "Custom state", "Monitor", "WebSocket"})
        EXPECT_TRUE(waitForLine(log, std::string("[Thread] ") + worker + " thread running.------------")) << worker;

    EXPECT_TRUE(brevan->stopProvider());
    EXPECT_FALSE(providerRunning.load());
    EXPECT_FALSE(brevan->isSynchronising());
    EXPECT_EQ(registeredMainRoot(), "");
    EXPECT_FALSE(isCloudFilesRoot(kCache));
    EXPECT_FALSE(SRCallBacks::isConnected(QString::fromStdString(kCache)));
    // The first critical line is the start's and the last is the stop's, so the stop was the final
    // step of this run.
    EXPECT_EQ(log.texts(spdlog::level::critical).front(), "**Initialize brevan provider.");
    EXPECT_EQ(log.texts(spdlog::level::critical).back(), "Stop brevan succeed.");
    EXPECT_TRUE(pathExists(kCache + "\\Docs")) << "stopping keeps the files";
}

TEST_F(ProviderTest, ARegisteredRootThatCannotBeUsedEndsStopped)
{
    struct Case {
        const char* what;
        std::string root;
        const char* failureLine;  // error level; empty when none is expected
        bool entryRemoved;
    };
    // entryRemoved tells whether the stop removes the registered entry. That happens only when the
    // root became the cache path.
    const Case cases[] = {
        // A file now stands where the folder was. The root never became the cache path, so its
        // entry stays and the next start tries it again (a drive may come back).
        {"folder cannot be made", "C:\\Users\\u\\Blocked\\Sync", "Create syncroot cache directory failed.", false},
        // The folder lies inside a sync root of another provider: no Cloud Files registration.
        {"cannot be registered", "C:\\Users\\u\\Other\\Sync", "", true},
        // Another connection holds the folder: registered, but not connected.
        {"cannot be connected", "C:\\Users\\u\\Held", "Connect syncRoot failed: C:\\Users\\u\\Held,"
         "The cloud sync root is already connected with another cloud sync provider.\r\n", true},
    };
    // A file named Blocked makes it impossible to create the folder Blocked\Sync.
    itemfiles::writePlain("C:\\Users\\u\\Blocked", "a file");
    itemfiles::makeFolder("C:\\Users\\u\\Other");
    // Registering Other as a root puts Other\Sync inside another provider's root.
    ASSERT_EQ(CloudFiles::registerSyncRoot("C:\\Users\\u\\Other", false), S_OK);
    itemfiles::makeFolder("C:\\Users\\u\\Held");
    ASSERT_EQ(CloudFiles::registerSyncRoot("C:\\Users\\u\\Held", false), S_OK);
    // Connecting Held with an empty callback table and keeping the key makes the provider's own
    // connect fail. The key is released at the end.
    const CF_CALLBACK_REGISTRATION noCallbacks[] = {CF_CALLBACK_REGISTRATION_END};
    CF_CONNECTION_KEY holder{};
    ASSERT_EQ(CfConnectSyncRoot(L"C:\\Users\\u\\Held", noCallbacks, nullptr, CF_CONNECT_FLAG_NONE, &holder), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Registered under the main suffix, which is the entry startCurrentSyncRoot reads.
        ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", utf8ToWide(c.root)));
        qmtest::LogCapture log;
        qm::Brevan::getInstance()->startCurrentSyncRoot();
        // An empty failureLine means no error line is checked.
        if (*c.failureLine != '\0') {
            EXPECT_TRUE(log.contains(spdlog::level::err, c.failureLine));
        }
        EXPECT_EQ(log.texts(spdlog::level::critical).back(), "Stop brevan succeed.");
        EXPECT_EQ(registeredMainRoot(), c.entryRemoved ? "" : c.root);
        // The stop removes the entry of its cache path; when the root never became it, there is
        // none, and the stop says so.
        EXPECT_EQ(log.contains(spdlog::level::err, "Unregister sync root failed."), !c.entryRemoved);
        // Removes whatever entry remains, so the next case starts from its own registration.
        WindowsShellExtensions().unregisterSyncRootManager(utf8ToWide(c.root), L"OmbrixBrevan");
        EXPECT_FALSE(providerRunning.load());
        // The absence of "Sandbox count：0" shows that no pass began, not even an empty one.
        EXPECT_FALSE(log.contains(spdlog::level::info, "Sandbox count：0")) << "no sync pass started";
    }
    EXPECT_EQ(CfDisconnectSyncRoot(holder), S_OK);
}

TEST_F(ProviderTest, StartWithoutARegisteredRootStartsNothing)
{
    qmtest::LogCapture log;
    qm::Brevan::getInstance()->startCurrentSyncRoot();
    // No critical line at all: no init and no stop were logged.
    EXPECT_TRUE(log.texts(spdlog::level::critical).empty());
    EXPECT_FALSE(providerRunning.load());
}

TEST_F(ProviderTest, ChangingToAFolderThatCannotBeMadeLeavesTheProviderStopped)
{
    qm::Brevan* brevan = qm::Brevan::getInstance();
    ASSERT_TRUE(brevan->initProvider(utf8ToWide(kCache), false));
    // A file at this path means a folder cannot be made below it.
    itemfiles::writePlain("C:\\Users\\u\\file.txt", "a file");
    qmtest::LogCapture log;
    // Taken before the change, so the stamp written by the failing change must fall after it.
    const std::int64_t before = fileTimeNow();

    EXPECT_FALSE(brevan->changeSyncCachePath(L"C:\\Users\\u\\file.txt\\Sync"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "开始变更同步缓存路径：C:\\Users\\u\\file.txt\\Sync"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Create syncroot cache directory failed."));
    EXPECT_TRUE(log.contains(spdlog::level::info, "更换同步路径失败."));
    // The old root is unregistered before the new folder fails, and nothing puts it back.
    EXPECT_EQ(registeredMainRoot(), "") << "the old root is not restored";
    EXPECT_FALSE(isCloudFilesRoot(kCache));
    EXPECT_FALSE(providerRunning.load());

    // The stamp is a decimal FILETIME stored as REG_SZ. The bounds allow 10000000 ticks, one
    // second, on either side of the change.
    const RegValueText stamp = getRegValueText(HKEY_CURRENT_USER, L"Software\\Halvory", L"OmbrixTimeStamp");
    ASSERT_EQ(stamp.type, static_cast<DWORD>(REG_SZ));
    const std::int64_t written = std::stoll(wideToUtf8(stamp.text));
    EXPECT_GE(written, before - 10000000);
    EXPECT_LE(written, fileTimeNow() + 10000000);
}

TEST_F(ProviderTest, ChangingTheFolderMovesTheProvider)
{
    qm::Brevan* brevan = qm::Brevan::getInstance();
    // Starts with true as the second argument, where the first test passes false.
    ASSERT_TRUE(brevan->initProvider(utf8ToWide(kCache), true));
    qmtest::LogCapture log;
    // The move unregisters kCache, registers NewSync as a Cloud Files root and stores it as the
    // config's cachePath.
    EXPECT_TRUE(brevan->changeSyncCachePath(L"C:\\Users\\u\\NewSync"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "更换同步路径成功."));
    EXPECT_EQ(registeredMainRoot(), "C:\\Users\\u\\NewSync");
    EXPECT_TRUE(isCloudFilesRoot("C:\\Users\\u\\NewSync"));
    EXPECT_FALSE(isCloudFilesRoot(kCache));
    EXPECT_EQ(getConfigValue("cachePath"), "C:\\Users\\u\\NewSync");
}

TEST_F(ProviderTest, AFolderRegisteredAtFirstUseIsStartedAtTheNextStart)
{
    const std::int64_t docs = addSyncFolder("Docs");
    const std::int64_t before = fileTimeNow();
    // Registration at first use writes the main root and a fresh stamp without starting the
    // provider.
    ASSERT_TRUE(qm::client::registerFirstUse(kCache));
    EXPECT_EQ(registeredMainRoot(), kCache);
    const RegValueText stamp = getRegValueText(HKEY_CURRENT_USER, L"SOFTWARE\\Halvory", L"OmbrixTimeStamp");
    ASSERT_EQ(stamp.type, static_cast<DWORD>(REG_SZ));
    EXPECT_GE(std::stoll(wideToUtf8(stamp.text)), before - 10000000);

    qmtest::LogCapture log;
    // Reads the registered root and starts on it. Docs is already known here, so the start
    // reconciles it instead of running the first sync.
    qm::Brevan::getInstance()->startCurrentSyncRoot();
    EXPECT_TRUE(providerRunning.load());
    EXPECT_TRUE(isCloudFilesRoot(kCache));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kCache + "\\Docs"), docs);
    // A known folder is reconciled with what changed while the program was stopped.
    EXPECT_TRUE(waitForLine(log, "[Thread] Offline sync thread running.------------"));
}
