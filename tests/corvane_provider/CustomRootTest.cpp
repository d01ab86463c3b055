// Custom sync roots: started with a server folder of their own, refused with the user told,
// undone on failure, and removed again.
#include <functional>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_provider/ProviderFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using providertest::ProviderTest;

// The folder each test makes a custom root; kInner lies inside it, so a root registered at kInner
// keeps kFolder from becoming one.
const std::string kFolder = "C:\\Users\\u\\Docs";
const std::string kInner = "C:\\Users\\u\\Docs\\Inner";
// Every failed start and every refusal shows a box with this caption; the three texts below are
// the bodies expected when registration, table creation or the connection fails.
const std::string kCaption = "设置错误";
const std::string kRegisterFailed = "启动同步失败，错误：注册同步路径失败，请联系技术人员。";
const std::string kTablesFailed = "启动同步失败，错误：创建数据表失败，请联系技术人员。";
const std::string kConnectFailed = "启动同步失败，错误：创建双向连接失败，请联系技术人员。";

// Looks the root up by its suffix through the shell extensions, going from UTF-8 to wide and back;
// the tests expect "" once no root of that name is registered.
std::string customRoot(const std::string& name)
{
    return wideToUtf8(WindowsShellExtensions().getSyncRootBySuffix(utf8ToWide(name)));
}

class CustomRootTest : public ProviderTest {
protected:
    // The provider is started on the cache before each test, so custom roots are added beside a
    // running main root; kFolder is then made so the tests start from an existing directory.
    void SetUp() override
    {
        ProviderTest::SetUp();
        ASSERT_TRUE(qm::Brevan::getInstance()->initProvider(utf8ToWide(kCache), false));
        itemfiles::makeFolder(kFolder);
    }
};

} // namespace

TEST_F(CustomRootTest, StartsWithANewServerFolderAndIsRemovedAgain)
{
    qm::Brevan* brevan = qm::Brevan::getInstance();
    // With -1 the start makes the server folder /Docs itself, and the id of that new item is the
    // sandbox id the store records for kFolder.
    ASSERT_TRUE(brevan->startCustomSyncDir(kFolder, -1, true));
    const auto made = cloud->tree().find(user, "/Docs");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kFolder), made->id);
    EXPECT_EQ(customRoot("Docs"), kFolder) << "registered as OmbrixBrevan-Docs";
    EXPECT_TRUE(isCloudFilesRoot(kFolder));
    EXPECT_TRUE(SRCallBacks::isConnected(QString::fromStdString(kFolder)));
    // The start also puts a shortcut named after the folder into the cache; it must point at
    // kFolder and carry the system attribute.
    const std::string link = kCache + "\\Docs.lnk";
    std::string target;
    ASSERT_TRUE(getShortcutTarget(link, target));
    EXPECT_EQ(target, kFolder);
    EXPECT_EQ(GetFileAttributesW(utf8ToWide(link).c_str()) & FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM);
    EXPECT_TRUE(messageBoxes().empty());

    qmtest::LogCapture log;
    // The removal undoes each part of the start (sandbox id back to -1, shortcut, connection,
    // Cloud Files root, shell registration) but leaves the folder on disk.
    EXPECT_TRUE(brevan->deleteCustomSyncDir(utf8ToWide(kFolder)));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Delete custom sync dir successfully. " + kFolder));
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kFolder), -1);
    EXPECT_FALSE(pathExists(link));
    EXPECT_FALSE(SRCallBacks::isConnected(QString::fromStdString(kFolder)));
    EXPECT_FALSE(isCloudFilesRoot(kFolder));
    EXPECT_EQ(customRoot("Docs"), "");
    EXPECT_TRUE(isDirectory(kFolder)) << "the folder stays on disk";

    // Removing a root that was never connected still finishes.
    log.clear();
    EXPECT_TRUE(brevan->deleteCustomSyncDir(L"C:\\Users\\u\\Never"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Delete custom sync dir successfully. C:\\Users\\u\\Never"));
}

TEST_F(CustomRootTest, AFailedStepTellsTheUserAndLeavesNothingBehind)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string box;
    };
    // Each case makes exactly one step of the start fail: missing elevation or a nested root stop
    // the registration, and a 500 from the service leaves no server folder, so no tables are made.
    const Case cases[] = {
        {"registry refused", [] { ASSERT_TRUE(standin::setMachineFact("elevated", false)); }, kRegisterFailed},
        // Sync roots do not nest: a root inside the folder keeps it from being one.
        {"Cloud Files refused", [] { ASSERT_EQ(CloudFiles::registerSyncRoot(kInner, false), S_OK); }, kRegisterFailed},
        // Without a server folder there is no id for the tables: none are made for -1.
        {"server folder not made", [this] { answerWith(qm::localcloud::kCreateSyncDirPath, 500, "{}"); }, kTablesFailed},
    };
    // Made once, before the cases, so the nested-root case has a folder to register.
    itemfiles::makeFolder(kInner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        qmtest::LogCapture log;
        // messageBoxes() keeps every box shown during the test, so each case counts the ones
        // already there and expects exactly one more.
        const size_t boxesBefore = messageBoxes().size();

        EXPECT_FALSE(qm::Brevan::getInstance()->startCustomSyncDir(kFolder, -1, true));
        const auto boxes = messageBoxes();
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.back(), std::make_pair(kCaption, c.box));
        EXPECT_EQ(customRoot("Docs"), "");
        EXPECT_FALSE(isCloudFilesRoot(kFolder));
        EXPECT_FALSE(SRCallBacks::isConnected(QString::fromStdString(kFolder)));
        EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kFolder), -1);
        EXPECT_FALSE(pathExists(kCache + "\\Docs.lnk"));

        // Undoes the arrangement of every case, whichever one ran, so the next case fails only for
        // its own cause.
        standin::setMachineFact("elevated", true);
        CloudFiles::unregisterSyncRoot(kInner);
        cloud->clearFaults();
    }
}

