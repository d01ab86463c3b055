// New GUIDs: random (version 4, variant 1) values from the kernel's random source.
#pragma once

#include "platform/base/WinTypes.h"

// S_OK, or E_FAIL when no random bytes could be had.
HRESULT CoCreateGuid(GUID* guid);
