/*
 * Tests how WindowsShellExtensions keeps sync-root entries under the machine's SyncRootManager
 * key. Each entry key is named "provider!SID!userId". Under it, a UserSyncRoots subkey holds a
 * value named by the Windows user's SID, and that value's text is the root folder. The fixture
 * stores the cloud user id in the config table and reads the current SID. Entries are created
 * either through the class under test or written directly by seed(). The tests then check that
 * each lookup and removal picks entries by exact provider, SID, user and root.
 */
#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "tests/common_shellreg/ShellregTestSupport.h"

namespace {

// Every test starts with the userId "1001" and the SID of the current Windows user; the helpers
// build entry ids from that SID and read the registry back.
class SyncRootTest : public qmtest::MachineTest {
protected:
    // The config table must exist before setUser() can store the user id in it.
    void SetUp() override
    {
        // The SID cannot be empty, because every id() built later embeds it.
        ASSERT_TRUE(createConfigTable());
        setUser("1001");
        sid = shell.getCurrentUserSid();
        ASSERT_FALSE(sid.empty());
    }

    // ASSERT_TRUE inside this helper marks the test failed but returns only from the helper, so
    // the test goes on running.
    static void setUser(const char* userId) { ASSERT_TRUE(setConfigValue("userId", userId)); }

    // An entry written directly, as another program (or another user) would have left it.
    void seed(const std::wstring& id, const std::wstring& entrySid, const std::wstring& root)
    {
        // The value name is the entry's SID and its text is the root, so a root can be put under
        // any SID, including one that is not the current user's.
        ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, kSyncRootManagerKey + L"\\" + id + L"\\UserSyncRoots", entrySid,
                                REG_SZ, root));
    }
    // With the provider "P" and the user "1001" this gives "P!<sid>!1001"; it always uses the
    // fixture's SID, so entries of another Windows user are spelled out by hand.
    std::wstring id(const std::wstring& provider, const std::wstring& user) const
    {
        return provider + L"!" + sid + L"!" + user;
    }
    // Checks only whether the entry key is there, not what values it holds.
    bool exists(const std::wstring& entryId) const
    {
        return shellregtest::keyExists(HKEY_LOCAL_MACHINE, kSyncRootManagerKey + L"\\" + entryId);
    }
    // Starts from an empty list, so the result holds only what the lookup added.
    std::list<std::wstring> currentRoots()
    {
        std::list<std::wstring> roots;
        shell.getCurrentUidSyncRootAbsolutePath(roots);
        return roots;
    }

    WindowsShellExtensions shell;
    std::wstring sid;
};

} // namespace

// When the base key is missing, nothing is found and unregistering still reports success.
TEST_F(SyncRootTest, WithoutTheBaseKeyNothingIsFound)
{
    // The list starts non-empty to show that the lookups neither clear it nor add to it.
    std::list<std::wstring> roots{L"kept"};
    EXPECT_EQ(shell.getCurrentUidSyncRoot(), L"");
    shell.getCurrentUidSyncRootAbsolutePath(roots);
    shell.getQMSyncRootAbsolutePath(roots);
    shell.getAllSyncRootAbsolutePath(roots);
    EXPECT_EQ(roots, std::list<std::wstring>{L"kept"});
    // This reports true here, but false at the second removal below, where the base key exists and
    // holds no matching entry.
    EXPECT_TRUE(shell.unregisterSyncRootManager(L"C:\\Sync", L"OmbrixBrevan"));
    EXPECT_FALSE(shell.isSyncRootRegistered());
}

