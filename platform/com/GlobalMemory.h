// Global memory blocks, the way data objects hand bulk data (a dropped-file list) to their
// receivers: a handle that is locked to reach the bytes.
#pragma once

#include "platform/base/WinTypes.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// A block of the size (zeroed with GMEM_ZEROINIT); null when it cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's bytes (the lock count is kept but does not pin anything); null for a null handle.
LPVOID GlobalLock(HGLOBAL memory);
// TRUE while the block stays locked after this unlock.
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// Null on success (a null handle is ignored).
HGLOBAL GlobalFree(HGLOBAL memory);

namespace standin {

// Global blocks allocated in this process and not yet freed (tests check balance).
long liveGlobalBlocks();

} // namespace standin
