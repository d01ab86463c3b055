// The write loop of one pipe message: every byte goes out once, in order.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/win32.h"

// One write call with WriteFile's contract: TRUE or FALSE with the last error, and the count of
// bytes written (which a failed call may report too).
using PipeWrite = std::function<BOOL(const char* data, DWORD size, DWORD* done)>;

// Writes the bytes, going on after a short write with the rest. An ERROR_PIPE_BUSY failure is
// tried again after the pause, from the first byte not yet written, until busyAttempts busy
// failures (each with its pause) end the call with false; any other failure ends it at once.
bool writeWithRetry(const std::string& bytes, const PipeWrite& write, int busyAttempts, std::chrono::milliseconds pause);