TEST_F(SyncRootTest, RegisterWritesTheEntryAndUnregisterRemovesIt)
{
    qmtest::LogCapture log;
    ASSERT_TRUE(shell.registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
    const std::string id8 = wideToUtf8(id(L"OmbrixBrevan", L"1001"));
    // The icon text is the resource reference returned for id 104.
    const std::string icon = wideToUtf8(getResourceRef(104));
    std::string iconEscaped;
    // The dump doubles each backslash inside a quoted value, so "C:\Dir\r.dll,-104" appears as
    // "C:\\Dir\\r.dll,-104", in the same way the root C:\Sync is written as C:\\Sync.
    for (char c : icon)
        iconEscaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The expected dump is the base key, then the entry key with four values, then its
    // UserSyncRoots subkey with the single SID value.
    EXPECT_EQ(shellregtest::dump(HKEY_LOCAL_MACHINE, kSyncRootManagerKey),
              "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager\n"
              "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager\\" + id8 + "\n"
              "  \"DisplayNameResource\" REG_EXPAND_SZ \"Marlune\"\n"
              "  \"Flags\" REG_DWORD 610\n"
              "  \"IconResource\" REG_EXPAND_SZ \"" + iconEscaped + "\"\n"
              "  \"ThumbnailProvider\" REG_SZ \"{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}\"\n"
              "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager\\" + id8 + "\\UserSyncRoots\n"
              "  \"" + wideToUtf8(sid) + "\" REG_SZ \"C:\\\\Sync\"\n");
    // The success line is logged at critical level, and the entry id follows the period with no
    // space.
    EXPECT_TRUE(log.contains(spdlog::level::critical, "[Reg] Write SyncRootManager successfully." + id8));
    EXPECT_EQ(shell.getCurrentUidSyncRoot(), L"C:\\Sync");
    EXPECT_TRUE(shell.isSyncRootRegistered());

    // Paths compare exactly: nothing matches and nothing is removed.
    EXPECT_FALSE(shell.unregisterSyncRootManager(L"c:\\sync", L"OmbrixBrevan"));
    EXPECT_TRUE(exists(id(L"OmbrixBrevan", L"1001")));
    EXPECT_TRUE(shell.unregisterSyncRootManager(L"C:\\Sync", L"OmbrixBrevan"));
    EXPECT_TRUE(log.contains(spdlog::level::critical, "[Reg] Delete SyncRootManager successfully." + id8));
    // Only the entry goes; the base key is left, empty.
    EXPECT_EQ(shellregtest::dump(HKEY_LOCAL_MACHINE, kSyncRootManagerKey),
              "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager\n");
    // The base key stays: a second removal finds no entry of the root, and says so.
    EXPECT_FALSE(shell.unregisterSyncRootManager(L"C:\\Sync", L"OmbrixBrevan"));
    // The failed removals above log no error line.
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{});
}

TEST_F(SyncRootTest, AFailedWriteLeavesNoEntry)
{
    // With the machine reported as not elevated, the write is refused.
    ASSERT_TRUE(standin::setMachineFact("elevated", false));
    qmtest::LogCapture log;
    // Registration reports failure, logs the entry id and, as the next check shows, leaves no
    // entry key.
    EXPECT_FALSE(shell.registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "[Reg] Write SyncRootManager Failed. " + wideToUtf8(id(L"OmbrixBrevan", L"1001"))));
    EXPECT_FALSE(exists(id(L"OmbrixBrevan", L"1001")));
}

// A write that fails half-way (the first values are in place) takes the whole entry back.
TEST_F(SyncRootTest, AWriteThatFailsHalfWayLeavesNoEntry)
{
    // From here on, writing any value named IconResource fails inside the registry store, while
    // the keys are still created.
    shellregtest::refuseRegistryValue("IconResource");
    qmtest::LogCapture log;
    EXPECT_FALSE(shell.registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "[Reg] Write SyncRootManager Failed. " + wideToUtf8(id(L"OmbrixBrevan", L"1001"))));
    EXPECT_FALSE(exists(id(L"OmbrixBrevan", L"1001")));
}

