// Drives and volumes. The volumes are the drives of the drive table (see PathMapping.h) and
// the volumes the machine fact "volumes" describes, an array of objects in enumeration order:
//   {"letter": "D" (or "" for a volume without a drive letter), "type": a DRIVE_* number,
//    "fileSystem": "NTFS", "freeBytes": number}.
// A drive of the table that the fact does not name follows those, in letter order, as a fixed
// NTFS volume with the free space of its Linux folder. Volume names are
// "\\?\Volume{00000000-0000-0000-0000-<12-digit index>}\". The machine fact "volumeFaults", an
// array of function names ("GetLogicalDrives", "FindFirstVolumeW"), makes those calls fail.
#pragma once

#include "platform/base/Handles.h"
#include "platform/base/WinTypes.h"

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

// Bit 0 is A:; 0 (ERROR_GEN_FAILURE) when the call is made to fail.
DWORD GetLogicalDrives();

// The volume enumeration: INVALID_HANDLE_VALUE with ERROR_NO_MORE_FILES when there is none,
// ERROR_FILENAME_EXCED_RANGE when the buffer is too small for a name.
HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength);
BOOL FindNextVolumeW(HANDLE find, LPWSTR volumeName, DWORD bufferLength);
BOOL FindVolumeClose(HANDLE find);

// The mount paths of a volume as a list of texts, each ended by a null, the list by one more
// ("X:\" for a volume with a letter; only the final null without). ERROR_MORE_DATA (with the
// needed length) when the buffer is too short; ERROR_INVALID_NAME for an unknown volume.
BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames, DWORD bufferLength,
                                      PDWORD returnLength);

// Of a root "X:\" (or "X:"): DRIVE_NO_ROOT_DIR for an unknown drive.
UINT GetDriveTypeW(LPCWSTR rootPathName);
// Of a root "X:\": the file-system name (and an empty volume name, serial 0, 255, no flags).
BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize);
// Of any folder of a drive: the free bytes (all three figures from the volume's free bytes:
// available = free, total = free when unknown otherwise).
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailable, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes);
