/*
 * Checks SyncFileHandler's static queries on the SyncFileTest machine, where kCache is a
 * registered sync root and kDocs is a folder placeholder carrying id 100. Each test first builds
 * plain files, placeholders or registry entries, then walks a table of inputs and expected
 * results, streaming the input so that a failing row names itself. getPlaceholderFileId and
 * getParentFileId answer from the identity stored on placeholders. containsSyncRoot and
 * isInSyncRoot answer from sync-root registrations seeded in the registry. isSystemFolder is
 * compared against the machine's shell folder paths.
 */
#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"

namespace {

using namespace itemfiles;
using qm::SyncFileHandler;
using syncfiletest::SyncFileTest;

TEST_F(SyncFileTest, PlaceholderFileIdReadsTheIdentityOfPlaceholdersOnly)
{
    // plain.txt exists but is no placeholder, so the table expects 0 for it, the same as for a
    // path that does not exist at all.
    writePlain(kDocs + "\\plain.txt");
    makePlaceholder(kDocs, "ph.txt", 0x1122334455LL, 0);
    // The trailing 4 stores only 4 bytes of the same id as the identity, so the table expects 0
    // rather than the id.
    makePlaceholder(kDocs, "short.txt", 0x1122334455LL, 0, 4);
    const std::pair<std::string, std::int64_t> cases[] = {
        {kDocs + "\\plain.txt", 0},
        {kDocs + "\\missing.txt", 0},
        {"C:/Users/u/Sync/Docs/ph.txt", 0x1122334455LL},  // forward slashes are accepted
        {kDocs + "\\short.txt", 0},                        // an identity under 8 bytes is none
        {kDocs, 100},
    };
    // The kDocs row expects 100 because the fixture made Docs from docsRecord, which carries that
    // id.
    for (const auto& [path, id] : cases)
        EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(path), id) << path;
}

TEST_F(SyncFileTest, ParentFileIdComesFromTheSyncFolderOrTheFolderPlaceholder)
{
    // Type 1 makes folder placeholders; shortsub again gets a 4-byte identity, so files in it must
    // report 0.
    makePlaceholder(kDocs, "sub", 101, 1);
    makePlaceholder(kDocs, "shortsub", 102, 1, 4);
    makeFolder(kDocs + "\\plaindir");
    const std::pair<std::string, std::int64_t> cases[] = {
        {kDocs + "\\a.txt", 100},                // in a sync folder: its server id
        {kCache + "\\loose.txt", 0},             // directly in the main sync folder
        {kDocs + "\\sub\\f.txt", 101},           // in a folder placeholder
        {kDocs + "\\plaindir\\f.txt", 0},        // in a plain folder
        {kDocs + "\\shortsub\\f.txt", 0},        // in a folder whose identity is not 8 bytes
        {"C:/Users/u/Sync/Docs/sub/f.txt", 101},
    };
    // A file's parent id comes from its parent: Docs gives 100, a folder placeholder gives its own
    // id, and kCache, a plain folder or a short identity give 0. The last row shows that forward
    // slashes resolve the same way.
    for (const auto& [path, id] : cases)
        EXPECT_EQ(SyncFileHandler::getParentFileId(path), id) << path;
}

// Writes sync-root registrations for the current user, so the root queries see roots from more
// than one provider.
class SyncRootQueryTest : public SyncFileTest {
protected:
    void seed(const std::wstring& provider, const std::wstring& root)
    {
        const std::wstring sid = WindowsShellExtensions().getCurrentUserSid();
        // The key joins the provider, the user SID and a fixed 1001 with "!". The value is named
        // by the SID and holds the root path. A failing ASSERT here returns from seed only, not
        // from the test body.
        ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, kSyncRootManagerKey + L"\\" + provider + L"!" + sid + L"!1001\\UserSyncRoots",
                                sid, REG_SZ, root));
    }
};

TEST_F(SyncRootQueryTest, OverlapWithTheRootsOfEveryProvider)
{
    // Both queries are checked before any seeding, when the registry holds no roots.
    EXPECT_FALSE(SyncFileHandler::containsSyncRoot("C:\\Users\\u\\Sync")) << "no registry entry, no root";
    EXPECT_FALSE(SyncFileHandler::isInSyncRoot("C:\\Users\\u\\Sync"));
    seed(L"OmbrixBrevan", L"C:\\Users\\u\\Sync");
    seed(L"OtherCloud", L"D:\\Other Cloud");

    struct Case {
        const char* path;
        bool contains;
        bool inRoot;
    };
    // containsSyncRoot is true when a path is a root, lies below one or holds one; isInSyncRoot is
    // true only for the root or a path below it. Paths match by whole components and by case, as
    // the "Syncing" and lower-case rows show.
    const Case cases[] = {
        {"C:\\Users\\u\\Sync", true, true},
        {"C:\\Users\\u\\Sync\\Docs\\x", true, true},
        {"C:\\Users\\u", true, false},          // holds a root
        {"C:\\Users\\u\\Syncing", false, false}, // whole components only
        {"c:\\users\\u\\sync", false, false},    // case-sensitive
        {"D:\\Other Cloud\\y", true, true},      // another provider's root counts too
        {"E:\\Unrelated", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncFileHandler::containsSyncRoot(c.path), c.contains) << c.path;
        EXPECT_EQ(SyncFileHandler::isInSyncRoot(c.path), c.inRoot) << c.path;
    }
}

TEST_F(SyncFileTest, SystemFoldersAreTheFoldersThemselvesAndTheirNamesakesBeside)
{
    // The real shell folder paths are read at run time, so the table holds on any machine layout.
    const std::string windows = wideToUtf8(getFolderPath(CSIDL_WINDOWS));
    const std::string programs = wideToUtf8(getFolderPath(CSIDL_PROGRAM_FILES));
    const std::string programs86 = wideToUtf8(getFolderPath(CSIDL_PROGRAM_FILESX86));
    const std::string roaming = wideToUtf8(getFolderPath(CSIDL_APPDATA));
    const std::string local = wideToUtf8(getFolderPath(CSIDL_LOCAL_APPDATA));
    // A system folder is one of these folders exactly, or a sibling whose name begins with one of
    // them, like programs plus " Backup". A child such as System32 does not count, and neither
    // does a same-named folder on another drive.
    const std::pair<std::string, bool> cases[] = {
        {windows, true},
        {windows + "\\System32", false},  // inside a system folder
        {programs, true},
        {programs86, true},
        {programs + " Backup", true},     // beside, and its name begins with one
        {roaming, true},
        {local, true},
        {roaming + "\\Tool", false},
        {"D:\\Windows", false},           // another drive
        {"D:\\Data", false},
    };
    for (const auto& [path, system] : cases)
        EXPECT_EQ(SyncFileHandler::isSystemFolder(path), system) << path;
}

} // namespace
