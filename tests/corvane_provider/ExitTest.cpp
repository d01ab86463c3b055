// Quit and logout: the workers stop, the roots are disconnected but stay registered, and logout
// starts the uninstall cleaner only from a folder no other user can change.
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "platform/paths/PathMapping.h"
#include "tests/corvane_provider/ProviderFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using providertest::ProviderTest;

// Puts a program at the cleaner's place; the folder's Linux path.
std::string installCleaner()
{
    const std::string cleaner = wideToUtf8(getFolderPath(CSIDL_COMMON_APPDATA)) + "\\OmbrixBrevan\\shellext\\Vornish.exe";
    const std::filesystem::path linux = standin::toLinuxPath(utf8ToWide(cleaner));
    std::filesystem::create_directories(linux.parent_path());
    std::filesystem::copy_file(QM_PROCESS_HELPER, linux, std::filesystem::copy_options::overwrite_existing);
    ::chmod(linux.parent_path().c_str(), 0755);
    return linux.parent_path().string();
}

} // namespace

TEST_F(ProviderTest, QuitKeepsTheRootRegisteredAndStartsNothing)
{
    ASSERT_TRUE(qm::Brevan::getInstance()->initProvider(utf8ToWide(kCache), false));
    installCleaner();
    qm::Brevan::getInstance()->slotQuitApp();
    EXPECT_FALSE(SRCallBacks::isConnected(QString::fromStdString(kCache)));
    EXPECT_EQ(registeredMainRoot(), kCache);
    EXPECT_TRUE(isCloudFilesRoot(kCache));
    EXPECT_TRUE(shellEvents("ShellExecute").empty());
}

TEST_F(ProviderTest, LogoutStartsTheCleanerOnlyFromAProtectedFolder)
{
    ASSERT_TRUE(qm::Brevan::getInstance()->initProvider(utf8ToWide(kCache), false));
    const std::string folder = installCleaner();
    const std::string cleaner = wideToUtf8(getFolderPath(CSIDL_COMMON_APPDATA)) + "\\OmbrixBrevan\\shellext\\Vornish.exe";

    // A folder other users may write into: the program might be replaced, so it is not run.
    ::chmod(folder.c_str(), 0777);
    qm::Brevan::getInstance()->slotLogout();
    EXPECT_TRUE(shellEvents("ShellExecute").empty());
    EXPECT_EQ(registeredMainRoot(), kCache);

    ::chmod(folder.c_str(), 0755);
    qmtest::LogCapture log;
    qm::Brevan::getInstance()->slotLogout();
    const auto started = shellEvents("ShellExecute");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].value("verb", ""), "open");
    EXPECT_EQ(started[0].value("file", ""), cleaner);
    EXPECT_EQ(started[0].value("parameters", "x"), "");
    EXPECT_EQ(started[0].value("show", 0), 512);
    EXPECT_TRUE(log.contains(spdlog::level::info, "Vornish process running"));
}
