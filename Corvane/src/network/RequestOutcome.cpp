/*
 * Counts request failures in two thread-local counters, one for passing causes and one for
 * refusals. A scope learns what its thread's requests did by comparing the counters with their
 * values at its start, and passing wins over refused.
 */
#include "Corvane/src/network/RequestOutcome.h"

#include "CommonPart/http/HttpClient.h"

namespace qm {
namespace {

constexpr int kFirstServerErrorStatus = 500;
constexpr int kLastServerErrorStatus = 599;

// Only ever grow; a scope compares them with what they were when it began.
thread_local std::uint64_t passingFailures = 0;
thread_local std::uint64_t refusals = 0;

} // namespace

void notePassingFailure()
{
    ++passingFailures;
}

void noteRefusal()
{
    ++refusals;
}

void noteFailure(HttpClient& client)
{
    // A transfer that did not complete counts as status 0. A time-out is therefore passing, while
    // a 404 or 401 is a refusal.
    const int status = client.lastResult() == CURLE_OK ? client.responseCode() : 0;
    if (status == 0 || (status >= kFirstServerErrorStatus && status <= kLastServerErrorStatus))
        notePassingFailure();
    else
        noteRefusal();
}

void noteOutcome(RequestOutcome outcome)
{
    if (outcome == RequestOutcome::Passing)
        notePassingFailure();
    else if (outcome == RequestOutcome::Refused)
        noteRefusal();
}

OutcomeScope::OutcomeScope() : passingBefore(passingFailures), refusedBefore(refusals) {}

RequestOutcome OutcomeScope::outcome() const
{
    if (passingFailures != passingBefore)
        return RequestOutcome::Passing;
    return refusals != refusedBefore ? RequestOutcome::Refused : RequestOutcome::Done;
}

} // namespace qm