TEST_F(SyncRootTest, AnEmptyUserIdIsRegisteredWithAWarning)
{
    // An empty user id still registers; the entry id then ends with the separator, as in
    // "P!<sid>!".
    setUser("");
    qmtest::LogCapture log;
    EXPECT_TRUE(shell.registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
    EXPECT_TRUE(exists(id(L"OmbrixBrevan", L"")));
    EXPECT_EQ(log.texts(spdlog::level::warn).size(), 1u);
    // The current-user lookup finds nothing for an empty user id, even though the entry exists.
    EXPECT_TRUE(currentRoots().empty());
}

TEST_F(SyncRootTest, CustomFoldersAndOtherProviders)
{
    ASSERT_TRUE(shell.registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
    ASSERT_TRUE(shell.registerSyncRootManager(L"OmbrixBrevan-Docs", L"D:\\Work\\Docs"));
    seed(id(L"OtherCloud", L"1001"), sid, L"E:\\Other");
    // These two entries carry the same SID and user but belong to other providers.
    seed(id(L"XOmbrixBrevan", L"1001"), sid, L"E:\\Lookalike"); // contains the name, is not ours

    // The plain provider's root is returned, not the one registered under the "-Docs" provider.
    EXPECT_EQ(shell.getCurrentUidSyncRoot(), L"C:\\Sync");
    // The suffix is looked up after the provider name; an unknown suffix gives an empty text.
    EXPECT_EQ(shell.getSyncRootBySuffix(L"Docs"), L"D:\\Work\\Docs");
    EXPECT_EQ(shell.getSyncRootBySuffix(L"Missing"), L"");
    EXPECT_EQ(currentRoots(), (std::list<std::wstring>{L"C:\\Sync", L"D:\\Work\\Docs"}));
    std::list<std::wstring> ours, all;
    shell.getQMSyncRootAbsolutePath(ours);
    shell.getAllSyncRootAbsolutePath(all);
    EXPECT_EQ(ours, (std::list<std::wstring>{L"C:\\Sync", L"D:\\Work\\Docs"}));
    // Only the full list includes the foreign providers, and "XOmbrixBrevan" stays out of ours
    // even though it contains the provider name.
    EXPECT_EQ(all, (std::list<std::wstring>{L"C:\\Sync", L"D:\\Work\\Docs", L"E:\\Other", L"E:\\Lookalike"}));

    std::vector<std::pair<std::wstring, std::wstring>> visited;
    // The walk reports the full key path of each entry together with its root.
    shell.walkCurrentUidSyncRoot([&](const std::wstring& key, const std::wstring& root) { visited.emplace_back(key, root); });
    ASSERT_EQ(visited.size(), 2u);
    EXPECT_EQ(visited[1].first, kSyncRootManagerKey + L"\\" + id(L"OmbrixBrevan-Docs", L"1001"));
    EXPECT_EQ(visited[1].second, L"D:\\Work\\Docs");
}

TEST_F(SyncRootTest, UsersAreComparedAsWholeFields)
{
    const std::wstring otherSid = L"S-1-5-21-1-2-3-9999";
    // A prefix comparison of the user "100" would also match the "1001" entry below, so users must
    // compare as whole fields.
    seed(id(L"OmbrixBrevan", L"100"), sid, L"C:\\Hundred");
    seed(id(L"OmbrixBrevan", L"1001"), sid, L"C:\\Sync");
    // Same provider and user, but another Windows user's SID and the same root.
    seed(L"OmbrixBrevan!" + otherSid + L"!100", otherSid, L"C:\\Sync");
    setUser("100");

    EXPECT_EQ(currentRoots(), std::list<std::wstring>{L"C:\\Hundred"}); // never user 1001's root
    // This removes only the entry for the current SID and the user 100.
    shell.deleteAllSyncRootUnderCurrentUid();
    EXPECT_FALSE(exists(id(L"OmbrixBrevan", L"100")));
    EXPECT_TRUE(exists(id(L"OmbrixBrevan", L"1001")));
    EXPECT_TRUE(exists(L"OmbrixBrevan!" + otherSid + L"!100"));

    // Without a user id every cloud user of this Windows user goes, and no other Windows user's.
    setUser("");
    shell.deleteAllSyncRootUnderCurrentUid();
    EXPECT_FALSE(exists(id(L"OmbrixBrevan", L"1001")));
    EXPECT_TRUE(exists(L"OmbrixBrevan!" + otherSid + L"!100"));
}

TEST_F(SyncRootTest, UnregisterRemovesEveryCloudUserOfTheRootAndNothingElse)
{
    seed(id(L"OmbrixBrevan", L"1001"), sid, L"C:\\Sync");
    seed(id(L"OmbrixBrevan", L"1002"), sid, L"C:\\Sync");
    seed(id(L"XOmbrixBrevan", L"1001"), sid, L"C:\\Sync");
    seed(id(L"OmbrixBrevan-Docs", L"1001"), sid, L"C:\\Sync");
    seed(L"OmbrixBrevan!S-1-5-21-1-2-3-9999!1001", L"S-1-5-21-1-2-3-9999", L"C:\\Sync");

    // Removal by root takes every cloud user of the exact provider under this SID; the lookalike
    // provider, the "-Docs" provider and the other SID keep their entries even though they share
    // the root.
    EXPECT_TRUE(shell.unregisterSyncRootManager(L"C:\\Sync", L"OmbrixBrevan"));
    EXPECT_FALSE(exists(id(L"OmbrixBrevan", L"1001")));
    EXPECT_FALSE(exists(id(L"OmbrixBrevan", L"1002")));
    EXPECT_TRUE(exists(id(L"XOmbrixBrevan", L"1001")));
    EXPECT_TRUE(exists(id(L"OmbrixBrevan-Docs", L"1001")));
    EXPECT_TRUE(exists(L"OmbrixBrevan!S-1-5-21-1-2-3-9999!1001"));
}

TEST_F(SyncRootTest, ValuesOfOtherTypesAreSkipped)
{
    // The SID value exists, but as a REG_DWORD holding 7 rather than as text.
    ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, kSyncRootManagerKey + L"\\" + id(L"OmbrixBrevan", L"1001") +
                                                    L"\\UserSyncRoots",
                            sid, REG_DWORD, 7u));
    // An empty root text is not reported either.
    seed(id(L"OmbrixBrevan-Empty", L"1001"), sid, L"");
    std::list<std::wstring> all;
    shell.getAllSyncRootAbsolutePath(all);
    EXPECT_TRUE(all.empty());
    EXPECT_TRUE(currentRoots().empty());
    EXPECT_EQ(shell.getCurrentUidSyncRoot(), L"");
}

TEST_F(SyncRootTest, NewRegistryGuidIsBracedText)
{
    const std::wstring guid = shell.newRegistryGuid();
    // 38 characters are 32 hex digits, 4 hyphens and 2 braces.
    ASSERT_EQ(guid.size(), 38u);
    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(guid.c_str(), &parsed), S_OK);
    // Two calls give different GUIDs.
    EXPECT_NE(shell.newRegistryGuid(), guid);
}
