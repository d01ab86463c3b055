// Memory that COM callers and servers hand to each other.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Null when the size cannot be had. A null pointer is ignored by CoTaskMemFree.
LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID memory);
// A copy of the text in task memory (the receiver frees it with CoTaskMemFree). E_INVALIDARG
// for a null text or result pointer, E_OUTOFMEMORY when no block can be had.
HRESULT SHStrDupW(LPCWSTR source, LPWSTR* copy);

namespace standin {

// Blocks of task memory allocated in this process and not yet freed (tests check balance).
long liveTaskMemoryBlocks();

} // namespace standin
