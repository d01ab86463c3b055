/*
 * Checks GetLongPathname and GetAppDirectory on a MachineTest machine whose drive C is a Linux
 * folder. GetLongPathname is run on relative paths, on existing and missing absolute paths, on
 * over-long paths, and on text that is not a file path, with the current folder set to C:\work.
 * GetAppDirectory is checked for the running program, for a library loaded from a folder with a
 * very long name, and for an address that belongs to no module. The returned Windows paths are
 * mapped back to Linux paths to compare them with what the OS reports.
 */
#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CommonPart/text/StringUtil.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/TestMachine.h"

using qmtest::CurrentFolder;
using qmtest::MachineTest;

namespace {

// /proc/self/exe links to the test executable, so its parent is the Linux folder that
// GetAppDirectory should map to.
std::string runningProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

} // namespace

TEST_F(MachineTest, GetLongPathnameResolvesRelativeCanonicalAndMissingPaths)
{
    CurrentFolder current(machine.driveC() + "/work");
    machine.writeFile(machine.driveC() + "/work/f.txt", "x");
    // Each segment is 150 characters, so the path is 304 units long. The folders are created so
    // that the path exists.
    const std::wstring longName = L"C:\\" + std::wstring(150, L'n') + L"\\" + std::wstring(150, L'm');
    std::filesystem::create_directories(machine.driveC() + "/" + std::string(150, 'n') + "/" + std::string(150, 'm'));

    // A relative path resolves under C:\work even when it is missing. An existing absolute path
    // loses its "." and ".." steps. A missing path, an unknown drive or a URL comes back exactly
    // as given.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L""},
        // Relative: full path under the current directory, whether it exists or not.
        {L"sub\\missing.txt", L"C:\\work\\sub\\missing.txt"},
        {L"..\\other", L"C:\\other"},
        {L"f.txt", L"C:\\work\\f.txt"},
        // Existing: canonical long form.
        {L"C:\\work\\.\\f.txt", L"C:\\work\\f.txt"},
        {L"C:\\x\\..\\work\\f.txt", L"C:\\work\\f.txt"},
        {L"C:\\work\\", L"C:\\work\\"},
        {L"\\work\\f.txt", L"\\work\\f.txt"},
        {L"\\\\?\\C:\\work\\f.txt", L"\\\\?\\C:\\work\\f.txt"},
        // Longer than the canonical buffer: the long form of the unchanged path.
        {longName, longName},
        // Missing, or not a file path: unchanged.
        {L"C:\\nope\\..\\work\\g.txt", L"C:\\nope\\..\\work\\g.txt"},
        {L"C:\\nope\\x.txt", L"C:\\nope\\x.txt"},
        {L"Q:\\x", L"Q:\\x"},
        {L"http://host/a/../b", L"http://host/a/../b"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(StringUtil::GetLongPathname(path), expected) << StringUtil::toUtf8(path.c_str(), -1);
}

TEST_F(MachineTest, GetLongPathnameOfRelativePathWithoutDriveForCurrentFolderIsInput)
{
    // With drive Z removed and /tmp as the current folder, the current folder has no drive letter,
    // so the relative input is returned unchanged.
    ASSERT_TRUE(standin::removeDrive('Z'));
    CurrentFolder current("/tmp");
    EXPECT_EQ(StringUtil::GetLongPathname(L"a\\b"), L"a\\b");
}

TEST_F(MachineTest, AppDirectoryOfTheRunningProgramIsItsFolder)
{
    // Both a null handle and the executable's own handle must give its folder, ending in a
    // backslash.
    for (HINSTANCE module : {static_cast<HINSTANCE>(nullptr), GetModuleHandleW(nullptr)}) {
        const std::wstring folder = StringUtil::GetAppDirectory(module);
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), L'\\');
        EXPECT_EQ(standin::toLinuxPath(folder), runningProgramFolder());
    }
}

TEST_F(MachineTest, AppDirectoryOfALibraryWithAVeryLongPath)
{
    // A copy of a small system library in a folder whose Windows name exceeds 520 units,
    // so the module name has to be asked for with a growing buffer.
    std::string folder = machine.driveC();
    // Six segments of 100 letters each give a Windows folder of 3 + 6 × 101 = 609 units.
    std::wstring windowsFolder = L"C:\\";
    for (int i = 0; i < 6; ++i) {
        const std::string segment(100, static_cast<char>('a' + i));
        folder += "/" + segment;
        windowsFolder += std::wstring(segment.begin(), segment.end()) + L"\\";
    }
    ASSERT_GT(windowsFolder.size(), 600u);
    std::filesystem::create_directories(folder);
    const std::string library = folder + "/libz-copy.so";
    // The copy is loaded from its new place, so the loader reports the module under the long
    // folder.
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", library);

    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    void* symbol = dlsym(handle, "zlibVersion");
    ASSERT_NE(symbol, nullptr);
    // The module is found from the address of one of its symbols, not from the dlopen handle.
    HMODULE module = standin::moduleOfAddress(symbol);
    EXPECT_EQ(StringUtil::GetAppDirectory(module), windowsFolder);
    // The library is unloaded only after the check, so the module handle stays valid while
    // GetAppDirectory reads it.
    dlclose(handle);
}

TEST(StringUtilPaths, AppDirectoryOfAnAddressOutsideEveryModuleIsEmpty)
{
    int onTheStack = 0;
    // A stack address lies in no loaded module, so no folder can be found.
    EXPECT_EQ(StringUtil::GetAppDirectory(reinterpret_cast<HINSTANCE>(&onTheStack)), L"");
}
