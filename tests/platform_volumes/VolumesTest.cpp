/*
 * Checks the volume calls against the machine's drive table: the default C: and Z:, the volumes
 * fact that adds or replaces entries, and the errors from short buffers, bad names and the
 * volumeFaults fact. enumerate walks FindFirstVolumeW and FindNextVolumeW and records each
 * volume's mount paths. The tests compare these records and the drive letter mask with what the
 * facts describe.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

using VolumesTest = qmtest::MachineTest;

// One volume seen by enumerate: its GUID name and its path list.
struct Seen {
    std::wstring name;
    std::wstring paths; // the list with its nulls shown as '|'
};

// Returns an empty list if the first call fails. For each volume the path list is read into 64
// characters, and length counts both nulls, so the single path "C:\" shows as "C:\||" and a volume
// with no path shows as "|". The loop ends when FindNextVolumeW fails, which must be with
// ERROR_NO_MORE_FILES.
std::vector<Seen> enumerate()
{
    std::vector<Seen> seen;
    wchar_t name[MAX_PATH] = {};
    HANDLE find = FindFirstVolumeW(name, MAX_PATH);
    if (find == INVALID_HANDLE_VALUE)
        return seen;
    do {
        wchar_t paths[64] = {};
        DWORD length = 0;
        EXPECT_TRUE(GetVolumePathNamesForVolumeNameW(name, paths, 64, &length));
        std::wstring shown;
        for (DWORD i = 0; i < length; ++i)
            shown += paths[i] == 0 ? L'|' : paths[i];
        seen.push_back({name, shown});
    } while (FindNextVolumeW(find, name, MAX_PATH));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindVolumeClose(find));
    return seen;
}

TEST_F(VolumesTest, DefaultsFromTheDriveTable)
{
    // Bit n of the mask stands for drive letter 'A' + n, so C: is bit 2 and Z: is bit 25.
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 25)); // C: and Z:
    const auto seen = enumerate();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, L"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}\\");
    EXPECT_EQ(seen[0].paths, L"C:\\||");
    EXPECT_EQ(seen[1].paths, L"Z:\\||");
    EXPECT_EQ(GetDriveTypeW(L"C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(L"Q:\\"), DRIVE_NO_ROOT_DIR);
    wchar_t fileSystem[16] = {};
    ASSERT_TRUE(GetVolumeInformationW(L"C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 16));
    EXPECT_STREQ(fileSystem, L"NTFS");
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\Windows", nullptr, nullptr, &free));
    EXPECT_GT(free.QuadPart, 0u);
}

TEST_F(VolumesTest, FactsDescribeVolumesInTheirOrder)
{
    // Volumes appear in the fact's order, and the default Z: follows them. A lower-case letter is
    // taken as upper case, an empty letter gives a volume with no mount path, and a letter that is
    // not a string drops the entry.
    standin::setMachineFact("volumes", nlohmann::json::array({
        {{"letter", "e"}, {"type", DRIVE_REMOVABLE}, {"fileSystem", "exFAT"}, {"freeBytes", 500}},
        {{"letter", ""}, {"fileSystem", "NTFS"}, {"freeBytes", 900}},
        {{"letter", 5}},                     // mistyped: left out
        {{"letter", "C"}, {"freeBytes", 100}}, // the fact wins over the default
    }));
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 25));
    const auto seen = enumerate();
    ASSERT_EQ(seen.size(), 4u);
    const std::wstring expected[] = {L"E:\\||", L"|", L"C:\\||", L"Z:\\||"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(seen[i].paths, expected[i]) << i;
    EXPECT_EQ(GetDriveTypeW(L"e:\\"), DRIVE_REMOVABLE);
    wchar_t fileSystem[16] = {};
    ASSERT_TRUE(GetVolumeInformationW(L"E:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 16));
    EXPECT_STREQ(fileSystem, L"exFAT");
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", nullptr, nullptr, &free));
    EXPECT_EQ(free.QuadPart, 100u);
}

TEST_F(VolumesTest, FailuresAndShortBuffers)
{
    wchar_t tiny[8] = {};
    // Eight characters cannot hold a volume GUID path, so the search is refused with
    // ERROR_FILENAME_EXCED_RANGE.
    EXPECT_EQ(FindFirstVolumeW(tiny, 8), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    DWORD length = 0;
    wchar_t one[1] = {};
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(L"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}\\", one, 1,
                                                  &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // Length 5 is what the list needs: 3 characters for "C:\", plus its null and the list's final
    // null.
    EXPECT_EQ(length, 5u);
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(L"\\\\?\\Volume{x}\\", one, 1, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"Q:\\", nullptr, nullptr, nullptr));

    // The functions named in the fact fail while it holds them, and an empty array ends the
    // faults. Z: is removed in between, so only bit 2 is left.
    standin::setMachineFact("volumeFaults", {"GetLogicalDrives", "FindFirstVolumeW"});
    EXPECT_EQ(GetLogicalDrives(), 0u);
    wchar_t name[MAX_PATH] = {};
    EXPECT_EQ(FindFirstVolumeW(name, MAX_PATH), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(standin::removeDrive('Z'));
    standin::setMachineFact("volumeFaults", nlohmann::json::array());
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
}

} // namespace
