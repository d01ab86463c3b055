/*
 * Checks the path text helpers against tables of inputs and expected outputs: long-path prefixing
 * by byte count, splitting a path into name, extension and parent, the normal form paths are
 * compared in, and the tests for sub-paths, drive roots and the Windows temp folder. Each table
 * row is checked in a loop that prints the input on failure, so a new spelling needs only one more
 * row.
 */
#include <string>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"

TEST(PathText, LongPathRuleCountsUtf8Bytes)
{
    const std::string base = "C:\\";
    // "C:\" plus 257 letters is exactly 260 bytes, the longest path left without the "\\?\"
    // prefix; one more letter makes 261 and gets it.
    const std::string at260 = base + std::string(257, 'a');
    const std::string at261 = base + std::string(258, 'a');
    // 86 three-byte characters + "C:\" = 261 bytes but only 89 characters.
    std::string chinese = base;
    // The prefix is expected for this path as well, so the limit is measured on the std::string
    // size, not on characters.
    for (int i = 0; i < 86; ++i)
        chinese += "\xE4\xB8\xAD";
    ASSERT_EQ(at260.size(), 260u);
    ASSERT_EQ(chinese.size(), 261u);

    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {at260, at260},
        {at261, "\\\\?\\" + at261},
        {chinese, "\\\\?\\" + chinese},
        {"\\\\?\\" + at261, "\\\\?\\" + at261},
        {"C:\\short", "C:\\short"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toLongPath(c.path), c.expected) << c.path.size();
    // Prefixing is idempotent: a path already starting with "\\?\" comes back unchanged rather
    // than prefixed twice, as the fourth row also shows.
    EXPECT_EQ(toLongPath(toLongPath(at261)), toLongPath(at261));
    // stripLongPathPrefix removes the prefix when present and returns any other text untouched.
    EXPECT_EQ(stripLongPathPrefix("\\\\?\\C:\\x"), "C:\\x");
    EXPECT_EQ(stripLongPathPrefix("C:\\x"), "C:\\x");
}

TEST(PathText, SplitsNamesExtensionsAndParents)
{
    struct Case {
        std::string path, name, extension, parent;
    };
    // Rows show that a leading dot is not an extension, that a trailing backslash leaves an empty
    // name and makes the parent the folder above, that only backslashes split off a name while the
    // parent comes back with backslashes, and that a dot in a folder name still yields an
    // extension, here "tmp\file".
    const Case cases[] = {
        {"C:\\a\\b\\archive.tar.gz", "archive.tar.gz", "gz", "C:\\a\\b"},
        {".profile", ".profile", "", ""},
        {"C:\\a\\b\\", "", "", "C:\\a"},
        {"C:\\a\\b", "b", "", "C:\\a"},
        {"C:/a/b/c.txt", "C:/a/b/c.txt", "txt", "C:\\a\\b"},
        {"C:\\x.tmp\\file", "file", "tmp\\file", "C:\\x.tmp"},
        {"noslash", "noslash", "", ""},
        {"C:\\", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getFileName(c.path), c.name) << c.path;
        EXPECT_EQ(getExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(getParentPath(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(toBackslashes("C:/a/b"), "C:\\a\\b");
    EXPECT_EQ(toForwardSlashes("C:\\a\\b"), "C:/a/b");
}

// Every spelling of one item has one normal form, the one the engine compares paths in.
TEST(PathText, NormalFormOfEverySpellingOfAPath)
{
    struct Case {
        std::string path, normal;
    };
    // Traced rows: "C:\Sync\..\..\canary.txt" climbs past the root and stops there, giving
    // "C:\canary.txt"; the drive letter is upper-cased and "\\?\" dropped while names keep their
    // case; "..x" and "..." are ordinary names; a trailing separator is dropped except in "C:\".
    const Case cases[] = {
        {"C:\\Sync", "C:\\Sync"},
        {"C:\\Sync\\", "C:\\Sync"},
        {"C:\\\\Sync", "C:\\Sync"},
        {"C:\\Sync\\.", "C:\\Sync"},
        {"C:\\Sync\\.\\sub\\\\", "C:\\Sync\\sub"},
        {"C:/Sync/sub/", "C:\\Sync\\sub"},
        {"c:\\Sync", "C:\\Sync"},
        {"\\\\?\\C:\\Sync\\sub", "C:\\Sync\\sub"},
        {"C:\\Sync\\..\\..\\canary.txt", "C:\\canary.txt"},
        {"C:\\Sync\\zz\\..\\..", "C:\\"},
        {"C:\\..\\..", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:\\Sync\\Name", "C:\\Sync\\Name"},  // names keep their case
        {"\\Sync\\sub", "\\Sync\\sub"},
        {"\\Sync\\sub\\..", "\\Sync"},
        {"C:\\Sync\\..x\\.y\\...", "C:\\Sync\\..x\\.y\\..."},
        {"C:\\Sync\\sub/x", "C:\\Sync\\sub\\x"},
        {"C:\\Sync\\\\", "C:\\Sync"},
        {"c:\\", "C:\\"},
        {"Sync\\sub\\", "Sync\\sub"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalPath(c.path), c.normal) << c.path;
}

TEST(PathText, TellsSubPathsDriveRootsAndWindowsTemp)
{
    struct SubCase {
        std::string ancestor, path;
        bool expected;
    };
    // isSubPathOf acts as a text prefix followed by a backslash or the end: "C:\a" is no ancestor
    // of "C:\ab", case matters ("C:\A"), an ancestor ending in a backslash needs another backslash
    // after it ("C:\a\\b"), and an empty ancestor matches any path starting with a backslash.
    const SubCase subCases[] = {
        {"C:\\a", "C:\\a\\b", true},   {"C:\\a", "C:\\ab", false}, {"C:\\a\\", "C:\\a\\b", false},
        {"C:\\A", "C:\\a\\b", false},  {"C:\\a", "C:\\a", true},   {"C:\\a\\b", "C:\\a", false},
        {"C:\\a\\", "C:\\a\\", true},  {"C:\\a\\", "C:\\a\\\\b", true}, {"", "\\x", true},
        {"", "C:\\x", false},        {"C:\\a\\b", "C:\\a\\bc\\d", false},
    };
    for (const auto& c : subCases)
        EXPECT_EQ(isSubPathOf(c.ancestor, c.path), c.expected) << c.ancestor << " / " << c.path;

    struct RootCase {
        std::string path;
        bool expected;
    };
    // A drive root is a letter, a colon and one slash of either kind, with or without "\\?\"; "C:"
    // and "1:\" are not roots.
    const RootCase rootCases[] = {
        {"C:\\", true}, {"\\\\?\\C:\\", true}, {"z:/", true}, {"C:", false},
        {"C:\\x", false}, {"", false}, {"1:\\", false}, {"\\\\?\\C:\\x", false},
    };
    for (const auto& c : rootCases)
        EXPECT_EQ(isDriveRoot(c.path), c.expected) << c.path;

    // Only the C: drive's Windows\Temp counts, and the folder itself is included.
    EXPECT_TRUE(isUnderWindowsTemp("C:\\Windows\\Temp\\x.log"));
    EXPECT_TRUE(isUnderWindowsTemp("C:\\Windows\\Temp"));
    EXPECT_FALSE(isUnderWindowsTemp("C:\\Windows\\System32"));
    EXPECT_FALSE(isUnderWindowsTemp("D:\\Windows\\Temp\\x"));
}
