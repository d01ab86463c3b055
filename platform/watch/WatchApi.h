// Directory-change notification and I/O completion ports.
//
// A folder opened with CreateFileW (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED) is bound
// to a completion port with CreateIoCompletionPort and armed with ReadDirectoryChangesExW; each
// armed read completes on the port with the change records written into the caller's buffer.
// Changes between two reads are kept for the next one. A completion of 0 bytes means changes
// were lost (the caller should look at the whole folder again). Closing the folder's handle
// completes its pending read with ERROR_OPERATION_ABORTED; closing the port wakes every waiter.
//
// Only overlapped reads on a handle bound to a port are provided (no completion routines, no
// synchronous reads). Attribute, size-only, security and access changes are not reported; the
// folder whose content changed gets no record of its own.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/files/FileTypes.h"

// Notify filter bits.
#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004u
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010u
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020u
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040u
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100u

// Actions of a record.
#define FILE_ACTION_ADDED 0x00000001u
#define FILE_ACTION_REMOVED 0x00000002u
#define FILE_ACTION_MODIFIED 0x00000003u
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004u
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005u

// The names in the records are UTF-16, not terminated.
struct FILE_NOTIFY_INFORMATION {
    DWORD NextEntryOffset;
    DWORD Action;
    DWORD FileNameLength; // bytes
    char16_t FileName[1];
};
using PFILE_NOTIFY_INFORMATION = FILE_NOTIFY_INFORMATION*;

struct FILE_NOTIFY_EXTENDED_INFORMATION {
    DWORD NextEntryOffset;
    DWORD Action;
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastModificationTime;
    LARGE_INTEGER LastChangeTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER AllocatedLength;
    LARGE_INTEGER FileSize;
    DWORD FileAttributes;
    union {
        DWORD ReparsePointTag;
        DWORD EaSize;
    };
    LARGE_INTEGER FileId;
    LARGE_INTEGER ParentFileId;
    DWORD FileNameLength; // bytes
    char16_t FileName[1];
};
using PFILE_NOTIFY_EXTENDED_INFORMATION = FILE_NOTIFY_EXTENDED_INFORMATION*;

using PULONG_PTR = ULONG_PTR*;

enum READ_DIRECTORY_NOTIFY_INFORMATION_CLASS {
    ReadDirectoryNotifyInformation = 1,
    ReadDirectoryNotifyExtendedInformation = 2,
};

using LPOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD errorCode, DWORD bytesTransferred, LPOVERLAPPED overlapped);

// A null existing port creates one. With INVALID_HANDLE_VALUE as file the port is created
// without a binding. A file can be bound to one port only.
HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingCompletionPort, ULONG_PTR completionKey,
                              DWORD numberOfConcurrentThreads);

// TRUE with a packet of a completed read. FALSE with the overlapped pointer set for a read that
// failed or was aborted (the last error tells which); FALSE with a null overlapped pointer on
// the time-out (WAIT_TIMEOUT), a port closed while waiting (ERROR_ABANDONED_WAIT_0) or an
// invalid port (ERROR_INVALID_HANDLE).
BOOL GetQueuedCompletionStatus(HANDLE completionPort, LPDWORD numberOfBytesTransferred, PULONG_PTR completionKey,
                               LPOVERLAPPED* overlapped, DWORD milliseconds);

BOOL PostQueuedCompletionStatus(HANDLE completionPort, DWORD numberOfBytesTransferred, ULONG_PTR completionKey,
                                LPOVERLAPPED overlapped);

BOOL ReadDirectoryChangesW(HANDLE directory, LPVOID buffer, DWORD bufferLength, BOOL watchSubtree,
                           DWORD notifyFilter, LPDWORD bytesReturned, LPOVERLAPPED overlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine);

BOOL ReadDirectoryChangesExW(HANDLE directory, LPVOID buffer, DWORD bufferLength, BOOL watchSubtree,
                             DWORD notifyFilter, LPDWORD bytesReturned, LPOVERLAPPED overlapped,
                             LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine,
                             READ_DIRECTORY_NOTIFY_INFORMATION_CLASS readDirectoryNotifyInformationClass);