TEST_F(CustomRootTest, AConnectionThatIsRefusedTellsTheUserAndUndoesTheRegistration)
{
    // Another connection holds the folder already: the provider's own is refused.
    ASSERT_EQ(CloudFiles::registerSyncRoot(kFolder, false), S_OK);
    // A table holding only the end marker is enough for a connection that holds the root.
    const CF_CALLBACK_REGISTRATION noCallbacks[] = {CF_CALLBACK_REGISTRATION_END};
    CF_CONNECTION_KEY holder{};
    ASSERT_EQ(CfConnectSyncRoot(utf8ToWide(kFolder).c_str(), noCallbacks, nullptr, CF_CONNECT_FLAG_NONE, &holder), S_OK);
    const size_t boxesBefore = messageBoxes().size();

    EXPECT_FALSE(qm::Brevan::getInstance()->startCustomSyncDir(kFolder, -1, true));
    const auto boxes = messageBoxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back(), std::make_pair(kCaption, kConnectFailed));
    EXPECT_EQ(customRoot("Docs"), "");
    EXPECT_FALSE(SRCallBacks::isConnected(QString::fromStdString(kFolder)));
    // The refused connection leaves the service untouched: no /Docs is found there after the
    // failure.
    EXPECT_FALSE(cloud->tree().find(user, "/Docs").has_value()) << "no server folder for a root that never ran";
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kFolder), -1);
    EXPECT_FALSE(pathExists(kCache + "\\Docs.lnk"));

    // Once the other connection has gone, the folder starts.
    ASSERT_EQ(CfDisconnectSyncRoot(holder), S_OK);
    // Once the holding connection has been disconnected, the same call succeeds; the root is then
    // removed so it does not outlast the test.
    EXPECT_TRUE(qm::Brevan::getInstance()->startCustomSyncDir(kFolder, -1, true));
    EXPECT_TRUE(SRCallBacks::isConnected(QString::fromStdString(kFolder)));
    EXPECT_EQ(customRoot("Docs"), kFolder);
    EXPECT_TRUE(qm::Brevan::getInstance()->deleteCustomSyncDir(utf8ToWide(kFolder)));
}

TEST_F(CustomRootTest, FoldersThatCannotBeSyncedAreRefused)
{
    // D: is mapped to a directory under the machine root so that a drive root can be offered;
    // C:\Windows and a plain file are the other two cases.
    ASSERT_TRUE(standin::setDrive('D', machine.root() + "/disk-d"));
    itemfiles::makeFolder("D:\\");
    itemfiles::makeFolder("C:\\Windows");
    itemfiles::writePlain("C:\\Users\\u\\a.txt", "a file");
    struct Case {
        std::string folder;
        // The file case shows no box and is told apart only by the error line "Path is not dir.".
        std::string box;  // empty: no box, only the log line
    };
    const Case cases[] = {
        {"D:\\", "无法创建文件夹 \"D:\\\"，请选择其他的路径。"},
        {"C:\\Windows", "\"C:\\Windows\" 为系统文件夹，无法同步。"},
        {"C:\\Users\\u\\a.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        qmtest::LogCapture log;
        const size_t boxesBefore = messageBoxes().size();
        EXPECT_FALSE(qm::Brevan::getInstance()->prepareSyncFolder(c.folder));
        const auto boxes = messageBoxes();
        if (c.box.empty()) {
            EXPECT_EQ(boxes.size(), boxesBefore);
            EXPECT_TRUE(log.contains(spdlog::level::err, "Path is not dir."));
        } else {
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_EQ(boxes.back(), std::make_pair(kCaption, c.box));
        }
    }
    // kFolder, made in SetUp, passes, so the three refusals depend on the paths themselves and not
    // on the state the provider is in.
    EXPECT_TRUE(qm::Brevan::getInstance()->prepareSyncFolder(kFolder));
}
