// Access tokens: the identity of a process. A token knows the Linux user of its process;
// threads never impersonate here, so OpenThreadToken always fails with ERROR_NO_TOKEN.
#pragma once

#include "platform/base/Handles.h"
#include "platform/system/Sids.h"

#define TOKEN_QUERY 0x0008u
#define TOKEN_READ 0x00020008u

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
};

// The pseudo-handle of the calling thread.
HANDLE GetCurrentThread();
// Needs PROCESS_QUERY_INFORMATION or PROCESS_QUERY_LIMITED_INFORMATION on the process.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token);
// Only TokenUser is served: a TOKEN_USER followed by its SID. A buffer too small gives
// ERROR_INSUFFICIENT_BUFFER with the length needed.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD length, LPDWORD returnLength);
