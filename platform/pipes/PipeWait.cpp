#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/pipes/NamedPipes.h"
#include "platform/pipes/PipeAddress.h"
#include "platform/pipes/PipeClient.h"
#include "platform/pipes/PipeHandshake.h"

namespace {

using Clock = std::chrono::steady_clock;

// Only when the server cannot hold one more waiter, or its connection ended early.
constexpr auto kRetryPause = std::chrono::milliseconds(5);

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

} // namespace

// The server answers a waiting client when its instance starts listening, so the wait ends
// as soon as the instance frees, without polling.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut)
{
    if (timeOut == NMPWAIT_USE_DEFAULT_WAIT)
        return fail(ERROR_CALL_NOT_IMPLEMENTED);
    standin::PipeAddress address;
    if (!address.resolve(name, false))
        return FALSE;
    const bool forever = timeOut == NMPWAIT_WAIT_FOREVER;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeOut);
    for (;;) {
        const int left = forever ? -1 : millisecondsUntil(deadline);
        switch (standin::knock(address, standin::handshake::kWait, left, nullptr)) {
        case standin::KnockResult::Accepted: SetLastError(ERROR_SUCCESS); return TRUE;
        case standin::KnockResult::NoServer: return fail(ERROR_FILE_NOT_FOUND);
        case standin::KnockResult::Denied: return fail(ERROR_ACCESS_DENIED);
        case standin::KnockResult::Failed: return FALSE;
        case standin::KnockResult::Busy:
        case standin::KnockResult::NoAnswer: break;
        }
        if (!forever && Clock::now() >= deadline)
            return fail(ERROR_SEM_TIMEOUT);
        std::this_thread::sleep_for(forever ? kRetryPause : std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
    }
}
