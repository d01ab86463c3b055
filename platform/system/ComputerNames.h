// The computer's and the user's names, from the machine facts "computerName" and "userName".
#pragma once

#include "platform/base/WinTypes.h"

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

// size: in, the buffer's units; out, the name's length without the null (on success) or the
// units needed with the null (ERROR_BUFFER_OVERFLOW).
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
// size: in, the buffer's units; out, the units written with the null (on success) or needed
// (ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
