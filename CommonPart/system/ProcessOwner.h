// Whether a process runs under the same user as the caller (compared by the users' SIDs).
#pragma once

#include "platform/win32.h"

// The handle needs query access. False when either user cannot be read.
bool runsAsCurrentUser(HANDLE process);
