/*
 * Checks the registry entries that WindowsShellExtensions writes and removes for Windows Explorer:
 * a navigation-pane class under both CLSID branches, a desktop namespace entry with its
 * show-or-hide value, and a This PC class with its namespace entry. The fixture first stores the
 * cache folder and application path in the config table, and these come back as the class's target
 * folder and the quoted open command. Expected key trees are compared as text dumps, with the
 * class path replaced by <class> and backslashes doubled. The log lines and shell notifications
 * the registrations produce are checked as well.
 */
#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/common_shellreg/ShellregTestSupport.h"

namespace {

const std::wstring kGuid = L"{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}";
const std::wstring kThisPc = L"{D5BE1ADA-C1D3-4DF9-9317-95D61C28F6FA}";
const std::wstring kClasses = L"Software\\Classes\\CLSID\\";
const std::wstring kClasses32 = L"Software\\Classes\\Wow6432Node\\CLSID\\";
const std::wstring kDesktop = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace\\";
const std::wstring kHidden = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";
const std::wstring kThisPcNameSpace = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\";

// Doubles each backslash to match how the dump quotes string data, so C:\x becomes C:\\x.
std::string escaped(const std::wstring& text)
{
    std::string out;
    for (char c : standin::utf16ToUtf8(text))
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// The dump of a class key without its hive and path prefix on the key lines.
std::string classDump(const std::wstring& path)
{
    // Replacing every copy of the hive-and-path prefix lets one expected text serve both the
    // native and the Wow6432Node class keys. The loop ends because "<class>" never contains the
    // prefix.
    std::string text = shellregtest::dump(HKEY_CURRENT_USER, path);
    const std::string prefix = "HKCU\\" + standin::utf16ToUtf8(path);
    for (size_t at; (at = text.find(prefix)) != std::string::npos;)
        text.replace(at, prefix.size(), "<class>");
    return text;
}

class ExplorerNamespaceTest : public qmtest::MachineTest {
protected:
    // The config table has to exist before either value can be set; registrations read the cache
    // path and the application path from it.
    void SetUp() override
    {
        ASSERT_TRUE(createConfigTable());
        ASSERT_TRUE(setConfigValue("cachePath", "D:\\Marlune Sync"));
        ASSERT_TRUE(setConfigValue("appPath", "C:\\Program Files\\Halvory\\Halvory.exe"));
    }
    WindowsShellExtensions shell;
};

} // namespace

// The same class tree, including the cache path as TargetFolderPath, must appear under both CLSID
// branches.
TEST_F(ExplorerNamespaceTest, NavigationClassIsWrittenTwiceWithEveryValue)
{
    qmtest::LogCapture log;
    ASSERT_TRUE(shell.registerNavigationClsid());
    const std::string expected =
        "<class>\n"
        "  @ REG_SZ \"Marlune\"\n"
        "  \"SortOrderIndex\" REG_DWORD 66\n"
        "  \"System.IsPinnedToNamespaceTree\" REG_DWORD 1\n"
        "<class>\\DefaultIcon\n"
        "  @ REG_EXPAND_SZ \"" + escaped(getResourceRef(104)) + "\"\n"
        "<class>\\InprocServer32\n"
        "  @ REG_EXPAND_SZ \"%SystemRoot%\\\\system32\\\\shell32.dll\"\n"
        "  \"ThreadingModel\" REG_SZ \"Apartment\"\n"
        "<class>\\Instance\n"
        "  \"CLSID\" REG_SZ \"{0E5AAE11-A475-4c5b-AB00-C66DE400274E}\"\n"
        "<class>\\Instance\\InitPropertyBag\n"
        "  \"Attributes\" REG_DWORD 17\n"
        "  \"TargetFolderPath\" REG_EXPAND_SZ \"D:\\\\Marlune Sync\"\n"
        "<class>\\ShellFolder\n"
        "  \"Attributes\" REG_DWORD 4034920525\n"
        "  \"FolderValueFlags\" REG_DWORD 40\n";
    EXPECT_EQ(classDump(kClasses + kGuid), expected);
    EXPECT_EQ(classDump(kClasses32 + kGuid), expected);
    EXPECT_TRUE(log.contains(spdlog::level::critical, "[Reg] Write navigation clsid successfully."));
}

// Navigation removal deletes our class from both branches and also deletes an older class with the
// same display name. A same-named class that has a Shell\Open\Command subkey is kept until
// unregisterClsid runs, and a class with another name is never removed.
TEST_F(ExplorerNamespaceTest, RemovalByDisplayNameKeepsThisPcEntriesForTheNavigationRemoval)
{
    ASSERT_TRUE(shell.registerNavigationClsid());
    const std::wstring older = L"{11111111-2222-3333-4444-555555555555}";
    const std::wstring shortcut = L"{66666666-2222-3333-4444-555555555555}";
    const std::wstring foreign = L"{77777777-2222-3333-4444-555555555555}";
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, kClasses + older, L"", REG_SZ, std::wstring(L"Marlune")));
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, kClasses + shortcut, L"", REG_SZ, std::wstring(L"Marlune")));
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, kClasses + shortcut + L"\\Shell\\Open\\Command", L"", REG_SZ,
                            std::wstring(L"x")));
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, kClasses + foreign, L"", REG_SZ, std::wstring(L"Other")));

    EXPECT_TRUE(shell.unregisterClsid_navigation());
    EXPECT_FALSE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses + kGuid));
    EXPECT_FALSE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses32 + kGuid));
    EXPECT_FALSE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses + older));
    EXPECT_TRUE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses + shortcut));
    EXPECT_TRUE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses + foreign));

    EXPECT_TRUE(shell.unregisterClsid());
    EXPECT_FALSE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses + shortcut));
    EXPECT_TRUE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses + foreign));
}

