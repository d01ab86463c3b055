// The change journal of a drive and its file records, read through DeviceIoControl on a volume
// handle (CreateFileW("\\.\C:")).
//
// Nothing on Linux keeps such a journal: its records are written by the machine's journal
// recorder (standin::JournalRecorder), which follows every program's changes under the drives
// through the kernel's file-system notices, or, while none runs, by standin::ChangeRecorder
// (the journaltool program), which performs a change and appends the records the file system
// would have written. A volume's FSCTL_QUERY_USN_JOURNAL first waits until a running recorder
// has journaled every change made before it. File references are the items' inode numbers
// (the file index GetFileInformationByHandle reports); a drive's root is its own parent. They
// carry no sequence part as NTFS's do: the number of a deleted file can come back for a new
// file, whose records then share the reference with the deleted one's.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/files/FileTypes.h"

using USN = LONGLONG;

#define FSCTL_GET_NTFS_VOLUME_DATA 0x00090064u
#define FSCTL_GET_NTFS_FILE_RECORD 0x00090068u
#define FSCTL_READ_FILE_USN_DATA 0x000900EBu
#define FSCTL_READ_USN_JOURNAL 0x000900BBu
#define FSCTL_QUERY_USN_JOURNAL 0x000900F4u

#define USN_REASON_DATA_OVERWRITE 0x00000001u
#define USN_REASON_DATA_EXTEND 0x00000002u
#define USN_REASON_DATA_TRUNCATION 0x00000004u
#define USN_REASON_FILE_CREATE 0x00000100u
#define USN_REASON_FILE_DELETE 0x00000200u
#define USN_REASON_RENAME_OLD_NAME 0x00001000u
#define USN_REASON_RENAME_NEW_NAME 0x00002000u
#define USN_REASON_BASIC_INFO_CHANGE 0x00008000u
#define USN_REASON_CLOSE 0x80000000u

struct USN_JOURNAL_DATA_V0 {
    DWORDLONG UsnJournalID;
    USN FirstUsn;
    USN NextUsn;
    USN LowestValidUsn;
    USN MaxUsn;
    DWORDLONG MaximumSize;
    DWORDLONG AllocationDelta;
};
static_assert(sizeof(USN_JOURNAL_DATA_V0) == 56, "USN_JOURNAL_DATA_V0 layout");

struct READ_USN_JOURNAL_DATA_V0 {
    USN StartUsn;
    DWORD ReasonMask;
    DWORD ReturnOnlyOnClose;
    DWORDLONG Timeout;
    DWORDLONG BytesToWaitFor;
    DWORDLONG UsnJournalID;
};
static_assert(sizeof(READ_USN_JOURNAL_DATA_V0) == 40, "READ_USN_JOURNAL_DATA_V0 layout");

// The name is UTF-16 (FileNameLength bytes at FileNameOffset), not terminated.
struct USN_RECORD_V2 {
    DWORD RecordLength;
    WORD MajorVersion;
    WORD MinorVersion;
    DWORDLONG FileReferenceNumber;
    DWORDLONG ParentFileReferenceNumber;
    USN Usn;
    LARGE_INTEGER TimeStamp;
    DWORD Reason;
    DWORD SourceInfo;
    DWORD SecurityId;
    DWORD FileAttributes;
    WORD FileNameLength;
    WORD FileNameOffset;
    char16_t FileName[1];
};
static_assert(sizeof(USN_RECORD_V2) == 64, "USN_RECORD_V2 layout");

struct NTFS_VOLUME_DATA_BUFFER {
    LARGE_INTEGER VolumeSerialNumber;
    LARGE_INTEGER NumberSectors;
    LARGE_INTEGER TotalClusters;
    LARGE_INTEGER FreeClusters;
    LARGE_INTEGER TotalReserved;
    DWORD BytesPerSector;
    DWORD BytesPerCluster;
    DWORD BytesPerFileRecordSegment;
    DWORD ClustersPerFileRecordSegment;
    LARGE_INTEGER MftValidDataLength;
    LARGE_INTEGER MftStartLcn;
    LARGE_INTEGER Mft2StartLcn;
    LARGE_INTEGER MftZoneStart;
    LARGE_INTEGER MftZoneEnd;
};
static_assert(sizeof(NTFS_VOLUME_DATA_BUFFER) == 96, "NTFS_VOLUME_DATA_BUFFER layout");

struct NTFS_FILE_RECORD_INPUT_BUFFER {
    LARGE_INTEGER FileReferenceNumber;
};

// FileRecordBuffer starts at offset 12.
#pragma pack(push, 4)
struct NTFS_FILE_RECORD_OUTPUT_BUFFER {
    LARGE_INTEGER FileReferenceNumber;
    DWORD FileRecordLength;
    BYTE FileRecordBuffer[1];
};
#pragma pack(pop)

// Volume handles answer the four controls above; any other control, or any other handle,
// fails with ERROR_CALL_NOT_IMPLEMENTED (ERROR_INVALID_HANDLE for an unknown handle).
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
