/*
 * Picks drive letters for mounting. One helper returns a free letter from the logical-drive bit
 * mask. Another walks every volume's first mount path to find the letter of the fixed NTFS or
 * FAT32 volume with the most free bytes.
 */
#include "sdk/mount/DriveLetters.h"

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace qm::sdk {
namespace {

// The first mount path of a volume; empty when it has none or they cannot be read.
std::wstring firstPathOf(const wchar_t* volumeName)
{
    wchar_t paths[MAX_PATH + 1] = {};
    DWORD length = 0;
    if (!GetVolumePathNamesForVolumeNameW(volumeName, paths, MAX_PATH + 1, &length))
        return {};
    // The buffer holds a list of NUL-ended paths; building a wstring stops at the first NUL,
    // giving one path such as "E:\\".
    return paths;
}

// The volume's free bytes when it counts (fixed, NTFS or FAT32, readable); 0 otherwise.
ULONGLONG countedFreeBytes(const std::wstring& root)
{
    ULARGE_INTEGER free{};
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED || !isSupportedFileSystemVolume(root) ||
        !GetDiskFreeSpaceExW(root.c_str(), nullptr, nullptr, &free))
        return 0;
    return free.QuadPart;
}

} // namespace

std::string findFreeDriveLetter()
{
    const DWORD drives = GetLogicalDrives();
    // Bit n of the mask stands for letter 'A'+n; with C and D taken (mask 0xC) the result is "E".
    // The letters A to C are never offered.
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        if ((drives & (1u << (letter - 'A'))) == 0)
            return std::string(1, letter);
    return {};
}

bool isSupportedFileSystemVolume(const std::wstring& root)
{
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1))
        return false;
    const std::wstring name = fileSystem;
    return name == L"NTFS" || name == L"FAT32";
}

bool largestFixedVolume(const std::wstring& storedLetter, std::wstring& letter)
{
    wchar_t volumeName[MAX_PATH + 1] = {};
    HANDLE find = FindFirstVolumeW(volumeName, MAX_PATH + 1);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    ULONGLONG best = 0;
    letter.clear();
    do {
        const std::wstring root = firstPathOf(volumeName);
        if (root.empty())
            continue;
        // Only the first characters are compared, exactly as given.
        if (!storedLetter.empty() && root[0] == storedLetter[0]) {
            spdlog::info("Skip mount drive letter: {}", wideToUtf8(storedLetter));
            continue;
        }
        const ULONGLONG free = countedFreeBytes(root);
        // best starts at 0, so a volume with no counted free bytes is never chosen; when no volume
        // qualifies, letter stays empty and the result is still true.
        if (free > best) {
            best = free;
            letter = root.substr(0, 1);
        }
    } while (FindNextVolumeW(find, volumeName, MAX_PATH + 1));
    FindVolumeClose(find);
    return true;
}

} // namespace qm::sdk
