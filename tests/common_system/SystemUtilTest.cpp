/*
 * Tests the SystemUtil helpers against the test machine. Machine facts, drive mappings and
 * registry values are set first, then folder paths, names, versions, network data and shell
 * actions are read back. Shell notifications and openings are checked through the event log that
 * readShellEvents returns. The tests that need no machine compare plain values against worked
 * cases.
 */
#include <regex>

#include <gtest/gtest.h>

#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

using SystemUtil = qmtest::MachineTest;

namespace {
// The machine environment key, in which the client's install path is stored as a value.
const wchar_t* const kEnvironment = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
}

TEST_F(SystemUtil, KnownFoldersAndOwnFolder)
{
    standin::setMachineFact("userName", "alice");
    EXPECT_EQ(getCommonAppDataPath(), L"C:\\ProgramData");
    EXPECT_EQ(getAppDataPathA(), "C:\\Users\\alice\\AppData\\Roaming");
    EXPECT_EQ(getCppDataDir(), "C:\\Users\\alice\\AppData\\Roaming\\Halvory\\CPP");
    // An unknown folder id gives an empty path.
    EXPECT_EQ(getFolderPath(0x7777), L"");
    const std::wstring folder = getModuleDirectory();
    ASSERT_FALSE(folder.empty());
    // The module folder has no trailing backslash, so the resource reference adds one.
    EXPECT_NE(folder.back(), L'\\');
    // The reference is the resource library inside the module folder, followed by a comma and the
    // negated id: 104 becomes ",-104".
    EXPECT_EQ(getResourceRef(104), folder + L"\\BrevanResource.dll,-104");
}

TEST_F(SystemUtil, ClientInstallDirectory)
{
    qmtest::LogCapture log;
    // With no value at all, the result is empty and the error text is logged.
    EXPECT_EQ(getClientInstallDirectory(), L"");
    EXPECT_TRUE(log.contains(spdlog::level::err, "无法获取云盘安装目录"));

    // The same path stored as REG_EXPAND_SZ is not accepted.
    ASSERT_TRUE(setRegValueText(HKEY_LOCAL_MACHINE, kEnvironment, L"Halvory", {REG_EXPAND_SZ, L"D:\\Client\\Halvory.exe"}));
    log.clear();
    EXPECT_EQ(getClientInstallDirectory(), L"");
    EXPECT_TRUE(log.contains(spdlog::level::err, "无法获取云盘安装目录"));

    ASSERT_TRUE(setRegValueText(HKEY_LOCAL_MACHINE, kEnvironment, L"Halvory", {REG_SZ, L"D:\\Client\\Halvory.exe"}));
    // The directory is the stored path with its last part removed, so "D:\Client\Halvory.exe"
    // gives "D:\Client".
    EXPECT_EQ(getClientInstallDirectory(), L"D:\\Client");
}

TEST_F(SystemUtil, DependentFileDirectory)
{
    // Maps drive D to a folder of the test machine, so that files written there are seen under
    // D:\.
    standin::setDrive('D', machine.root() + "/drive_d");
    const std::string client = machine.root() + "/drive_d/Client";
    ASSERT_TRUE(setRegValueText(HKEY_LOCAL_MACHINE, kEnvironment, L"Halvory", {REG_SZ, L"D:\\Client\\Halvory.exe"}));
    const std::wstring fallback = L"D:\\Client\\dependent-file";
    // The fallback is the install directory followed by "\dependent-file".
    EXPECT_EQ(getDependentFileDir(), fallback); // no current.json

    qmtest::TestMachine::writeFile(client + "/2.1.0/dependent-file/Tessary.dll", "elf");
    // The "x" folder holds the library too, but it may only be reached through the paths tested
    // below, which are refused.
    qmtest::TestMachine::writeFile(client + "/x/dependent-file/Tessary.dll", "elf");
    // Only a version text that names a folder directly under the install directory, and that holds
    // the library, is used; every other case gives the fallback.
    const std::pair<std::string, std::wstring> cases[] = {
        {R"({"version": "2.1.0"})", L"D:\\Client\\2.1.0\\dependent-file"},
        {R"({"version": "3.0.0"})", fallback},          // no library there
        {R"({"version": 3})", fallback},                // not a text
        {R"({"other": "2.1.0"})", fallback},
        {"not json", fallback},
        {R"({"version": "..\\Client\\x"})", fallback},  // a path, not a version folder
        {R"({"version": "../x"})", fallback},
        {R"({"version": ".."})", fallback},
    };
    for (const auto& [json, expected] : cases) {
        // Each case overwrites current.json before the directory is read again.
        qmtest::TestMachine::writeFile(client + "/current.json", json);
        EXPECT_EQ(getDependentFileDir(), expected) << json;
    }
}

