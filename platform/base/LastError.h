// The calling thread's last-error code, and the mapping of errno values to Win32 codes.
#pragma once

#include "platform/base/WinError.h"

DWORD GetLastError();
void SetLastError(DWORD code);

namespace standin {

// The Win32 code that best describes a Linux errno value.
DWORD win32ErrorFromErrno(int err);

// Sets the last error from errno (or from the given errno value) and returns the code.
DWORD setLastErrorFromErrno();
DWORD setLastErrorFromErrno(int err);

} // namespace standin
