#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/version/FileVersion.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

using Map = std::map<std::string, std::string>;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

// Adds a log capture to the machine fixture, so each test can count exactly what was logged.
// fixture turns a Linux fixture path into a Windows path.
class FileVersionTest : public qmtest::MachineTest {
protected:
    static std::wstring fixture(const char* linuxPath) { return standin::toWindowsPath(linuxPath); }

    // The whole version block of a file.
    static std::vector<char> blockOf(const std::wstring& path)
    {
        // The size call reports the handle value, which is then passed back to
        // GetFileVersionInfoW. On a zero size or a failed read, the test records a failure but
        // still returns the vector, which may be empty.
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        std::vector<char> block(size);
        if (size == 0 || !GetFileVersionInfoW(path.c_str(), handle, size, block.data()))
            ADD_FAILURE() << "no version information";
        return block;
    }

    qmtest::LogCapture log;
};

TEST_F(FileVersionTest, ReadsAllThreeStringsThroughTheTranslation)
{
    const Map expected = {
        {"FileDescription", "\xE5\x90\x8C\xE6\xAD\xA5\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF desktop"},
        {"ProductName", "Fixture Product"},
        {"ProductVersion", "3.2.1.45"},
    };
    // All three names are found and nothing is logged.
    EXPECT_EQ(getFileDescMap(fixture(QM_FIXTURE_FULL)), expected);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FileVersionTest, MissingStringsAreLeftOutWithOneWarningEach)
{
    // Each missing name is left out of the map and adds one warning that names the sub-block
    // queried. There are no other log lines.
    EXPECT_EQ(getFileDescMap(fixture(QM_FIXTURE_PRODUCT_ONLY)), (Map{{"ProductVersion", "1.0.0.7"}}));
    const std::vector<std::string> expected = {
        "VerQueryValueA() 返回空, subBlock->\\StringFileInfo\\080404b0\\FileDescription, lpBuffer->0x0",
        "VerQueryValueA() 返回空, subBlock->\\StringFileInfo\\080404b0\\ProductName, lpBuffer->0x0",
    };
    EXPECT_EQ(log.texts(warn), expected);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(FileVersionTest, OnlyTheFirstTranslationIsRead)
{
    // The strings are filed under 04090000, the first of 04090000 and 080404b0.
    const Map expected = {
        {"FileDescription", "Second language first"},
        {"ProductName", "Fixture Product Two"},
        {"ProductVersion", "2.0"},
    };
    // The strings come from the first translation entry alone; the second entry is never read.
    EXPECT_EQ(getFileDescMap(fixture(QM_FIXTURE_TWO_TRANSLATIONS)), expected);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FileVersionTest, WithoutTranslationTableTheMapIsEmpty)
{
    // With no translation table no name is queried, so there is a single error line and the map is
    // empty.
    EXPECT_TRUE(getFileDescMap(fixture(QM_FIXTURE_NO_TRANSLATION)).empty());
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"\\VarFileInfo\\Translation 大小获取失败，cbTranslate -> 0"});
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(FileVersionTest, FilesWithoutVersionInformationGiveAnEmptyMap)
{
    qmtest::TestMachine::writeFile(machine.driveC() + "/notes.txt", "plain text, no version data\n");
    // A fixture without a version resource, a plain text file, a missing file and a drive root all
    // stop at the size query. The log is cleared before each path, so each gives exactly one info
    // line.
    const std::wstring paths[] = {
        fixture(QM_FIXTURE_NONE),
        L"C:\\notes.txt",
        L"C:\\missing\\Program.exe",
        L"C:\\",
    };
    for (const auto& path : paths) {
        log.clear();
        EXPECT_TRUE(getFileDescMap(path).empty());
        EXPECT_EQ(log.texts(info), std::vector<std::string>{"GetFileVersionInfoSize 返回大小为0"});
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST_F(FileVersionTest, SubBlockPathsAreCutAtFortyNineCharacters)
{
    const std::vector<char> block = blockOf(fixture(QM_FIXTURE_FULL));
    // "\StringFileInfo\080404b0\" is 25 characters; the name below makes 55.
    const std::string longName = "ProductVersionWithAVeryLongName";
    // The path kept is 49 characters: the 25-character prefix plus the first 24 characters of the
    // name.
    const std::string cut = std::string("\\StringFileInfo\\080404b0\\") + longName.substr(0, 24);

    // The too-long name gives a warning with the cut path and the full name, then a failed query
    // on the cut path, so only ProductName makes it into the map.
    const Map result = constructFileDescMap(block.data(), {longName, "ProductName"});
    EXPECT_EQ(result, (Map{{"ProductName", "Fixture Product"}}));
    const std::vector<std::string> expected = {
        "constructFileDescMap() 缓冲区过小, subBlock->" + cut + ", i->" + longName,
        "VerQueryValueA() 返回空, subBlock->" + cut + ", lpBuffer->0x0",
    };
    EXPECT_EQ(log.texts(warn), expected);
}

TEST_F(FileVersionTest, NamesAreReadInTheGivenOrderAndSubset)
{
    const std::vector<char> block = blockOf(fixture(QM_FIXTURE_FULL));
    // Only the names passed in are read, and any string in the block can be asked for. An empty
    // list gives an empty map and no log lines.
    EXPECT_EQ(constructFileDescMap(block.data(), {"ProductVersion"}), (Map{{"ProductVersion", "3.2.1.45"}}));
    // FileVersion is part of the file's strings too, though getFileDescMap does not ask for it.
    EXPECT_EQ(constructFileDescMap(block.data(), {"FileVersion"}), (Map{{"FileVersion", "3.2.1.45"}}));
    EXPECT_TRUE(constructFileDescMap(block.data(), {}).empty());
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