TEST_F(SystemUtil, Names)
{
    standin::setMachineFact("computerName", "DESKTOP-1");
    standin::setMachineFact("userName", "bob");
    EXPECT_EQ(readComputerName(), L"DESKTOP-1");
    EXPECT_EQ(getUserName(), L"bob");
}

TEST(SystemValues, ClampToDword)
{
    // 0xFFFFFFFF is the largest value that fits a DWORD; big is one step past 2^32.
    std::uint64_t small = 5, edge = 0xFFFFFFFFull, big = 0x100000005ull;
    EXPECT_EQ(clampToDword(small), 5u);
    EXPECT_EQ(clampToDword(edge), 0xFFFFFFFFu);
    EXPECT_EQ(clampToDword(big), 0xFFFFFFFFu);
    // The argument is clamped in place, so big itself now holds 0xFFFFFFFF.
    EXPECT_EQ(big, 0xFFFFFFFFull);
}

TEST(SystemValues, CompareVersion)
{
    // Fields compare as numbers, so 10 > 9. The side with more fields wins a tie even on zeros, so
    // "1.2" < "1.2.0" and "1.0.0" > "1". Spaces are ignored. Only leading digits count, so "2a.1"
    // equals "2.1", and "x" counts as 0. A negative field is lower, so "1.-1" < "1.0".
    const std::tuple<const char*, const char*, int> cases[] = {
        {"1.2.10", "1.2.9", 1}, {"1.2", "1.2.0", -1}, {" 1.0 ", "1.0", 0}, {"", "", 0},
        {"2a.1", "2.1", 0},     {"1.x", "1.0", 0},    {"1.-1", "1.0", -1}, {"10", "9", 1},
        {"1.2.3", "1.3", -1},   {"1.0.0", "1", 1},
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(compareVersion(a, b), expected) << a << " vs " << b;
}

TEST(SystemValues, GuidText)
{
    const std::string first = newGuidString();
    // The pattern is an upper-case version-4 GUID without braces.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first;
    EXPECT_NE(first, newGuidString());
}

TEST_F(SystemUtil, SystemFileVersion)
{
    standin::setMachineFact("windowsVersion", {{"major", 10}, {"minor", 0}, {"build", 22000}});
    VS_FIXEDFILEINFO info{};
    getSystemFileVersion(info);
    // The major version is the high word of dwFileVersionMS and the minor version its low word;
    // the build is the high word of dwFileVersionLS.
    EXPECT_EQ(info.dwFileVersionMS >> 16, 10u);
    EXPECT_EQ(info.dwFileVersionMS & 0xFFFF, 0u);
    EXPECT_EQ(info.dwFileVersionLS >> 16, 22000u);

    standin::setMachineFact("windowsVersion", "unreadable");
    VS_FIXEDFILEINFO untouched{};
    untouched.dwFileVersionMS = 0x1234;
    // When the version cannot be read, the structure is left as it was.
    getSystemFileVersion(untouched);
    EXPECT_EQ(untouched.dwFileVersionMS, 0x1234u);
}

TEST_F(SystemUtil, NetworkIdentity)
{
    standin::setMachineFact("networkAdapters", nlohmann::json::array({
        {{"type", "wifi"}, {"mac", "AA:BB:CC:DD:EE:FF"}, {"ipv4", {"0.0.0.0"}}},
        {{"type", "other"}, {"mac", "11:22:33:44:55:66"}, {"ipv4", {"172.16.0.1"}}},
        {{"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}, {"ipv4", {"127.0.0.1", "192.168.3.4"}}},
    }));
    // The MAC comes from the ethernet adapter, not from the first adapter listed, and is given in
    // lower case.
    EXPECT_EQ(readMacAddress(), "00:1a:2b:3c:4d:5e");
    // The address comes from the ethernet adapter, passing over the loopback address listed first.
    EXPECT_EQ(getIpAddress(), "192.168.3.4");

    // More adapters than the first buffer holds are still read.
    nlohmann::json many = nlohmann::json::array();
    // The forty other adapters before the ethernet one need more room than the first buffer gives.
    for (int i = 0; i < 40; ++i)
        many.push_back({{"type", "other"}, {"ipv4", {"10.1.0." + std::to_string(i)}}});
    many.push_back({{"type", "ethernet"}, {"mac", "02:00:00:00:00:01"}, {"ipv4", {"10.9.9.9"}}});
    standin::setMachineFact("networkAdapters", many);
    EXPECT_EQ(readMacAddress(), "02:00:00:00:00:01");
    EXPECT_EQ(getIpAddress(), "10.9.9.9");

    // With no adapters, both results are empty.
    standin::setMachineFact("networkAdapters", nlohmann::json::array());
    EXPECT_EQ(readMacAddress(), "");
    EXPECT_EQ(getIpAddress(), "");
}

TEST_F(SystemUtil, ExplorerNotificationsAndOpening)
{
    qmtest::LogCapture log;
    qmtest::TestMachine::writeFile(machine.driveC() + "/Data/Sync/a.txt", "x");
    notifyFolderChanged(L"C:\\Data\\Sync");
    notifyItemChanged(L"C:\\Data\\Sync\\a.txt");
    notifyThisPcChanged();
    notifyAssociationsChanged();
    openExplorer(L"C:/Data/Sync");
    openExplorer(L"shell:::{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}");
    openExplorer(L"C:/Missing");

    const auto events = standin::readShellEvents();
    // Four notifications and three openings give seven events, in the order of the calls.
    ASSERT_EQ(events.size(), 7u);
    // Each entry holds the event id, the flags and the first item; the association change carries
    // no item.
    const std::tuple<long, unsigned, nlohmann::json> notes[] = {
        {SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, "C:\\Data\\Sync"},
        {SHCNE_UPDATEITEM, SHCNF_PATHW, "C:\\Data\\Sync\\a.txt"},
        {SHCNE_UPDATEITEM, SHCNF_PATHW, "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
        {SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i]["eventId"], std::get<0>(notes[i])) << i;
        EXPECT_EQ(events[i]["flags"], std::get<1>(notes[i])) << i;
        EXPECT_EQ(events[i]["item1"], std::get<2>(notes[i])) << i;
    }
    // A folder path is opened with the explore verb, and its slashes become backslashes.
    EXPECT_EQ(events[4]["verb"], "explore");
    EXPECT_EQ(events[4]["file"], "C:\\Data\\Sync");
    // A shell: path is passed to explorer.exe as a parameter.
    EXPECT_EQ(events[5]["verb"], "open");
    EXPECT_EQ(events[5]["file"], "explorer.exe");
    EXPECT_EQ(events[5]["parameters"], "shell:::{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}");
    const auto info = log.texts(spdlog::level::info);
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], "[openExplorer] success, path=C:\\Data\\Sync, ShellExecute result=" + events[4]["result"].dump());
    // A failed opening is logged at info level, with the result as a number.
    EXPECT_EQ(info[2], "[openExplorer] failed, path=C:\\Missing, ShellExecute result=2");
}
