// Anonymous pipes: a read end and a write end, readable and writable with ReadFile and
// WriteFile, and usable as standard handles of a started process.
#pragma once

#include "platform/base/Handles.h"
#include "platform/base/SecurityAttributes.h"

// The size hint is ignored. A write after the read end is gone fails with ERROR_BROKEN_PIPE
// (never with a signal); a read after every write end is gone fails with ERROR_BROKEN_PIPE.
BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);
