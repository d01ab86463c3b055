#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/pipes/NamedPipes.h"
#include "platform/pipes/PipeAddress.h"
#include "platform/pipes/PipeClient.h"
#include "platform/pipes/PipeHandshake.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

} // namespace

BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut)
{
    if (timeOut == NMPWAIT_USE_DEFAULT_WAIT)
        return fail(ERROR_CALL_NOT_IMPLEMENTED);
    standin::PipeAddress address;
    if (!address.resolve(name, false))
        return FALSE;
    using Clock = std::chrono::steady_clock;
    const bool forever = timeOut == NMPWAIT_WAIT_FOREVER;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeOut);
    for (;;) {
        switch (standin::knock(address, standin::handshake::kQuery, nullptr)) {
        case standin::KnockResult::Accepted: SetLastError(ERROR_SUCCESS); return TRUE;
        case standin::KnockResult::NoServer: return fail(ERROR_FILE_NOT_FOUND);
        case standin::KnockResult::Denied: return fail(ERROR_ACCESS_DENIED);
        case standin::KnockResult::Failed: return FALSE;
        case standin::KnockResult::Busy: break;
        }
        const auto now = Clock::now();
        if (!forever && now >= deadline)
            return fail(ERROR_SEM_TIMEOUT);
        std::this_thread::sleep_for(forever ? kPollInterval : std::min<Clock::duration>(kPollInterval, deadline - now));
    }
}