// Before registration there is no key, so the icon reads as not shown; after registration it still
// reads as not shown until showDesktopIcon runs.
TEST_F(ExplorerNamespaceTest, DesktopEntryAndItsIcon)
{
    EXPECT_FALSE(shell.isDesktopIconShown()); // no key
    ASSERT_TRUE(shell.registerDesktopNameSpace());
    EXPECT_TRUE(shell.isDesktopNameSpaceRegistered());
    EXPECT_EQ(shellregtest::dump(HKEY_CURRENT_USER, kDesktop + kGuid),
              "HKCU\\" + standin::utf16ToUtf8(kDesktop + kGuid) + "\n  @ REG_SZ \"Marlune\"\n");
    EXPECT_FALSE(shell.isDesktopIconShown());
    EXPECT_TRUE(shell.showDesktopIcon());
    EXPECT_TRUE(shell.isDesktopIconShown());
    EXPECT_TRUE(shell.hideDesktopIcon());
    EXPECT_FALSE(shell.isDesktopIconShown());
    // One shell event each for the show and the hide, and none for the registration.
    EXPECT_EQ(standin::readShellEvents().size(), 2u); // one This PC notification each

    // An entry of an earlier registration under another id goes too, with its icon value.
    const std::wstring older = L"{11111111-2222-3333-4444-555555555555}";
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, kDesktop + older, L"", REG_SZ, std::wstring(L"Marlune")));
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, kHidden, older, REG_DWORD, 1u));
    // Navigation removal also deletes the earlier id's desktop entry and its value under
    // NewStartPanel, leaving that key empty, as its one-line dump shows.
    EXPECT_TRUE(shell.unregisterNavigation());
    EXPECT_FALSE(shell.isDesktopNameSpaceRegistered());
    EXPECT_FALSE(shellregtest::keyExists(HKEY_CURRENT_USER, kDesktop + older));
    EXPECT_EQ(shellregtest::dump(HKEY_CURRENT_USER, kHidden), "HKCU\\" + standin::utf16ToUtf8(kHidden) + "\n");
}

// Empty arguments give the default tip and tile texts and an empty Target, and the open command is
// the configured application path in quotes.
TEST_F(ExplorerNamespaceTest, ThisPcEntryWithDefaultsAndAQuotedCommand)
{
    qmtest::LogCapture log;
    ASSERT_TRUE(shell.registerMyComputerClsid(L"", L""));
    ASSERT_TRUE(shell.registerMyComputerNameSpace(L""));
    EXPECT_EQ(classDump(kClasses + kThisPc),
              "<class>\n"
              "  @ REG_SZ \"Trovik\"\n"
              "  \"InfoTip\" REG_SZ \"从这里进入Trovik\"\n"
              "  \"System.ItemAuthors\" REG_SZ \"双击进入Trovik\"\n"
              "  \"TileInfo\" REG_SZ \"prop:System.ItemAuthors\"\n"
              "<class>\\DefaultIcon\n"
              "  @ REG_EXPAND_SZ \"" + escaped(getResourceRef(104)) + "\"\n"
              "<class>\\InprocServer32\n"
              "  @ REG_EXPAND_SZ \"%SystemRoot%\\\\system32\\\\shell32.dll\"\n"
              "  \"ThreadingModel\" REG_SZ \"Apartment\"\n"
              "<class>\\Instance\n"
              "  \"CLSID\" REG_SZ \"{0AFACED1-E828-11D1-9187-B532F1E9575D}\"\n"
              "<class>\\Instance\\InitPropertyBag\n"
              "  \"Target\" REG_SZ \"\"\n"
              "<class>\\Shell\n"
              "<class>\\Shell\\Open\n"
              "<class>\\Shell\\Open\\Command\n"
              "  @ REG_SZ \"\\\"C:\\\\Program Files\\\\Halvory\\\\Halvory.exe\\\"\"\n");
    const std::string nameSpace = standin::utf16ToUtf8(kThisPcNameSpace + kThisPc);
    EXPECT_EQ(shellregtest::dump(HKEY_CURRENT_USER, kThisPcNameSpace + kThisPc),
              "HKCU\\" + nameSpace + "\n  @ REG_SZ \"Trovik\"\n");
    EXPECT_TRUE(log.contains(spdlog::level::info, "Set key succeed." + nameSpace));

    EXPECT_TRUE(shell.unregisterMyComputerClsid());
    EXPECT_TRUE(shell.unregisterMyComputerNameSpace());
    EXPECT_TRUE(log.contains(spdlog::level::info, "Delete key succeed. " + nameSpace));
    EXPECT_FALSE(shellregtest::keyExists(HKEY_CURRENT_USER, kClasses + kThisPc));

    // A second removal finds nothing; each call returns false and logs an error naming the key.
    EXPECT_FALSE(shell.unregisterMyComputerNameSpace());
    EXPECT_TRUE(log.contains(spdlog::level::err, "Delete key failed." + nameSpace));
    EXPECT_FALSE(shell.unregisterMyComputerClsid());
    EXPECT_TRUE(log.contains(spdlog::level::err, "Delete key failed." + standin::utf16ToUtf8(kClasses + kThisPc)));
}
