/*
 * Implements the Windows drive and volume calls on top of the volume list from machineVolumes,
 * which is asked for again on each call. The calls that take a path (GetDriveTypeW,
 * GetVolumeInformationW, GetDiskFreeSpaceExW) find the volume from the path's drive letter through
 * volumeOfPath. The volume enumeration copies every volume name into a VolumeFind held behind a
 * registered handle. FindFirstVolumeW opens it, FindNextVolumeW steps through it, and
 * FindVolumeClose ends it. Names and path lists are copied whole into caller buffers, or the call
 * fails and nothing is written.
 */
#include "platform/volumes/Volumes.h"

#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/WinError.h"
#include "platform/volumes/VolumeTable.h"

namespace {

// An open volume enumeration: the names, fixed when it started.
class VolumeFind : public standin::HandleObject {
public:
    // The volume names as they were when FindFirstVolumeW ran; volumes added or removed later do
    // not show up in an open enumeration.
    std::vector<std::wstring> names;
    // Index of the name FindNextVolumeW hands out next; it equals names.size() once every name has
    // been given.
    std::size_t next = 0;
};

// Copies a text with its null; false (ERROR_FILENAME_EXCED_RANGE) when it does not fit.
BOOL giveName(const std::wstring& name, LPWSTR buffer, DWORD length)
{
    // length counts wide characters including the null, so a name of 49 characters needs 50. On
    // failure nothing is written and the caller's buffer keeps its contents.
    if (buffer == nullptr || name.size() + 1 > length) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

// The volume of a root or folder path "X:..."; ERROR_PATH_NOT_FOUND when there is none.
bool volumeOfPath(LPCWSTR path, standin::VolumeRecord& volume)
{
    // path[1] is read only after path[0] is known to be non-null, so an empty path is never read
    // past its null. Only the letter and colon are looked at: "C:\some\folder" resolves to C:'s
    // volume.
    if (path == nullptr || path[0] == 0 || path[1] != L':' || !standin::volumeOfLetter(path[0], volume)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace

DWORD GetLogicalDrives()
{
    // The fault check comes before the list is read, so a faulted call returns 0 even when drives
    // exist.
    if (standin::volumeCallFails("GetLogicalDrives")) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    DWORD mask = 0;
    // Only letters A to Z set a bit: letter 'C' sets bit 2 (mask 0x4), and a volume with letter 0
    // sets none.
    for (const standin::VolumeRecord& volume : standin::machineVolumes())
        if (volume.letter >= L'A' && volume.letter <= L'Z')
            mask |= 1u << (volume.letter - L'A');
    return mask;
}

HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength)
{
    if (standin::volumeCallFails("FindFirstVolumeW")) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    // The object is registered only after the first name is copied out. When the list is empty or
    // the buffer is too small it is dropped, and no handle is made.
    auto find = std::make_shared<VolumeFind>();
    for (const standin::VolumeRecord& volume : standin::machineVolumes())
        find->names.push_back(volume.name);
    if (find->names.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    if (!giveName(find->names[0], volumeName, bufferLength))
        return INVALID_HANDLE_VALUE;
    // Name 0 has just been given, so the next call starts at 1.
    find->next = 1;
    return standin::registerHandle(find);
}

BOOL FindNextVolumeW(HANDLE find, LPWSTR volumeName, DWORD bufferLength)
{
    // An unknown handle, or a handle of another kind, gives null here and the call returns FALSE.
    auto object = standin::lookUpHandleAs<VolumeFind>(find);
    if (!object)
        return FALSE;
    if (object->next >= object->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    // next advances only after a successful copy, so a retry with a larger buffer gets the same
    // name.
    if (!giveName(object->names[object->next], volumeName, bufferLength))
        return FALSE;
    ++object->next;
    return TRUE;
}

BOOL FindVolumeClose(HANDLE find)
{
    // The type check lets FindVolumeClose refuse a handle that is not a volume enumeration instead
    // of closing it.
    if (!standin::lookUpHandleAs<VolumeFind>(find))
        return FALSE;
    return CloseHandle(find);
}

BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames, DWORD bufferLength,
                                      PDWORD returnLength)
{
    const std::wstring wanted = volumeName != nullptr ? volumeName : L"";
    for (const standin::VolumeRecord& volume : standin::machineVolumes()) {
        if (volume.name != wanted)
            continue;
        std::wstring list;
        // For letter 'D' the list is "D:\", a null, then the final null: 5 characters. A volume
        // without a letter gets only the final null: 1 character.
        if (volume.letter != 0)
            list = std::wstring(1, volume.letter) + L":\\" + L'\0';
        list += L'\0';
        // The needed length is stored before the size check, so a call that fails with
        // ERROR_MORE_DATA still tells the caller how large a buffer to pass.
        if (returnLength != nullptr)
            *returnLength = static_cast<DWORD>(list.size());
        if (volumePathNames == nullptr || list.size() > bufferLength) {
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        std::memcpy(volumePathNames, list.data(), list.size() * sizeof(wchar_t));
        return TRUE;
    }
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
}

UINT GetDriveTypeW(LPCWSTR rootPathName)
{
    standin::VolumeRecord volume;
    return volumeOfPath(rootPathName, volume) ? volume.type : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    standin::VolumeRecord volume;
    if (!volumeOfPath(rootPathName, volume))
        return FALSE;
    // Both buffers are checked before any output is written, so a failing call leaves every output
    // untouched. The empty volume name needs room for its null alone, while "NTFS" needs 5
    // characters.
    if ((volumeNameBuffer != nullptr && volumeNameSize < 1) ||
        (fileSystemNameBuffer != nullptr && volume.fileSystem.size() + 1 > fileSystemNameSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (volumeNameBuffer != nullptr)
        volumeNameBuffer[0] = 0;
    if (volumeSerialNumber != nullptr)
        *volumeSerialNumber = 0;
    if (maximumComponentLength != nullptr)
        *maximumComponentLength = 255;
    if (fileSystemFlags != nullptr)
        *fileSystemFlags = 0;
    if (fileSystemNameBuffer != nullptr)
        std::memcpy(fileSystemNameBuffer, volume.fileSystem.c_str(), (volume.fileSystem.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailable, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes)
{
    standin::VolumeRecord volume;
    if (!volumeOfPath(directoryName, volume))
        return FALSE;
    // Every figure that was asked for gets the same free-byte count; null pointers are skipped.
    for (PULARGE_INTEGER figure : {freeBytesAvailable, totalBytes, totalFreeBytes})
        if (figure != nullptr)
            figure->QuadPart = volume.freeBytes;
    return TRUE;
}
