#include "CommonPart/pipe/PipeWriteRetry.h"

#include <algorithm>
#include <thread>

bool writeWithRetry(const std::string& bytes, const PipeWrite& write, int busyAttempts, std::chrono::milliseconds pause)
{
    std::size_t written = 0;
    for (int busy = 0;;) {
        const std::size_t left = bytes.size() - written;
        DWORD done = 0;
        const BOOL ok = write(bytes.data() + written, static_cast<DWORD>(left), &done);
        written += std::min<std::size_t>(done, left);
        if (ok && written == bytes.size())
            return true;
        // A write that takes nothing and reports no error is treated as busy, so it cannot spin.
        if (ok && done == 0)
            SetLastError(ERROR_PIPE_BUSY);
        else if (ok)
            continue;
        if (GetLastError() != ERROR_PIPE_BUSY)
            return false;
        std::this_thread::sleep_for(pause);
        if (++busy == busyAttempts)
            return false;
    }
}
