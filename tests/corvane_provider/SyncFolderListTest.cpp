// The first level of the main sync folder brought in line with the server's sync folders.
#include <string>

#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_provider/ProviderFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using providertest::ProviderTest;

// The tables of a root whose server folder is gone, or missing from a list cut short.
const std::string kStale = "C:\\Users\\u\\Sync\\Gone";

} // namespace

TEST_F(ProviderTest, ServerFoldersBecomePlaceholdersOrCustomRoots)
{
    const std::int64_t docs = addSyncFolder("Docs", true);
    const std::int64_t photos = addSyncFolder("Photos");
    // "Photos" is linked to a folder elsewhere: a registered custom root.
    itemfiles::makeFolder("C:\\Users\\u\\Pictures\\Photos");
    ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan-Photos", L"C:\\Users\\u\\Pictures\\Photos"));
    ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(999, kStale));
    // The desktop shortcut follows the folder the list marks as locked.
    const std::string desktopLink = wideToUtf8(getFolderPath(CSIDL_DESKTOPDIRECTORY)) + "\\Trovik同步空间.lnk";
    itemfiles::makeFolder(wideToUtf8(getFolderPath(CSIDL_DESKTOPDIRECTORY)));
    ASSERT_TRUE(createShortcut(desktopLink, "C:\\Elsewhere", ""));
    qmtest::LogCapture log;

    ASSERT_TRUE(qm::Brevan::getInstance()->initProvider(utf8ToWide(kCache), true));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Sandbox count：2"));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kCache + "\\Docs"), docs);
    EXPECT_FALSE(pathExists(kCache + "\\Photos")) << "a custom root gets no placeholder";
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId("C:\\Users\\u\\Pictures\\Photos"), photos);
    EXPECT_TRUE(SRCallBacks::isConnected("C:\\Users\\u\\Pictures\\Photos"));
    EXPECT_TRUE(pathExists(kCache + "\\Photos.lnk"));
    EXPECT_FALSE(sandboxTablesExist(kStale)) << "a whole list drops the tables of roots that are gone";
    std::string target;
    ASSERT_TRUE(getShortcutTarget(desktopLink, target));
    EXPECT_EQ(target, kCache + "\\Docs");
    EXPECT_TRUE(log.contains(spdlog::level::info, "Update the desktop shortcut:" + kCache + "\\Docs"));
}

TEST_F(ProviderTest, AListThatFailedOrMayBeCutShortDropsNoTables)
{
    struct Case {
        const char* what;
        int folders;
        int status;  // 0: the service answers itself
    };
    const Case cases[] = {
        {"request failed", 1, 500},
        {"a full first page of 51 folders", 51, 0},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (; made < c.folders; ++made)
            addSyncFolder("F" + std::to_string(made));
        if (c.status != 0)
            answerWith(qm::localcloud::kFolderListPath, c.status, "{}");
        ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(999, kStale));
        qmtest::LogCapture log;

        ASSERT_TRUE(qm::Brevan::getInstance()->initProvider(utf8ToWide(kCache), true));
        EXPECT_TRUE(sandboxTablesExist(kStale));
        // A failed list names no root: the try ends there and the next one asks again.
        EXPECT_EQ(log.contains(spdlog::level::info, "Sandbox count：0"), false);
        EXPECT_EQ(log.contains(spdlog::level::info, "Sandbox count：50"), c.status == 0);
        qm::Brevan::getInstance()->stopProvider();
        cloud->clearFaults();
    }
}
