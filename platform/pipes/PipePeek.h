// Looking into a pipe without taking from it, and the test hook that fails a client's writes.
#pragma once

#include "platform/base/WinTypes.h"

// What has arrived on a pipe handle (client or server end), copied without being taken and
// without waiting: up to bufferSize bytes into buffer (may be null), the copied count, the count
// of bytes waiting in all, and the bytes left of the current message (0: byte streams only).
// The peer gone with nothing left: FALSE with ERROR_BROKEN_PIPE; a server end without a
// client: ERROR_PIPE_NOT_CONNECTED; any other handle: ERROR_INVALID_HANDLE.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalBytesAvail,
                   LPDWORD bytesLeftThisMessage);

namespace standin {

// Test hook: the next `count` WriteFile calls on client pipe handles of this process fail with
// `error` (0 included) and send nothing; count 0 ends the hook.
void failNextPipeClientWrites(unsigned count, DWORD error);
// Takes one failure from the hook: true (and the last error set) while failures are left.
bool takePipeClientWriteFailure();

} // namespace standin
