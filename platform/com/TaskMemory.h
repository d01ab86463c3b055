// Memory that COM callers and servers hand to each other.
#pragma once

#include "platform/base/WinTypes.h"

// Null when the size cannot be had. A null pointer is ignored by CoTaskMemFree.
LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID memory);
