// Security attributes handed to the calls that create kernel objects (files, pipes, processes).
// Only the inherit flag has a meaning here; descriptors are accepted and not applied.
#pragma once

#include "platform/base/WinTypes.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
