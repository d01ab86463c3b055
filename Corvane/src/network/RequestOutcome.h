// What became of the requests a change needed, for the caller that decides what becomes of the
// change: done, refused with a reason (the failed list, for the window's retry), or failed for a
// passing cause (no answer, a 5xx status, the stall bound, a full disk: tried again on its own).
// Each request notes its failures on the thread that sends it; a scope reads what the requests
// sent on its thread while it lived.
#pragma once

#include <cstdint>

class HttpClient;

namespace qm {

enum class RequestOutcome { Done, Refused, Passing };

// A failure of a request sent on the calling thread.
void notePassingFailure();
void noteRefusal();
// The same for a finished transfer that failed: passing when no reply came (the transport's
// error, the stall bound included) or the status is 5xx, else refused.
void noteFailure(HttpClient& client);
// Notes the outcome a request had on another thread (a prefetch) on the calling thread.
void noteOutcome(RequestOutcome outcome);

class OutcomeScope {
public:
    OutcomeScope();
    // Passing when any request since the scope began failed for a passing cause, else refused
    // when any was refused, else done.
    RequestOutcome outcome() const;

private:
    std::uint64_t passingBefore;
    std::uint64_t refusedBefore;
};

} // namespace qm
