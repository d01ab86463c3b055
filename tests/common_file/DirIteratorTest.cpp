/*
 * Checks DirIterator and isDirectoryEmpty on a test machine whose drive C maps to a host folder.
 * The iterator lists every entry of a folder, the dot entries included, with name and full path,
 * in narrow and wide form. A folder that cannot be listed gives an empty range and an error line.
 * A folder counts as empty when it holds only a few shell file names in their exact case.
 */
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

using qmtest::LogCapture;
using qmtest::MachineTest;
using qmtest::TestMachine;

TEST_F(MachineTest, IteratesEveryEntryWithItsPath)
{
    TestMachine::writeFile(machine.driveC() + "/dir/a.txt", "a");
    TestMachine::writeFile(machine.driveC() + "/dir/.hidden", "h");
    TestMachine::writeFile(machine.driveC() + "/dir/sub/x", "x");
    std::set<std::string> names;
    std::set<std::string> paths;
    for (auto& entry : DirIterator(std::string("C:\\dir"))) {
        names.insert(entry.name());
        paths.insert(entry.path());
    }
    // Dot-names are listed like any other, and the . and .. entries are yielded as well, giving
    // five names for three created entries.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.txt", ".hidden", "sub"}));
    EXPECT_EQ(paths.count("C:\\dir\\sub"), 1u);
    EXPECT_EQ(paths.count("C:\\dir\\a.txt"), 1u);

    // The wide form, and a copy from begin() that moves the shared search on.
    DirIterator wide(std::wstring(L"C:\\dir"));
    DirIterator copy = wide.begin();
    int count = 0;
    for (; copy != wide.end(); ++copy)
        ++count;
    EXPECT_EQ(count, 5);
    EXPECT_EQ(copy.path(), "C:\\dir\\"); // past the end: no name
}

TEST_F(MachineTest, AFolderThatCannotBeListedYieldsNothing)
{
    LogCapture log;
    DirIterator missing(std::string("C:\\missing"));
    // A failed FindFirstFile leaves the iterator already at its end, with an empty path rather
    // than the folder plus a separator.
    EXPECT_FALSE(missing != missing.end());
    EXPECT_EQ(missing.path(), "");
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "FindFirstFile failed, lasterror The system cannot find the path specified.\r\n"));
}

TEST_F(MachineTest, EmptyFoldersIgnoreShellClutter)
{
    for (const char* name : {"desktop.ini", "$RECYCLE.BIN", "Thumbs.db"})
        TestMachine::writeFile(machine.driveC() + "/clutter/" + name, "x");
    std::filesystem::create_directories(machine.driveC() + "/empty");
    TestMachine::writeFile(machine.driveC() + "/full/Desktop.ini", "x");
    EXPECT_TRUE(isDirectoryEmpty("C:\\clutter\\*"));
    EXPECT_TRUE(isDirectoryEmpty("C:\\empty\\*"));
    // A folder that does not exist also counts as empty.
    EXPECT_TRUE(isDirectoryEmpty("C:\\missing\\*"));
    EXPECT_FALSE(isDirectoryEmpty("C:\\full\\*")); // names compare case-sensitively
}
