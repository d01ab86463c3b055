// Tool Help snapshots of the process list.
#pragma once

#include "platform/base/Handles.h"

#define TH32CS_SNAPHEAPLIST 0x00000001u
#define TH32CS_SNAPPROCESS 0x00000002u
#define TH32CS_SNAPTHREAD 0x00000004u
#define TH32CS_SNAPMODULE 0x00000008u

struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// Only TH32CS_SNAPPROCESS is served; other kinds fail with ERROR_CALL_NOT_IMPLEMENTED and
// return INVALID_HANDLE_VALUE.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// The first or next process of the snapshot, in ascending id. dwSize must be set to the size
// of the record; the end of the list gives ERROR_NO_MORE_FILES.
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
